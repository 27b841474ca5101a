/*
 * Files the text of each selection change under the focused process's id and forgets processes
 * that have ended. The clipboard's signal leads to selectionChanged(), while the thread started by
 * the constructor purges the map at intervals. Both sides and the readers share the map under
 * m_mutex, which also guards the stop flag the destructor sets.
 */
#include "qselectionmonitor.h"

#include "atspidesktop.h"
#include "threadhandoff.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>

#include <chrono>

QSelectionMonitor *QSelectionMonitor::getInstance()
{
    static QSelectionMonitor instance;
    return &instance;
}

QSelectionMonitor::QSelectionMonitor(int purgeIntervalMs)
    : QThread(nullptr)
    , m_purgeIntervalMs(purgeIntervalMs)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        connect(clipboard, &QClipboard::selectionChanged, this, &QSelectionMonitor::selectionChanged);
    // Started last, when all members that run() uses are initialised.
    start(QThread::InheritPriority);
}

QSelectionMonitor::~QSelectionMonitor()
{
    {
        // Set under the lock, so the change cannot fall between the thread's check of m_stop and
        // its sleep and miss the wake-up; released before wait(), as the thread needs the lock to
        // leave.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    wait();
    ThreadHandOff::joined();
}

void QSelectionMonitor::selectionChanged()
{
    const QString text = QGuiApplication::clipboard()->text(QClipboard::Selection).trimmed();
    // An empty or blank selection files nothing, so the process keeps its earlier entry.
    if (text.isEmpty())
        return;
    const QString key = QString::number(AtspiDesktop::getInstance()->getFocusPid());
    std::lock_guard<std::mutex> lock(m_mutex);
    m_selectionMap.insert(key, text);
}

QString QSelectionMonitor::getSelectedText()
{
    const QString key = QString::number(AtspiDesktop::getInstance()->getFocusPid());
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_selectionMap.value(key);
}

QMap<QString, QString> QSelectionMonitor::entries()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_selectionMap;
}

void QSelectionMonitor::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Each pass comes one interval after the last, the first one after the
    // start: a thread started late on a loaded machine must not purge a
    // selection filed a moment ago. A stop ends the wait at once.
    while (!m_wake.wait_for(lock, std::chrono::milliseconds(m_purgeIntervalMs), [this] { return m_stop; })) {
        for (auto it = m_selectionMap.begin(); it != m_selectionMap.end();) {
            // The key -1 has no directory in /proc, so a selection filed with no known focus goes
            // at the next pass.
            if (QDir(QStringLiteral("/proc/") + it.key()).exists())
                ++it;
            else
                it = m_selectionMap.erase(it);
        }
    }
    lock.unlock();
    ThreadHandOff::finished();
}
