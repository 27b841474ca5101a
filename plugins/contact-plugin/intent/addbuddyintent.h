#pragma once

#include <QObject>

#include "ibusinessintent.h"
#include "intentanswer.h"

// ADD_BUDDY: sends a friend request to the spoken account.
class AddBuddyIntent : public QObject, public IReplyableIntent
{
    Q_OBJECT
    Q_INTERFACES(IReplyableIntent)
public:
    explicit AddBuddyIntent(QObject *parent = nullptr);

    int action(const CloudIntent &intent) override;
    virtual int handleAddBuddy(const CloudIntent &intent);
    int handleReply(int code, const CloudIntent &intent) override;
};
