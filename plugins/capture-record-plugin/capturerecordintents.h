#pragma once

#include <QObject>

#include "ibusinessintent.h"

// The screen recorder's two starts; both answer alike but for the name they
// quote. Slots are ignored.
class ScreenRecorderIntent : public QObject, public IReplyableIntent
{
    Q_OBJECT
public:
    int handleReply(int code, const CloudIntent &intent) override;

protected:
    ScreenRecorderIntent(QObject *parent, const char *name);

private:
    QString m_name;
};

// "SCREENSHOT".
class CaptureIntent : public ScreenRecorderIntent
{
    Q_OBJECT
public:
    explicit CaptureIntent(QObject *parent = nullptr);
    int action(const CloudIntent &intent) override { return handleReply(startCapture(), intent); }
    virtual int startCapture();
};

// "RECORD".
class RecordIntent : public ScreenRecorderIntent
{
    Q_OBJECT
public:
    explicit RecordIntent(QObject *parent = nullptr);
    int action(const CloudIntent &intent) override { return handleReply(startRecord(), intent); }
    virtual int startRecord();
};
