#pragma once

#include <QObject>

#include "ibusinessintent.h"

// Asks the voice-note application for a new memo. Slots are ignored.
class CreateMemoIntent : public QObject, public IReplyableIntent
{
    Q_OBJECT
public:
    explicit CreateMemoIntent(QObject *parent = nullptr);
    int action(const CloudIntent &intent) override;
    virtual int handleCreateMemo(const CloudIntent &intent);
    int handleReply(int code, const CloudIntent &intent) override;
};
