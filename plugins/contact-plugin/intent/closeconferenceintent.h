/*
 * Declares the intent that ends a conference: action forwards to the virtual handleCloseConference
 * for a result code, and handleReply turns that code into the user's answer.
 */
#pragma once

#include <QObject>

#include "ibusinessintent.h"
#include "intentanswer.h"

// CLOSE_CONFERENCE: leaves the running video conference.
class CloseConferenceIntent : public QObject, public IReplyableIntent
{
    Q_OBJECT
    Q_INTERFACES(IReplyableIntent)
public:
    explicit CloseConferenceIntent(QObject *parent = nullptr);

    int action(const CloudIntent &intent) override;
    virtual int handleCloseConference(const CloudIntent &intent);
    int handleReply(int code, const CloudIntent &intent) override;
};
