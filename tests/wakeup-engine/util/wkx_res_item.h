// One entry of a module's start list, as the tests build them.
#pragma once

#include "wkx_types.h"

#include <cstring>

inline WkxResItem item(void* data, const char* type, int32_t id = 0)
{
    WkxResItem it;
    std::memset(&it, 0, sizeof it);
    it.pData = data;
    std::strncpy(it.strType, type, sizeof it.strType - 1);
    it.nId = id;
    return it;
}
