// The 20-byte resource key of a category and id, as the tests name resources.
#pragma once

#include "wkx_types.h"

#include <cstdio>

namespace {

inline ResSet key(int id, const char* type)
{
    ResSet k{};
    k.nResID_ = id;
    std::snprintf(k.szResType_, sizeof k.szResType_, "%s", type);
    return k;
}

} // namespace
