/*
 * Reads a resource file whole, fingerprints it and passes the buffer to the loader's own load_imp.
 * When a loader sets digestFrom_, fingerprint computes two digests in one pass and keeps the
 * second for body_md5, so it should run first on the same buffer.
 */
#include "ResLoader.h"

#include "ResCfg.h"
#include "wkx_log.h"
#include "wkx_md5.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace WKX {

std::string md5_hex(const void* data, uint64_t len)
{
    MD5 md5;
    if (len)
        md5.update(data, (size_t)len);
    md5.finalize();
    return md5.hexdigest();
}

std::string res_fingerprint(const void* data, uint64_t len, const ResSet* set)
{
    if (ResCfg::instance().get_wres_param_is_calc_md5())
        return md5_hex(data, len);
    char type[16], text[64];
    std::memcpy(type, set->szResType_, 15);
    type[15] = '\0';
    // Type "WFST" with id 3 gives "NULLWFST3". The longest result is 4 + 15 + 11 = 30 characters,
    // within the 32 that a link stores.
    std::snprintf(text, sizeof text, "NULL%s%d", type, (int)set->nResID_);
    return std::string(text, strnlen(text, 32));
}

std::string ResLoader::fingerprint(const void* data, uint64_t len, const ResSet* set)
{
    if (digestFrom_ < 0 || !data || len < (uint64_t)digestFrom_ || !ResCfg::instance().get_wres_param_is_calc_md5())
        return res_fingerprint(data, len, set);
    MD5 all, body;
    MD5::digest_pair(data, (size_t)len, all, static_cast<const char*>(data) + digestFrom_,
                     (size_t)(len - (uint64_t)digestFrom_), body);
    // The kept digest is matched by address and length, not by content, so the buffer must stay
    // unchanged until body_md5 has read it.
    digestData_ = data;
    digestLen_ = len;
    bodyMd5_ = body.hexdigest();
    return all.hexdigest();
}

std::string ResLoader::body_md5(const void* data, uint64_t len)
{
    if (data == digestData_ && len == digestLen_ && digestFrom_ >= 0)
        return bodyMd5_;
    // Data shorter than digestFrom_ gives the digest of no bytes; without the clamp, len - from
    // would wrap.
    const uint64_t from = digestFrom_ < 0 ? 0 : std::min<uint64_t>(len, (uint64_t)digestFrom_);
    return md5_hex(static_cast<const char*>(data) + from, len - from);
}

void ResLoader::create_link(IRes** out, const ResSet* set, const char* uri)
{
    // A failed allocation leaves *out null, which the caller must test.
    GeneralResourceLink* link = new (std::nothrow) GeneralResourceLink;
    if (link) {
        link->resSet_ = *set;
        link->resSet_.szResType_[15] = '\0';
        std::snprintf(link->szResURI_, sizeof link->szResURI_, "%s", uri ? uri : "");
    }
    *out = link;
}

int ResLoader::load(IRes** link, const char* path, uint64_t, const ResSet* set, IRes** deps, int32_t nDeps)
{
    if (!path)
        return RES_MGR_ERROR_FILE;
    // Opening at the end lets tellg give the length; the size argument is ignored.
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f.is_open())
        return RES_MGR_ERROR_FILE;
    const std::streamoff length = f.tellg();
    if (length <= 0)
        return RES_MGR_ERROR_FILE;
    // The buffer is freed when load returns, so load_imp must copy whatever it keeps.
    std::vector<char> buffer((size_t)length);
    f.seekg(0);
    // A file that shrinks or cannot be read whole gives no data at all.
    if (!f.read(buffer.data(), length) || f.gcount() != length)
        return RES_MGR_ERROR_FILE;
    // The digest comes before load_imp so that a body_md5 call there can reuse this pass over the
    // same buffer.
    if (*link)
        (*link)->set_res_md5(fingerprint(buffer.data(), (uint64_t)length, set).c_str());
    return load_imp(link, buffer.data(), (uint64_t)length, set, deps, nDeps, 0);
}

int check_param_args(IRes* link, const char* param, const void* value)
{
    const char* line = !link    ? "para res is NULL. RES_MGR_ERROR_INVALID_PARA_VALUE=60005"
                       : !param ? "para param is NULL. RES_MGR_ERROR_INVALID_PARA_VALUE=60005"
                       : !value ? "para value is NULL. RES_MGR_ERROR_INVALID_PARA_VALUE=60005"
                                : nullptr;
    if (!line)
        return 0;
    WKX_LOG(ERROR) << line;
    return RES_MGR_ERROR_INVALID_PARA_VALUE;
}

} // namespace WKX
