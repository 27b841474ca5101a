// The request-parameter builders of ParamsManager.
#include "ParamsManager.h"

#include "IdUtil.h"
#include "JsonUtil.h"
#include "Logger.h"
#include "NetConfig.h"
#include "SdkConstants.h"
#include "StringUtil.h"
#include "SystemUtil.h"

namespace {

const char* const kTag = "ParamsManager";
// The length handed to renameKeys along with requestKeyRenames; it must not exceed the entries of
// that table, so change the two together.
const int kRenameCount = 9;

void put(Json::Value& obj, const char* key, const std::string& value)
{
    JsonUtil::putString(obj, key, value, false);
}

std::string interactModeDefault()
{
    return sdktext::kVersionType == 1 ? "oneshot" : "continuous";
}

// The request's own scene wins over the "global" one. With setWhenEmpty the fallback is also
// written into params; buildDataParams passes false because it places the returned scene itself.
std::string sceneOf(Json::Value& params, bool setWhenEmpty)
{
    std::string scene = JsonUtil::getString(params, "scene", "");
    if (scene.empty()) {
        scene = ParamsManager::getString("global", "scene", "");
        if (setWhenEmpty) {
            JsonUtil::putString(params, "scene", scene, true);
        }
    }
    return scene;
}

std::string compact(const Json::Value& v)
{
    return JsonUtil::toString(v);
}

} // namespace

std::string ParamsManager::versionTypeName(int type)
{
    switch (type) {
    case 0:
        return "intelligent_hdw";
    case 1:
        return "mobile_phone";
    case 2:
        return "desktop_pc";
    default:
        return "unknown";
    }
}

void ParamsManager::fillSdkInfo(Json::Value& params)
{
    JsonUtil::putString(params, "os_sys", SystemUtil::getOsName(), true);
    JsonUtil::putString(params, "dev_lang", "cpp", true);
    JsonUtil::putString(params, "sdk_ver", sdktext::K_SDK_VERSION, true);
    JsonUtil::putString(params, "prot_type", "pb", true);
    JsonUtil::putString(params, "ver_type", versionTypeName(sdktext::kVersionType), true);
}

Json::Value ParamsManager::makeContext()
{
    Json::Value context(Json::objectValue);
    Json::Value support(Json::arrayValue);
    support.append("tts");
    support.append("iat");
    support.append("nlp");
    context["sdk_support"] = support;
    return context;
}

// "iat_params" is JSON text held inside JSON, so the two settings are added by parsing it,
// changing the object and writing it back as text. With only an eos of 800 and no earlier member,
// the text holds the single member "eos" with the value "800".
void ParamsManager::applyCloudVad(Json::Value& attach)
{
    const std::string eos = getString("vad", "cloud_vad_eos", "");
    const std::string gap = getString("vad", "cloud_vad_gap", "");
    if (eos.empty() && gap.empty()) {
        return;
    }
    // Null passes because assigning a member turns it into an object; other non-objects cannot
    // take members and are left alone.
    if (!attach.isObject() && !attach.isNull()) {
        return;
    }
    auto fill = [&](Json::Value& iat) {
        if (!eos.empty()) {
            iat["eos"] = eos;
        }
        if (!gap.empty()) {
            iat["vgap"] = gap;
        }
    };
    if (!attach.isMember("iat_params")) {
        Json::Value iat(Json::objectValue);
        fill(iat);
        attach["iat_params"] = compact(iat);
        return;
    }
    // A nested object in place of the text is reported and kept as it is.
    if (!attach["iat_params"].isString()) {
        naxo::printLog(1, naxo::LOG_ERROR, kTag, __LINE__, "iat_params need a string value.");
        return;
    }
    Json::Value iat;
    // Text that does not parse, or that holds something other than an object or null, stays
    // unchanged.
    if (JsonUtil::parse(attach["iat_params"].asString(), iat) && (iat.isObject() || iat.isNull())) {
        fill(iat);
        attach["iat_params"] = compact(iat);
    }
}

