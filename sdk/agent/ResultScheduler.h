#ifndef NAXO_RESULTSCHEDULER_H
#define NAXO_RESULTSCHEDULER_H

#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include <json/value.h>
#include <utils/RefBase.h>

#include "AudioCodec.h"
#include "DataBundleHolder.h"
#include "DataLogger.h"
#include "MixedRstEntity.h"
#include "SchedulerModules.h"
#include "SessionListener.h"
#include "StreamNlpRstEntity.h"

namespace naxo {

class NAXOScheduler;

// The cloud session's listener: shapes results, connection changes, sync
// answers and errors into the application's events on the scheduler's queue,
// decodes synthesis audio and, in mixed mode, arbitrates between the local
// and the cloud understanding of a stream.
class ResultScheduler : public SessionListener, public ResultPort {
public:
    enum MixedOutcome { RESULT_HELD = 1, RESULT_NOTIFIED = 2, RESULT_DISCARDED = 3 };

    explicit ResultScheduler(NAXOScheduler* scheduler);

    void reloadParams() override;

    void onConnectionStatus(bool connected) override;
    void onResult(const Json::Value& desc, const std::map<std::string, std::string>& data) override;
    void onSyncResult(const Json::Value& result, int ret) override;
    void onError(int code, const Json::Value& desc) override;

    // Also the local recognition unit's entry, with its own receive time.
    void onResult(const Json::Value& desc, const std::map<std::string, std::string>& data, long recvTime);

    void notifyResult(const std::string& bizParam, const android::sp<DataBundleHolder>& holder);
    int notifyMixedResult(const std::string& sub, const android::sp<MixedRstEntity>& result,
                          const std::string& bizParam, const android::sp<DataBundleHolder>& holder);
    void reportError(int code, const std::string& description, const std::string& sid, const std::string& tag);

    static std::string otherSub(const std::string& sub);

protected:
    ~ResultScheduler() override;

private:
    bool isIntentValid(const Json::Value& result);
    bool decodeTts(const std::string& scene, const std::string& sid, Json::Value& content, DataBundle* bundle,
                   const char* bytes, int length);
    void saveResultLog(const std::string& streamId, const std::string& sid, long recvTime, long bosRslt,
                       long eosRslt, const std::string& sub, const Json::Value& result);
    bool containsStream(const std::string& streamId) const;
    void updateCurrentStream(const std::string& streamId);
    void post(int what, bool atFront, const android::sp<android::RefBase>& obj);

    android::sp<StreamNlpRstEntity> getStreamNlpResult(const std::string& streamId);
    bool isStreamNlpComplete(const std::string& streamId);
    void addStreamNlpResult(const std::string& streamId, const Json::Value& params,
                            const android::sp<MixedRstEntity>& result);
    void removeStreamNlpResult(const std::string& streamId);

    std::string intentEngineType;
    std::deque<std::string> streamIds;
    std::string currentStreamId;
    std::string ttsSid;
    android::wp<NAXOScheduler> scheduler;
    android::sp<DataLogger> dataLogger;
    std::map<std::string, android::sp<StreamNlpRstEntity>> rstMap;
    // The streams of rstMap in the order their entries were made.
    std::deque<std::string> rstOrder;
    android::sp<AudioCodec> ttsDecoder;
    // Aligned for samples, so the decoder writes them in place.
    alignas(int16_t) char pcmBuffer[512000];
};

} // namespace naxo

#endif
