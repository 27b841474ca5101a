#pragma once

#include <QDBusMessage>
#include <QString>

#include <functional>

class QEventLoop;
class QTimer;

// A peer that answers a call later, by a signal. The caller's slot takes the
// signal, marks it answered and quits the loop; its wait timer, started here,
// ends the wait when it fires.
struct AwaitedSignal
{
    QEventLoop &loop;
    QTimer &timer;
    int boundMs;
    std::function<bool()> answered;
};

// Runs the loop until the signal is answered or the timer fires; true when
// answered. An answer that came before (with the call's reply) ends it at
// once. The thread's events run meanwhile, user input excepted, so a window
// keeps painting but no click starts a second wait inside this one.
bool awaitSignal(const AwaitedSignal &awaited);

enum class InvokeOutcome { Answered, CallFailed, NoAnswer };

// Sends the call on the session bus with the same bound and the same loop
// rules, then runs wait() (which normally calls awaitSignal) once the reply
// has come. An error reply or no reply within callBoundMs is CallFailed, with
// the bus's message in *error.
InvokeOutcome invokeAndAwaitSignal(const QDBusMessage &call, int callBoundMs, const std::function<bool()> &wait,
                                   QString *error);