// The stored sections are merged in first, since the attached parameters, the sample rate and the
// encoding are all read from the merged result. The caller's object is completed in place, and a
// value that is no object is replaced by a new one.
void ParamsManager::fillAudioParams(Json::Value& params)
{
    if (!params.isObject()) {
        params = Json::Value(Json::objectValue);
    }
    put(params, "appid", getAppId());
    // Taking the temporary section removes it from the store, so its values reach one request
    // only; "audioparams" is copied and serves later requests too.
    JsonUtil::merge(takeSection("tmp_audioparams"), params);
    JsonUtil::merge(getSection("audioparams"), params);
    fillSdkInfo(params);

    Json::Value attach;
    // Attached parameters in the request arrive as text and take the place of the stored section.
    // The cloud VAD settings are then applied to whichever was chosen.
    if (params.isMember("attachparams")) {
        JsonUtil::parse(JsonUtil::getString(params, "attachparams", ""), attach);
    } else {
        attach = getSection("attachparams");
    }
    applyCloudVad(attach);
    // Without anything attached no member is written, rather than the text of an empty value.
    if (!attach.empty()) {
        JsonUtil::putString(params, "attachparams", JsonUtil::toStringNested(attach, 1), true);
    }

    const int rate = JsonUtil::getInt(params, "sample_rate", 16000);
    const std::string format = "audio/L16;rate=" + std::to_string(rate);
    put(params, "data_type", "audio");
    put(params, "data_source", getString("speech", "data_source", "user"));
    put(params, "data_format", format);
    put(params, "interact_mode", getString("speech", "interact_mode", interactModeDefault()));

    // Taken out here and put back once its part after the semicolon is complete.
    std::string encoding = JsonUtil::takeString(params, "data_encoding", "speex-wb");
    std::string frameSize;
    const size_t semicolon = encoding.find(';');
    // A missing or empty part after the semicolon is filled in, and a given one is kept:
    // "speex-wb" becomes "speex-wb;10", and "opus-wb;" at 8000 becomes "opus-wb;16000". Every rate
    // other than 16000 gets the smaller frame size, so speex at 8000 has 640.
    if (StringUtil::startsWith(encoding, "speex")) {
        frameSize = rate == 16000 ? "1280" : "640";
        if (semicolon == std::string::npos) {
            encoding += ";10";
        } else if (semicolon + 1 == encoding.size()) {
            encoding += "10";
        }
    } else if (StringUtil::startsWith(encoding, "opus")) {
        frameSize = rate == 16000 ? "640" : "320";
        const std::string bitrate = rate == 16000 ? "24000" : "16000";
        if (semicolon == std::string::npos) {
            encoding += ";" + bitrate;
        } else if (semicolon + 1 == encoding.size()) {
            encoding += bitrate;
        }
    }
    put(params, "data_encoding", encoding);
    // Renaming waits until here because the steps above look members up by their names before the
    // change.
    JsonUtil::renameKeys(params, sdktext::requestKeyRenames, kRenameCount);

    Json::Value args(Json::objectValue);
    args["cnt_id"] = "0";
    args["dtf"] = format;
    args["dte"] = encoding;
    // Stays empty for an encoding that starts with neither "speex" nor "opus".
    args["frame_size"] = frameSize;
    put(params, "args", compact(args));
}

void ParamsManager::buildTextParams(Json::Value& params)
{
    if (!params.isObject()) {
        params = Json::Value(Json::objectValue);
    }
    put(params, "appid", getAppId());
    // Settled before the comparison below, so a scene that comes from the "global" section decides
    // about the user parameters as well.
    const std::string scene = sceneOf(params, true);
    const Json::Value attach = getSection("attachparams");
    if (!attach.empty()) {
        put(params, "attachparams", JsonUtil::toStringNested(attach, 1));
    }
    if (scene != "SARNOVA.tts") {
        put(params, "userparams", getUserParams());
    }
    put(params, "data_type", "text");
    JsonUtil::renameKeys(params, sdktext::requestKeyRenames, kRenameCount);
}

