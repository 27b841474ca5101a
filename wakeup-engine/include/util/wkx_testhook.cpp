/*
 * Looks a module up in a comma-separated environment list and returns the failure code to
 * simulate.
 */
#include "wkx_testhook.h"

#include <cstdlib>
#include <cstring>

int wkx_test_init_fault(const char* module, int defaultCode)
{
    const char* list = std::getenv("WKX_TEST_FAIL_INIT");
    if (!list || !module)
        return 0;
    const size_t n = std::strlen(module);
    for (const char* p = list; *p;) {
        const char* end = std::strchr(p, ',');
        const size_t len = end ? (size_t)(end - p) : std::strlen(p);
        // The name must fill the entry or be followed by "=", so "vad" does not match "vad2".
        if (len >= n && std::strncmp(p, module, n) == 0 && (len == n || p[n] == '=')) {
            if (len == n)
                return defaultCode;
            const int code = std::atoi(p + n + 1);
            // A zero or non-numeric code falls back to the default.
            return code ? code : defaultCode;
        }
        p += len;
        if (*p == ',')
            ++p;
    }
    return 0;
}
