// A loader of the tests for categories whose formats come later: it builds
// no data object, so the manager and the parser can hold such keys.
#pragma once

#include "ResLoader.h"

namespace restest {

class BytesLoader : public WKX::ResLoader {
public:
    int set_parameter(IRes*, const char*, const char*) override { return 0; }
    int get_parameter(IRes*, const char*, char*, uint32_t) override { return 0; }
    void unload(IRes* link) override { delete link; }
    int update(IRes*, const void*, uint64_t, IRes**, int32_t) override { return 0; }
    int save(IRes*, void*, uint64_t, uint32_t* out) override
    {
        *out = 0;
        return 0;
    }
    int load_imp(IRes**, const void*, uint64_t, const ResSet*, IRes**, int32_t, int32_t) override { return 0; }
};

// The speaker categories of the parser's groups, which have no loader of
// their own yet.
inline void register_bytes_loaders()
{
    for (int id : {4, 5})
        WKX::register_res_loader(id, new WKX::ConcreateResLoaderCreate<BytesLoader>);
}

} // namespace restest
