/*
 * Loads voiceprint models from a section file into a single memory block. load_imp checks the
 * file's fingerprint, deciphers a private copy if marked, finds the model section and passes its
 * entry table to generate_vpr_res. That builder copies the entries of each numbered model into the
 * block and checks that the models agree in feature dimension and row ratio. The result is
 * attached to the link on success, and unload_link, which takes the release function as an
 * argument, undoes it.
 */
#include "ResLoader_WkxVpr.h"

#include "ModelFile.h"
#include "res_helpers.h"
#include "wkx_log.h"
#include "wkx_subst_tables.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace WKX {

namespace {

// The entry name of model k from its format ("mean_%d").
std::string numbered(const char* format, int k)
{
    char name[64];
    // snprintf cuts a name longer than 63 characters and still ends it with a NUL. "mean_%d" with
    // k = 2 gives "mean_2".
    std::snprintf(name, sizeof name, format, k);
    return name;
}

// The stored fingerprint, read as a NUL-terminated text (byte 94 ends it).
std::string stored_md5(const uint8_t* head)
{
    const char* p = reinterpret_cast<const char*>(head + kSectionMd5At);
    return std::string(p, strnlen(p, 33));
}

} // namespace

// The model arrays point into the one block, so they need no release of their own. The struct does
// not free the block itself, so a plain delete is not enough.
void free_vpr_res(VprModelRes* res)
{
    if (!res)
        return;
    aligned_free(res->block);
    delete res;
}

// Builds the models 0 to count - 1, where count is the number of mean entries. Returns null, with
// everything released, as soon as a model does not fit the others or its data.
VprModelRes* generate_vpr_res(MlpHeaderParser& t)
{
    const int count = t.count_numbered("mean_*");
    // The object holds five models; up to ten names match the pattern.
    if (count > VprModelRes::kMaxModels) {
        WKX_LOG(ERROR) << "generate_res" << " | " << count << " VPR models, at most " << VprModelRes::kMaxModels
                       << WKX_ERR_RET(0);
        return nullptr;
    }
    // Model 0 sets the feature dimension that the others are held to.
    const int mean0 = t.find_entry("mean_0");
    const int32_t fea = mean0 < 0 ? -1 : t.dim_outer(mean0);
    // Without a feature dimension there is neither a threshold row ratio
    // nor a model to compare with.
    if (fea <= 0) {
        WKX_LOG(ERROR) << "generate_res" << " | VPR FEA dim " << fea << WKX_ERR_RET(0);
        return nullptr;
    }
    const uint64_t total = t.aligned_element_total();
    // Four bytes per element and a tenth more: 1000 elements ask for 4400 bytes. From 2^36
    // elements on, the maximum size is requested instead.
    const uint64_t bytes = total < ((uint64_t)1 << 36) ? (uint64_t)((double)(total * 4) * 1.1) : ~0ull;
    std::unique_ptr<VprModelRes> res(new (std::nothrow) VprModelRes);
    uint8_t* block = res ? t.alloc_block(bytes) : nullptr;
    if (!block) {
        WKX_LOG(ERROR) << "generate_res" << " | malloc size " << bytes << " Failed" << WKX_ERR_RET(0);
        return nullptr;
    }
    // Gaps between entries and the spare tail therefore read as zero.
    std::memset(block, 0, (size_t)bytes);
    res->block = block;
    res->fea_dim = fea;
    res->model_count = count;
    // Releases through free_vpr_res because letting the unique_ptr delete the object would leave
    // the block behind.
    auto fail = [&](const char* why) {
        WKX_LOG(ERROR) << "generate_res" << " | " << why << WKX_ERR_RET(0);
        free_vpr_res(res.release());
        return nullptr;
    };
    uint8_t* at = block;
    for (int k = 0; k < count; ++k) {
        // Entries are copied one after another, each call returning where the next begins, so the
        // order of the calls is the layout.
        at = t.register_value_typed(numbered("name_%d", k).c_str(), reinterpret_cast<uint8_t**>(&res->name[k]), at);
        float* threshold = nullptr;
        const std::string th = numbered("threshold_%d", k);
        const int thi = t.find_entry(th.c_str());
        uint8_t* next = t.register_value_typed(th.c_str(), &threshold, at);
        // Tested before threshold[0] is read: a missing or empty entry leaves no value there to
        // read.
        if (thi < 0 || next == at)
            return fail("VPR threshold missing.");
        // The first float is kept by value, so comparing a score needs no look into the block.
        res->threshold[k] = threshold[0];
        at = next;
        const std::string w = numbered("weight_%d", k);
        const int wi = t.find_entry(w.c_str());
        at = t.register_value_typed_noalign(w.c_str(), &res->weight[k], at);
        res->weight_dim[k] = wi < 0 ? -1 : t.dim_inner(wi);
        const std::string m = numbered("mean_%d", k);
        const int mi = t.find_entry(m.c_str());
        at = t.register_value_typed_noalign(m.c_str(), &res->mean[k], at);
        // A missing mean counts as -1 and is refused here too, since fea is positive.
        if ((mi < 0 ? -1 : t.dim_outer(mi)) != fea)
            return fail("Unmatched VPR input FEA dim.");
        at = t.register_value_typed_noalign(numbered("var_%d", k).c_str(), &res->var[k], at);
        const std::string tn = numbered("t_%d", k);
        const int ti = t.find_entry(tn.c_str());
        at = t.register_value_typed_noalign(tn.c_str(), &res->t[k], at);
        // Integer division: a feature dimension of 400 and 800 outer rows give 2. A missing entry
        // gives -1 / 400, which is 0.
        const int32_t rows = (ti < 0 ? -1 : t.dim_outer(ti)) / fea;
        // The ratio is stored once for the whole resource, so later models must repeat that of
        // model 0.
        if (k == 0)
            res->t_rows_per_dim = rows;
        else if (rows != res->t_rows_per_dim)
            return fail("Unmatched VPR input FEA dim.");
        at = t.register_value_typed_noalign(numbered("t_var_%d", k).c_str(), &res->t_var[k], at);
        at = t.register_value_typed_noalign(numbered("t_var_t_trans_%d", k).c_str(), &res->t_var_t_trans[k], at);
        // mat0 marks the optional group: without it the other five entries are not looked up and
        // plda[k] stays as it was constructed.
        if (t.find_entry(numbered("mat0_%d", k).c_str()) >= 0) {
            WkxPldaRes& p = res->plda[k];
            at = t.register_value_typed_noalign(numbered("mat0_%d", k).c_str(), &p.mat0, at);
            at = t.register_value_typed_noalign(numbered("pldamean_%d", k).c_str(), &p.pldamean, at);
            at = t.register_value_typed_noalign(numbered("mu_%d", k).c_str(), &p.mu, at);
            at = t.register_value_typed_noalign(numbered("P_%d", k).c_str(), &p.P, at);
            at = t.register_value_typed_noalign(numbered("Q_%d", k).c_str(), &p.Q, at);
            at = t.register_value_typed_noalign(numbered("vv_%d", k).c_str(), &p.vv, at);
        }
        // Checked once per model, after its last copy, so a model running past the data ends the
        // build before the next begins.
        if (t.overrun())
            return fail("VPR entry past its data.");
    }
    return res.release();
}

