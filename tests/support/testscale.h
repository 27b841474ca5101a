#pragma once

#include <cstdlib>
#include <string>

// The application's tests run a bound of the product that a test is not
// about (a call bound, a time-out, a pause) this many times longer, as the
// SDK's cloud tests scale theirs: TZ_TEST_SCALE (at least 1; scripts/test
// raises it on a loaded machine). A test that is about a bound keeps the
// product's value.
inline double testScale()
{
    const char *value = std::getenv("TZ_TEST_SCALE");
    const double scale = value ? std::atof(value) : 1.0;
    return scale >= 1.0 ? scale : 1.0;
}

inline int scaledMs(int ms)
{
    return int(ms * testScale());
}

// The interaction SDK's cloud waits (an upload's acknowledgement 1.5 s, a
// result 5 s, synthesis 15 s) stretched the same way, as lines of the
// [naxo] section of its configuration text, for tests that are not about them.
inline std::string scaledSdkCloudBounds()
{
    return "up_ack_timeout = " + std::to_string(scaledMs(1500)) + "\nresult_timeout = " +
           std::to_string(scaledMs(5000)) + "\ntts_result_timeout = " + std::to_string(scaledMs(15000)) + "\n";
}
