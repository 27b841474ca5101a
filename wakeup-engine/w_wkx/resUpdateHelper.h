// Turns enrolment audio into the new data of a speech or i-vector resource.
#pragma once

#include "WkxInterface.h"

#include <cstdint>

class resUpdateHelper {
public:
    // result: 8192 bytes; *outData and *outLen name the new resource data.
    static int process(WkxInterface* mgr, const ResSet* key, const void* audio, uint32_t size, const ResSet* deps,
                       uint32_t nDeps, const char* resultKind, char* result, const void** outData,
                       uint32_t* outLen);
};
