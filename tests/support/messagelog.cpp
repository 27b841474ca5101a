/*
 * Records Qt's log messages through the process-wide message handler and passes each on to the
 * handler that was there before. Live logs form a chain through m_outer with current at its head,
 * and only the head records. One mutex guards chain and entries, so the searches work on a copy
 * taken by entries().
 */
#include "messagelog.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
// Guards the current log and its entries: messages come from every thread.
QMutex &logMutex()
{
    static QMutex mutex;
    return mutex;
}
MessageLog *current = nullptr;
} // namespace

MessageLog::MessageLog()
{
    QMutexLocker lock(&logMutex());
    m_outer = current;
    current = this;
    // Inside another log this returns handle() itself; kept as m_previous, it would make handle()
    // call itself without end.
    m_previous = qInstallMessageHandler(&MessageLog::handle);
    // Inside another log: print through the handler that one replaced.
    if (m_outer)
        m_previous = m_outer->m_previous;
}

MessageLog::~MessageLog()
{
    QMutexLocker lock(&logMutex());
    // Not always the newest: unique_ptr::reset builds the next one first.
    if (current == this) {
        current = m_outer;
    } else {
        // A log that goes before a newer one is cut out of the chain: if B's m_outer is A and A
        // goes, B takes over A's m_outer.
        for (MessageLog *log = current; log; log = log->m_outer) {
            if (log->m_outer == this) {
                log->m_outer = m_outer;
                break;
            }
        }
    }
    // The original handler returns only with the last log, whichever that is.
    if (!current)
        qInstallMessageHandler(m_previous);
}

void MessageLog::handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QtMessageHandler previous = nullptr;
    {
        QMutexLocker lock(&logMutex());
        if (current) {
            current->m_entries.append({type, message});
            previous = current->m_previous;
        }
    }
    // Called with the mutex released: a handler that logs something itself would otherwise
    // deadlock.
    if (previous)
        previous(type, context, message);
}

MessageLog::Entries MessageLog::entries() const
{
    QMutexLocker lock(&logMutex());
    return m_entries;
}

QStringList MessageLog::all() const
{
    QStringList texts;
    for (const Entry &entry : entries())
        texts.append(entry.second);
    return texts;
}

QStringList MessageLog::messages(QtMsgType type) const
{
    return find(entries(), type, {});
}

bool MessageLog::contains(QtMsgType type, const QString &message) const
{
    return entries().contains(qMakePair(type, message));
}

bool MessageLog::containsText(const QString &part) const
{
    for (const Entry &entry : entries())
        if (entry.second.contains(part))
            return true;
    return false;
}

QStringList MessageLog::find(QtMsgType type, const QStringList &fragments) const
{
    return find(entries(), type, fragments);
}

QStringList MessageLog::find(const Entries &entries, QtMsgType type, const QStringList &fragments)
{
    QStringList found;
    for (const Entry &entry : entries) {
        // With no fragments the level alone decides, which messages() relies on.
        bool all = entry.first == type;
        for (const QString &fragment : fragments)
            all = all && entry.second.contains(fragment);
        if (all)
            found.append(entry.second);
    }
    return found;
}

void MessageLog::clear()
{
    QMutexLocker lock(&logMutex());
    m_entries.clear();
}
