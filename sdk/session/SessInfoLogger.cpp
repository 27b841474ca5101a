/*
 * Turns a data stream into a JSON statistics record and queues it on SessLogManager. logStream and
 * logEventStream follow one path: take the lock, check started, build the record from the stream,
 * SystemUtil and ParamsManager, then hand it to queue. start must come first, since it creates the
 * manager that receives the records, and stop destroys it. A stream record nests its session and
 * upload parts and adds one list for each kind of result, while an event record is flat.
 */
#include "SessInfoLogger.h"

#include "IdUtil.h"
#include "JsonUtil.h"
#include "Logger.h"
#include "ParamsManager.h"
#include "RecvStream.h"
#include "SdkConstants.h"
#include "SessLogManager.h"
#include "SessLogSender.h"
#include "StringUtil.h"
#include "SystemUtil.h"
#include "TimeBase.h"

using namespace sdktext;

namespace {

// One ms of 16 kHz 16-bit mono audio.
constexpr int kBytesPerMs = 32;
// Stands in for a block whose params carry no length: 1280 bytes at 32 bytes per ms is 40 ms of
// audio.
constexpr int kDefaultBlockLen = 1280;
// The order matters: the first packet found along this list supplies the session's K_CMD.
const char* const kKinds[] = {K_IAT, K_NLP, K_TPP, K_TTS, "itrans"};

// A member with no entries is written as an array of one null.
Json::Value arrayOrNull(const Json::Value& list)
{
    if (list.empty()) {
        Json::Value one(Json::arrayValue);
        one.append(Json::Value());
        return one;
    }
    return list;
}

// An empty argument counts as 0 and never reaches toInt.
int decimalArg(const android::sp<RecvPacket>& packet, const std::string& key)
{
    const std::string text = packet->getArg(key);
    return text.empty() ? 0 : StringUtil::toInt(text);
}

} // namespace

SessInfoLogger* SessInfoLogger::getInstance()
{
    // Built on first use, which C++ makes thread-safe, and never deleted, so it stays usable while
    // other statics are destroyed at exit.
    static SessInfoLogger* instance = new SessInfoLogger();
    return instance;
}

void SessInfoLogger::start()
{
    std::lock_guard<std::mutex> guard(lock);
    // A repeated start changes nothing. The upload factory is set before the manager is created,
    // so the manager never exists without one.
    if (!started) {
        // The log service's upload, unless one is set already.
        if (getSessLogUploadFactory() == nullptr) {
            setSessLogUploadFactory(&SessLogSender::make);
        }
        SessLogManager::createInstance();
        started = true;
    }
}

void SessInfoLogger::stop()
{
    std::lock_guard<std::mutex> guard(lock);
    if (started) {
        // Done under the lock that logStream and logEventStream hold while they queue, so the
        // manager cannot go away in the middle of either call.
        SessLogManager::destroyInstance();
        started = false;
    }
}

bool SessInfoLogger::isStarted()
{
    std::lock_guard<std::mutex> guard(lock);
    return started;
}

// The result says whether the logger is started, not whether a record was queued: a null stream on
// a started logger queues nothing and still gives true.
bool SessInfoLogger::logStream(const android::sp<DataStream>& stream)
{
    std::lock_guard<std::mutex> guard(lock);
    if (started && stream != nullptr) {
        // The record is built with the lock held, so start, stop and isStarted wait until it is
        // done.
        queue(buildStreamRecord(stream));
    }
    return started;
}

bool SessInfoLogger::logEventStream(const android::sp<DataStream>& stream)
{
    std::lock_guard<std::mutex> guard(lock);
    if (started && stream != nullptr) {
        queue(buildEventRecord(stream));
    }
    return started;
}

// Takes the record by value so that it can be moved into the log entry. logType keeps the value
// SessLog gives it, whereas a heartbeat sets it to 0.
bool SessInfoLogger::queue(Json::Value record)
{
    android::sp<SessLog> log = new SessLog();
    log->body = std::move(record);
    SessLogManager::putLog(log);
    return true;
}

bool SessInfoLogger::queueHeartbeat()
{
    const std::string info = SystemUtil::getInfo(K_HEART_INFO);
    Json::Value body;
    if (info.empty() || !JsonUtil::parse(info, body)) {
        return false;
    }
    android::sp<SessLog> log = new SessLog();
    log->logType = 0;
    log->body = body;
    SessLogManager::putLog(log);
    return true;
}

