/*
 * Builds one table of parameter names, the listed fields first and the special ones after them,
 * and searches it by index or exact name. A bad index gives null, an unknown name -1.
 */
#include "WkxParamIndex.h"

#include <cstring>

namespace {
#define WKX_NAME_ENTRY(name, kind, def) #name,
#define WKX_NAME_SPECIAL(name) #name,
const char* const kNames[WKX_PARAM_INDEX_COUNT] = {WKX_ALL_FIELDS(WKX_NAME_ENTRY) WKX_SPECIAL_PARAMS(WKX_NAME_SPECIAL)};
#undef WKX_NAME_ENTRY
#undef WKX_NAME_SPECIAL
} // namespace

const char* wkx_param_name(int index)
{
    return index >= 0 && index < WKX_PARAM_INDEX_COUNT ? kNames[index] : nullptr;
}

int wkx_param_find(const char* name, int limit)
{
    if (!name)
        return -1;
    // Keeps a limit that is too large inside the table.
    if (limit > WKX_PARAM_INDEX_COUNT)
        limit = WKX_PARAM_INDEX_COUNT;
    for (int i = 0; i < limit; ++i)
        if (std::strcmp(kNames[i], name) == 0)
            return i;
    return -1;
}
