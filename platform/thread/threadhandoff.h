#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <mutex>

// Work handed from one thread to another. Qt's event queue orders a queued
// call after everything its poster did first, and QThread::wait() orders a
// finished thread's work before the waiter goes on; but Debian's Qt is not
// built with ThreadSanitizer, which therefore cannot see either order. Both
// go through one standard lock here, taken on each side, so the sanitizer
// sees them as well.
namespace ThreadHandOff {

std::mutex &lock();

// The last thing a QThread's run() does, and the first thing its waiter does
// after wait() has returned.
void finished();
void joined();

// Runs f later on the thread of context, from its event loop; dropped when
// context is deleted first.
template <typename F>
void post(QObject *context, F f)
{
    std::lock_guard<std::mutex> posting(lock());
    QMetaObject::invokeMethod(
        context,
        [f = std::move(f)]() mutable {
            { std::lock_guard<std::mutex> taken(lock()); }
            f();
        },
        Qt::QueuedConnection);
}

// Runs f on the thread of context: at once when that is the calling thread,
// else as post() does.
template <typename F>
void run(QObject *context, F f)
{
    if (QThread::currentThread() == context->thread())
        f();
    else
        post(context, std::move(f));
}

// Runs f on the thread of context and returns its result, waiting for it:
// at once when that is the calling thread. That thread must run its event
// loop (a plugin worker asking the GUI thread); without an application
// object there is no such loop, and f runs here.
template <typename F>
auto call(QObject *context, F f) -> decltype(f())
{
    if (!context || QThread::currentThread() == context->thread())
        return f();
    decltype(f()) result{};
    { std::lock_guard<std::mutex> posting(lock()); }
    QMetaObject::invokeMethod(
        context,
        [&] {
            { std::lock_guard<std::mutex> taken(lock()); }
            result = f();
            { std::lock_guard<std::mutex> done(lock()); }
        },
        Qt::BlockingQueuedConnection);
    { std::lock_guard<std::mutex> back(lock()); }
    return result;
}

} // namespace ThreadHandOff
