/*
 * Loads a WFST container from a file path into a resource link and takes it apart again. load
 * reads the first head for the checksum text and the type, then wLoadWfstNetResNew reopens the
 * file and walks the sections. A net section is decompressed in place, checked by
 * wfst_net_from_image and kept in a buffer the WfstNet owns; a mapping section goes still
 * compressed to the resource manager and is listed on the link as a counted sub-resource. The link
 * receives the net after the whole load has succeeded, and unload gives back both parts.
 */
#include "ResLoader_Wfst.h"

#include "ModelFile.h"
#include "ResCfg.h"
#include "res_helpers.h"
#include "res_text.h"
#include "wkx_log.h"
#include "wkx_subst_tables.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>

namespace WKX {

namespace {

const int kFailed = RES_MGR_ERROR_FILE_READ;

// Frees the net once when the load it guards ends with a code.
class FailClean {
public:
    explicit FailClean(WfstNet* n) : net_(n) {}
    ~FailClean()
    {
        // Still armed on an early return or an exception, so load frees nothing itself on those
        // paths. disarm has to come before the link takes the net, or the net would be freed under
        // it.
        if (armed_)
            free_wfst_net(net_);
    }
    void disarm() { armed_ = false; }

private:
    WfstNet* net_;
    bool armed_ = true;
};

// Closes the stream on whichever way the scope is left; a null handle from a failed open is
// skipped.
struct File {
    FILE* f = nullptr;
    ~File()
    {
        if (f)
            std::fclose(f);
    }
};

bool type_is(const ResSectionHead& h, const char* name)
{
    // The terminating zero is compared too, so a longer name with the same start does not match:
    // "G2PX" is not "G2P".
    return std::memcmp(h.rawType, name, std::strlen(name) + 1) == 0;
}

// A length of exactly seven means the eighth byte must be zero, so a longer word with this start
// is refused.
bool magic_ok(const ResSectionHead& h) { return strnlen((const char*)h.magic, 8) == 7 && !std::memcmp(h.magic, "sarnova", 7); }

// Source and destination are the same array: the bytes are replaced in place.
void substitute_family(uint8_t* p, uint64_t n) { substitute(kWkxWfstTable, p, (size_t)n, reinterpret_cast<char*>(p)); }

uint64_t file_size(FILE* f)
{
    struct stat st;
    return fstat(fileno(f), &st) == 0 && st.st_size > 0 ? (uint64_t)st.st_size : 0;
}

} // namespace

void free_wfst_net(WfstNet* net)
{
    if (!net)
        return;
    // nodes, endNodes and arcs point into buffer, so they end with it and are not freed on their
    // own.
    delete[] net->buffer;
    delete net;
}

bool unzip_family_unit(const void* data, uint64_t len, int32_t offset, std::unique_ptr<uint8_t[]>& out, uint64_t* n)
{
    *n = 0;
    if (!data || offset < 0)
        return false;
    // len counts from this position, not from data, so len bytes must be readable behind data +
    // offset.
    const char* block = static_cast<const char*>(data) + offset;
    const uint64_t d = MySARN_ESR::snappy::UnzipLength(block, len);
    // An empty unit still gets a one-byte array, which keeps out non-null on success.
    out.reset(new (std::nothrow) uint8_t[d ? d : 1]);
    if (!out)
        return false;
    if (d == 0)
        return true;
    char* dst = reinterpret_cast<char*>(out.get());
    if (MySARN_ESR::snappy::Unzip(block, len, &dst, d) != d)
        return false;
    // The substitution waits for the length check, and *n is set after it, so a failed call leaves
    // *n at 0.
    substitute_family(out.get(), d);
    *n = d;
    return true;
}

const char* wfst_net_from_image(const uint8_t* image, uint64_t len, WfstNet& net)
{
    // The fields below are read at fixed offsets inside the head, so this check has to come first.
    if (len < kWfstNetHeadSize)
        return "wfst image shorter than its head";
    const uint64_t nodes = read_le(image + 16, 4);
    const int32_t ends = (int32_t)read_le(image + 20, 4);
    const int32_t maxLevel = (int16_t)read_le(image + 28, 2);
    if (ends < 0 || maxLevel < 0 || maxLevel > 127)
        return "wfst end-node count or level out of range";
    // After the head come the nodes, the end-node list and the arcs, in that order. With 1000
    // nodes and 3 end nodes the arcs start at 544 + 1000 * kNodeBytes + 12. The counts are at most
    // 32 bits wide, so the 64-bit sum does not wrap.
    const uint64_t arcsAt = kWfstNetHeadSize + nodes * wfst::kNodeBytes + (uint64_t)ends * 4;
    if (nodes > len || arcsAt > len)
        return "wfst nodes or end nodes beyond the image";
    if (nodes > 0x7FFFFF)
        return "wfst node count beyond the arc's target field";
    // Rounded down: trailing bytes too few for a whole arc are not counted as one.
    const uint64_t arcCount = (len - arcsAt) / wfst::kArcBytes;
    // The net gets pointers into the image, not copies, so the image must outlive it. They are set
    // before the checks because the node readers below go through net; after a fault the net must
    // not be used.
    net.nodes = image + kWfstNetHeadSize;
    net.nodeCount = (uint32_t)nodes;
    net.endNodes = reinterpret_cast<const uint32_t*>(image + kWfstNetHeadSize + nodes * wfst::kNodeBytes);
    net.endNodeCount = ends;
    net.maxLevel = maxLevel;
    net.arcs = image + arcsAt;
    net.auxValue = (uint32_t)read_le(image + 24, 4);
    for (int32_t e = 0; e < ends; ++e)
        if (read_le(image + kWfstNetHeadSize + nodes * wfst::kNodeBytes + 4 * (uint64_t)e, 4) >= nodes)
            return "wfst end node beyond the nodes";
    for (uint32_t i = 0; i < net.nodeCount; ++i) {
        const uint64_t w = wfst::node_word(net, i);
        const int32_t level = wfst::word_level(w), first = wfst::word_first_arc(w);
        const uint64_t emit = wfst::word_emitting(w), non = wfst::word_nonemitting(w);
        if (level < 0 || level > maxLevel)
            return "wfst node level out of range";
        // A node without arcs may carry any first-arc value, since nothing is read through it.
        if (emit + non == 0)
            continue;
        // The whole span must fit: first 10 with 2 emitting and 1 non-emitting arc needs an
        // arcCount of at least 13.
        if (first < 0 || (uint64_t)first + emit + non > arcCount)
            return "wfst node arcs beyond the image";
        // A node's emitting arcs come first and its non-emitting arcs directly behind them, so a
        // >= emit picks out the second group.
        for (uint64_t a = 0; a < emit + non; ++a) {
            const uint8_t* arc = net.arcs + ((uint64_t)first + a) * wfst::kArcBytes;
            const uint32_t target = wfst::arc_target(arc);
            if (target >= nodes)
                return "wfst arc target beyond the nodes";
            // The decoder reaches non-emitting targets later in the same
            // downward pass.
            if (a >= emit && wfst::node_level(net, target) >= level)
                return "wfst non-emitting arc does not lead to a lower level";
        }
    }
    return nullptr;
}

bool wfst_labels_within(const WfstNet& net, uint64_t mapCount)
{
    // The arcs are read here without range checks; the net must already have passed
    // wfst_net_from_image.
    for (uint32_t i = 0; i < net.nodeCount; ++i) {
        const uint64_t w = wfst::node_word(net, i);
        const uint32_t emit = wfst::word_emitting(w);
        for (uint32_t a = 0; a < emit; ++a) {
            const uint32_t label =
                wfst::arc_label(net.arcs + ((uint64_t)wfst::word_first_arc(w) + a) * wfst::kArcBytes);
            // Labels count from 1 and each stands for three state ids. A mapping of 9 ids
            // therefore allows labels 1 to 3; label 4 would need 12.
            if (label == 0 || (uint64_t)label * 3 > mapCount)
                return false;
        }
    }
    return true;
}

int ResLoader_Wfst::load(IRes** plink, const char* path, uint64_t size, const ResSet*, IRes**, int32_t)
{
    FuncTraceScope trace("load");
    if (size < 1) {
        WKX_LOG(ERROR) << "the length of the file to be read should be greater than 0" << WKX_ERR_RET(kFailed);
        return kFailed;
    }
    // The link must exist already: load fills it and does not create one.
    GeneralResourceLink* link = plink ? as_link(*plink) : nullptr;
    if (!link) {
        WKX_LOG(ERROR) << "wfst res link should not be NULL" << WKX_ERR_RET(kFailed);
        return kFailed;
    }
    WfstNet* net = new (std::nothrow) WfstNet;
    if (!net)
        return kFailed;
    // From here each return frees the net until disarm is called.
    FailClean guard(net);
    uint8_t head[kSectionHeadSize];
    {
        // This stream serves the first head alone and closes at the end of the block, before the
        // path is opened again for the sections.
        File f;
        f.f = path ? std::fopen(path, "rb") : nullptr;
        if (!f.f) {
            WKX_LOG(ERROR) << "open file failed, file_url = " << (path ? path : "") << WKX_ERR_RET(kFailed);
            return kFailed;
        }
        if (std::fseek(f.f, 0, SEEK_SET) != 0) {
            WKX_LOG(ERROR) << "fseek failed, offset = " << 0 << WKX_ERR_RET(kFailed);
            return kFailed;
        }
        if (std::fread(head, 1, sizeof head, f.f) != sizeof head) {
            WKX_LOG(ERROR) << "wLoadWfstNet failed" << WKX_ERR_RET(kFailed);
            return kFailed;
        }
    }
    // One byte more than the 32 copied, so the text stays terminated.
    char md5[33] = {};
    std::memcpy(md5, head + kSectionMd5At, 32);
    link->set_res_md5(md5);
    // Eight bytes cover the seven letters and their terminating zero.
    int ret = std::memcmp(head + kSectionNameAt, "WfstRes", 8) == 0 ? 0 : kFailed;
    if (ret == 0) {
        // An exception from the section walk is turned into a failure code here, so it does not
        // reach load's caller.
        try {
            ret = wLoadWfstNetResNew(path, 0, net, link);
        } catch (const std::exception& e) {
            WKX_LOG(ERROR) << "failed to map file, file_url = " << path << ", exception = " << e.what()
                           << WKX_ERR_RET(kFailed);
            return kFailed;
        }
    }
    if (ret != 0) {
        WKX_LOG(ERROR) << "wLoadWfstNet failed" << WKX_ERR_RET(ret);
        return ret;
    }
    guard.disarm();
    link->pResObj_ = net;
    return 0;
}

int ResLoader_Wfst::wLoadWfstNetResNew(const char* path, uint64_t start, WfstNet* net, GeneralResourceLink* link)
{
    FuncTraceScope trace("wLoadWfstNetResNew");
    File f;
    f.f = std::fopen(path, "rb");
    if (!f.f) {
        WKX_LOG(ERROR) << "open file failed, file_url = " << path << WKX_ERR_RET(kFailed);
        return kFailed;
    }
    const uint64_t fileLen = file_size(f.f);
    uint8_t raw[kSectionHeadSize];
    ResSectionHead top;
    if (start > fileLen || std::fseek(f.f, (long)start, SEEK_SET) != 0 ||
        std::fread(raw, 1, sizeof raw, f.f) != sizeof raw || !read_section_head(raw, sizeof raw, top) ||
        !type_is(top, "WfstRes")) {
        WKX_LOG(ERROR) << "Res_type err" << WKX_ERR_RET(kFailed);
        return kFailed;
    }
    // at mirrors the stream position. It has to move with each read and seek, because the bytes
    // left in the file are computed from it.
    uint64_t at = start + kSectionHeadSize;
    const TriPhone2StateIdMap* map = nullptr;
    for (uint32_t s = 0; s < top.sectionCount; ++s) {
        ResSectionHead h;
        if (fileLen - at < kSectionHeadSize || std::fread(raw, 1, sizeof raw, f.f) != sizeof raw ||
            !read_section_head(raw, sizeof raw, h) || !magic_ok(h)) {
            WKX_LOG(ERROR) << "wLoadWfstRes error, res format error" << WKX_ERR_RET(kFailed);
            return kFailed;
        }
        at += kSectionHeadSize;
        if (type_is(h, "G2P"))
            continue; // no data is read: the next head follows at once
        const uint64_t L = h.storedLen, D = h.decompressedLen;
        if (L > fileLen - at) {
            WKX_LOG(ERROR) << "wLoadWfstRes error, section beyond the file" << WKX_ERR_RET(kFailed);
            return kFailed;
        }
        const bool isNet = type_is(h, "WFSTNETRES"), isMap = type_is(h, "TRIPHO2STATEID");
        if (!isNet && !isMap) {
            // A section of another type is stepped over unread, so unfamiliar sections do not fail
            // the load.
            if (std::fseek(f.f, (long)(at + L), SEEK_SET) != 0)
                return kFailed;
            at += L;
            continue;
        }
        // In-place layout: the stored data at the buffer's end, decompressed
        // to its start; the padded length may not pass the buffer.
        const uint64_t A = (L + 3) & ~(uint64_t)3;
        if (D >= 0x7FFFFFFFull - kWfstSlack || A > D + kWfstSlack) {
            WKX_LOG(ERROR) << "wLoadWfstRes error, stored length " << L << " beyond the decompressed length " << D
                           << WKX_ERR_RET(kFailed);
            return kFailed;
        }
        // With L = 1001 and D = 3000, A is 1004, cap is 7096 and P is 6092: the stored bytes fill
        // 6092 to 7092 and stay inside the buffer. The earlier limit on D keeps P within the
        // int32_t that Res_addM takes.
        const uint64_t cap = D + kWfstSlack, P = (cap - A) & ~(uint64_t)3;
        std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[cap]);
        if (!buf)
            return kFailed;
        if (isMap)
            std::memset(buf.get(), 0, P); // the manager fingerprints the buffer's start
        if (std::fread(buf.get() + P, 1, L, f.f) != L) {
            WKX_LOG(ERROR) << "wLoadWfstRes error, res format error" << WKX_ERR_RET(kFailed);
            return kFailed;
        }
        at += L;
        if (isNet) {
            const uint64_t n =
                MySARN_ESR::snappy::UnzipInPlace(reinterpret_cast<char*>(buf.get()), cap, P, L, kWkxWfstTable);
            // A non-null fault marks a refused net. Branches that have logged their own message
            // set it to an empty text; wfst_net_from_image returns the text to log.
            const char* fault = nullptr;
            WfstNet fresh;
            if (n == 0) {
                WKX_LOG(ERROR) << "Unzip wfst resource failed, data length is 0" << WKX_ERR_RET(kFailed);
                fault = "";
            } else {
                // The fingerprint is compared with the decompressed and substituted bytes, and the
                // costly hash is skipped unless the configuration asks for it.
                if (ResCfg::instance().get_wres_param_is_calc_md5() &&
                    std::memcmp(md5_hex(buf.get(), n).data(), h.fingerprint, 32) != 0) {
                    WKX_LOG(ERROR) << "Unzip wfst resource failed, check md5 failed" << WKX_ERR_RET(kFailed);
                    fault = "";
                } else if (read_le(buf.get(), 2) != kWfstNetVersion) {
                    WKX_LOG(ERROR) << "wfst head version not matched, please check your resource"
                                   << WKX_ERR_RET(kFailed);
                    fault = "";
                } else if ((fault = wfst_net_from_image(buf.get(), n, fresh)) != nullptr) {
                    WKX_LOG(ERROR) << fault << WKX_ERR_RET(kFailed);
                }
            }
            if (fault) {
                WKX_LOG(ERROR) << "resLoader_wfst::wLoadWfstNetResNew | load net err" << WKX_ERR_RET(kFailed);
                return kFailed;
            }
            // A second net section replaces the first, whose buffer is freed here. The pointers in
            // fresh stay valid because release hands over the same array without moving it.
            delete[] net->buffer;
            *net = fresh;
            net->buffer = buf.release();
            continue;
        }
        ResSet key{};
        key.nResID_ = kWfstMapResId;
        std::memcpy(key.szResType_, h.typeName, 15);
        if (!pResMgr_)
            return kFailed;
        // The mapping is passed on still compressed, with P as its offset in buf; that is the form
        // ResLoader_TriPhone2StateId::load_imp takes. buf itself is freed at the end of this
        // round.
        const int ret = pResMgr_->Res_addM(&key, buf.get(), L, nullptr, 0, (int32_t)P);
        if (ret != 0) {
            WKX_LOG(ERROR) << "Load mapping res failed, ret = " << ret << WKX_ERR_RET(ret);
            return ret;
        }
        GeneralResourceLink* sub = as_link(pResMgr_->Res_query_ref(&key));
        if (!sub)
            return kFailed;
        bool listed = false;
        for (int32_t i = 0; i < link->nSubRes_; ++i)
            listed = listed || link->subResLinks_[i] == sub;
        // unload drops one reference for each listed entry. A mapping that is already listed, or
        // that finds the 16 places full, must therefore give back the reference just taken.
        if (listed || link->nSubRes_ >= 16) {
            sub->dec_ref_count();
        } else {
            // The container's reference keeps the mapping while decoders read it.
            link->subResLinks_[link->nSubRes_++] = sub;
        }
        map = static_cast<const TriPhone2StateIdMap*>(sub->pResObj_);
    }
    // Compared after the loop because net and mapping may come in either order. A container
    // lacking one of them is not compared.
    if (map && net->nodeCount && !wfst_labels_within(*net, map->count)) {
        WKX_LOG(ERROR) << "wfst arc label beyond the state mapping" << WKX_ERR_RET(kFailed);
        return kFailed;
    }
    return 0;
}

