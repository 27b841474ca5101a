// Fifty agents, each created with the library's own modules, woken and fed
// audio that streams to the loopback cloud, then destroyed while its traffic
// is still under way: afterwards no thread of theirs is left (the sanitizer
// builds add the leak and race checks).
#include "SdkCloudWorld.h"

#include "DefaultModuleFactory.h"
#include "ErrorList.h"
#include "NAXOError.h"
#include "SdkTestWait.h"
#include "TimeBase.h"
#include "naxo/INAXOAgent.h"
#include "naxo/NAXODefs.h"
#include "naxo/NAXOSetting.h"

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>

namespace {

// Counts events for a test that polls from another thread, hence the atomics; they are mutable
// because onEvent is const. The agent holds only a pointer to the listener, so the tests declare
// it before the agent and destroy the agent first.
class CountingListener : public naxo::NAXOListener {
public:
    void onEvent(const naxo::INAXOEvent& event) const override
    {
        if (event.getEventType() == naxo::EVENT_CONNECTED_TO_SERVER) {
            ++connected;
        }
        if (event.getEventType() == naxo::EVENT_RESULT) {
            ++results;
        }
    }
    mutable std::atomic<int> connected{0};
    mutable std::atomic<int> results{0};
};

void send(naxo::INAXOAgent* agent, int type, int arg1, const char* params, const std::string& bytes)
{
    // Empty bytes leave the buffer null, as for commands without a payload. A buffer made here is
    // not released here, because sendMessage passes its reference to the SDK. The message itself
    // is only copied, so it is destroyed after the call.
    naxo::Buffer* data = nullptr;
    if (!bytes.empty()) {
        data = naxo::Buffer::alloc(bytes.size());
        std::memcpy(data->data(), bytes.data(), bytes.size());
    }
    naxo::INAXOMessage* m = naxo::INAXOMessage::create(type, arg1, 0, params, data);
    agent->sendMessage(*m);
    m->destroy();
}

// The library's threads that belong to an agent (the logger and the
// process-wide workers stay for the next one).
std::multiset<std::string> agentThreads()
{
    // A multiset keeps duplicates, so two leftover threads of the same name are both reported.
    std::multiset<std::string> out;
    for (const std::string& name : threadNames()) {
        for (const char* own : {"NAXOScheduler", "NAXOSession", "NAXOSpeechMdl", "NAXOVAD", "NAXOIAT", "NAXOSender",
                                "NAXOUpConn", "NAXOUpConnect", "NAXOPushConnect", "NAXOGetChid", "NAXOSLogMngr",
                                "NAXOSLogSender", "NsUpdate"}) {
            // The match is exact, and Linux keeps at most 15 characters of a thread name.
            // "NAXOPushConnect" is just 15 long; a longer entry in this list would never match.
            if (name == own) {
                out.insert(name);
            }
        }
    }
    return out;
}

// The cloud never answers the push channel's registration: the agent's
// destroy returns only once that request has ended (its time-out is then
// recorded), so no thread of it can run into the library's statics when the
// program ends right after.
TEST(AgentChurnFreshProcess, DestroyReturnsOnceAStalledPushRegistrationHasEnded)
{
    SdkCloudWorld* world = SdkCloudWorld::instance();
    TcpPeer peer("naxocloud", {"--cert", world->cloud.certFile, "--key", world->cloud.keyFile, "--chid", "stall"});
    ASSERT_TRUE(peer.start());
    const QJsonObject listening = peer.events("listening").value(0);
    // The URLs can be built only after the peer has reported its ports: the ws link takes the
    // plain port, the https registration the TLS port.
    const std::string cfg = "[naxo]\nca_file = " + world->ca.caFile.toStdString() + "\nnaxo_up_url = ws://cloud.test:" +
                            std::to_string(listening.value("port").toInt()) +
                            "/up\nnaxo_chid_url = https://cloud.test:" +
                            std::to_string(listening.value("tls_port").toInt()) + "/chid\n[host]\ncloud.test = 127.0.0.1\n";
    naxo::NAXOSetting::setZsrCfg(cfg.c_str());
    CountingListener listener;
    naxo::INAXOAgent* agent = naxo::INAXOAgent::createAgent(
        R"({"speech":{"wakeup_mode":"off","interact_mode":"continuous"},)"
        R"("vad":{"engine_type":"fixfront","vad_enable":"0"},"login":{"appid":"app-stall"}})",
        &listener);
    ASSERT_NE(agent, nullptr);
    send(agent, naxo::CMD_WAKEUP, 1, "", "");
    // Separates this agent's errors from older ones in the process-wide ErrorList.
    const int64_t begun = naxo::TimeBase::wallMs();
    // Destroying before the peer has seen the request would not exercise a registration in flight.
    ASSERT_TRUE(peer.waitForCount("register", 1, 60000));
    agent->destroy();
    bool timedOut = false;
    // The list is read right after destroy, without waiting: an entry dated from begun onwards
    // shows that the request had ended by the time destroy returned.
    for (const android::sp<NAXOError>& e : ErrorList::instance().getByType(NAXOError::TYPE_NETWORK)) {
        timedOut = timedOut || (e->getCode() == 10114 && e->getTime() >= begun);
    }
    EXPECT_TRUE(timedOut) << "the registration still ran after destroy";
    EXPECT_TRUE(waitUntil([] { return agentThreads().empty(); }));
}

TEST(AgentChurn, FiftyAgentsCreatedAndDestroyedDuringTrafficLeaveNoThread)
{
    SdkCloudWorld* world = SdkCloudWorld::instance();
    TcpPeer peer("naxocloud", {"--cert", world->cloud.certFile, "--key", world->cloud.keyFile, "--results", "auto"});
    ASSERT_TRUE(peer.start());
    const QJsonObject listening = peer.events("listening").value(0);
    const std::string port = std::to_string(listening.value("port").toInt());
    const std::string tlsPort = std::to_string(listening.value("tls_port").toInt());
    const std::string cfg = "[naxo]\nca_file = " + world->ca.caFile.toStdString() + "\nnaxo_up_url = ws://cloud.test:" +
                            port + "/up\nnaxo_chid_url = https://cloud.test:" + tlsPort +
                            "/chid\nnaxo_sessinfo_url = http://log.test:" + port +
                            "/log\n[host]\ncloud.test = 127.0.0.1\nlog.test = 127.0.0.1\n";
    naxo::NAXOSetting::setZsrCfg(cfg.c_str());

    std::atomic<bool> done{false};
    std::atomic<int> connected{0};
    std::atomic<int> answered{0};
    // The agents run on a second thread so that this one can keep reading the peer's reports. The
    // lambda captures locals by reference, so it must be joined before they go.
    std::thread churn([&] {
        std::string noise(1280, '\0');
        for (size_t i = 0; i < noise.size(); ++i) {
            // Gives a repeating pattern of values from 0 to 63: i = 0, 1, 2 yield 0, 37, 10. As 37
            // is odd, all 64 values occur before it repeats.
            noise[i] = char((i * 37) & 0x3f);
        }
        for (int round = 0; round < 50; ++round) {
            // A new listener each round keeps the counts of one agent apart from the next.
            CountingListener listener;
            naxo::INAXOAgent* agent = naxo::INAXOAgent::createAgent(
                R"({"speech":{"wakeup_mode":"off","interact_mode":"continuous"},)"
                R"("vad":{"engine_type":"fixfront","vad_enable":"0"},"login":{"appid":"app-churn"}})",
                &listener);
            if (agent == nullptr) {
                continue;
            }
            send(agent, naxo::CMD_WAKEUP, 1, "", "");
            // Every other agent waits until its stream was answered; the others
            // go while they still connect or send.
            const bool whole = round % 2 == 0;
            if (whole) {
                // The outcome is not checked here; the totals after the loop judge it.
                waitUntil([&] { return listener.connected.load() > 0; });
            }
            // Sends 10 to 16 blocks, so destroy meets different amounts of queued audio: round 8
            // sends 11, round 13 sends 16.
            for (int block = 0; block < 10 + round % 7; ++block) {
                send(agent, naxo::CMD_WRITE, 0, "data_type=audio,sample_rate=16000", noise);
            }
            // Odd rounds not divisible by 3, such as 1, 5 and 7, skip the stop and are destroyed
            // with their stream still open.
            if (whole || round % 3 == 0) {
                send(agent, naxo::CMD_STOP_WRITE, 0, "data_type=audio", "");
            }
            if (whole) {
                waitUntil([&] { return listener.results.load() > 0; });
            }
            agent->destroy();
            // Read after destroy, while the listener still exists. Each round adds at most 1
            // however many events came, so the totals count agents.
            connected += listener.connected.load() > 0 ? 1 : 0;
            answered += listener.results.load() > 0 ? 1 : 0;
        }
        done = true;
    });
    // The peer's reports are read meanwhile, so that it never stalls on them.
    const bool finished = peer.waitFor([&](const QList<QJsonObject>&) { return done.load(); }, 600000);
    // The join comes before the assertion because a failed ASSERT_TRUE returns from the test, and
    // destroying a joinable std::thread ends the process.
    churn.join();
    ASSERT_TRUE(finished);
    // Of rounds 0 to 49 the 25 even ones wait for their connection and result. Odd rounds may get
    // that far too, so 25 is a minimum.
    EXPECT_GE(connected.load(), 25) << "the waiting half connected";
    EXPECT_GE(answered.load(), 25) << "the waiting half's streams were answered";
    EXPECT_GE(peer.events("audio").size(), 25) << "audio streams reached the cloud";
    // The message lambda runs only on failure and lists the threads afresh, so one that ended in
    // between is not named.
    EXPECT_TRUE(waitUntil([] { return agentThreads().empty(); })) << [] {
        std::string left;
        for (const std::string& n : agentThreads()) {
            left += n + " ";
        }
        return left;
    }();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Installed before any test runs, since the agents are created with these modules.
    naxo::DefaultModuleFactory::install();
    auto* world = new SdkCloudWorld();
    if (!world->make()) {
        fprintf(stderr, "cannot make the test CA\n");
        return 1;
    }
    // The tests fetch the world through instance(), which is null until this line. Unlike
    // NAXO_CLOUD_TEST_MAIN, this main sets neither a delay scale nor a configuration; each test
    // writes its own with its peer's ports.
    SdkCloudWorld::instance() = world;
    const int rc = RUN_ALL_TESTS();
    world->removeFiles();
    return rc;
}
