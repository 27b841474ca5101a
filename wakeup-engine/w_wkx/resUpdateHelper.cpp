#include "resUpdateHelper.h"

// Enrolment needs a running wake-up instance; until it exists no audio can
// be turned into resource data.
int resUpdateHelper::process(WkxInterface*, const ResSet*, const void*, uint32_t, const ResSet*, uint32_t,
                             const char*, char*, const void** outData, uint32_t* outLen)
{
    if (outData)
        *outData = nullptr;
    if (outLen)
        *outLen = 0;
    return WWKX_ERROR_NOT_INIT;
}
