/*
 * Delivers messages on one thread from a queue sorted by due time, sleeping in epoll until the
 * first is due or a byte arrives in a pipe. Senders insert under mLock and write to the pipe when
 * their message became the first. pollOnce, on the loop's thread, empties the pipe and handles
 * what is due, letting go of the lock around each handler call so that handlers can post and
 * remove messages themselves.
 */
#include "Looper.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include "TimeBase.h"

namespace naxo {

namespace {

thread_local android::sp<Looper> tThreadLooper;

} // namespace

Looper::Looper()
    : mNextMessageUptime(INT64_MAX)
{
    int fds[2];
    // Both ends are non-blocking: draining has to stop at an empty pipe, and a wake must not hang
    // on a full one.
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        return;
    }
    mWakeReadFd = fds[0];
    mWakeWriteFd = fds[1];
    mEpollFd = epoll_create(8);
    if (mEpollFd < 0) {
        return;
    }
    fcntl(mEpollFd, F_SETFD, FD_CLOEXEC);
    epoll_event item{};
    item.events = EPOLLIN;
    item.data.fd = mWakeReadFd;
    if (epoll_ctl(mEpollFd, EPOLL_CTL_ADD, mWakeReadFd, &item) != 0) {
        // Without the pipe in the set nothing could wake the loop, so the set is given up; -1
        // keeps the destructor from closing it again.
        close(mEpollFd);
        mEpollFd = -1;
    }
}

Looper::~Looper()
{
    // The queued entries go unhanded with the vector, releasing their
    // handlers and objects.
    if (mWakeReadFd >= 0) {
        close(mWakeReadFd);
    }
    if (mWakeWriteFd >= 0) {
        close(mWakeWriteFd);
    }
    if (mEpollFd >= 0) {
        close(mEpollFd);
    }
}

// Makes the calling thread's loop on the first call and returns the same one later. A loop that
// failed to set up is not stored, so another call tries again.
android::sp<Looper> Looper::prepare()
{
    if (tThreadLooper == nullptr) {
        android::sp<Looper> looper = new Looper();
        if (!looper->isValid()) {
            return nullptr;
        }
        tThreadLooper = looper;
    }
    return tThreadLooper;
}

android::sp<Looper> Looper::getForThread()
{
    return tThreadLooper;
}

void Looper::sendMessage(const android::sp<MessageHandler>& handler, const LooperMessage& message)
{
    sendMessageAtTime(TimeBase::monotonicNs(), handler, message);
}

void Looper::sendMessageDelayed(int64_t delayNs, const android::sp<MessageHandler>& handler,
                                const LooperMessage& message)
{
    const int64_t now = TimeBase::monotonicNs();
    // Compared by subtraction because now + delayNs might overflow. A negative delay counts as 0.
    const int64_t uptime = delayNs > INT64_MAX - now ? INT64_MAX : now + std::max<int64_t>(delayNs, 0);
    sendMessageAtTime(uptime, handler, message);
}

void Looper::sendMessageAtTime(int64_t uptime, const android::sp<MessageHandler>& handler,
                               const LooperMessage& message)
{
    size_t index;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // The place is after entries of equal due time, so these run in the order posted: with 10,
        // 20, 20 queued, another 20 gets index 3.
        auto pos = std::upper_bound(mQueue.begin(), mQueue.end(), uptime,
                                    [](int64_t t, const MessageEnvelope& e) { return t < e.uptime; });
        index = static_cast<size_t>(pos - mQueue.begin());
        mQueue.insert(pos, MessageEnvelope{uptime, handler, message});
        // The loop looks at the head again after every dispatch.
        if (mSendingMessage) {
            return;
        }
    }
    // Only a new first message can make the loop's current sleep too long.
    if (index == 0) {
        wake();
    }
}

template <typename Match>
void Looper::removeIf(Match match)
{
    // Removed entries die after the lock is let go: their handlers and
    // objects may post to this loop from their destructors.
    std::vector<MessageEnvelope> removed;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // The stable form keeps the remaining entries sorted by due time.
        auto keep = std::stable_partition(mQueue.begin(), mQueue.end(),
                                          [&](const MessageEnvelope& e) { return !match(e); });
        std::move(keep, mQueue.end(), std::back_inserter(removed));
        mQueue.erase(keep, mQueue.end());
    }
}

