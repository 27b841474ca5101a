#pragma once

#include <QObject>
#include <QVector>

#include "contactrecords.h"
#include "ibusinessintent.h"
#include "intentanswer.h"

// ENTER_MY_CONFERENCE: joins the user's own conference, which the contacts
// application picks; conferences overlapping in time come back as a card.
class JoinMyConferenceIntent : public QObject, public IReplyableIntent
{
    Q_OBJECT
    Q_INTERFACES(IReplyableIntent)
public:
    explicit JoinMyConferenceIntent(QObject *parent = nullptr);

    int action(const CloudIntent &intent) override;
    virtual int handleJoinMyConference(const CloudIntent &intent);
    int handleReply(int code, const CloudIntent &intent) override;

private:
    QVector<ContactDetailMsg> m_conferences;
};
