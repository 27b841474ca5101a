/*
 * Joins the SDK's real session to a loopback peer process, so that tests can follow audio from a
 * unit to the stream the peer decoded. make() starts the peer, points the session at the ports it
 * reports, begins the session and then builds the scheduler, whose session port forwards to it.
 * Units hung on the inherited module send through that port, and audioOf() and statusesOf() read
 * the outcome from the peer's events. SdkCloudWorld::instance() has to be set and made before
 * make(), which takes the certificate files from it.
 */
#ifndef NAXO_TESTS_CLOUDWORLD_H
#define NAXO_TESTS_CLOUDWORLD_H

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

#include <memory>
#include <string>
#include <vector>

#include "IatUnit.h"
#include "NAXODirectory.h"
#include "NAXOSession.h"
#include "NetConfig.h"
#include "LocalCache.h"
#include "SdkCloudWorld.h"
#include "SessionListener.h"
#include "UnitWorld.h"

// The scheduler's session port over a real cloud session.
class RealSessionPort : public naxo::SessionPort {
public:
    explicit RealSessionPort(const android::sp<NAXOSession>& session) : session(session) {}
    bool isBegan() override { return session->isBegan(); }
    // Reports success without touching the session: CloudWorld::make() has already begun it with
    // its own parameters and listener.
    int begin(const Json::Value&) override { return 0; }
    int end() override { return session->end(); }
    bool isWritingData() override { return session->isWritingData(); }
    void clearSessionData() override { session->clearSessionData(); }
    int writeData(const android::sp<DataBlock>& block) override { return session->writeData(block); }
    int syncData(const android::sp<DataBlock>& block) override { return session->syncData(block); }

    android::sp<NAXOSession> session;
};

// The agent's recording modules but the real session.
class CloudDoubles : public AgentDoubles {
public:
    // Hands out the one port whichever scheduler asks. It is null until set, so make() fills it
    // before makeScheduler().
    android::sp<naxo::SessionPort> makeSession(naxo::NAXOScheduler*) override { return port; }
    android::sp<naxo::SessionPort> port;
};

// Drops what the session reports: the tests judge the peer's events, so an error passed here fails
// no test by itself.
class QuietListener : public SessionListener {
public:
    void onConnectionStatus(bool) override {}
    void onResult(const Json::Value&, const std::map<std::string, std::string>&) override {}
    void onSyncResult(const Json::Value&, int) override {}
    void onError(int, const Json::Value&) override {}
};

// A session begun against the loopback cloud (registration and up channel),
// a scheduler whose session port is that session, and a module owning units.
struct CloudWorld : SchedulerWorld<CloudDoubles> {
    std::unique_ptr<TcpPeer> peer;
    android::sp<NAXOSession> session;

    bool make(const QStringList& options = QStringList())
    {
        const TestCa::Server& server = SdkCloudWorld::instance()->cloud;
        peer = std::make_unique<TcpPeer>("naxocloud",
                                         QStringList{"--cert", server.certFile, "--key", server.keyFile} + options);
        if (!peer->start()) {
            return false;
        }
        // Without such an event value(0) gives an empty object, and both ports then read as 0.
        const QJsonObject listening = peer->events("listening").value(0);
        NetConfig::getInstance()->setUrl("naxo_up_url", "ws://cloud.test:" +
                                                            std::to_string(listening.value("port").toInt()) + "/up");
        NetConfig::getInstance()->setUrl("naxo_chid_url", "https://cloud.test:" +
                                                              std::to_string(listening.value("tls_port").toInt()) +
                                                              "/chid");
        session = new NAXOSession();
        LocalCache::set("ssb_mt", ""); // no quick restart: the receiver connects at once
        if (session->begin(Json::Value(Json::objectValue), new QuietListener()) != 0) {
            return false;
        }
        doubles.port = new RealSessionPort(session);
        makeScheduler();
        return true;
    }
    // Ends the session while the peer still exists: this body runs before the members are
    // destroyed, and the base stops the scheduler's thread last. The null check covers a make()
    // that failed before the session was created.
    ~CloudWorld()
    {
        if (session != nullptr && session->isBegan()) {
            session->end();
        }
    }

    // The decoded stream as the peer reports it.
    QJsonObject audioOf(const std::string& streamId, int timeoutMs = 60000)
    {
        // Stays empty when the time runs out, which is how a caller tells a missing stream.
        QJsonObject found;
        peer->waitFor(
            [&](const QList<QJsonObject>&) {
                for (const QJsonObject& e : peer->events("audio")) {
                    if (e.value("stmid").toString().toStdString() == streamId) {
                        found = e;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }
    QList<QJsonObject> audioEvents() { return peer->events("audio"); }
    // The statuses of a stream's packets as they first arrived ("0111...2").
    std::string statusesOf(const std::string& streamId)
    {
        std::string out;
        for (const QJsonObject& e : peer->events("packet")) {
            // A missing "upload" reads as 0, so such a packet is left out too.
            if (e.value("stmid").toString().toStdString() == streamId && e.value("upload").toInt() > 0) {
                // One digit for each packet, which holds for statuses 0 to 9: a begin, two
                // continues and an end give "0112".
                out += char('0' + e.value("status").toInt());
            }
        }
        return out;
    }
};

inline std::vector<int> levelsOf(const QJsonObject& audio)
{
    std::vector<int> out;
    for (const QJsonValue& v : audio.value("levels").toArray()) {
        out.push_back(v.toInt());
    }
    return out;
}

// The RMS of each 10 ms of 16 kHz PCM bytes.
inline std::vector<int> levelsOf(const std::string& pcm)
{
    std::vector<int> out;
    // 10 ms at 16 kHz is 160 samples of two bytes. A shorter rest is dropped: 700 bytes give two
    // levels and leave 60 bytes out.
    const size_t window = 320;
    for (size_t start = 0; start + window <= pcm.size(); start += window) {
        double sum = 0;
        for (size_t i = start; i < start + window; i += 2) {
            // Low byte first: 0x34 0xFF becomes 0xFF34, which is -204. Without the uint8_t casts a
            // negative char would be sign-extended and a low byte of 0x80 or more would overwrite
            // the high one.
            const int16_t v = int16_t(uint16_t(uint8_t(pcm[i])) | uint16_t(uint8_t(pcm[i + 1]) << 8));
            sum += double(v) * v;
        }
        out.push_back(int(std::lround(std::sqrt(sum / 160))));
    }
    return out;
}

#endif
