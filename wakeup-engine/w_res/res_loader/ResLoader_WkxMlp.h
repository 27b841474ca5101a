// The model loader of WKX_MLP, WKX_AGE and WKX_GENDER: the snappy image, its
// head and MD5, the enciphered body, and the DNN the body's table names.
#pragma once

#include "DNNMemResWkx.h"
#include "DNNMemResWkxFix.h"
#include "DNNMemResWkxSparseFix.h"
#include "MlpResHeader.h"
#include "ResLoader.h"

namespace WKX {

class ResLoader_WkxMlp : public ResLoader {
public:
    int set_parameter(IRes*, const char*, const char*) override { return RES_MGR_ERROR_INVALID_PARA_VALUE; }
    int get_parameter(IRes*, const char*, char*, uint32_t) override { return RES_MGR_ERROR_INVALID_PARA_VALUE; }
    void unload(IRes* link) override;
    int update(IRes*, const void*, uint64_t, IRes**, int32_t) override { return RES_MGR_ERROR_BAD_DATA; }
    int save(IRes*, void*, uint64_t, uint32_t*) override { return RES_MGR_ERROR_BAD_DATA; }
    int load_imp(IRes** link, const void* data, uint64_t len, const ResSet* set, IRes** deps, int32_t nDeps,
                 int32_t offset) override;
};

// The speaker-vector model loader of WKX_GENDER_MLP, WKX_CNN_AGE and
// WKX_VPR_MLP: the same file checks as the model loader, then the
// speaker-vector network of the body.
class ResLoader_WkxCnnVector : public ResLoader {
public:
    int set_parameter(IRes*, const char*, const char*) override { return 0; }
    int get_parameter(IRes*, const char*, char*, uint32_t) override { return 0; }
    void unload(IRes* link) override;
    int update(IRes*, const void*, uint64_t, IRes**, int32_t) override { return 0; }
    int save(IRes*, void*, uint64_t, uint32_t*) override { return 0; }
    int load_imp(IRes** link, const void* data, uint64_t len, const ResSet* set, IRes** deps, int32_t nDeps,
                 int32_t offset) override;

    uint32_t kind_ = 4; // the body kind of the last load
};

// Releases a link's network and the link.
void unload_mem_res(IRes* link);

// The DNN of a body (its named-entry table and data), or null.
WkxMemResBase* generate_res_dnn(ResLoader* loader, const uint8_t* body, uint64_t len);
DNNMemResWkx* generate_float_dnn_res(ResLoader* loader, MlpHeaderParser& table);
DNNMemResWkxFix* generate_fix_dnn_res(ResLoader* loader, MlpHeaderParser& table);
DNNMemResWkxSparseFix* generate_sparse_dnn_res(ResLoader* loader, MlpHeaderParser& table);

} // namespace WKX
