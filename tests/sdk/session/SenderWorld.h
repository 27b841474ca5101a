/*
 * Runs a real DataSender against a local peer process and records what comes out at both ends. A
 * test hands blocks to the sender; the packets show up as events of the peer, and the sender's
 * reactions as messages stored in the session. Messages may come from other threads, so the store
 * is locked and the tests poll it with time limits. The push flag decides whether the sender may
 * send, which lets a test fill the queues first. The peer's address goes into the global
 * NetConfig, so a new world redirects the up channel for the whole process.
 */
#ifndef TESTS_SDK_SESSION_SENDERWORLD_H
#define TESTS_SDK_SESSION_SENDERWORLD_H

#include "DataSender.h"
#include "HandlerThreadPool.h"
#include "JsonParamsHolder.h"
#include "JsonUtil.h"
#include "NetConfig.h"
#include "RecvResult.h"
#include "SdkCloudWorld.h"
#include "SdkTestWait.h"
#include "SessionMsg.h"
#include "TimeBase.h"

#include <QJsonObject>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

// What the sender posted to its session, with the boot time it arrived.
struct Posted {
    int what = 0;
    int arg1 = 0;
    int arg2 = 0;
    std::string str;
    Json::Value json;
    // Set for MSG_RECV_RESULT; the object of other messages goes into json instead.
    android::sp<RecvResult> result;
    int64_t at = 0;
};

// The sender's owner: records every message and, like the session, tells the
// sender of each delivered result.
class RecordingSession : public SessionContext {
public:
    explicit RecordingSession(int no) : no(no) {}
    int getSessionNo() override { return no; }
    void sendMessage(const LooperMessage& msg, bool) override { record(msg); }
    // The delay is ignored: the message is recorded at once, so its time is that of the posting
    // and not the due time.
    void sendMessageDelayed(const LooperMessage& msg, long) override { record(msg); }
    bool isPushConnected() override { return push.load(); }
    bool isQuickRestart() override { return false; }

    // Returns a copy, so the caller can go through it without the lock while more messages arrive.
    // A code of 0 selects all messages.
    std::vector<Posted> all(int what = 0)
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<Posted> out;
        for (const Posted& p : posted) {
            if (what == 0 || p.what == what) {
                out.push_back(p);
            }
        }
        return out;
    }
    // An arg1 of -1 matches any value.
    int count(int what, int arg1 = -1)
    {
        int n = 0;
        for (const Posted& p : all(what)) {
            n += arg1 == -1 || p.arg1 == arg1 ? 1 : 0;
        }
        return n;
    }
    // Counts from the start of the session, so a test that expects one more message must add the
    // earlier ones to n.
    bool waitCount(int what, int arg1, int n, std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        return waitUntil([&] { return count(what, arg1) >= n; }, limit);
    }

    std::atomic<bool> push{true};
    // Weak, because the sender is given this session and a strong pointer back could keep both
    // alive.
    android::wp<DataSender> sender;

private:
    void record(const LooperMessage& msg)
    {
        Posted p;
        p.what = msg.what;
        p.arg1 = msg.arg1;
        p.arg2 = msg.arg2;
        p.str = msg.str;
        p.at = naxo::TimeBase::bootMs();
        if (msg.what == MSG_RECV_RESULT) {
            p.result = static_cast<RecvResult*>(msg.obj.get());
        } else if (msg.obj != nullptr) {
            // The cast is unchecked, so any other message that carries an object must carry a
            // JsonParamsHolder.
            p.json = *static_cast<naxo::JsonParamsHolder*>(msg.obj.get())->get();
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            posted.push_back(p);
        }
        if (msg.what == MSG_RECV_RESULT && p.result != nullptr) {
            // Called after the lock is released: if the sender posts a message from inside this
            // call, record runs again on the same thread, and std::mutex cannot be locked twice.
            if (android::sp<DataSender> s = sender.promote()) {
                s->notifyResultArrived(p.result->packet);
            }
        }
    }

    int no;
    std::mutex lock;
    std::vector<Posted> posted;
};

