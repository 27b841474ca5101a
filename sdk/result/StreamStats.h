/*
 * Declares a singleton whose records are reached by stream id and whose public methods do their
 * own locking. Each call is a separate step, though: a stream seen by hasStream() may be gone
 * before the next getter runs. Strings and result lists come back as copies, while the
 * ResultEntity objects in those lists stay shared.
 */
#ifndef NAXO_STREAMSTATS_H
#define NAXO_STREAMSTATS_H

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <utils/RefBase.h>

#include "ResultEntity.h"

namespace naxo {

// The process-wide table of the streams sent to the cloud: timing, sid,
// confidence, tag, the closed flag and the results of each, by kind.
class StreamStats {
public:
    using ResultList = std::vector<android::sp<ResultEntity>>;

    static StreamStats* getInstance();

    void addStream(const std::string& streamId, int64_t beginTime);
    void setEos(const std::string& streamId, int64_t endTime);
    void setSid(const std::string& streamId, const std::string& sid);
    void setConfidence(const std::string& streamId, float confidence);
    void setTag(const std::string& streamId, const std::string& tag);
    int64_t getBeginTime(const std::string& streamId);
    int64_t getEosTime(const std::string& streamId);
    std::string getSid(const std::string& streamId);
    float getConfidence(const std::string& streamId);
    std::string getTag(const std::string& streamId);
    bool hasStream(const std::string& streamId);
    void setClosed(const std::string& streamId, bool closed);
    // exists separates an unknown stream from an open one, since both return false.
    bool isClosed(const std::string& streamId, bool& exists);
    void addResult(const std::string& streamId, const std::string& sub, const android::sp<ResultEntity>& result);
    // False when the stream or the sub has none.
    bool getResults(const std::string& streamId, const std::string& sub, ResultList& out);
    // 0 none, 1 results but none notified, 2 at least one notified.
    int getResultState(const std::string& streamId, const std::string& sub);
    bool isAwaitingResult();
    void removeStream(const std::string& streamId);
    void clearStats();
    void clearStatsBefore(const std::string& streamId);
    size_t size();
    void setTtsInfo(const std::string& scene, const std::string& sid, bool ended);
    // sid comes before scene here, the reverse of setTtsInfo(); both are strings, so a mix-up
    // compiles.
    void getTtsInfo(std::string& sid, std::string& scene, bool& ended);
    void setTtsStreamId(const std::string& streamId);
    std::string getTtsStreamId();
    std::string getCurrentStreamId();

private:
    struct StreamRecord {
        int64_t beginTime = 0;
        int64_t endTime = 0;
        std::string sid;
        float confidence = 0.0f;
        std::string tag;
        bool closed = false;
        // Keyed by sub. A key appears with its first result, so an empty map means no result of
        // any kind.
        std::map<std::string, ResultList> results;
    };

    StreamStats() = default;
    StreamRecord* find(const std::string& streamId);
    static void clearResults(StreamRecord& record);

    std::map<std::string, StreamRecord> streams;
    // Set by addStream() for a new id and emptied by clearStats(); removeStream() and
    // clearStatsBefore() leave it, so it can name a stream that is gone.
    std::string currentStreamId;
    std::string ttsSid;
    std::string ttsStreamId;
    std::string ttsScene;
    bool ttsEnded = false;
    // Guards the fields above. It is not recursive, so the private helpers rely on the caller's
    // lock and must not take it again.
    std::mutex mutex;
};

} // namespace naxo

#endif