// Here the fingerprint is taken over the bytes as stored, before deciphering. The i-vector loader
// works the other way round, so the steps cannot be exchanged between the two.
int ResLoader_WkxVpr::load_imp(IRes** plink, const void* data, uint64_t len, const ResSet* set, IRes**, int32_t,
                               int32_t)
{
    const char* type = set ? set->szResType_ : "";
    if (!plink || !*plink || len == 0 || !data) {
        WKX_LOG(ERROR) << "resType " << type << " is NULL" << WKX_ERR_RET(RES_MGR_ERROR_INVALID_PARA_VALUE);
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    }
    const uint8_t* in = static_cast<const uint8_t*>(data);
    ResSectionHead top;
    // headLen is checked against len before the subtraction, which would wrap otherwise. Bytes
    // after the stored length are tolerated, but neither hashed nor copied.
    const bool headOk = read_section_head(in, len, top) && top.headLen >= kSectionHeadSize && top.headLen <= len &&
                        top.storedLen <= len - top.headLen;
    // The name in the head is used when the head is valid; otherwise the log falls back on the
    // requested type.
    const char* name = headOk ? top.typeName : type;
    if (!headOk || md5_hex(in + top.headLen, top.storedLen) != stored_md5(in)) {
        WKX_LOG(ERROR) << "Res " << name << " is InValid" << WKX_ERR_RET(RES_MGR_ERROR_INVALID_PARA_VALUE);
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    }
    std::vector<uint8_t> copy(in, in + top.headLen + top.storedLen);
    // Deciphers the private copy after the head, and only when the mark, including its NUL,
    // matches.
    if (std::memcmp(top.cipher, "ENCRYPT", 8) == 0)
        for (uint64_t i = top.headLen; i < copy.size(); ++i)
            copy[i] = kWkxLoadTable[copy[i]];
    GeneralResourceLink* link = as_link(*plink);
    if (!link) {
        WKX_LOG(ERROR) << "load_imp" << " | load link should not be NULL" << WKX_ERR_RET(RES_MGR_ERROR_INVALID_PARA_VALUE);
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    }
    const uint8_t* section = nullptr;
    uint64_t sectionLen = 0;
    // If several sections bear this name, the last one is used. The pointers lead into copy, which
    // lives until this call returns; the builder copies the values out before that.
    const bool whole = walk_sections(copy.data(), copy.size(), [&](const std::string& n, const uint8_t* b, uint64_t l) {
        if (n == "VPR_MODEL")
            section = b, sectionLen = l;
    });
    // The length test also keeps the data size computed for the table from wrapping.
    if (!whole || !section || sectionLen < MlpResHeaderV3::layout.size) {
        WKX_LOG(ERROR) << "load_res" << " | InValid VPR Res." << WKX_ERR_RET(0);
        return RES_MGR_ERROR_INVALID_DATA;
    }
    MlpHeaderParser table(MlpResHeaderV3::layout, section, section + MlpResHeaderV3::layout.size,
                          sectionLen - MlpResHeaderV3::layout.size);
    if (table.type_name() != "VPR_RES")
        return RES_MGR_ERROR_INVALID_DATA;
    VprModelRes* res = generate_vpr_res(table);
    if (!res)
        return RES_MGR_ERROR_INVALID_DATA;
    link->pResObj_ = res;
    return 0;
}

// Common end of life for links: release frees the object by its real type, which a void pointer
// cannot tell, and then the link goes. It is not called for a link without an object.
void unload_link(IRes* res, void (*release)(void*))
{
    GeneralResourceLink* link = as_link(res);
    if (!link) {
        WKX_LOG(ERROR) << "unload" << " | pReslink should not be null";
        return;
    }
    if (link->pResObj_)
        release(link->pResObj_);
    delete link;
}

void ResLoader_WkxVpr::unload(IRes* res)
{
    // The lambda captures nothing, which is what lets it convert to the plain function pointer.
    unload_link(res, [](void* o) { free_vpr_res(static_cast<VprModelRes*>(o)); });
}

} // namespace WKX