// Text with the "zsr_mac" mark loses everything up to its first colon, so "zsr_mac:11:22" gives
// "11:22". Text without the mark, or without a colon, is returned whole.
std::string SessInfoLogger::getMacText()
{
    std::string mac = SystemUtil::getMac();
    if (!mac.empty() && mac.find("zsr_mac") != std::string::npos) {
        const size_t colon = mac.find(':');
        if (colon != std::string::npos) {
            mac = mac.substr(colon + 1);
        }
    }
    return mac;
}

// A stream without a session id gets one made from the app id and stream id, so its record can
// still be told apart.
std::string SessInfoLogger::sidOf(const android::sp<DataStream>& stream, const std::string& appId)
{
    const std::string sid = stream->getSid();
    return sid.empty() ? IdUtil::makeSid(appId, "scs", stream->getStreamId()) : sid;
}

Json::Value SessInfoLogger::netErrors(const android::sp<DataStream>& stream)
{
    Json::Value list(Json::arrayValue);
    for (const android::sp<NAXOError>& error : stream->getNetErrors()) {
        Json::Value one;
        error->toJson(one);
        list.append(one);
    }
    return arrayOrNull(list);
}

// Gives the first non-zero code in stream order; later errors of the same kind are not looked at.
int SessInfoLogger::getSubErrorCode(const android::sp<DataStream>& stream, const std::string& kind)
{
    for (const android::sp<RecvStream>& recv : stream->getRecvStreams(kind)) {
        if (recv->getErrorCode() != 0) {
            return recv->getErrorCode();
        }
    }
    return 0;
}

