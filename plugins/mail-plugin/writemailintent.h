/*
 * Declares an intent whose action opens the composer and whose handleReply words the result.
 */
#pragma once

#include <QObject>

#include "ibusinessintent.h"

// Opens the mail composer. Slots are ignored.
class WriteMailIntent : public QObject, public IReplyableIntent
{
    Q_OBJECT
public:
    explicit WriteMailIntent(QObject *parent = nullptr);
    int action(const CloudIntent &intent) override;
    // Virtual, so a subclass can replace this step alone.
    virtual int writeMail();
    int handleReply(int code, const CloudIntent &intent) override;
};
