#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <memory>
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
// object there is no such loop, and f runs here. context must outlive the
// call (the application object does). Posted as post() does and
// answered through a standard lock, so the sanitizer sees both ways.
template <typename F>
auto call(QObject *context, F f) -> decltype(f())
{
    if (!context || QThread::currentThread() == context->thread())
        return f();
    struct Answer
    {
        std::mutex mutex;
        std::condition_variable done;
        bool ready = false;
        decltype(f()) value{};
    };
    auto answer = std::make_shared<Answer>();
    post(context, [answer, f = std::move(f)]() mutable {
        auto value = f();
        {
            std::lock_guard<std::mutex> lock(answer->mutex);
            answer->value = std::move(value);
            answer->ready = true;
        }
        answer->done.notify_all();
    });
    std::unique_lock<std::mutex> lock(answer->mutex);
    answer->done.wait(lock, [&] { return answer->ready; });
    return answer->value;
}

} // namespace ThreadHandOff
