#ifndef NAXO_SESSLOGMANAGER_H
#define NAXO_SESSLOGMANAGER_H

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <utils/RefBase.h>

#include "Handler.h"
#include "HandlerThread.h"
#include "LogCacheManager.h"
#include "LogSaveManager.h"
#include "SessLog.h"
#include "SessLogUpload.h"

class SessLogManager;

// Runs the processing passes and books the upload results, on "NAXOSLogMngr".
class QueueProHandler : public naxo::Handler, public SessLogResultListener {
public:
    static constexpr int32_t MSG_LOG_RESULT = 1;
    static constexpr int32_t MSG_PROCESS_QUEUE = 2;

    QueueProHandler(const android::sp<naxo::Looper>& looper, const android::sp<SessLogManager>& manager);
    void handleMessage(const LooperMessage& message) override;
    void postResult(int32_t fromCache, int32_t key, const std::string& result) override;
    void postMessage(const LooperMessage& message);
    void postMessageDelayed(const LooperMessage& message, long delayMs);
    void stop();

protected:
    ~QueueProHandler() override = default;

private:
    void processQueue();
    void handleSendResult(const LooperMessage& message);

    std::mutex mManagerLock;
    android::sp<SessLogManager> mManager;
    std::mutex mPostLock;
    bool mStopped = false;
    // Results posted and not booked yet, oldest first (under mPostLock).
    std::deque<LooperMessage> mUnbooked;
    uint8_t netErrorCount = 0;
};

// Hands each record to the upload, one at a time, on "NAXOSLogSender".
class SendLogHandler : public naxo::Handler {
public:
    static constexpr int32_t MSG_SEND_LOG = 0;

    SendLogHandler(const android::sp<naxo::Looper>& looper, const android::sp<SessLogResultListener>& listener);
    void handleMessage(const LooperMessage& message) override;
    void postMessage(const LooperMessage& message);
    void stop();

protected:
    ~SendLogHandler() override = default;

private:
    std::atomic<bool> mStopped{false};
    std::mutex mSenderLock;
    android::sp<SessLogUpload> mSender;
};

// Queues session records and heartbeats, uploads them one at a time in
// arrival order, and keeps the session records it cannot queue or send in
// the upload cache for later. One per process.
class SessLogManager : public android::RefBase {
public:
    static constexpr size_t MAX_QUEUED = 200;
    static constexpr size_t MAX_PENDING = 200;
    static constexpr int32_t MAX_IDLE_PASSES = 12;
    static constexpr int IDLE_DELAY_MS = 500;
    static constexpr uint8_t MAX_NET_ERRORS = 10;

    static void createInstance();
    static void destroyInstance();
    static void putLog(const android::sp<SessLog>& log);
    // Tests: the manager, or null.
    static android::sp<SessLogManager> getInstanceForTest();

    int32_t processNextLog();
    void scheduleProcess(long delayMs);
    void onFileLogResult(const std::string& sid, const std::string& path, int index, bool ok);
    void onSessLogResult(int32_t key, const std::string& sid, bool ok);
    void releasePending(int32_t key);
    void setNetDisconnected(bool disconnected);
    bool isNetDisconnected() const { return netDisconnected.load(); }

    // Tests: what a pass and the booking leave behind.
    int32_t getIdlePasses();
    int32_t getPassCount() const { return mPassCount.load(); }
    size_t getQueued();
    size_t getPending();
    android::sp<naxo::Looper> getQueueLooper() const;
    android::sp<naxo::Looper> getSendLooper() const;

protected:
    ~SessLogManager() override = default;

private:
    SessLogManager();
    void initSaveManager();
    void initCacheManager();
    void start();
    void stop();
    void keepUnanswered();
    void dropUnbookable();
    void addLog(const android::sp<SessLog>& log);
    int saveLogToCache(const std::string& text, const std::string& sid, std::string& path);
    static Json::Value buildLogItem(int index, const std::string& sid, const std::string& path,
                                    const std::string& data);
    int dispatchLog(const android::sp<SessLog>& log, int32_t fromCache);

    android::sp<LogSaveManager> mSaveManager;
    std::unique_ptr<LogCacheManager> mCacheManager;
    int32_t nextLogKey = 0;
    std::atomic<bool> netDisconnected{false};
    int32_t idlePasses = 0;
    std::atomic<int32_t> mPassCount{0};
    bool saveEnabled = false;
    std::mutex cacheMutex;
    std::mutex queueMutex;
    std::deque<android::sp<SessLog>> logQueue;
    std::mutex pendingMutex;
    std::map<int32_t, android::sp<SessLog>> pendingLogs;
    // Pending keys whose failure found no sid in their data to cache them by.
    std::set<int32_t> unbookableKeys;
    mutable std::mutex mHandlersLock;
    android::sp<naxo::HandlerThread> mSendThread;
    android::sp<SendLogHandler> mSendHandler;
    android::sp<naxo::HandlerThread> mQueueThread;
    android::sp<QueueProHandler> mQueueHandler;
};

#endif
