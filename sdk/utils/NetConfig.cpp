/*
 * Keeps the process's server URLs, channel ids and time-outs, starting from built-in defaults.
 * loadNetConfig lays the config file's values and a session's parameters over them, going through
 * the public setters. URLs and channel ids sit in maps under separate locks and are handed out as
 * copies; the time-outs are atomics read without a lock.
 */
#include "NetConfig.h"

#include "JsonUtil.h"
#include "ZsrConfig.h"

const char* const NetConfig::defaultCloudHost = NAXO_CLOUD_HOST;

namespace {

// Never logged: it travels only inside the login parameters.
const char* const kDefaultLoginKey = NAXO_DEFAULT_LOGIN_KEY;

const char* const kSection = "naxo";
// The same names serve as keys in the file, in the parameters and in urls, so the constructor's
// entries must match them.
const char* const kUrlKeys[] = {"naxo_up_url",          "naxo_chid_url",         "naxo_opsync_url",
                                "naxo_opsync_ins_url",  "naxo_sync_status_url",  "naxo_sync_account_url"};

const long kUpAckTimeout = 1500;
const long kResultTimeout = 5000;
const long kTtsResultTimeout = 15000;
const long kChidExpireTimeout = 36000000;
const long kUpFreeTimeout = 30000;
const long kEosExtra = 1000;

std::string url(const char* scheme, const char* port, const char* path)
{
    return std::string(scheme) + "://" + NetConfig::defaultCloudHost + port + path;
}

} // namespace

NetConfig::NetConfig()
    : mUpAckTimeout(kUpAckTimeout), mResultTimeout(kResultTimeout), mTtsResultTimeout(kTtsResultTimeout),
      mChidExpireTimeout(kChidExpireTimeout), mEosResultTimeout(kResultTimeout + kEosExtra),
      mUpFreeTimeout(kUpFreeTimeout)
{
    urls["naxo_up_url"] = url("ws", ":80", "/naxo/v2.1/upload.do");
    urls["naxo_chid_url"] = url("https", ":443", "/v1.1/server/register");
    urls["naxo_opsync_url"] = url("https", ":443", "/pelora/opsync");
    urls["naxo_opsync_ins_url"] = url("https", "", "/pelora/instant");
    urls["naxo_sync_status_url"] = url("http", ":80", "/sync/v1/upload.do");
    urls["naxo_sync_account_url"] = url("http", ":80", "/sync/v1/syncthird.do");
}

namespace {
// Built while the library loads, after the texts above.
NetConfig gNetConfig;
} // namespace

NetConfig* NetConfig::getInstance()
{
    return &gNetConfig;
}

std::string NetConfig::getUrl(const std::string& key)
{
    std::lock_guard<std::mutex> guard(urlLock);
    auto it = urls.find(key);
    return it == urls.end() ? std::string() : it->second;
}

bool NetConfig::setUrl(const std::string& key, const std::string& url)
{
    // An empty URL is refused, so the earlier one stays in use.
    if (key.empty() || url.empty()) {
        return false;
    }
    std::lock_guard<std::mutex> guard(urlLock);
    urls[key] = url;
    return true;
}

std::string NetConfig::getChid(int sessionNo)
{
    std::lock_guard<std::mutex> guard(chidLock);
    auto it = chids.find(sessionNo);
    return it == chids.end() ? std::string() : it->second.chid;
}

// 0 stands for no channel id stored, as "" does in getChid.
long NetConfig::getChidTime(int sessionNo)
{
    std::lock_guard<std::mutex> guard(chidLock);
    auto it = chids.find(sessionNo);
    return it == chids.end() ? 0 : it->second.storedMs;
}

void NetConfig::setChid(int sessionNo, const std::string& chid, long storedMs)
{
    std::lock_guard<std::mutex> guard(chidLock);
    chids[sessionNo] = Chid{chid, storedMs};
}

void NetConfig::removeChid(int sessionNo)
{
    std::lock_guard<std::mutex> guard(chidLock);
    chids.erase(sessionNo);
}

void NetConfig::setResultTimeout(long ms)
{
    mResultTimeout = ms;
    mEosResultTimeout = ms + kEosExtra;
}

std::string NetConfig::getDefaultLoginKey() const
{
    return kDefaultLoginKey;
}

void NetConfig::loadNetConfig(Json::Value& params)
{
    ZsrConfig* cfg = ZsrConfig::getInstance();
    for (const char* key : kUrlKeys) {
        // The file's value is put into params first, so the read that follows finds it in place of
        // the session's own. With neither given, the URL from before stays.
        const std::string fromFile = cfg->getString(kSection, key, "");
        if (!fromFile.empty()) {
            JsonUtil::putString(params, key, fromFile, true);
        }
        const std::string given = JsonUtil::getString(params, key, "");
        if (!given.empty()) {
            setUrl(key, given);
        }
    }
    // The one time-out that a session's parameters can set, though the file still wins: 8000 in
    // params and nothing in the file give 8000 here and 9000 for the end-of-stream wait. Falling
    // back to the constant, not the current value, keeps one session's time-out out of the next.
    const long resultDefault = static_cast<long>(JsonUtil::getLong(params, "result_timeout", kResultTimeout));
    setResultTimeout(cfg->getLong(kSection, "result_timeout", resultDefault));
    setTtsResultTimeout(cfg->getLong(kSection, "tts_result_timeout", kTtsResultTimeout));
    setUpAckTimeout(cfg->getLong(kSection, "up_ack_timeout", kUpAckTimeout));
    setChidExpireTimeout(cfg->getLong(kSection, "chid_expire_timeout", kChidExpireTimeout));
    setUpFreeTimeout(cfg->getLong(kSection, "up_free_timeout", kUpFreeTimeout));
}
