#pragma once

#include <QMutex>
#include <QObject>
#include <QWaitCondition>

// 0 until the SDK reports a state; then its agent states.
enum NAXOState : int {
    NAXO_STATE_NONE = 0,
    STATE_IDLE = 1,
    STATE_READY = 2,
    STATE_WORKING = 3,
};

// The agent state reported last, kept so that a command can wait for a state
// that was reported before the wait began.
class NAXOStateMonitor : public QObject
{
    Q_OBJECT
public:
    NAXOState state() const;
    // On the SDK's thread: a changed state is logged, kept, and wakes one waiter.
    void updateState(NAXOState state);
    // True once the state is held; false when timeoutMs ran out first.
    bool waitForState(NAXOState state, int timeoutMs);

private:
    NAXOState m_state = NAXO_STATE_NONE;
    mutable QMutex m_lock;
    QWaitCondition m_changed;
};
