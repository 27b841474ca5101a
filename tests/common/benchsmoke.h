#ifndef TZ_TESTS_BENCHSMOKE_H
#define TZ_TESTS_BENCHSMOKE_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>

// CTest runs every benchmark briefly (TZ_BENCH_SMOKE set): there a benchmark
// with a fixed iteration count only shows it runs, so a few iterations do;
// scripts/bench runs the full count for its figures.
inline bool benchSmokeRun()
{
    const char* smoke = std::getenv("TZ_BENCH_SMOKE");
    return smoke != nullptr && *smoke != '\0' && *smoke != '0';
}

inline int64_t benchIterations(int64_t full)
{
    return benchSmokeRun() ? std::min<int64_t>(full, 20) : full;
}

#endif
