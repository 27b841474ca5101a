// The filler net loader: head "sarnova", the body's MD5 at byte 20, the
// substituted body of unit lines "ids,value,name".
#pragma once

#include "ResLoader.h"
#include "StateArcNet.h"

#include <cstddef>

namespace WKX {

enum { kNetHeadSize = 84, kNetMd5Offset = 20 };

class ResLoader_Filler : public ResLoader {
public:
    ResLoader_Filler() { digestFrom_ = kNetHeadSize; }
    int set_parameter(IRes* link, const char* param, const char* value) override;
    int get_parameter(IRes* link, const char* param, char* value, uint32_t len) override;
    void unload(IRes* link) override;
    int update(IRes*, const void*, uint64_t, IRes**, int32_t) override { return 0; }
    int save(IRes*, void*, uint64_t, uint32_t*) override { return 0; }
    int load_imp(IRes** link, const void* data, uint64_t len, const ResSet* set, IRes** deps, int32_t nDeps,
                 int32_t offset) override;
};

// How a filler body is read. kFast: plain lines through byte masks of the
// processor's vector unit; kPortable: the same with masks built byte by
// byte; kLiteral: every line split into strings and fields one by one.
// All three give the same net.
enum class FillerReading { kFast, kPortable, kLiteral };

// The stored body (before substitution) into net's units and names.
// 0; -1 for a line that yields no field; 1 when memory runs out.
int read_filler_body(const void* stored, size_t len, FillerNet& net, FillerReading how = FillerReading::kFast);

} // namespace WKX