// This loader keeps no parameters: the result is that of the argument check.
int ResLoader_Wfst::set_parameter(IRes* link, const char* param, const char* value)
{
    return check_param_args(link, param, value);
}

int ResLoader_Wfst::get_parameter(IRes* link, const char* param, char* value, uint32_t)
{
    return check_param_args(link, param, value);
}

void ResLoader_Wfst::unload(IRes* res)
{
    GeneralResourceLink* link = as_link(res);
    if (!link) {
        WKX_LOG(ERROR) << "ResLoader_Wfst::unload | WFST link should not be NULL";
        return;
    }
    WfstNet* net = static_cast<WfstNet*>(link->pResObj_);
    if (!net)
        WKX_LOG(ERROR) << "ResLoader_Wfst::unload | WFST link should not be NULL";
    // A link whose load failed has no net; that is logged above, and the sub-resources and the
    // link are still released.
    free_wfst_net(net);
    link->pResObj_ = nullptr;
    for (int32_t i = 0; i < link->nSubRes_ && i < 16; ++i) {
        IRes* sub = link->subResLinks_[i];
        if (!sub)
            continue;
        // The key is copied because it is read through sub, which is not to be relied on once its
        // reference is dropped. The drop comes before Res_delete so that this container's own
        // reference does not hold the mapping.
        const ResSet key = *sub->get_res_set();
        sub->dec_ref_count();
        // Another container may still list it: the manager then refuses.
        if (pResMgr_)
            pResMgr_->Res_delete(&key);
    }
    link->nSubRes_ = 0;
    // The link itself ends here, so the caller must not use it afterwards.
    delete link;
}

