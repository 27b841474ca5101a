// The wake-up engine's voiceprint resources: the first byte picks a
// voiceprint model (WKX_VID) added from memory, an enrolled speaker
// (WKX_IVECTOR: a file, then updates, then a save that must load back as the
// same ring) or a speaker-vector body as the model loader hands it on. ASan
// finds any write past a block; the checks below what a loader must keep.
#include "../wakeup-engine/util/wkx_res_key.h"
#include "CnnVectorNet.h"
#include "IRes.h"
#include "IRes_mgr.h"
#include "IvecRes.h"
#include "VprModelRes.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using wkxtest::key;

IRes_mgr* manager()
{
    static IRes_mgr* m = createResMgr("/nonexistent/wkx_g.cfg");
    if (!m)
        std::abort();
    return m;
}

template <class T>
T* object_of(IRes_mgr* m, const ResSet& k)
{
    WKX::GeneralResourceLink* link = WKX::as_link(m->Res_query(&k));
    return link ? static_cast<T*>(link->pResObj_) : nullptr;
}

void vid(const uint8_t* data, size_t size)
{
    IRes_mgr* m = manager();
    const ResSet k = key(1, "WKX_VID");
    if (m->Res_addM(&k, data, size, nullptr, 0, 0) != 0)
        return;
    const WKX::VprModelRes* r = object_of<WKX::VprModelRes>(m, k);
    if (!r || r->model_count < 0 || r->model_count > 5 || r->fea_dim <= 0 || !r->block)
        std::abort();
    m->Res_delete(&k);
}

// Two bytes of file length, the file, then updates: a length byte and as
// many bytes.
void ivec(const uint8_t* data, size_t size)
{
    if (size < 2)
        return;
    const size_t fileLen = std::min(size - 2, (size_t)(data[0] | data[1] << 8));
    IRes_mgr* m = manager();
    const ResSet k = key(2, "WKX_IVECTOR"), back = key(3, "WKX_IVECTOR");
    if (m->Res_addM(&k, data + 2, fileLen, nullptr, 0, 0) != 0)
        return;
    WKX::IvecRes* r = object_of<WKX::IvecRes>(m, k);
    for (size_t at = 2 + fileLen; r && at < size;) {
        const size_t n = std::min((size_t)data[at], size - at - 1);
        const WKX::IvecRes before = *r;
        const int ret = m->Res_update(&k, data + at + 1, n, nullptr, 0);
        // A refused update changes nothing.
        if (ret != 0 && (r->count != before.count || r->total != before.total || r->dim != before.dim))
            std::abort();
        at += 1 + n;
    }
    uint32_t need = 0;
    if (m->Res_save(&k, nullptr, 0, &need) == 0) {
        std::vector<char> buf(need);
        uint32_t len = 0;
        if (m->Res_save(&k, buf.data(), need, &len) != 0 || len + 1 != need)
            std::abort();
        if (m->Res_addM(&back, buf.data(), len, nullptr, 0, 0) != 0)
            std::abort();
        const WKX::IvecRes* b = object_of<WKX::IvecRes>(m, back);
        if (!b || b->count != r->count || b->dim != r->dim)
            std::abort();
        for (int s = 0; s < r->count; ++s)
            if (std::memcmp(b->ivec[s], r->ivec[s], (size_t)r->dim * 4) != 0)
                std::abort();
        m->Res_delete(&back);
    }
    m->Res_delete(&k);
}

void cnnvec(const uint8_t* data, size_t size)
{
    WKX::CnnVectorLoad load;
    std::unique_ptr<WKX::WkxMemResBase> net(WKX::load_res(load, data, size));
    if (net && (!net->block || load.refused))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    switch (data[0] % 3) {
    case 0:
        vid(data + 1, size - 1);
        break;
    case 1:
        ivec(data + 1, size - 1);
        break;
    default:
        cnnvec(data + 1, size - 1);
        break;
    }
    return 0;
}
