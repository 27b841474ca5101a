/*
 * Doubles for the session's workers that do no work of their own: a call becomes a short text
 * entry such as "sender.start". ScriptedFactory owns the log and passes it by reference to the
 * workers it makes, so entries from different workers and from the statistics sink fall into a
 * single order that a test can compare or count. RecordingListener writes to whichever log it is
 * given; with the factory's log, its events are ordered among the worker calls too. The log must
 * outlive everything that holds a reference to it.
 */
#ifndef TESTS_SDK_SESSION_SCRIPTEDWORKERS_H
#define TESTS_SDK_SESSION_SCRIPTEDWORKERS_H

#include "SessionListener.h"
#include "SessionWorkers.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

// One ordered record of what the session asked of its workers and told its
// listener, written from the session's threads.
class CallLog {
public:
    void add(const std::string& call)
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back(call);
    }
    // Returns a copy made under the lock, so a test can walk it while the session's threads go on
    // adding entries.
    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> guard(lock);
        return calls;
    }
    // Compares whole entries: count("sender.send") is 0 even after a send, because the entry reads
    // "sender.send:0". Use countPrefix for entries that carry arguments.
    int count(const std::string& call)
    {
        std::lock_guard<std::mutex> guard(lock);
        return int(std::count(calls.begin(), calls.end(), call));
    }
    int countPrefix(const std::string& prefix)
    {
        std::lock_guard<std::mutex> guard(lock);
        // An entry shorter than the prefix compares unequal, and an empty prefix matches every
        // entry.
        return int(std::count_if(calls.begin(), calls.end(),
                                 [&](const std::string& c) { return c.compare(0, prefix.size(), prefix) == 0; }));
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.clear();
    }

private:
    std::mutex lock;
    std::vector<std::string> calls;
};

class ScriptedSender : public SenderPort {
public:
    explicit ScriptedSender(CallLog& log) : log(log) {}
    void start() override { log.add("sender.start"); }
    void stop() override { log.add("sender.stop"); }
    int send(const android::sp<DataBlock>& block, int) override
    {
        // The block is stored before its entry is logged, so a test that has seen the entry finds
        // the block. The log's lock is taken inside this one; CallLog takes no other lock, so the
        // two cannot deadlock.
        std::lock_guard<std::mutex> guard(lock);
        blocks.push_back(block);
        log.add("sender.send:" + std::to_string(block->status));
        return 0;
    }
    void reset() override { log.add("sender.reset"); }
    void resendStream(const std::string& id, bool atFront) override
    {
        log.add("sender.resend:" + id + (atFront ? ":front" : ":back"));
    }
    void clearAckError() override { log.add("sender.clearAck"); }
    void triggerSend() override { log.add("sender.trigger"); }
    void notifyResultArrived(const android::sp<RecvPacket>&) override { log.add("sender.notify"); }

    // Guards blocks; a test that reads them while the session may still send has to hold it.
    std::mutex lock;
    std::vector<android::sp<DataBlock>> blocks;
    CallLog& log;
};

class ScriptedReceiver : public ReceiverPort {
public:
    explicit ScriptedReceiver(CallLog& log) : log(log) {}
    void start() override { log.add("receiver.start"); }
    void stop() override { log.add("receiver.stop"); }
    void reconnect() override { log.add("receiver.reconnect"); }
    void scheduleChidExpiry() override { log.add("receiver.expiry"); }
    CallLog& log;
};

class ScriptedSyncher : public SyncherPort {
public:
    explicit ScriptedSyncher(CallLog& log) : log(log) {}
    void syncData(const android::sp<DataBlock>&) override { log.add("syncher.sync"); }
    CallLog& log;
};

class ScriptedNameServer : public NameServerPort {
public:
    explicit ScriptedNameServer(CallLog& log) : log(log) {}
    void start() override { log.add("ns.start"); }
    void stop() override { log.add("ns.stop"); }
    void resolveHost(const std::string& host, int timeout, bool reset, bool ignoreCache) override
    {
        // The flags print as 1 or 0: host "h", timeout 500, reset true and ignoreCache false give
        // "ns.resolve:h:500:1:0".
        log.add("ns.resolve:" + host + ":" + std::to_string(timeout) + ":" + std::to_string(reset) + ":" +
                std::to_string(ignoreCache));
    }
    void startTask(int ttl) override { log.add("ns.task:" + std::to_string(ttl)); }
    CallLog& log;
};

class ScriptedFactory : public SessionWorkerFactory, public SessionStatsSink {
public:
    android::sp<SenderPort> makeSender(const android::sp<SessionContext>&) override
    {
        // The strong pointer keeps the newest sender, and the blocks it collected, readable after
        // the session has dropped it. A further call replaces it.
        lastSender = new ScriptedSender(log);
        return lastSender;
    }
    android::sp<ReceiverPort> makeReceiver(const android::sp<SessionContext>&) override
    {
        return new ScriptedReceiver(log);
    }
    android::sp<SyncherPort> makeSyncher(const android::sp<SessionContext>&) override
    {
        return withSyncher ? new ScriptedSyncher(log) : nullptr;
    }
    android::sp<NameServerPort> makeNameServer(const android::sp<SessionContext>&) override
    {
        return new ScriptedNameServer(log);
    }
    SessionStatsSink* statsSink() override { return this; }
    void logHeartbeat() override { log.add("heartbeat"); }
    // The time is left out of the entry, as it would differ from run to run.
    void setPushConnectStartTime(int64_t) override { log.add("stats.pushStart"); }
    void setPushConnectedTime(int64_t) override { log.add("stats.pushConnected"); }

    // Declared before lastSender, so it is destroyed after the factory's own reference to the
    // sender.
    CallLog log;
    // Set to false before the session asks for its workers, to give it a null syncher.
    bool withSyncher = true;
    android::sp<ScriptedSender> lastSender;
};

class RecordingListener : public SessionListener {
public:
    explicit RecordingListener(CallLog& log) : log(log) {}
    void onConnectionStatus(bool connected) override { log.add(connected ? "connected" : "disconnected"); }
    void onResult(const Json::Value& desc, const std::map<std::string, std::string>& data) override
    {
        // The payload is expected under the key "0"; at() throws when it is absent. Stream "s1"
        // with data "hi" logs "result:s1:hi".
        log.add("result:" + desc["stmid"].asString() + ":" + data.at("0"));
    }
    void onSyncResult(const Json::Value& result, int ret) override
    {
        log.add("sync:" + result["result"].asString() + ":" + std::to_string(ret));
    }
    void onError(int code, const Json::Value&) override { log.add("error:" + std::to_string(code)); }
    CallLog& log;
};

#endif
