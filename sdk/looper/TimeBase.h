#ifndef NAXO_TIMEBASE_H
#define NAXO_TIMEBASE_H

#include <cstdint>

namespace naxo {

// The SDK's one time base: the boot clock for intervals and times kept across
// runs, the wall clock for times written into records, the monotonic clock in
// nanoseconds for the message loops. Every timer, sleep, time-out and rate
// limit passes its length through scaleDelayMs, which tests shrink.
class TimeBase {
public:
    static int64_t bootMs();
    static int64_t wallMs();
    static int64_t monotonicNs();

    // delayMs times the delay scale (1 outside tests), never below 0.
    static int64_t scaleDelayMs(int64_t delayMs);
    // Sleeps the scaled length of delayMs.
    static void sleepMs(int64_t delayMs);

    // Test-only: every delay is multiplied by scale (for example 0.001).
    static void setDelayScaleForTest(double scale);
    static double delayScale();
};

} // namespace naxo

#endif