// Each call uses up one "sync" stream number. The same id goes into the outer object and into the
// inner "params" text, so take it once and reuse it.
void ParamsManager::buildSyncParams(Json::Value& params)
{
    if (!params.isObject()) {
        params = Json::Value(Json::objectValue);
    }
    const std::string streamId = IdUtil::newStreamId("sync");
    put(params, "stmid", streamId);
    sceneOf(params, true);
    put(params, "dtf", "text");
    put(params, "dte", "utf-8");
    Json::Value inner(Json::objectValue);
    inner["stmid"] = streamId;
    inner["dtype"] = "text";
    inner["dts"] = "3";
    inner["appid"] = getAppId();
    put(params, "params", compact(inner));
    Json::Value args(Json::objectValue);
    args["dtf"] = "text";
    args["dte"] = "utf-8";
    put(params, "args", compact(args));
    JsonUtil::renameKeys(params, sdktext::requestKeyRenames, kRenameCount);
}

// Refreshes the ids inside the "pers_param" text. Only members already there are replaced: an
// object with "uid" but no "appid" gets the current uid and no appid.
void ParamsManager::resolvePersParam(Json::Value& block)
{
    const std::string text = JsonUtil::getString(block, "pers_param", "");
    if (text.empty()) {
        return;
    }
    Json::Value pers;
    if (JsonUtil::parse(text, pers) && pers.isObject()) {
        if (pers.isMember("appid")) {
            pers["appid"] = getAppId();
        }
        if (pers.isMember("uid")) {
            pers["uid"] = getUid();
        }
    }
    JsonUtil::putString(block, "pers_param", compact(pers), true);
}

// Splits block between out and the description desc. Members with a place of their own are taken
// out of block one by one, and whatever remains is merged into desc at the end, so block is used
// up as a source on the way and callers should not expect it back unchanged.
void ParamsManager::buildDataParams(Json::Value& block, Json::Value& out)
{
    if (!block.isObject()) {
        block = Json::Value(Json::objectValue);
    }
    Json::Value desc(Json::objectValue);
    const std::string dtype = JsonUtil::takeString(block, "dtype", "");
    const std::string stmid = JsonUtil::takeString(block, "stmid", "");
    put(out, "dtype", dtype);
    put(out, "stmid", stmid);
    desc["dtype"] = dtype;
    desc["stmid"] = stmid;
    desc["context"] = makeContext();

    const std::string scene = sceneOf(block, false);
    desc["scene"] = scene;
    put(out, "scene", scene);

    for (const char* key : {"dsrc", "wake_id"}) {
        // Copied only when present, so desc does not carry empty entries for members the block
        // never had.
        if (block.isMember(key)) {
            desc[key] = JsonUtil::takeValue(block, key, Json::Value(""));
        }
    }
    // The longitude decides for both: with it, a missing latitude becomes "". A latitude on its
    // own stays in block and reaches desc through the merge below.
    if (block.isMember("zsr.lng")) {
        desc["zsr.lng"] = JsonUtil::takeString(block, "zsr.lng", "");
        desc["zsr.lat"] = JsonUtil::takeString(block, "zsr.lat", "");
    }

    // The mere presence of "event", even with an empty value, selects the event form. User
    // parameters go to out only without it, the block's own before the stored ones; with an event
    // they stay in block and end up in desc.
    if (!block.isMember("event")) {
        std::string userparams = JsonUtil::takeString(block, "userparams", "");
        if (userparams.empty()) {
            userparams = getUserParams();
        }
        put(out, "userparams", userparams);
    } else {
        const std::string event = JsonUtil::takeString(block, "event", "");
        const std::string state = JsonUtil::takeString(block, "state", "");
        const std::string lastState = JsonUtil::takeString(block, "last_state", "");
        const std::string eventOnly = JsonUtil::takeString(block, "event_only", "");
        const std::string source = JsonUtil::takeString(block, "source", "");
        const Json::Value operation = JsonUtil::takeValue(block, "operation", Json::Value());
        Json::Value status(Json::objectValue);
        // Indexing a missing member creates it, so "event" and "state" become nested objects here.
        status["event"]["name"] = event;
        status["event"]["operation"] = operation;
        status["event"]["source"] = source;
        status["state"]["name"] = state;
        status["state"]["last_state"] = lastState;
        desc["status"] = status;
        desc["event_only"] = eventOnly;
        // Only these two events carry the interaction mode; for others a value given in the block
        // still arrives with the merge.
        if (event == "wakeup" || event == "re_wakeup") {
            desc["interact_mode"] = getString("speech", "interact_mode", interactModeDefault());
        }
    }

    const std::string dtf = JsonUtil::takeString(block, "dtf", "");
    const std::string dte = JsonUtil::takeString(block, "dte", "");
    put(out, "dtf", dtf);
    put(out, "dte", dte);
    // Must come before the merge, which carries the refreshed text into desc.
    resolvePersParam(block);
    // Arguments given by the block are passed on as they are; otherwise a set is built from the
    // two format values taken above.
    if (block.isMember("args")) {
        put(out, "args", JsonUtil::takeString(block, "args", ""));
    } else {
        Json::Value args(Json::objectValue);
        args["cnt_id"] = "0";
        args["dtf"] = dtf;
        args["dte"] = dte;
        put(out, "args", compact(args));
    }
    // Has to follow every take above and precede the two writes below, which store the finished
    // description once as a JSON value and once as compact text.
    JsonUtil::merge(block, desc);
    JsonUtil::putValue(out, "params_json", desc, false);
    put(out, "params", compact(desc));
}

