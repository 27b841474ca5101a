// The key of one resource in a manager, as the tests and fuzz targets name them.
#pragma once

#include "IRes.h"

#include <cstdint>
#include <cstring>

namespace wkxtest {

inline ResSet key(int32_t id, const char* type)
{
    ResSet k;
    std::memset(&k, 0, sizeof k);
    k.nResID_ = id;
    std::strncpy(k.szResType_, type, sizeof k.szResType_ - 1);
    return k;
}

} // namespace wkxtest
