/*
 * Waits, within bounds, for a peer that first replies to a call and later signals its result. The
 * two bounds add up: callBoundMs covers the reply, and only then does wait() begin its own.
 */
#include "invokeawait.h"

#include <QEventLoop>
#include <QTimer>

#include "guiblockingcall.h"

bool awaitSignal(const AwaitedSignal &awaited)
{
    if (awaited.answered())
        return true;
    bool expired = false;
    // Sets a flag because a loop that has quit does not tell why.
    const QMetaObject::Connection onExpiry = QObject::connect(&awaited.timer, &QTimer::timeout, &awaited.loop, [&] {
        expired = true;
        awaited.loop.quit();
    });
    awaited.timer.start(awaited.boundMs);
    // exec() forgets a quit that came while it was not running, so the state
    // is checked before every round.
    while (!expired && !awaited.answered())
        awaited.loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The timer outlives this call, but the lambda refers to the local expired, so the connection
    // must end here.
    QObject::disconnect(onExpiry);
    return awaited.answered();
}

InvokeOutcome invokeAndAwaitSignal(const QDBusMessage &call, int callBoundMs, const std::function<bool()> &wait,
                                   QString *error)
{
    const QDBusMessage reply = guiBlockingCall(call, callBoundMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (error)
            *error = reply.errorMessage();
        return InvokeOutcome::CallFailed;
    }
    return wait() ? InvokeOutcome::Answered : InvokeOutcome::NoAnswer;
}
