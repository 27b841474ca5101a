#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>

#include "contactrecords.h"

class IConfig;

// The contact plugin's routines around the contacts application: wait times,
// the actions' parameter texts, times from the cloud's time slot, the
// analysis of the application's answers and what the cloud's dialogue says.
class ContactUtils : public QObject
{
    Q_OBJECT
public:
    // Whether exactly one process of the contacts application's name runs.
    static bool contactAppIsRunning();
    // The wait for one action, from the plugin's configuration.
    static int timeoutInit();
    static int timeoutInit(IConfig &config);

    // Compact JSON parameters of the actions.
    static QString addbuddyParamInit(const QString &account);
    static QString deleteParamInit(const QString &conferenceId);
    static QString joinParamInit(const QString &conferenceId, const QString &password);
    static QString inviteParamInit(const QVector<QString> &names);
    // Null when the day lies before today; startMsecs in and out.
    static QString queryParamInit(const QString &timeSlot, qint64 &startMsecs);
    // False when the start lies in the past; both flags in and out.
    static bool scheduleTimeMsecsInit(const QString &timeSlot, bool &isSchedule, qint64 &startMsecs);
    static QString vectorToString(const QVector<QString> &names);

    // The cloud's dialogue result.
    static bool analyzeIsShouldEndSession(const QString &result);
    static void getVoiceAnswerContext(const QString &result, QString &text, QString &ttsText);

    // The application's answers. Out-records are written only on the paths
    // that read them.
    static int analyzeReturnContext(const QString &answer);
    static int analyzeResultContext(const QString &answer, const QVector<QString> &names,
                                    ContactInviteMemberDetail &detail);
    static int analyzeResultContext(const QString &answer, const QVector<QString> &names, const bool &isSchedule,
                                    const qint64 &startTime, ContactCreatedConferenceDetail &detail);
    static int analyzeJoinReturnContext(const QString &answer, QVector<ContactDetailMsg> &list);
    static int analyzeQueryResultContext(const QString &answer, const qint64 &startTime,
                                         QVector<ContactDetailMsg> &list);
    static int analyzeUpdateReturnContext(const QString &answer, ContactCreatedConferenceDetail &detail);
    static QVector<ContactDetailMsg> parseContactMsg(const QJsonArray &conferences);
    static ContactInviteMemberDetail analyzeReturnUsers(const QJsonArray &members, const QVector<QString> &names);

    // "Now" of the time routines, local time; an empty function restores the clock.
    static void setClock(std::function<QDateTime()> clock);
    static QDateTime now();
};