// Fills sess and up separately and copies each into the record once it is complete. Assigning a
// Json::Value copies it, so a change made to sess after that assignment would not reach the
// record.
Json::Value SessInfoLogger::buildStreamRecord(const android::sp<DataStream>& stream)
{
    const std::string appId = ParamsManager::getAppId();
    Json::Value record(Json::objectValue);
    record[K_LOG_VER] = K_LOG_VER_VALUE;
    record[K_SID] = sidOf(stream, appId);

    const bool vadEnable = ParamsManager::getBool(K_VAD, K_VAD_ENABLE, true);
    Json::Value sess(Json::objectValue);
    sess[K_APPID] = appId;
    sess[K_CHID] = stream->getChid();
    sess[K_UID] = SystemUtil::getInfo(K_UID);
    sess[K_VAD_ENABLE] = vadEnable ? 1 : 0;
    ParamsManager::fillSdkInfo(sess);
    sess[K_MIC_TYPE] = getMicType();
    sess[K_MAC] = getMacText();
    sess[K_STMID] = stream->getStreamId();
    sess[K_RSLT_SRC] = isResultFromUp() ? "up" : "push";

    Json::Value up(Json::objectValue);
    Json::Value dls(Json::arrayValue), upTimes(Json::arrayValue), sendCounts(Json::arrayValue);
    std::string scene, interactMode = "continuous";
    int vadEos = 0, outVadEos = 0;
    // The three arrays grow together, so the same position in each describes the same packet. The
    // begin and end packets also supply settings on the way.
    for (const android::sp<SendPacket>& p : stream->copySendPackets()) {
        const android::sp<DataBlock> b = p->getDataBlock();
        dls.append(Json::UInt(b->getDataLen()));
        upTimes.append(Json::Int64(p->getResultDelay()));
        sendCounts.append(p->getSendCount());
        if (p->isBegin()) {
            Json::Value begin;
            // K_PARAMS holds JSON as text inside the block's own params, so it needs a second
            // parse. If that fails, or a key is missing, the earlier values stay, such as
            // "continuous" for the interact mode.
            if (JsonUtil::parse(JsonUtil::getString(b->params, K_PARAMS, ""), begin) && begin.isObject()) {
                scene = JsonUtil::getString(begin, K_SCENE, scene);
                interactMode = JsonUtil::getString(begin, K_INTERACT_MODE, interactMode);
            }
            vadEos = StringUtil::toInt(JsonUtil::getString(b->params, K_VAD_EOS, "0"));
        }
        // Only an end packet with data type 1 can set this; otherwise outVadEos stays 0 and
        // K_OUT_VAD_EOS is left out of the record.
        if (p->isEnd() && b->dataType == 1) {
            outVadEos = JsonUtil::getInt(b->params, K_OUT_VAD_EOS, 0);
            up[K_OUT_VAD_EOS] = outVadEos;
        }
    }
    sess[K_SCENE] = scene;
    sess[K_INTERACT_MODE] = interactMode;

    const int dataType = stream->getDataType();
    up[K_N_DATAL] = Json::Int64(stream->getDataLength());
    up[K_N_FDT] = Json::Int64(stream->getFirstSendTime());
    up[K_N_LDT] = Json::Int64(stream->getLastSendTime());
    up[K_N_PCKL] = Json::Int64(stream->getSentBytes());
    if (dataType == 1 && vadEnable) {
        up[K_VAD_EOS] = vadEos;
    }
    // An empty list here becomes a plain null, unlike the two error lists below, which become an
    // array of one null.
    up[K_N_DLS] = dls.empty() ? Json::Value() : dls;
    up[K_N_UP_T] = upTimes.empty() ? Json::Value() : upTimes;
    up[K_N_SND_CNT] = sendCounts.empty() ? Json::Value() : sendCounts;
    up[K_U_DATAL] = Json::Int64(stream->getDataLength());
    up[K_NTT] = SystemUtil::getInfo(K_NET_TYPE);
    up[K_DTYPE] = dataTypeToString(dataType);
    up[K_U_FDT] = Json::Int64(stream->getFirstDataTime());
    up[K_U_LDT] = Json::Int64(stream->getDataDuration());
    // The walk back through the packets is made only for data type 1 and only when the end packet
    // gave no outVadEos; in every other case the value is -1.
    up[K_U_LVDT] = Json::Int64(outVadEos == 0 && dataType == 1 ? getLastValidDataTime(stream, vadEos) : -1);
    // The duration is added to the first data time to get a point on the clock: 1000 and 2500 give
    // 3500.
    up[K_P_EOS] = Json::Int64(stream->getFirstDataTime() + stream->getDataDuration());
    up[K_NET_ERRORS] = netErrors(stream);
    Json::Value cloud(Json::arrayValue);
    for (int code : stream->getCloudErrors()) {
        cloud.append(code);
    }
    up[K_CLOUD_ERRORS] = arrayOrNull(cloud);
    // The stream's own error wins; a TTS error is reported only when that code is 0.
    int ret = stream->getErrorCode("none");
    up[K_RET] = ret != 0 ? ret : getSubErrorCode(stream, K_TTS);
    record[K_UP_INFO] = up;

    // Must run before sess is copied into the record, because it also fills K_WPGS and K_CMD
    // there.
    for (const char* kind : kKinds) {
        appendSubResults(stream, kind, record, sess);
    }
    // Covers both a missing value and an empty one taken from a packet. K_CMD below is filled in
    // only when missing.
    if (JsonUtil::getString(sess, K_WPGS, "").empty()) {
        sess[K_WPGS] = "-1";
    }
    if (!sess.isMember(K_CMD)) {
        sess[K_CMD] = "";
    }
    record[K_SESS_INFO] = sess;
    record[K_LOG_TIME] = Json::Int64(naxo::TimeBase::wallMs());
    return record;
}

void SessInfoLogger::appendSubResults(const android::sp<DataStream>& stream, const std::string& kind,
                                      Json::Value& record, Json::Value& sessInfo)
{
    const std::vector<android::sp<RecvStream>> streams = stream->getRecvStreams(kind);
    // A kind with no streams adds no member to the record, while streams without packets give a
    // null member at the end of this method.
    if (streams.empty()) {
        return;
    }
    const std::string bosKey = "bos_" + kind;
    const int64_t firstDataTime = stream->getFirstDataTime();
    Json::Value list(Json::arrayValue);
    for (const android::sp<RecvStream>& recv : streams) {
        for (const android::sp<RecvPacket>& r : recv->getPackets()) {
            Json::Value one(Json::objectValue);
            one[K_N_RSTL] = r->getResultLen();
            one[K_RET] = r->getRetCode();
            one[K_N_RST] = Json::Int64(r->getRecvTime());
            one[K_LRST] = decimalArg(r, K_LRST);
            one[K_RSTID] = decimalArg(r, K_RSTID);
            if (kind == K_IAT) {
                one[K_ISEMPTY] = recv->hasWords() ? 1 : 0;
                // The first K_IAT packet decides, even with an empty argument, since the member
                // then exists and later packets leave it alone.
                if (!sessInfo.isMember(K_WPGS)) {
                    sessInfo[K_WPGS] = r->getArg(K_WPGS);
                }
            }
            // Delay from the stream's first data to this packet: 5000 and 5320 give 320. Without a
            // first data time the result is 0, not the raw receive time.
            one[bosKey] = Json::Int64(firstDataTime == 0 ? 0 : r->getRecvTime() - firstDataTime);
            if (kind == K_NLP) {
                one[K_SERVICE] = JsonUtil::getString(r->getParams(), K_SERVICE, "");
                one[K_RC] = JsonUtil::getInt(r->getParams(), K_RC, -1);
            }
            if (!sessInfo.isMember(K_CMD)) {
                sessInfo[K_CMD] = r->getArg(K_CMD);
            }
            list.append(one);
        }
    }
    record[kind] = list.empty() ? Json::Value() : list;
}