// One sender of a recording session against a loopback cloud peer.
struct SenderWorld {
    // Declared first and so destroyed last, after the session and the sender.
    std::unique_ptr<TcpPeer> peer;
    android::sp<RecordingSession> session;
    android::sp<DataSender> sender;
    int sessionNo;

    explicit SenderWorld(const QStringList& options, bool tls = false)
    {
        // Handler threads are obtained and quit by session number, so each world takes a fresh
        // one.
        static int next = 100;
        sessionNo = next++;
        const TestCa::Server& server = SdkCloudWorld::instance()->cloud;
        peer = std::make_unique<TcpPeer>("naxocloud", QStringList{"--cert", server.certFile, "--key", server.keyFile}
                                                          + options);
        EXPECT_TRUE(peer->start());
        // The peer reports its ports in this event, so it must have started before the address can
        // be set.
        const QJsonObject listening = peer->events("listening").value(0);
        const int port = tls ? listening.value("tls_port").toInt() : listening.value("port").toInt();
        NetConfig::getInstance()->setUrl("naxo_up_url", std::string(tls ? "wss" : "ws") + "://cloud.test:" +
                                                            std::to_string(port) + "/up");
        HandlerThreadPool::obtain(sessionNo, "NAXOTimer", 0);
        session = new RecordingSession(sessionNo);
        sender = new DataSender(session);
        // Set before the start, so that a result arriving early can already be passed back.
        session->sender = sender;
        sender->start();
    }
    ~SenderWorld()
    {
        // Fetched before the stop, so its connect thread can still be waited for before the
        // handler threads quit. It is null if there was no connection.
        android::sp<WSConnection> connection = sender->getConnection();
        sender->stop();
        if (connection != nullptr) {
            waitUntil([&] { return !connection->isConnectThreadRunning(); });
        }
        HandlerThreadPool::quitSession(sessionNo);
    }

    // The packets of one stream that reached the peer, in arrival order.
    QList<QJsonObject> uploads(const std::string& streamId)
    {
        QList<QJsonObject> out;
        for (const QJsonObject& e : peer->events("packet")) {
            if (e.value("stmid").toString().toStdString() == streamId) {
                out.append(e);
            }
        }
        return out;
    }
    bool waitUploads(const std::string& streamId, int n, int timeoutMs = 30000)
    {
        return peer->waitFor([&](const QList<QJsonObject>&) { return uploads(streamId).size() >= n; }, timeoutMs);
    }
    bool command(const std::string& line)
    {
        // Counted before the write, so the wait is for the answer to this command and not an
        // earlier one.
        const int before = peer->events("done").size();
        return peer->write(QByteArray::fromStdString(line + "\n")) &&
               peer->waitFor([&](const QList<QJsonObject>&) { return peer->events("done").size() > before; });
    }
};

inline android::sp<DataBlock> blockOf(const std::string& streamId, int status, int dataType = 0,
                                      const std::string& data = "data", const Json::Value& extra = Json::Value())
{
    // Copied so that the stream id can be added; it replaces any stmid in extra.
    Json::Value params = extra.isObject() ? extra : Json::Value(Json::objectValue);
    params["stmid"] = streamId;
    naxo::Buffer* buffer = naxo::Buffer::alloc(data.size());
    if (!data.empty()) {
        std::memcpy(buffer->data(), data.data(), data.size());
    }
    android::sp<DataBlock> block = new DataBlock(buffer, params, status, 0, 0);
    block->dataType = dataType;
    return block;
}

inline Json::Value jsonOf(const std::string& text)
{
    Json::Value v;
    JsonUtil::parse(text, v);
    return v;
}

// Converts a nominal delay to the scaled one, for comparison with differences of boot times.
inline long scaled(long ms)
{
    return long(naxo::TimeBase::scaleDelayMs(ms));
}

#endif
