#ifndef TZ_TESTS_SCRATCHDIR_H
#define TZ_TESTS_SCRATCHDIR_H

#include <cstdlib>
#include <string>

#include <stdlib.h>

// A new folder "PREFIX-XXXXXX" in TMPDIR, which the test session points at a
// folder it removes when it ends (a test killed early leaves nothing), else
// in /tmp. Empty when none could be made.
inline std::string makeScratchDir(const std::string& prefix)
{
    const char* base = std::getenv("TMPDIR");
    std::string path = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    return mkdtemp(&path[0]) != nullptr ? path : std::string();
}

#endif
