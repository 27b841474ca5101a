#include "SyncDataModule.h"

#include <cstring>

#include "DataBundle.h"
#include "DataBundleHolder.h"
#include "IdUtil.h"
#include "JsonUtil.h"
#include "Logger.h"
#include "NAXOEvent.h"
#include "NAXOEventHolder.h"
#include "NAXOMessage.h"
#include "NAXOScheduler.h"
#include "ParamsManager.h"
#include "StringUtil.h"
#include "naxo/NAXODefs.h"

namespace naxo {

namespace {

const char* const kTag = "SyncDataModule";

// Parses text into an object; arrays, numbers and texts are refused like
// malformed JSON, since members are read from what is parsed.
bool parseObject(const std::string& text, Json::Value& out)
{
    Json::Value v;
    if (!JsonUtil::parse(text, v) || !v.isObject()) {
        return false;
    }
    out = v;
    return true;
}

// The owner member may be absent or null (it becomes an object when written).
bool isOwner(const Json::Value& v)
{
    return v.isNull() || v.isObject();
}

// The identity member of owner, or the configured one written into it.
std::string identity(Json::Value& owner, const char* key, const std::string& configured)
{
    if (owner.isMember(key)) {
        return JsonUtil::getString(owner, key, "");
    }
    if (!configured.empty()) {
        owner[key] = configured;
    }
    return configured;
}

} // namespace

SyncDataModule::SyncDataModule(NAXOScheduler* scheduler) : BusinessModule(scheduler) {}

std::string SyncDataModule::resolveOwner(Json::Value& owner, bool withIdName)
{
    const std::string appId = identity(owner, "appid", ParamsManager::getAppId());
    const std::string uid = identity(owner, "uid", ParamsManager::getUid());
    if (withIdName && owner.isMember("id_name")) {
        const std::string name = JsonUtil::getString(owner, "id_name", "");
        const bool noValue = JsonUtil::getString(owner, "id_value", "").empty();
        if (name == "appid" && noValue) {
            owner["id_value"] = appId;
        } else if (name == "uid" && noValue) {
            owner["id_value"] = uid;
        }
    }
    return IdUtil::makeSyncSid(appId, "atn", uid);
}

void SyncDataModule::sync(NAXOMessage* message)
{
    const int type = message->getArg1();
    const std::string paramsText = message->getParams();
    Json::Value cmdParams(Json::objectValue);
    if (!paramsText.empty() && !parseObject(paramsText, cmdParams)) {
        sendCmdReturn(CMD_SYNC, type, 10106, "", "sync data: params invalid json format.");
        return;
    }
    const std::string tag = JsonUtil::getString(cmdParams, "tag", "");
    Buffer* buffer = message->getData();
    std::string data = buffer != nullptr ? std::string(static_cast<const char*>(buffer->data()), buffer->size())
                                         : std::string();
    if (type == 3 || type == 5) {
        Json::Value doc;
        if (!parseObject(data, doc)) {
            sendCmdReturn(CMD_SYNC, type, 10107, tag, "sync data error: invalid data json format.");
            return;
        }
        if (type == 3) {
            if (!isOwner(doc["param"])) {
                sendCmdReturn(CMD_SYNC, type, 10107, tag, "sync data error: invalid data json format.");
                return;
            }
            doc["csid"] = resolveOwner(doc["param"], true);
            data = JsonUtil::toString(doc);
        } else {
            if (doc.isMember("nlp_user_data") && !doc["nlp_user_data"].isObject()) {
                sendCmdReturn(CMD_SYNC, type, 10107, tag, "sync data error: invalid data json format.");
                return;
            }
            if (doc.isMember("iat_user_data")) {
                ParamsManager::setString("audioparams", "rec_user_data", JsonUtil::toString(doc["iat_user_data"]));
            }
            if (!doc.isMember("nlp_user_data")) {
                return;
            }
            Json::Value nlp = doc["nlp_user_data"];
            nlp["csid"] = resolveOwner(nlp, false);
            data = JsonUtil::toString(nlp);
            // User data: the log shows it only in the encoded form.
            printLog(0, LOG_DEBUG, kTag, __LINE__, "nlp_user_data: %s", StringUtil::encodeForLog(data).c_str());
        }
    }
    printLog(0, LOG_DEBUG, kTag, __LINE__, "sync data=%s, length=%d, dataType=%d.",
             StringUtil::encodeForLog(data).c_str(), static_cast<int>(data.size() + 1), type);
    Json::Value blockParams(Json::objectValue);
    blockParams["sync_dtype"] = type;
    blockParams["sync_data"] = data;
    blockParams["sync_params"] = paramsText;
    if (!tag.empty()) {
        blockParams["tag"] = tag;
    }
    android::sp<DataBlock> block = new DataBlock(nullptr, blockParams, 3, 0, 0);
    block->dataType = 0;
    const int ret = syncData(block);
    if (ret != 0) {
        sendCmdReturn(CMD_SYNC, type, ret, tag, "sync data error.");
    }
}

void SyncDataModule::querySyncStatus(NAXOMessage* message)
{
    const int type = message->getArg1();
    Json::Value cmdParams;
    if (!parseObject(message->getParams(), cmdParams)) {
        sendCmdReturn(CMD_QUERY_SYNC_STATUS, type, 10106, "", "query sync: params invalid json format.");
        return;
    }
    Json::Value blockParams(Json::objectValue);
    if (type == 3) {
        if (!cmdParams.isMember("sid")) {
            printLog(0, LOG_ERROR, kTag, __LINE__, "schema query params does not have sid.");
            return;
        }
        blockParams["query_str"] = "csid=" + JsonUtil::getString(cmdParams, "sid", "");
        blockParams["query_type"] = 3;
    }
    blockParams["sync_dtype"] = 4;
    syncData(new DataBlock(nullptr, blockParams, 0, 0, 0));
}

int SyncDataModule::syncData(const android::sp<DataBlock>& block)
{
    android::sp<NAXOScheduler> s = getScheduler();
    if (s == nullptr || s->getSession() == nullptr) {
        return -1;
    }
    const int ret = s->getSession()->syncData(block);
    printLog(0, LOG_DEBUG, kTag, __LINE__, "syncData called, ret=%d.", ret);
    return ret;
}

void SyncDataModule::sendCmdReturn(int cmd, int syncDataType, int code, const std::string& tag,
                                   const std::string& info)
{
    android::sp<NAXOScheduler> s = getScheduler();
    if (s == nullptr) {
        return;
    }
    auto* bundle = new DataBundle();
    bundle->putInt("sync_dtype", syncDataType, true);
    if (!tag.empty()) {
        bundle->putString("tag", tag.c_str(), true);
    }
    android::sp<NAXOEventHolder> holder =
        new NAXOEventHolder(new NAXOEvent(EVENT_CMD_RETURN, cmd, code, info, bundle));
    holder->setBundleHolder(new DataBundleHolder(bundle));
    s->sendMessage(LooperMessage(MSG_CMD_RETURN, 0, 0, std::string(), holder), false);
}

} // namespace naxo
