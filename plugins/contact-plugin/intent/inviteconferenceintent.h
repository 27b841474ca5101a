#pragma once

#include <QObject>

#include "contactrecords.h"
#include "ibusinessintent.h"
#include "intentanswer.h"

// INVITE_CONFERENCE: invites the spoken names into the user's running
// conference; a choice among same-named friends or the members limit comes
// back as a card.
class InviteConferenceIntent : public QObject, public IReplyableIntent
{
    Q_OBJECT
    Q_INTERFACES(IReplyableIntent)
public:
    explicit InviteConferenceIntent(QObject *parent = nullptr);

    int action(const CloudIntent &intent) override;
    virtual int handleInviteConference(const CloudIntent &intent);
    int handleReply(int code, const CloudIntent &intent) override;

private:
    ContactInviteMemberDetail m_inviteDetail;
};
