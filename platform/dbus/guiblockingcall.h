#pragma once

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QTimer>

// A call that waits for its answer while the GUI keeps running, as
// QDBus::BlockWithGui does, but bounded by a timer of its own: under load
// Qt was seen to lose the answer of a BlockWithGui call and wait for ever.
// User input waits for the end of the call, as with BlockWithGui: a second
// click must not start the caller again inside its first run.
// The bound of the GUI thread's calls to desktop peers where nothing asks for
// more: the bus default would freeze the window for 25 s on a silent peer.
constexpr int kGuiCallBoundMs = 500;

inline QDBusMessage guiBlockingCall(const QDBusMessage &call, int timeoutMs = kGuiCallBoundMs)
{
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, timeoutMs);
    if (!pending.isFinished()) {
        QDBusPendingCallWatcher watcher(pending);
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(timeoutMs);
        // A finished signal already on its way is delivered by this loop.
        if (!pending.isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!pending.isFinished())
        return call.createErrorReply(QDBusError::Timeout, QStringLiteral("no answer in time"));
    return pending.reply();
}
