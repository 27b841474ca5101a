/*
 * Keeps a map from stream id to record, with every public method except getInstance() holding the
 * one mutex while it works. addStream() must come first: setters and addResult() silently ignore
 * an id that is not in the map, and getters answer with zero, false or an empty value. Results
 * then gather under their sub until removeStream(), clearStats() or clearStatsBefore() drops the
 * record. The tts fields beside the map decide which streams clearStats() spares.
 */
#include "StreamStats.h"

#include "Logger.h"

namespace naxo {

namespace {
const char* const kTag = "StreamStats";
}

StreamStats* StreamStats::getInstance()
{
    // Initialised once even with concurrent first calls, as C++11 guarantees for local statics. It
    // is never deleted, so it stays usable during process exit.
    static StreamStats* instance = new StreamStats();
    return instance;
}

// The caller must hold the mutex. The pointer goes straight into the map and stays good across
// inserts, but not once that entry is erased.
StreamStats::StreamRecord* StreamStats::find(const std::string& streamId)
{
    auto it = streams.find(streamId);
    return it == streams.end() ? nullptr : &it->second;
}

void StreamStats::clearResults(StreamRecord& record)
{
    record.results.clear();
}

void StreamStats::addStream(const std::string& streamId, int64_t beginTime)
{
    std::lock_guard<std::mutex> guard(mutex);
    // A known id only gets a new begin time: its sid, results and closed flag stay, and
    // currentStreamId is not moved to it.
    if (StreamRecord* r = find(streamId)) {
        r->beginTime = beginTime;
        return;
    }
    StreamRecord record;
    record.beginTime = beginTime;
    streams.emplace(streamId, std::move(record));
    currentStreamId = streamId;
}

void StreamStats::setEos(const std::string& streamId, int64_t endTime)
{
    std::lock_guard<std::mutex> guard(mutex);
    if (StreamRecord* r = find(streamId)) {
        r->endTime = endTime;
    }
}

void StreamStats::setSid(const std::string& streamId, const std::string& sid)
{
    std::lock_guard<std::mutex> guard(mutex);
    if (StreamRecord* r = find(streamId)) {
        r->sid = sid;
    }
}

void StreamStats::setConfidence(const std::string& streamId, float confidence)
{
    std::lock_guard<std::mutex> guard(mutex);
    if (StreamRecord* r = find(streamId)) {
        r->confidence = confidence;
    }
}

void StreamStats::setTag(const std::string& streamId, const std::string& tag)
{
    std::lock_guard<std::mutex> guard(mutex);
    if (StreamRecord* r = find(streamId)) {
        r->tag = tag;
    }
}

int64_t StreamStats::getBeginTime(const std::string& streamId)
{
    std::lock_guard<std::mutex> guard(mutex);
    StreamRecord* r = find(streamId);
    // 0 stands both for an unknown stream and for a stored begin time of 0; hasStream() tells them
    // apart.
    return r != nullptr ? r->beginTime : 0;
}

int64_t StreamStats::getEosTime(const std::string& streamId)
{
    std::lock_guard<std::mutex> guard(mutex);
    StreamRecord* r = find(streamId);
    return r != nullptr ? r->endTime : 0;
}

std::string StreamStats::getSid(const std::string& streamId)
{
    std::lock_guard<std::mutex> guard(mutex);
    StreamRecord* r = find(streamId);
    return r != nullptr ? r->sid : std::string();
}

float StreamStats::getConfidence(const std::string& streamId)
{
    std::lock_guard<std::mutex> guard(mutex);
    StreamRecord* r = find(streamId);
    return r != nullptr ? r->confidence : 0.0f;
}

std::string StreamStats::getTag(const std::string& streamId)
{
    std::lock_guard<std::mutex> guard(mutex);
    StreamRecord* r = find(streamId);
    return r != nullptr ? r->tag : std::string();
}

bool StreamStats::hasStream(const std::string& streamId)
{
    std::lock_guard<std::mutex> guard(mutex);
    return find(streamId) != nullptr;
}

void StreamStats::setClosed(const std::string& streamId, bool closed)
{
    std::lock_guard<std::mutex> guard(mutex);
    if (StreamRecord* r = find(streamId)) {
        r->closed = closed;
    }
}

bool StreamStats::isClosed(const std::string& streamId, bool& exists)
{
    std::lock_guard<std::mutex> guard(mutex);
    StreamRecord* r = find(streamId);
    exists = r != nullptr;
    return r != nullptr && r->closed;
}

void StreamStats::addResult(const std::string& streamId, const std::string& sub,
                            const android::sp<ResultEntity>& result)
{
    std::lock_guard<std::mutex> guard(mutex);
    if (StreamRecord* r = find(streamId)) {
        // operator[] creates the list on the first result of a sub. The entity must not be null,
        // because getResultState() dereferences the entries.
        r->results[sub].push_back(result);
    }
}

bool StreamStats::getResults(const std::string& streamId, const std::string& sub, ResultList& out)
{
    std::lock_guard<std::mutex> guard(mutex);
    // Cleared first so that a false return does not leave the caller with results from an earlier
    // call.
    out.clear();
    StreamRecord* r = find(streamId);
    if (r == nullptr) {
        return false;
    }
    // find() is used because operator[] would insert an empty list, and isAwaitingResult() would
    // then answer false with no result there.
    auto it = r->results.find(sub);
    if (it == r->results.end()) {
        return false;
    }
    // Copies the list, not the entities: the caller may iterate without the lock, and later
    // addResult() calls do not show in out.
    out = it->second;
    return true;
}

int StreamStats::getResultState(const std::string& streamId, const std::string& sub)
{
    std::lock_guard<std::mutex> guard(mutex);
    StreamRecord* r = find(streamId);
    if (r == nullptr) {
        return 0;
    }
    auto it = r->results.find(sub);
    if (it == r->results.end() || it->second.empty()) {
        return 0;
    }
    for (const auto& result : it->second) {
        if (result->isNotified()) {
            return 2;
        }
    }
    return 1;
}

bool StreamStats::isAwaitingResult()
{
    std::lock_guard<std::mutex> guard(mutex);
    StreamRecord* r = find(currentStreamId);
    // Covers results of every sub. The answer is also false when there is no current stream or its
    // record has been removed.
    return r != nullptr && r->results.empty();
}

void StreamStats::removeStream(const std::string& streamId)
{
    std::lock_guard<std::mutex> guard(mutex);
    auto it = streams.find(streamId);
    if (it != streams.end()) {
        clearResults(it->second);
        streams.erase(it);
    }
}

void StreamStats::clearStats()
{
    std::lock_guard<std::mutex> guard(mutex);
    printLog(1, LOG_DEBUG, kTag, __LINE__, "clearStats");
    for (auto it = streams.begin(); it != streams.end();) {
        const StreamRecord& r = it->second;
        // An empty synthesis sid or id is no synthesis: it would keep every
        // stream whose sid is not known yet.
        const bool keepForSid = !ttsSid.empty() && r.sid == ttsSid && !ttsEnded && !r.closed;
        // Unlike the sid test, this one does not look at ttsEnded: a matching stream stays even
        // after the synthesis has ended, as long as it is not closed.
        const bool keepForStream = !ttsStreamId.empty() && it->first == ttsStreamId && !r.closed;
        if (keepForSid || keepForStream) {
            ++it;
            continue;
        }
        clearResults(it->second);
        // erase() returns the next valid iterator; incrementing the erased one would be undefined.
        it = streams.erase(it);
    }
    // Reset even when the current stream was spared, so getCurrentStreamId() returns an empty
    // string until addStream() brings a new id.
    currentStreamId.clear();
}

void StreamStats::clearStatsBefore(const std::string& streamId)
{
    std::lock_guard<std::mutex> guard(mutex);
    printLog(1, LOG_DEBUG, kTag, __LINE__, "clearStatsBefore--> stream id is %s", streamId.c_str());
    StreamRecord* own = find(streamId);
    if (own == nullptr) {
        return;
    }
    const int64_t begin = own->beginTime;
    for (auto it = streams.begin(); it != streams.end();) {
        // Strictly older streams go: with begin times 100, 200 and 200 and an id that began at
        // 200, just the first is erased. The named stream itself never qualifies, so it survives
        // the loop.
        if (it->second.beginTime < begin) {
            clearResults(it->second);
            it = streams.erase(it);
        } else {
            ++it;
        }
    }
}

size_t StreamStats::size()
{
    std::lock_guard<std::mutex> guard(mutex);
    return streams.size();
}

void StreamStats::setTtsInfo(const std::string& scene, const std::string& sid, bool ended)
{
    std::lock_guard<std::mutex> guard(mutex);
    ttsScene = scene;
    ttsSid = sid;
    ttsEnded = ended;
}

void StreamStats::getTtsInfo(std::string& sid, std::string& scene, bool& ended)
{
    std::lock_guard<std::mutex> guard(mutex);
    sid = ttsSid;
    scene = ttsScene;
    ended = ttsEnded;
}

void StreamStats::setTtsStreamId(const std::string& streamId)
{
    std::lock_guard<std::mutex> guard(mutex);
    ttsStreamId = streamId;
}

std::string StreamStats::getTtsStreamId()
{
    std::lock_guard<std::mutex> guard(mutex);
    return ttsStreamId;
}

std::string StreamStats::getCurrentStreamId()
{
    std::lock_guard<std::mutex> guard(mutex);
    return currentStreamId;
}

} // namespace naxo