// Collects the login from the store, the network configuration and the system information. The
// details sit in the nested "lgi_params" object, which stays an object here, unlike the "params"
// of the other builders, which is text.
std::string ParamsManager::buildLoginParams()
{
    Json::Value login(Json::objectValue);
    login["cmd"] = 1;
    login["appid"] = getAppId();
    login["uid"] = getUid();
    login["encrypt_key"] = getEncryptKey();

    Json::Value lgi(Json::objectValue);
    lgi["cver"] = sdktext::K_SDK_VERSION;
    std::string key = getString("login", "key", "");
    // A key set to "" is treated like a missing one and gives way to the network configuration's
    // default.
    if (key.empty()) {
        key = NetConfig::getInstance()->getDefaultLoginKey();
    }
    lgi["key"] = key;
    lgi["usr"] = getString("login", "usr", "");
    lgi["pwd"] = getString("login", "pwd", "");
    lgi["auth_id"] = getString("login", "auth_id", "");
    lgi["mac"] = SystemUtil::getMac();
    lgi["app.name"] = SystemUtil::getProcessName();
    lgi["app.path"] = SystemUtil::getCwd();
    lgi["unique_id"] = IdUtil::getUniqueId();
    lgi["openudid"] = "";
    lgi["imei"] = SystemUtil::getInfo("os.imei");
    fillSdkInfo(lgi);
    // fillSdkInfo has just added the version, which this object already carries as "cver".
    lgi.removeMember("sdk_ver");
    // Runs last, so a system information entry replaces a member of the same name set above;
    // "heart_info" alone is held back.
    for (const auto& entry : SystemUtil::getAllInfo()) {
        if (entry.first != "heart_info") {
            lgi[entry.first] = entry.second;
        }
    }
    login["lgi_params"] = lgi;
    return compact(login);
}

// Always returns the same description: a "data" array with one entry, whose "content" array holds
// one element. append turns the still null members into arrays.
std::string ParamsManager::makeAsrResultDesc()
{
    Json::Value content(Json::objectValue);
    content["dte"] = "utf8";
    content["dtf"] = "json";
    content["cnt_id"] = "0";
    Json::Value entry(Json::objectValue);
    entry["params"]["sub"] = "asr";
    entry["content"].append(content);
    Json::Value desc(Json::objectValue);
    desc["data"].append(entry);
    return compact(desc);
}