void Looper::removeMessages(const android::sp<MessageHandler>& handler)
{
    removeIf([&](const MessageEnvelope& e) { return e.handler == handler; });
}

void Looper::removeMessages(const android::sp<MessageHandler>& handler, int what)
{
    removeIf([&](const MessageEnvelope& e) { return e.handler == handler && e.message.what == what; });
}

void Looper::removeMessagesFrom(const android::sp<MessageHandler>& handler, int what)
{
    removeIf([&](const MessageEnvelope& e) { return e.handler == handler && e.message.what >= what; });
}

void Looper::wake()
{
    if (mWakeWriteFd < 0) {
        return;
    }
    ssize_t n;
    do {
        n = write(mWakeWriteFd, "W", 1);
    } while (n == -1 && errno == EINTR);
    if (n == 1) {
        mWakeWrites.fetch_add(1, std::memory_order_relaxed);
    }
    // EAGAIN: the pipe is full of unread wakes already.
}

void Looper::drainWakePipe()
{
    char buffer[16];
    for (;;) {
        const ssize_t n = read(mWakeReadFd, buffer, sizeof buffer);
        // A full buffer may mean that more is waiting: 20 bytes take one read of 16 and one of 4,
        // and the short read ends the loop.
        if (n == static_cast<ssize_t>(sizeof buffer)) {
            continue;
        }
        if (n == -1 && errno == EINTR) {
            continue;
        }
        break;
    }
}

int Looper::pollOnce(int timeoutMillis)
{
    int64_t next;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // This dates from the last round. A message that became the first since then has written
        // to the pipe, so the wait ends at once anyway.
        next = mNextMessageUptime;
    }
    if (timeoutMillis != 0 && next != INT64_MAX) {
        const int64_t now = TimeBase::monotonicNs();
        // Rounded up so that the loop does not wake just before the due time and spin: 1500000 ns
        // left give 2 ms, not 1.
        const int64_t ms = next <= now ? 0 : (next - now + 999999) / 1000000;
        // The due time can only shorten the caller's wait, where a negative timeout means no
        // limit. The upper bound keeps the cast within int.
        if (ms <= 2147483646 && (timeoutMillis < 0 || ms < timeoutMillis)) {
            timeoutMillis = static_cast<int>(ms);
        }
    }

    epoll_event events[16];
    const int count = mEpollFd >= 0 ? epoll_wait(mEpollFd, events, 16, timeoutMillis) : -1;
    // Saved before the lock is taken, since later calls may change errno.
    const int waitErrno = errno;

    std::unique_lock<std::mutex> lock(mLock);
    int result;
    if (count < 0) {
        result = waitErrno == EINTR ? POLL_WAKE : POLL_ERROR;
    } else if (count == 0) {
        result = POLL_TIMEOUT;
    } else {
        result = POLL_WAKE;
        for (int i = 0; i < count; ++i) {
            if (events[i].data.fd == mWakeReadFd && (events[i].events & EPOLLIN)) {
                drainWakePipe();
            }
        }
    }

    mNextMessageUptime = INT64_MAX;
    while (!mQueue.empty()) {
        // Read anew for each message, so those that fall due while a handler runs are handled in
        // the same round.
        const int64_t now = TimeBase::monotonicNs();
        if (mQueue.front().uptime > now) {
            mNextMessageUptime = mQueue.front().uptime;
            break;
        }
        // Taken out before the lock is let go, because the queue may change while the handler
        // runs.
        android::sp<MessageHandler> handler = std::move(mQueue.front().handler);
        LooperMessage message = std::move(mQueue.front().message);
        mQueue.erase(mQueue.begin());
        // Spares senders the wake: the loop checks the queue again after this call.
        mSendingMessage = true;
        lock.unlock();
        handler->handleMessage(message);
        // Both are released while unlocked, as their destructors may post to this loop and mLock
        // is not recursive.
        handler.clear();
        message = LooperMessage();
        lock.lock();
        mSendingMessage = false;
        result = POLL_CALLBACK;
    }
    return result;
}

} // namespace naxo
