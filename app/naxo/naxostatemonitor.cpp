/*
 * Keeps the last reported state under one mutex. The waiting side looks at the stored state before
 * it sleeps, so a report made earlier still counts.
 */
#include "naxostatemonitor.h"

#include <QDeadlineTimer>
#include <QtDebug>

NAXOState NAXOStateMonitor::state() const
{
    QMutexLocker locker(&m_lock);
    return m_state;
}

void NAXOStateMonitor::updateState(NAXOState state)
{
    QMutexLocker locker(&m_lock);
    if (state == m_state)
        return;
    qDebug().noquote() << QStringLiteral("naxo state changed from %1 to %2").arg(int(m_state)).arg(int(state));
    m_state = state;
    m_changed.wakeOne();
}

bool NAXOStateMonitor::waitForState(NAXOState state, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QMutexLocker locker(&m_lock);
    while (m_state != state) {
        // A wait that ran out still succeeds if the state arrived just as the deadline passed.
        if (!m_changed.wait(&m_lock, deadline) && m_state != state)
            return false;
    }
    return true;
}
