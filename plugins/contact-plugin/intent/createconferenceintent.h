#pragma once

#include <QObject>

#include "contactrecords.h"
#include "ibusinessintent.h"
#include "intentanswer.h"

// CREATE_CONFERENCE: starts a video conference now (an "open" slot) or books
// one, with the spoken names as members. The answer, with its card, is built
// on the GUI thread from what the application's answer left in m_createdDetail.
class CreateConferenceIntent : public QObject, public IReplyableIntent
{
    Q_OBJECT
    Q_INTERFACES(IReplyableIntent)
public:
    explicit CreateConferenceIntent(QObject *parent = nullptr);

    int action(const CloudIntent &intent) override;
    virtual int handleCreateVideoMeeting(const CloudIntent &intent);
    int handleReply(int code, const CloudIntent &intent) override;

private:
    void answerCard(int code, const QString &text, int kind, bool cardFirst);

    ContactCreatedConferenceDetail m_createdDetail;
};