// Walks back from the last frame until the blocks passed cover vadEos ms, then reads the time of
// the frame before them. With vadEos 100 the target is 3200 bytes; blocks of 1280 add up to 3840
// after three frames, so from frame 10 it lands on frame 7.
int64_t SessInfoLogger::getLastValidDataTime(const android::sp<DataStream>& stream, int vadEos)
{
    const std::vector<android::sp<SendPacket>> packets = stream->copySendPackets();
    // The end of the audio is known only once the stream has ended, so an open stream gives -1.
    if (!stream->isEnded() || packets.empty()) {
        return -1;
    }
    int n = packets.back()->getFrameId();
    int64_t sum = 0;
    // Widened before the multiplication so that a large vadEos cannot overflow an int.
    const int64_t wanted = int64_t(vadEos) * kBytesPerMs;
    // The body runs at least once, so even a vadEos of 0 steps back one frame. Running out of
    // frame numbers before the target is reached gives -1.
    do {
        if (n <= 0) {
            return -1;
        }
        // A frame without a packet counts nothing.
        if (android::sp<SendPacket> p = stream->getSendPacket(n)) {
            sum += JsonUtil::getInt(p->getDataBlock()->params, K_UNCOMPRESS_BLOCK_LEN, kDefaultBlockLen);
        }
        --n;
    } while (sum < wanted);
    android::sp<SendPacket> p = stream->getSendPacket(n);
    if (p == nullptr) {
        naxo::printLog(0, naxo::LOG_ERROR, K_SESSINFOLOGGER, __LINE__, "last valid send block not found.");
        return -1;
    }
    return JsonUtil::getLong(p->getDataBlock()->params, K_BLOCK_DETECT_TIME, -1);
}

// Puts all fields at the top level, with no session or upload part. The interact mode comes from
// ParamsManager here, not from the begin packet as in buildStreamRecord.
Json::Value SessInfoLogger::buildEventRecord(const android::sp<DataStream>& stream)
{
    const std::string appId = ParamsManager::getAppId();
    Json::Value record(Json::objectValue);
    record[K_TRAN] = K_EVENT;
    record[K_LOG_VER] = K_LOG_VER_VALUE;
    record[K_APPID] = appId;
    record[K_UID] = SystemUtil::getInfo(K_UID);
    record[K_SID] = sidOf(stream, appId);
    record[K_RET] = stream->getErrorCode("none");
    record[K_CHID] = stream->getChid();
    record[K_STMID] = stream->getStreamId();
    record[K_MAC] = getMacText();
    ParamsManager::fillSdkInfo(record);
    record[K_INTERACT_MODE] = ParamsManager::getString(K_SPEECH, K_INTERACT_MODE, "continuous");
    record[K_NTT] = SystemUtil::getInfo(K_NET_TYPE);
    record[K_RSLT_SRC] = isResultFromUp() ? "up" : "push";
    record[K_NET_ERRORS] = netErrors(stream);
    record[K_MIC_TYPE] = getMicType();
    const Json::Value& params = stream->getParams();
    if (params.isObject() && params.isMember(K_PARAMS_JSON)) {
        const Json::Value& pj = params[K_PARAMS_JSON];
        // K_EVENT_ONLY is written as text, while K_STATUS is copied with whatever JSON type it
        // has. Either one is left out when the stream's params lack it.
        if (pj.isObject() && pj.isMember(K_EVENT_ONLY)) {
            record[K_EVENT_ONLY] = JsonUtil::getString(pj, K_EVENT_ONLY, "");
        }
        if (pj.isObject() && pj.isMember(K_STATUS)) {
            record[K_STATUS] = pj[K_STATUS];
        }
    }
    return record;
}
