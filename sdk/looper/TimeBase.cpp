#include "TimeBase.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace naxo {

namespace {

// The scale in millionths, so that every thread reads it without a lock.
std::atomic<int64_t> gScalePpm{1000000};

int64_t clockMs(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

int64_t TimeBase::bootMs()
{
    return clockMs(CLOCK_BOOTTIME);
}

int64_t TimeBase::wallMs()
{
    return clockMs(CLOCK_REALTIME);
}

int64_t TimeBase::monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int64_t TimeBase::scaleDelayMs(int64_t delayMs)
{
    if (delayMs <= 0) {
        return 0;
    }
    const int64_t ppm = gScalePpm.load(std::memory_order_relaxed);
    if (ppm == 1000000) {
        return delayMs;
    }
    // A scaled delay that is not zero stays at least one millisecond, so that
    // the order of differently long delays is kept.
    const long double scaled = static_cast<long double>(delayMs) * ppm / 1000000.0L;
    if (scaled >= static_cast<long double>(INT64_MAX)) {
        return INT64_MAX;
    }
    const int64_t ms = static_cast<int64_t>(scaled);
    return ms > 0 ? ms : 1;
}

void TimeBase::sleepMs(int64_t delayMs)
{
    const int64_t ms = scaleDelayMs(delayMs);
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void TimeBase::setDelayScaleForTest(double scale)
{
    if (scale < 0) {
        scale = 0;
    }
    gScalePpm.store(static_cast<int64_t>(scale * 1000000.0), std::memory_order_relaxed);
}

double TimeBase::delayScale()
{
    return static_cast<double>(gScalePpm.load(std::memory_order_relaxed)) / 1000000.0;
}

} // namespace naxo
