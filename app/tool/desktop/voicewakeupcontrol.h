#pragma once

#include <QEventLoop>
#include <QObject>
#include <QString>

class QTimer;

// Decides whether a voice wake-up is left out because the user takes part in
// a video conference: the conference program runs and the contacts
// application answers "Is Conference Host" at all. One object per check.
class VoiceWakeupControl : public QObject
{
    Q_OBJECT
public:
    explicit VoiceWakeupControl(QObject *parent = nullptr);
    ~VoiceWakeupControl() override;

    bool isExcVoiceWakeup();
    bool executeInvokeAction(const QString &action);
    // Waits up to answerTimeout() for the answer to the awaited action.
    bool getActionRetContext(QString &returnInfo);

    static bool isConferenceProgramRunning();

    // Bound of the invoke call and of the wait for its answer, 3000 ms unless
    // set (tests); 0 or less restores the default.
    static void setAnswerTimeout(int ms);
    static int answerTimeout();

signals:
    void signalFinished();

private slots:
    void slotActionReturn(QString action, QString returnInfo);

private:
    bool connectAnswer();
    void disconnectAnswer();

    QTimer *m_recvTimer = nullptr;
    QString m_action;
    QString m_returnInfo;
    bool m_answered = false; // an answer was taken for the current action
    QEventLoop m_eventloop;
};
