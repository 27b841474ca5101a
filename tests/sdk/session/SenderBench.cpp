// A 1280-byte block (40 ms of coded audio) from the sender's send, what the
// session's writeData calls, to the loopback cloud's receipt; beside it the
// floor: the same frame written straight on a websocket of the same kind.
#include "SenderWorld.h"
#include "benchsmoke.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <set>

using android::sp;

namespace {

// The peer's read_ns stamps are compared with these values, so both sides must use the same clock.
// The monotonic clock is shared by the processes of one machine and does not jump when the wall
// clock is set.
int64_t monoNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before the multiplication, which would overflow a 32-bit time_t after two seconds.
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Percentiles of send-to-receipt over the run, from the peer's read stamps.
void reportLatency(benchmark::State& state, SenderWorld& w, const std::string& streamId,
                   const std::vector<int64_t>& sentNs, int firstFrame)
{
    std::vector<double> micros;
    std::set<int> seen;
    for (const QJsonObject& e : w.uploads(streamId)) {
        // Turns a frame id into a position in sentNs. With firstFrame 2, frame 2 belongs to
        // sentNs[0], and the untimed frame 1 gives -1 and is skipped.
        const int index = e.value("frame_id").toInt() - firstFrame;
        // Only the first receipt of a frame counts; a resent copy would add a second, longer
        // latency for the same send.
        if (index >= 0 && index < int(sentNs.size()) && seen.insert(index).second) {
            micros.push_back(double(e.value("read_ns").toString().toLongLong() - sentNs[size_t(index)]) / 1000.0);
        }
    }
    if (micros.empty()) {
        state.SkipWithError("no receipts");
        return;
    }
    std::sort(micros.begin(), micros.end());
    // With 2000 samples, p50 is element 1000 and p99 element 1980 of the sorted list.
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    state.counters["max_us"] = micros.back();
}

// The peer's reports are read now and then, outside the timing, so that its
// output never fills and holds it up.
void drain(benchmark::State& state, SenderWorld& w, int i)
{
    if (i % 64 == 0) {
        state.PauseTiming();
        // The condition is never true, so this wait ends by its time-out; it is there only to let
        // the reports be read.
        w.peer->waitFor([](const QList<QJsonObject>&) { return false; }, 1);
        state.ResumeTiming();
    }
}

// The fill byte follows the frame number and repeats after 256 frames, so the data alone does not
// identify a frame.
std::string audio(int i)
{
    std::string data(1280, char(i));
    return data;
}

void BM_SenderBlockToPeerReceipt(benchmark::State& state)
{
    SenderWorld w({"--ack", "auto"});
    const std::string id = "bench-" + std::to_string(w.sessionNo);
    // Opens the stream and the connection before the timing starts. It takes frame id 1, which is
    // why the latency report begins at 2.
    w.sender->send(blockOf(id, 0, 1, audio(0)), 0);
    if (!w.waitUploads(id, 1)) {
        state.SkipWithError("no connection");
        return;
    }
    const sp<DataStream> stream = w.sender->getStreams()->getStream(id);
    std::vector<int64_t> sentNs;
    int frame = 1;
    for (auto _ : state) {
        // Stamped before the block is built, so the latency includes making the block as well as
        // sending it.
        sentNs.push_back(monoNs());
        w.sender->send(blockOf(id, 1, 1, audio(frame)), 0);
        // Now the id of the packet just sent: the first pass sends audio(1) as frame 2.
        ++frame;
        // One block at a time, as the audio cadence (40 ms) leaves it.
        const sp<SendPacket> packet = stream->getSendPacket(frame);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Spins without sleeping, so no wake-up delay is added to the iteration. The ten-second
        // limit turns a missing acknowledgement into a reported error.
        while (packet->getResult() == nullptr) {
            if (std::chrono::steady_clock::now() > limit) {
                state.SkipWithError(("no acknowledgement of frame " + std::to_string(frame) + ", uploads " +
                                     std::to_string(w.uploads(id).size()) + ", queued " +
                                     std::to_string(w.sender->queuedPackets())).c_str());
                return;
            }
        }
        drain(state, w, frame);
    }
    // After N iterations frame is N + 1, which counts the opening block too.
    w.waitUploads(id, frame);
    reportLatency(state, w, id, sentNs, 2);
}
// Wall time is used because an iteration mostly waits on other threads and the peer, which the CPU
// time of this thread would not show.
BENCHMARK(BM_SenderBlockToPeerReceipt)->Iterations(benchIterations(2000))->UseRealTime();

class AckWaiter : public ConnectionListener {
public:
    void onStatusChanged(int, int) override {}
    void onData(const char*, int) override { acks += 1; }
    void onError(int, const Json::Value&) override {}
    void onEvent(int, const std::string&) override {}
    // Atomic because the benchmark thread spins on it while the connection delivers data on
    // another thread.
    std::atomic<int> acks{0};
};

// The floor: the packed frame written on a connected websocket by the caller's thread.
void BM_WebsocketFrameToPeerReceipt(benchmark::State& state)
{
    SenderWorld w({"--ack", "auto"});
    const std::string id = "floor-" + std::to_string(w.sessionNo);
    // The sender opens the stream first, so that the frames written by hand below can carry a
    // stream number and sid the peer already knows.
    w.sender->send(blockOf(id, 0, 1, audio(0)), 0);
    if (!w.waitUploads(id, 1)) {
        state.SkipWithError("no connection");
        return;
    }
    const sp<DataStream> stream = w.sender->getStreams()->getStream(id);
    sp<AckWaiter> waiter = new AckWaiter();
    sp<WSConnection> connection = new WSConnection(w.sessionNo, "WSConnection",
                                                   NetConfig::getInstance()->getUrl("naxo_up_url"));
    connection->setHostName("cloud.test");
    connection->connect(waiter);
    if (!waitUntil([&] { return connection->getStatus() == Connection::STATUS_CONNECTED; })) {
        state.SkipWithError("floor connection failed");
        return;
    }
    std::vector<std::string> frames;
    // Packed before the timed loop, so that only the write and the round trip are measured. The
    // loop takes one frame per iteration, hence max_iterations of them.
    for (int i = 0; i < int(state.max_iterations); ++i) {
        sp<SendPacket> p = new SendPacket(blockOf(id, 1, 1, audio(i + 1)));
        p->setStreamNo(stream->getStreamNo());
        // Continues after the sender's frame 1: i = 0 becomes frame 2, matching the first frame
        // given to reportLatency.
        p->setFrameId(i + 2);
        p->setSid(stream->getSid());
        p->setFlags(DataPacket::FLAG_STREAM);
        com::sarnova::naxo::api::protocol::NAXOPBTPMSG msg;
        p->pack(&msg, false);
        frames.push_back(msg.SerializeAsString());
    }
    std::vector<int64_t> sentNs;
    size_t i = 0;
    for (auto _ : state) {
        // Read before the send. Read afterwards, it could already include a fast acknowledgement,
        // and the loop below would wait for one that never comes.
        const int before = waiter->acks.load();
        sentNs.push_back(monoNs());
        connection->send(frames[i].data(), int(frames[i].size()));
        ++i;
        while (waiter->acks.load() == before) {
        }
        drain(state, w, int(i));
    }
    w.waitUploads(id, int(sentNs.size()) + 1);
    reportLatency(state, w, id, sentNs, 2);
    connection->close();
    // The connect thread has to finish before the connection and its listener go out of scope.
    waitUntil([&] { return !connection->isConnectThreadRunning(); });
}
BENCHMARK(BM_WebsocketFrameToPeerReceipt)->Iterations(benchIterations(2000))->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Qt needs its application object before anything that relies on its event handling, so it
    // comes ahead of the world.
    QCoreApplication app(argc, argv);
    auto* world = new SdkCloudWorld();
    if (!world->make()) {
        fprintf(stderr, "cannot make the test CA\n");
        return 1;
    }
    SdkCloudWorld::instance() = world;
    // The configuration and the hosts are loaded before any benchmark runs, since each one builds
    // its SenderWorld on them.
    ZsrConfig::getInstance()->setZsrCfg(world->cfgText());
    SdkCloudWorld::loadHosts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    world->removeFiles();
    return 0;
}
