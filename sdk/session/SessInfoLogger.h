#ifndef NAXO_SESSINFOLOGGER_H
#define NAXO_SESSINFOLOGGER_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include <json/value.h>

#include "DataStream.h"
#include "SessionStatsSink.h"

// Turns each finished stream of the cloud session into one statistics
// record, and the device's heartbeat into a heartbeat record, and hands them
// to the session-log manager, which lives while the logger is started.
class SessInfoLogger : public SessionStatsSink {
public:
    static SessInfoLogger* getInstance();

    void start();
    void stop();
    bool isStarted();

    void setResultFromUp(bool v) override { resultFromUp.store(v); }
    bool isResultFromUp() override { return resultFromUp.load(); }
    bool logStream(const android::sp<DataStream>& stream) override;
    bool logEventStream(const android::sp<DataStream>& stream) override;
    void logHeartbeat() override { queueHeartbeat(); }
    // Whether a heartbeat was queued: "heart_info" must parse.
    bool queueHeartbeat();

    // Kept for the record's connection milestones; no record uses them yet.
    void setUpConnectStartTime(int64_t ms) override { upConnectStart.store(ms); }
    void setUpConnectedTime(int64_t ms) override { upConnected.store(ms); }
    void setPushConnectStartTime(int64_t ms) override { pushConnectStart.store(ms); }
    void setPushConnectedTime(int64_t ms) override { pushConnected.store(ms); }
    int64_t getUpConnectStartTime() const { return upConnectStart.load(); }
    int64_t getUpConnectedTime() const { return upConnected.load(); }
    int64_t getPushConnectStartTime() const { return pushConnectStart.load(); }
    int64_t getPushConnectedTime() const { return pushConnected.load(); }

    Json::Value buildStreamRecord(const android::sp<DataStream>& stream);
    Json::Value buildEventRecord(const android::sp<DataStream>& stream);
    // The time stamp of the audio block before the last vadEos ms; -1 when unknown.
    static int64_t getLastValidDataTime(const android::sp<DataStream>& stream, int vadEos);
    static std::string getMacText();
    static int getMicType() { return -1; }

private:
    SessInfoLogger() = default;
    std::string sidOf(const android::sp<DataStream>& stream, const std::string& appId);
    Json::Value netErrors(const android::sp<DataStream>& stream);
    void appendSubResults(const android::sp<DataStream>& stream, const std::string& kind, Json::Value& record,
                          Json::Value& sessInfo);
    static int getSubErrorCode(const android::sp<DataStream>& stream, const std::string& kind);
    bool queue(Json::Value record);

    std::mutex lock;
    bool started = false;
    std::atomic<bool> resultFromUp{true};
    std::atomic<int64_t> upConnectStart{0}, upConnected{0}, pushConnectStart{0}, pushConnected{0};
};

#endif
