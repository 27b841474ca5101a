/*
 * Turns what the cloud session and the local recogniser deliver into events on the scheduler's
 * queue. A result enters through onResult, which takes resultLock, works out delays from
 * StreamStats, finds the content item, decodes synthesis audio or parses the recognition text, and
 * then notifies it directly or, in mixed mode, through notifyMixedResult. There the first of nlp
 * and asr to be notified wins the stream, and undecided nlp results wait in rstMap. onError uses
 * the same lock and can release a waiting asr result. The mutex is not recursive and the helpers
 * do not take it, so they rely on their caller holding it.
 */
#include "ResultScheduler.h"

#include <mutex>

#include "JsonUtil.h"
#include "Logger.h"
#include "NAXOEvent.h"
#include "NAXOEventHolder.h"
#include "NAXOScheduler.h"
#include "ParamsManager.h"
#include "SpeexCodec.h"
#include "StreamStats.h"
#include "SystemUtil.h"
#include "TimeBase.h"
#include "naxo/NAXODefs.h"

namespace naxo {

namespace {

const char* const kTag = "ResultScheduler";
const char* const kPcmEncoding = "pcm";
const char* const kPcmFormat = "audio/L16;rate=16000";
// Once more than ten ids are listed, the list is cut to the newest three, so trimming happens now
// and then instead of with each new stream.
const size_t kMaxStreamIds = 10;
const size_t kKeptStreamIds = 3;
const size_t kMaxHeldStreams = 5;
const float kConfidenceThreshold = 0.7f;

// Serialises every result, from the session's threads and the local
// recogniser's, and the error path's walk over held results.
std::mutex resultLock;

// Gives null for a null, non-object or incomplete input, so lookups can be chained without checks
// between them. The pointer leads into the original tree, and a change made through it shows up in
// the root.
Json::Value* memberOf(Json::Value* v, const char* key)
{
    return v != nullptr && v->isObject() && v->isMember(key) ? &(*v)[key] : nullptr;
}

Json::Value* firstOf(Json::Value* v)
{
    return v != nullptr && v->isArray() && v->size() > 0 ? &(*v)[0] : nullptr;
}

// Status 3 is both a begin and an end, so a synthesis of one chunk opens and drops its decoder in
// a single call. The default of -1 is neither.
bool isBeginStatus(int dts)
{
    return dts == 0 || dts == 3;
}

bool isEndStatus(int dts)
{
    return dts == 2 || dts == 3;
}

// An empty value is left out, so the bundle has no key for it rather than an empty string.
void putText(DataBundle* bundle, const char* key, const std::string& value, bool replace)
{
    if (!value.empty()) {
        bundle->putString(key, value.c_str(), replace);
    }
}

// A name that stays a file in the data-log folder.
bool isPlainFileName(const std::string& name)
{
    // A NUL is refused along with the slash because a C path would end there and name another
    // file.
    return name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

// The owner is held weakly, so each use promotes it first and does nothing when it is gone.
// intentEngineType stays empty until reloadParams runs, which matches neither "mixed" nor "local".
ResultScheduler::ResultScheduler(NAXOScheduler* owner) : scheduler(owner), dataLogger(new DataLogger()) {}

ResultScheduler::~ResultScheduler()
{
    ttsDecoder.clear();
    rstMap.clear();
    dataLogger.clear();
}

void ResultScheduler::reloadParams()
{
    // The setting is read before the lock is taken. The assignment then waits for a running
    // onResult or onError, which therefore sees one engine type from start to end.
    const std::string type = ParamsManager::getString("speech", "intent_engine_type", "cloud");
    std::lock_guard<std::mutex> guard(resultLock);
    intentEngineType = type;
}

std::string ResultScheduler::otherSub(const std::string& sub)
{
    if (sub == "nlp") {
        return "asr";
    }
    if (sub == "asr") {
        return "nlp";
    }
    return sub;
}

// The promoted pointer keeps the scheduler alive for the length of the call; without a scheduler
// the message is dropped.
void ResultScheduler::post(int what, bool atFront, const android::sp<android::RefBase>& obj)
{
    android::sp<NAXOScheduler> s = scheduler.promote();
    if (s != nullptr) {
        s->sendMessage(LooperMessage(what, 0, 0, std::string(), obj), atFront);
    }
}

// ---- results ----

void ResultScheduler::onResult(const Json::Value& desc, const std::map<std::string, std::string>& data)
{
    // The time is taken before the other overload waits for resultLock, so that wait does not
    // lengthen the reported delays.
    onResult(desc, data, static_cast<long>(TimeBase::wallMs()));
}

void ResultScheduler::onResult(const Json::Value& desc, const std::map<std::string, std::string>& data,
                               long recvTime)
{
    std::lock_guard<std::mutex> guard(resultLock);
    StreamStats* stats = StreamStats::getInstance();
    std::string bizParam = JsonUtil::getString(desc, "params", "");
    const std::string streamId = JsonUtil::getString(desc, "stmid", "");
    std::string sid = JsonUtil::getString(desc, "sid", "");
    const std::string scene = JsonUtil::getString(desc, "scene", "");
    const std::string sub = JsonUtil::getString(desc, "sub", "");
    // A result without its own session id takes the one StreamStats recorded for its stream.
    if (sid.empty()) {
        sid = stats->getSid(streamId);
    }

    // One holder is shared by the event, the statistics record and a held mixed result, so the
    // bundle lives as long as the last of them.
    android::sp<DataBundleHolder> holder = new DataBundleHolder(data);
    DataBundle* bundle = holder->get();
    if (currentStreamId.empty()) {
        currentStreamId = streamId;
    }
    // The id is listed before the early returns below, so even a dropped result makes its stream
    // subject to later trimming.
    if (!containsStream(streamId)) {
        streamIds.push_back(streamId);
    }

    const int64_t beginTime = stats->getBeginTime(streamId);
    const int64_t eosTime = stats->getEosTime(streamId);
    // An unknown start gives 0 but an unknown end of speech gives -1. With a start at 1000, no
    // recorded end and arrival at 1850, the values are 850 and -1.
    const long bosRslt = beginTime > 0 ? static_cast<long>(recvTime - beginTime) : 0;
    const long eosRslt = eosTime > 0 ? static_cast<long>(recvTime - eosTime) : -1;
    putText(bundle, "sid", sid, false);
    putText(bundle, "stream_id", streamId, false);
    putText(bundle, "sub", sub, false);
    bundle->putLong("bos_rslt", bosRslt, false);
    bundle->putLong("eos_rslt", eosRslt, false);
    putText(bundle, "tag", stats->getTag(streamId), false);

    Json::Value root;
    // On a failed parse the root is reset to null, so the lookups below find nothing and the
    // result is dropped for want of a cnt_id.
    if (!JsonUtil::parse(bizParam, root)) {
        root = Json::Value();
    }
    Json::Value* item = firstOf(memberOf(&root, "data"));
    Json::Value* paramsValue = memberOf(item, "params");
    static const Json::Value kNoParams;
    // Read only on the mixed path; the synthesis step changes another member.
    const Json::Value& params = paramsValue != nullptr ? *paramsValue : kNoParams;
    Json::Value* content = firstOf(memberOf(item, "content"));

    bool exists = false;
    const bool closed = stats->isClosed(streamId, exists);
    if (memberOf(content, "cnt_id") == nullptr) {
        return;
    }
    const std::string cntId = JsonUtil::getString(*content, "cnt_id", "");
    int length = 0;
    // The pointer leads into the bundle, so it is good only until the entry is replaced, as
    // decodeTts does.
    const char* bytes = bundle->getBinary(cntId.c_str(), &length);
    putText(bundle, "cnt_id", cntId, false);

    Json::Value result;
    // Absent content does not end the handling: for nlp and asr, result stays null and so counts
    // as invalid, yet it still goes through logging and arbitration.
    if (bytes == nullptr) {
        printLog(0, LOG_ERROR, kTag, __LINE__, "content data is null.");
    } else if (sub == "tts") {
        printLog(0, LOG_DEBUG, kTag, __LINE__, "sub=tts, binary result.");
    } else {
        // The last byte of the content is not part of the text: a length of 11 gives 10
        // characters, and a length of 0 gives an empty string.
        const std::string text(bytes, length > 0 ? static_cast<size_t>(length - 1) : 0);
        JsonUtil::parse(text, result);
        // Sent to the front of the queue so that it overtakes results already waiting there.
        post(MSG_RESULT_ACTIVITY, true, nullptr);
        printLog(0, LOG_DEBUG, kTag, __LINE__, "sub=%s, result=%s.", sub.c_str(), text.c_str());
    }

    bool valid = false;
    if (sub == "nlp" || sub == "asr") {
        valid = isIntentValid(result);
    } else if (sub == "tts") {
        if (!decodeTts(scene, sid, *content, bundle, bytes, length)) {
            return;
        }
        // decodeTts changed the encoding fields inside root, so the text is built again; the old
        // one would still name the encoding from before decoding.
        bizParam = JsonUtil::toString(root);
    }
    if (sub != "tts") {
        saveResultLog(streamId, sid, recvTime, bosRslt, eosRslt, sub, result);
    }

    // Results of an unknown or closed stream are not notified. onError closes a stream on code
    // 10120, which silences what arrives for it later.
    if (exists && !closed) {
        // Synthesis chunks are not recorded, so they need no record entity.
        android::sp<ResultEntity> entity =
            sub != "tts" ? new ResultEntity(sub, bizParam, streamId, holder, recvTime) : nullptr;
        if (entity != nullptr) {
            entity->setValid(valid);
        }
        if (intentEngineType == "mixed" && (sub == "nlp" || sub == "asr")) {
            printLog(0, LOG_DEBUG, kTag, __LINE__, "%s sub:%s params:%s isValid:%d", streamId.c_str(),
                     sub.c_str(), JsonUtil::toString(params).c_str(), valid ? 1 : 0);
            android::sp<MixedRstEntity> mixed = new MixedRstEntity(
                sid, streamId, stats->getTag(streamId), bizParam, recvTime, bosRslt, eosRslt, valid, params, holder);
            const int outcome = notifyMixedResult(sub, mixed, bizParam, holder);
            // The other side has already won the stream, so this result is neither recorded nor
            // allowed to make its stream current.
            if (outcome == RESULT_DISCARDED) {
                return;
            }
            // A held result is recorded as not notified, which is how onError later finds an asr
            // result it can still send.
            entity->setNotified(outcome == RESULT_NOTIFIED);
        } else {
            if (entity != nullptr) {
                entity->setNotified(true);
            }
            notifyResult(bizParam, holder);
        }
        if (entity != nullptr) {
            // Recorded only after arbitration, because notifyMixedResult asks for the state of the
            // earlier results and must not count this one among them.
            stats->addResult(streamId, sub, entity);
        }
    } else {
        printLog(0, LOG_DEBUG, kTag, __LINE__, "no %s in statistic list, ignore this %s result.", streamId.c_str(),
                 sub.c_str());
    }

    updateCurrentStream(streamId);
    printLog(0, LOG_DEBUG, kTag, __LINE__, "stat size=%d.", static_cast<int>(stats->size()));
    printLog(0, LOG_DEBUG, kTag, __LINE__, "rstMap size=%d.", static_cast<int>(rstMap.size()));
    printLog(0, LOG_DEBUG, kTag, __LINE__, "sid=%s.", sid.c_str());
    printLog(0, LOG_DEBUG, kTag, __LINE__, "streamId=%s.", streamId.c_str());
    printLog(0, LOG_DEBUG, kTag, __LINE__, "bizParam=%s.", bizParam.c_str());
}

// An intent is valid when intent.rc is an integer equal to 0 or 3. A valid one also posts an
// interaction timer reset, so the call has a side effect; an rc of 4, or "0" as a string, gives
// false and posts nothing.
bool ResultScheduler::isIntentValid(const Json::Value& result)
{
    // memberOf needs a non-const value, so it searches a copy.
    Json::Value copy = result;
    const Json::Value* rc = memberOf(memberOf(&copy, "intent"), "rc");
    if (rc == nullptr || !(rc->isInt() || rc->isUInt())) {
        return false;
    }
    const Json::Int64 value = rc->asInt64();
    if (value != 0 && value != 3) {
        return false;
    }
    post(MSG_RESET_INTERACT_TIMER, true, nullptr);
    return true;
}

// Turns one synthesis chunk into PCM inside the bundle and rewrites dte and dtf to match. False
// means the chunk is to be dropped; the caller then sends no event for it.
bool ResultScheduler::decodeTts(const std::string& scene, const std::string& sid, Json::Value& content,
                                DataBundle* bundle, const char* bytes, int length)
{
    const std::string cntId = JsonUtil::getString(content, "cnt_id", "");
    const std::string dte = JsonUtil::getString(content, "dte", "");
    const int dts = JsonUtil::getInt(content, "dts", -1);
    StreamStats::getInstance()->setTtsInfo(scene, sid, isEndStatus(dts));
    // With the trailing byte taken off there is no audio left. The chunk is labelled as PCM and
    // passed on, so its status still reaches the application, and the decoder is not touched.
    if (length < 2) {
        content["dte"] = kPcmEncoding;
        content["dtf"] = kPcmFormat;
        return true;
    }
    if (isBeginStatus(dts)) {
        // The begin chunk makes its session the current one. Chunks of any other session are
        // dropped below, since they would run through a decoder holding this session's state.
        ttsSid = sid;
        if (dte != "raw") {
            ttsDecoder = new SpeexCodec();
            // Only the first eight characters are compared, so whatever follows "speex-wb" makes
            // no difference; any other encoding initialises the decoder with 0.
            ttsDecoder->initDecoder(dte.compare(0, 8, "speex-wb") == 0 ? 1 : 0);
        }
    }
    if (sid != ttsSid) {
        return false;
    }
    if (dte == "raw") {
        content["dte"] = kPcmEncoding;
        content["dtf"] = kPcmFormat;
        // The new entry is filled before the old one, which bytes points into, goes.
        bundle->putBinary(cntId.c_str(), bytes, length - 1, true);
    } else {
        // No decoder means that no compressed begin chunk came first or that the end chunk has
        // already released it.
        if (ttsDecoder == nullptr) {
            return false;
        }
        // Passed in as the buffer's capacity and read back as the number of bytes decoded. The
        // 512000 bytes hold 16 seconds of 16-bit mono sound at 16000 samples a second.
        int out = static_cast<int>(sizeof pcmBuffer);
        const int rc = ttsDecoder->decode(bytes, length - 1, pcmBuffer, &out);
        if (rc == 0) {
            content["dte"] = kPcmEncoding;
            content["dtf"] = kPcmFormat;
            bundle->putBinary(cntId.c_str(), pcmBuffer, out, true);
        } else {
            printLog(1, LOG_ERROR, kTag, __LINE__, "decode speex data, ret=%d.", rc);
            if (android::sp<NAXOScheduler> s = scheduler.promote()) {
                s->sendError(rc, "decode speex data error.");
            }
        }
    }
    if (isEndStatus(dts)) {
        ttsDecoder.clear();
    }
    return true;
}

void ResultScheduler::saveResultLog(const std::string& streamId, const std::string& sid, long recvTime,
                                    long bosRslt, long eosRslt, const std::string& sub, const Json::Value& result)
{
    (void)recvTime;
    if (!DataLogger::isSaveDataLog()) {
        return;
    }
    // The id comes from the cloud: one that would leave the folder names no file.
    if (!isPlainFileName(streamId)) {
        printLog(0, LOG_WARN, kTag, __LINE__, "stream id is no file name, result not logged.");
        return;
    }
    dataLogger->prepare();
    dataLogger->open(streamId, ".txt", true);
    // Only these kinds get delay lines. An iat result with delays 850 and -1 writes "bos_iat=850"
    // and "eos_iat=-1"; other kinds get just the sid and the JSON.
    static const struct {
        const char* sub;
        const char* bos;
        const char* eos;
    } kDelayLines[] = {{"nlp", "bos_nlp=", "eos_nlp="}, {"iat", "bos_iat=", "eos_iat="}, {"asr", "bos_asr=", "eos_asr="}};
    std::string text = "sid=" + sid + "\n";
    for (const auto& line : kDelayLines) {
        if (sub == line.sub) {
            text += line.bos + std::to_string(bosRslt) + "\n" + line.eos + std::to_string(eosRslt) + "\n";
        }
    }
    text += JsonUtil::toString(result) + "\n\n";
    dataLogger->write(text.data(), text.size(), true);
    dataLogger->close();
}

bool ResultScheduler::containsStream(const std::string& streamId) const
{
    for (const std::string& id : streamIds) {
        if (id == streamId) {
            return true;
        }
    }
    return false;
}

// Trims only when the stream changes. Ids are kept in order of arrival, so with eleven listed the
// eight oldest go, together with their statistics; rstMap has its own limit.
void ResultScheduler::updateCurrentStream(const std::string& streamId)
{
    if (streamId == currentStreamId) {
        return;
    }
    currentStreamId = streamId;
    if (streamIds.size() > kMaxStreamIds) {
        while (streamIds.size() > kKeptStreamIds) {
            StreamStats::getInstance()->removeStream(streamIds.front());
            streamIds.pop_front();
        }
    }
}

void ResultScheduler::notifyResult(const std::string& bizParam, const android::sp<DataBundleHolder>& holder)
{
    // The event is given a bare pointer to the bundle, so the event holder must also keep the
    // bundle's holder until the queued message has been handled.
    android::sp<NAXOEventHolder> event =
        new NAXOEventHolder(new NAXOEvent(EVENT_RESULT, 0, 0, bizParam, holder != nullptr ? holder->get() : nullptr));
    event->setBundleHolder(holder);
    post(MSG_RESULT, false, event);
}

// ---- mixed mode ----

int ResultScheduler::notifyMixedResult(const std::string& sub, const android::sp<MixedRstEntity>& result,
                                       const std::string& bizParam, const android::sp<DataBundleHolder>& holder)
{
    // Decides whether a mixed-mode result goes out now, waits or is discarded. It marks nlp
    // entries in rstMap itself, while the caller records the outcome in StreamStats, on which the
    // next decision depends.
    const bool valid = result->isValid();
    const std::string streamId = result->getStreamId();
    printLog(0, LOG_DEBUG, kTag, __LINE__, "notify mixed result, sub is %s, valid=%d", sub.c_str(), valid ? 1 : 0);
    StreamStats* stats = StreamStats::getInstance();
    const std::string other = otherSub(sub);
    const int otherState = stats->getResultState(streamId, other);
    // State 2 means the other kind was already sent. If a valid asr result went out first, each
    // later nlp result of that stream ends here, so the application does not get both readings.
    if (otherState == 2) {
        printLog(0, LOG_DEBUG, kTag, __LINE__, "stream %s has already notified %s result, discard this result.",
                 streamId.c_str(), other.c_str());
        return RESULT_DISCARDED;
    }
    if (sub == "asr") {
        // An invalid asr result still goes out when all cloud results are in and none has been
        // sent, as nothing better is to come.
        if (valid || isStreamNlpComplete(streamId)) {
            notifyResult(bizParam, holder);
            printLog(0, LOG_DEBUG, kTag, __LINE__,
                     "%s, current result is valid, or cloud result receive complete,  notify this asr result",
                     streamId.c_str());
            // The asr result has won, so the held nlp results are thrown away unsent.
            removeStreamNlpResult(streamId);
            return RESULT_NOTIFIED;
        }
        printLog(0, LOG_DEBUG, kTag, __LINE__, "stream %s need wait other result.", streamId.c_str());
        // A waiting asr result is not put in rstMap; it lives only in the record the caller adds
        // to StreamStats.
        return RESULT_HELD;
    }
    const int ownState = stats->getResultState(streamId, "nlp");
    // An nlp result goes out if it is valid, if the asr state is 1, or if an earlier nlp result of
    // this stream was already sent, so that the rest of a chosen answer follows.
    if (otherState == 1 || valid || ownState == 2) {
        // Held results are sent before the current one, which keeps them in the order they were
        // stored.
        if (android::sp<StreamNlpRstEntity> entry = getStreamNlpResult(streamId)) {
            for (const android::sp<MixedRstEntity>& held : entry->getResults()) {
                if (!held->isNotified()) {
                    notifyResult(held->getBizParam(), held->getHolder());
                    printLog(0, LOG_DEBUG, kTag, __LINE__, "%s, notify saved %s result", streamId.c_str(),
                             sub.c_str());
                    held->setNotified(true);
                }
            }
        }
        // Marked before it is stored, so that the loop above does not send it again when the next
        // result arrives.
        result->setNotified(true);
        // Stored although it is being sent, because the entry needs each result to tell when the
        // stream is complete.
        addStreamNlpResult(streamId, result->getParams(), result);
        if (isStreamNlpComplete(streamId)) {
            removeStreamNlpResult(streamId);
        }
        notifyResult(bizParam, holder);
        printLog(0, LOG_DEBUG, kTag, __LINE__, "notify stream %s %s result", streamId.c_str(), sub.c_str());
        return RESULT_NOTIFIED;
    }
    addStreamNlpResult(streamId, result->getParams(), result);
    printLog(0, LOG_DEBUG, kTag, __LINE__, "%s, nlp is waiting for other result", streamId.c_str());
    return RESULT_HELD;
}

// Uses find because indexing the map would create an empty entry that rstOrder knows nothing
// about.
android::sp<StreamNlpRstEntity> ResultScheduler::getStreamNlpResult(const std::string& streamId)
{
    auto it = rstMap.find(streamId);
    return it == rstMap.end() ? nullptr : it->second;
}

// A stream with no entry counts as incomplete, so an invalid asr result that arrives before any
// nlp result is held.
bool ResultScheduler::isStreamNlpComplete(const std::string& streamId)
{
    android::sp<StreamNlpRstEntity> entry = getStreamNlpResult(streamId);
    return entry != nullptr && entry->isComplete();
}

void ResultScheduler::addStreamNlpResult(const std::string& streamId, const Json::Value& params,
                                         const android::sp<MixedRstEntity>& result)
{
    auto it = rstMap.find(streamId);
    if (it != rstMap.end() && it->second == nullptr) {
        return;
    }
    if (it == rstMap.end()) {
        it = rstMap.emplace(streamId, new StreamNlpRstEntity()).first;
        // Listed only when the entry is new, so that each id stands once in rstOrder and both
        // containers cover the same streams.
        rstOrder.push_back(streamId);
    }
    it->second->add(result, params);
}

// Drops the stream's entry and then enforces the limit on held streams. With seven held, removing
// one leaves six, so the oldest goes too and five remain.
void ResultScheduler::removeStreamNlpResult(const std::string& streamId)
{
    auto forget = [this](const std::string& id) {
        rstMap.erase(id);
        for (auto it = rstOrder.begin(); it != rstOrder.end(); ++it) {
            if (*it == id) {
                // The id may refer to the very element erased here, so the loop must end without
                // reading it again.
                rstOrder.erase(it);
                break;
            }
        }
    };
    forget(streamId);
    // The oldest held streams go first: ids of other lengths do not sort by age.
    while (rstMap.size() > kMaxHeldStreams && !rstOrder.empty()) {
        forget(rstOrder.front());
    }
}

// ---- connection, sync answers and errors ----

void ResultScheduler::onConnectionStatus(bool connected)
{
    // A new connection is reported with a bundle holding the uid; a lost one has no bundle and so
    // needs no bundle holder.
    android::sp<NAXOEventHolder> event;
    if (connected) {
        printLog(0, LOG_DEBUG, "ServerConnection", __LINE__, "connect to server success.");
        android::sp<DataBundleHolder> holder = new DataBundleHolder();
        putText(holder->get(), "uid", SystemUtil::getInfo("uid"), false);
        event = new NAXOEventHolder(
            new NAXOEvent(EVENT_CONNECTED_TO_SERVER, 0, 0, "connect to server success.", holder->get()));
        event->setBundleHolder(holder);
    } else {
        printLog(0, LOG_ERROR, "ServerConnection", __LINE__, "server disconnected.");
        event = new NAXOEventHolder(new NAXOEvent(EVENT_SERVER_DISCONNECTED, 0, 0, "server disconnected.", nullptr));
    }
    post(MSG_EVENT, false, event);
}

// Answers are turned into command-return events with ret as the outcome. No lock is needed, since
// none of the state guarded by resultLock is used.
void ResultScheduler::onSyncResult(const Json::Value& answer, int ret)
{
    const int dtype = JsonUtil::getInt(answer, "dtype", -1);
    const std::string result = JsonUtil::getString(answer, "result", "");
    const std::string tag = JsonUtil::getString(answer, "tag", "");
    const long spent = static_cast<long>(JsonUtil::getLong(answer, "time_spent", -1));
    printLog(0, LOG_DEBUG, kTag, __LINE__, "sync data, ret=%d, result=%s, dataType=%d.", ret, result.c_str(), dtype);

    android::sp<DataBundleHolder> holder = new DataBundleHolder();
    DataBundle* bundle = holder->get();
    bundle->putInt("sync_dtype", dtype, true);
    putText(bundle, "result", result, false);
    putText(bundle, "tag", tag, false);
    bundle->putLong("time_spent", spent, false);
    // For these types the result text may itself be JSON with a session id. If it does not parse,
    // the event simply goes without a sid.
    if (dtype == 0 || dtype == 2 || dtype == 3 || dtype == 5) {
        Json::Value parsed;
        if (JsonUtil::parse(result, parsed)) {
            putText(bundle, "sid", JsonUtil::getString(parsed, "sid", ""), false);
        }
    }
    NAXOEvent* event;
    // Type 4 answers a status query; other types, including the -1 of an answer without a dtype,
    // are reported as the return of CMD_SYNC.
    if (dtype == 4) {
        event = new NAXOEvent(EVENT_CMD_RETURN, CMD_QUERY_SYNC_STATUS, ret,
                              ret == 0 ? "query sync status success." : "query sync status error.", bundle);
    } else {
        event = new NAXOEvent(EVENT_CMD_RETURN, CMD_SYNC, ret,
                              (ret == 0 ? "sync data sucess, dataType=" : "sync data error, dataType=") +
                                  std::to_string(dtype),
                              bundle);
    }
    android::sp<NAXOEventHolder> eventHolder = new NAXOEventHolder(event);
    eventHolder->setBundleHolder(holder);
    post(MSG_CMD_RETURN, false, eventHolder);
}

// The scheduler is promoted before the bundle is allocated, so nothing is left unowned when it is
// gone. After sendError the bundle must not be used here.
void ResultScheduler::reportError(int code, const std::string& description, const std::string& sid,
                                  const std::string& tag)
{
    android::sp<NAXOScheduler> s = scheduler.promote();
    if (s == nullptr) {
        return;
    }
    auto* bundle = new DataBundle();
    putText(bundle, "sid", sid, false);
    putText(bundle, "tag", tag, false);
    s->sendError(code, description, bundle);
}

// Code 10120 gets its own handling, which depends on the engine type and closes the stream; other
// codes are reported directly, apart from one range.
void ResultScheduler::onError(int code, const Json::Value& desc)
{
    std::string des = JsonUtil::getString(desc, "des", "");
    const std::string streamId = JsonUtil::getString(desc, "stmid", "");
    const std::string sid = JsonUtil::getString(desc, "sid", "");
    const int ignored = JsonUtil::getInt(desc, "ignored", 0);
    StreamStats* stats = StreamStats::getInstance();
    const std::string tag = stats->getTag(streamId);

    std::lock_guard<std::mutex> guard(resultLock);
    if (code != 10120) {
        const bool localEngine = intentEngineType == "mixed" || intentEngineType == "local";
        // With a local engine in use, codes 10200 to 10215 are only logged. Code 10202 is
        // therefore silent in mixed mode but reported when the type is "cloud".
        if (!(localEngine && code >= 10200 && code <= 10215)) {
            reportError(code, des, sid, tag);
        }
    } else {
        des += "&intent_engine_type=" + intentEngineType;
        if (intentEngineType == "mixed") {
            StreamStats::ResultList held;
            bool allInvalid = true;
            if (stats->getResults(streamId, "asr", held) && !held.empty()) {
                for (const android::sp<ResultEntity>& r : held) {
                    if (r->isValid()) {
                        allInvalid = false;
                    }
                    // At most one waiting asr result is sent, and the loop ends there. Its
                    // validity is checked first, so a valid one suppresses the error, while an
                    // invalid one is sent and the error is reported as well.
                    if (!r->isNotified()) {
                        r->setNotified(true);
                        notifyResult(r->getBizParam(), r->getHolder());
                        printLog(0, LOG_DEBUG, kTag, __LINE__, "%s, nlp 10120, notified saved asr result.",
                                 streamId.c_str());
                        break;
                    }
                }
            }
            if (allInvalid) {
                reportError(code, des, sid, tag);
            }
        } else {
            const bool hasScheduler = scheduler.promote() != nullptr;
            bool confident = true;
            // The confidence test applies only while voice detection is enabled; otherwise the
            // error depends on the ignored flag alone.
            if (ParamsManager::getBool("vad", "vad_enable", true)) {
                if (!stats->hasStream(streamId)) {
                    printLog(1, LOG_WARN, kTag, __LINE__, "no record of stream %s in stats, ignore 10120 error.",
                             streamId.c_str());
                    confident = false;
                } else {
                    const float confidence = stats->getConfidence(streamId);
                    // A confidence of exactly 0 passes as well as one above the threshold, so 0.9
                    // and 0 let the error through and 0.5 does not.
                    if (!(confidence > kConfidenceThreshold || confidence == 0.0f)) {
                        printLog(1, LOG_WARN, kTag, __LINE__, "%s has low confidence of %f, ignore 10120 error.",
                                 streamId.c_str(), confidence);
                        confident = false;
                    }
                }
            }
            if (confident && hasScheduler) {
                if (ignored == 0) {
                    reportError(code, des, sid, tag);
                } else {
                    printLog(1, LOG_WARN, kTag, __LINE__, "%s has ignore=%d, ignore 10120 error.", streamId.c_str(),
                             ignored);
                }
            }
        }
        // Done even when the error was not reported, so that later results of this stream are not
        // notified.
        stats->setClosed(streamId, true);
        stats->clearStats();
    }
    // An error can be the first sign of a stream. Listing it here lets the trimming remove its
    // statistics in time; an empty id is not listed.
    if (!streamId.empty() && !containsStream(streamId)) {
        streamIds.push_back(streamId);
        updateCurrentStream(streamId);
    }
    printLog(0, LOG_ERROR, kTag, __LINE__, "errorCode=%d, %s.", code, des.c_str());
}

} // namespace naxo
