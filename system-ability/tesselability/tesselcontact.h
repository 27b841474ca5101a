#pragma once

#include <QEventLoop>
#include <QObject>
#include <QString>

#include "icontact.h"
#include "tesselability_global.h"

class QTimer;

// The contacts application: an action goes out with "invoke", its answer comes
// later as the application's "actionReturn" signal, awaited in a nested event
// loop that takes no user input; call and wait are bounded by the wait time.
// One object serves one action, on the thread that created it.
class TESSEL_ABILITY_EXPORT TesselContact : public QObject, public IContact
{
    Q_OBJECT
    Q_INTERFACES(IContact)
public:
    explicit TesselContact(QObject *parent = nullptr);
    ~TesselContact() override;

    // Above 0 it becomes the wait; 0 or less keeps it. Returns the value given.
    int setWaitTimeOut(const int &milliseconds) override;
    // 0 with the answer in result; ERR_CONTACT_FAILED or ERR_CONTACT_TIMEOUT
    // with result as it was.
    int executeInvokeAction(const QString &action, const QString &param, QString &result) override;

    bool getActionRetContext(QString &result);
    int waitTimeOut() const { return m_waitTimeOut; }

signals:
    void signalFinished();

public slots:
    void slotActionReturn(QString action, QString returnInfo);

private:
    int m_waitTimeOut = 15000;
    QTimer *m_recvTimer = nullptr;
    QString m_action;
    QString m_returnInfo;
    bool m_answered = false; // an answer was accepted for the current action
    QEventLoop m_eventloop;
};