int ResLoader_TriPhone2StateId::set_parameter(IRes* link, const char* param, const char* value)
{
    return check_param_args(link, param, value);
}

int ResLoader_TriPhone2StateId::get_parameter(IRes* link, const char* param, char* value, uint32_t)
{
    return check_param_args(link, param, value);
}

int ResLoader_TriPhone2StateId::load_imp(IRes** plink, const void* data, uint64_t len, const ResSet*, IRes**,
                                         int32_t, int32_t offset)
{
    FuncTraceScope trace("load_imp");
    GeneralResourceLink* link = plink ? as_link(*plink) : nullptr;
    if (!link) {
        WKX_LOG(ERROR) << "MappingLink should not be NULL" << WKX_ERR_RET(kFailed);
        return kFailed;
    }
    // The decompressed image is temporary: the ids are copied out of it below, and it is freed on
    // return.
    std::unique_ptr<uint8_t[]> image;
    uint64_t n = 0;
    if (!unzip_family_unit(data, len, offset, image, &n)) {
        WKX_LOG(ERROR) << "Unzip mapping resource failed" << WKX_ERR_RET(kFailed);
        return kFailed;
    }
    TriPhone2StateIdMap* map = new (std::nothrow) TriPhone2StateIdMap;
    if (!map)
        return kFailed;
    // Two bytes make one id, so 7 bytes give 3 ids and the odd byte is dropped. An empty unit
    // gives a count of 0.
    map->count = n / 2;
    map->ids = new (std::nothrow) int32_t[map->count ? map->count : 1];
    if (!map->ids) {
        delete map;
        return kFailed;
    }
    // The ids are signed 16-bit little-endian values widened to 32 bits: FF FF becomes -1, not
    // 65535.
    for (uint64_t i = 0; i < map->count; ++i)
        map->ids[i] = (int16_t)read_le(image.get() + 2 * i, 2);
    link->pResObj_ = map;
    return 0;
}

void ResLoader_TriPhone2StateId::unload(IRes* res)
{
    GeneralResourceLink* link = as_link(res);
    if (!link) {
        WKX_LOG(ERROR) << "unload" << " | MappingLink should not be NULL";
        return;
    }
    // A link whose load failed has no map, and then just the link is deleted.
    if (auto* map = static_cast<TriPhone2StateIdMap*>(link->pResObj_)) {
        delete[] map->ids;
        delete map;
    }
    link->pResObj_ = nullptr;
    delete link;
}

} // namespace WKX
