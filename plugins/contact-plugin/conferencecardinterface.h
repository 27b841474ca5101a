#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

#include "contactrecords.h"
#include "reply.h"

// The kind of a conference card.
typedef int ActionType;
enum SignalActionType : int {
    SIGNAL_ACTION_CREATE_CONFERENCE = 0,
    SIGNAL_ACTION_CREATE_DUPLICATE = 1,
    SIGNAL_ACTION_CREATE_OVERLAP = 2,
    SIGNAL_ACTION_INVITE_DUPLICATE = 3,
    SIGNAL_ACTION_INVITE_LIMIT = 4,
    SIGNAL_ACTION_JOIN_MY_LIST = 5,
    SIGNAL_ACTION_QUERY_LIST = 6,
};

// The contact plugin's one road to the contacts application: each operation
// sends one action through a fresh contact ability, waits for the answer
// (a nested event loop on the calling thread) and turns it into a code and,
// for some, card data. Out-records are written only by the analysis of an
// answer. The instance hands card data to the card builder.
class ConferenceCardInterface : public QObject
{
    Q_OBJECT
public:
    static ConferenceCardInterface *instance();

    static int createVideoConference(const QString &param, const QVector<QString> &members, const bool &isSchedule,
                                     const qint64 &startTime, ContactCreatedConferenceDetail &detail);
    static int createVideoConference(const QString &param, const qint64 &startTime);
    static int inviteVideoConference(const QString &param, const QVector<QString> &members,
                                     ContactInviteMemberDetail &detail);
    static int inviteVideoConference(const QString &param);
    static int JoinMyVideoConference(QVector<ContactDetailMsg> &list);
    static int JoinVideoConference(const QString &conferenceId, const QString &password);
    static int QueryVideoConference(const QString &param, const qint64 &momentStart,
                                    QVector<ContactDetailMsg> &conferences);
    static int UpdateVideoConference(const QString &param);
    static int deleteVideoConference(const QString &conferenceId);
    static int addBuddy(const QString &account);
    static int closeVideoConference();
    static int openConferenceList();
    static bool isInMeetingCheck();

    // Emits sentActionSignals; its receiver builds the card into reply at once.
    void noticeSentActionSignals(const ActionType &type, const QVariant &qVarData, Reply *reply);

signals:
    void sentActionSignals(const ActionType &ActionType, const QVariant &qVarData, Reply *reply);

private:
    ConferenceCardInterface();
};
