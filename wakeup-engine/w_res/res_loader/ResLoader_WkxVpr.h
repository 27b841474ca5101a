// The voiceprint model loader (WKX_VID) and the enrolled-speaker loader
// (WKX_IVECTOR): a model table of up to five speaker models, and a ring of
// up to five i-vectors that grows by update and is saved back into a file.
#pragma once

#include "IvecRes.h"
#include "MlpResHeader.h"
#include "ResLoader.h"
#include "VprModelRes.h"

#include <string>
#include <vector>

namespace WKX {

class ResLoader_WkxVpr : public ResLoader {
public:
    int set_parameter(IRes*, const char*, const char*) override { return RES_MGR_ERROR_INVALID_PARA_VALUE; }
    int get_parameter(IRes*, const char*, char*, uint32_t) override { return RES_MGR_ERROR_INVALID_PARA_VALUE; }
    void unload(IRes* link) override;
    int update(IRes*, const void*, uint64_t, IRes**, int32_t) override { return RES_MGR_ERROR_BAD_DATA; }
    int save(IRes*, void*, uint64_t, uint32_t*) override { return RES_MGR_ERROR_BAD_DATA; }
    int load_imp(IRes** link, const void* data, uint64_t len, const ResSet* set, IRes** deps, int32_t nDeps,
                 int32_t offset) override;
};

class ResLoader_WkxIvec : public ResLoader {
public:
    int set_parameter(IRes*, const char*, const char*) override { return RES_MGR_ERROR_INVALID_PARA_VALUE; }
    int get_parameter(IRes*, const char*, char*, uint32_t) override { return RES_MGR_ERROR_INVALID_PARA_VALUE; }
    void unload(IRes* link) override;
    // Appends one i-vector of dim floats.
    int update(IRes* link, const void* data, uint64_t len, IRes** deps, int32_t nDeps) override;
    // The resource file; a null buffer asks for the length (file + 1).
    int save(IRes* link, void* buf, uint64_t bufLen, uint32_t* outLen) override;
    int load_imp(IRes** link, const void* data, uint64_t len, const ResSet* set, IRes** deps, int32_t nDeps,
                 int32_t offset) override;
};

// The speaker models of a "VPR_RES" table, or null (logged).
VprModelRes* generate_vpr_res(MlpHeaderParser& table);
void free_vpr_res(VprModelRes* res);
// Releases a link's object through release, then the link; a foreign link
// is only logged.
void unload_link(IRes* link, void (*release)(void* object));
void free_ivec_res(IvecRes* res);
// The enrolled-speaker file of the kept i-vectors in slot order, its body
// through the saving table.
std::string ivec_file(const std::vector<const float*>& vectors, int32_t dim);

} // namespace WKX
