#pragma once

#include <QObject>

#include "ibusinessintent.h"
#include "intentanswer.h"

// ENETR_ID_CONFERENCE: joins the conference of the spoken number, with the
// spoken pass code when there is one.
class JoinConferenceIntent : public QObject, public IReplyableIntent
{
    Q_OBJECT
    Q_INTERFACES(IReplyableIntent)
public:
    explicit JoinConferenceIntent(QObject *parent = nullptr);

    int action(const CloudIntent &intent) override;
    virtual int handleJoinVideoMeeting(const CloudIntent &intent);
    int handleReply(int code, const CloudIntent &intent) override;
};
