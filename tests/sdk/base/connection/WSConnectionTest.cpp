/*
 * Drives WSConnection against a naxocloud peer, over plain sockets and over TLS, and checks the
 * status changes, payloads and error records that come out. A Channel holds one peer, one
 * connection and one Recorder; the fixture starts the peer, connects, and then has the peer act by
 * text commands, each confirmed by an event. The Recorder is filled on the connection's thread and
 * read by the test. Error records lie in the process-wide ErrorList, so they are cleared by key
 * before each test. The last status change may trail the end of the receive thread, so tests wait
 * for both before they judge how a connection ended.
 */
#include "ErrorList.h"
#include "RecvPacket.h"
#include "SdkCloudWorld.h"
#include "SdkTestWait.h"
#include "WSConnection.h"
#include "../../../support/testscale.h"

#include "peakmemory.h"

#include <QJsonObject>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Keys under which the connection files its errors. They are compared as whole strings, so they
// must match the connection's own text to the character; clearRecords spells out the same two.
const std::string kConnectKey = "base/connection/WSConnection, line:368, func:connectAndReceive";
const std::string kSendKey = "base/connection/WSConnection, line:177, func:send";

// Records what the connection tells, from its own thread.
class Recorder : public ConnectionListener {
public:
    void onStatusChanged(int oldStatus, int newStatus) override
    {
        std::lock_guard<std::mutex> guard(lock);
        changes.emplace_back(oldStatus, newStatus);
    }
    void onData(const char* data, int len) override
    {
        std::lock_guard<std::mutex> guard(lock);
        sizes.push_back(len);
        // Copied by length, so zero bytes survive. Only the newest payload is kept, while sizes
        // gets an entry for every dispatch, empty ones included.
        last.assign(data, size_t(len));
    }
    void onError(int code, const Json::Value&) override
    {
        std::lock_guard<std::mutex> guard(lock);
        errors.push_back(code);
    }
    // Looks for one exact step anywhere in the history, so a status that was passed through
    // quickly is still found.
    bool sawChange(int from, int to)
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& c : changes) {
            if (c.first == from && c.second == to) {
                return true;
            }
        }
        return false;
    }
    // Gives out a copy, which the caller can compare while the connection's thread appends more.
    std::vector<int> dataSizes()
    {
        std::lock_guard<std::mutex> guard(lock);
        return sizes;
    }
    std::string changeText()
    {
        std::string text;
        // Goes through allChanges, which takes the lock itself. Holding it here as well would
        // deadlock, as std::mutex is not recursive.
        for (const auto& c : allChanges()) {
            text += std::to_string(c.first) + "->" + std::to_string(c.second) + " ";
        }
        return text;
    }
    std::string lastData()
    {
        std::lock_guard<std::mutex> guard(lock);
        return last;
    }
    std::vector<std::pair<int, int>> allChanges()
    {
        std::lock_guard<std::mutex> guard(lock);
        return changes;
    }

    // Guards all the members below.
    std::mutex lock;
    std::vector<std::pair<int, int>> changes;
    std::vector<int> sizes;
    std::vector<int> errors;
    std::string last;
};

// Key and code must both match, among the records of type 4, the type the tests also use when they
// plant one.
bool hasRecord(const std::string& key, int code)
{
    for (const auto& e : ErrorList::instance().getByType(4)) {
        if (e->getKey() == key && e->getCode() == code) {
            return true;
        }
    }
    return false;
}

std::string recordsText()
{
    std::string text;
    for (const auto& e : ErrorList::instance().getByType(4)) {
        text += e->getKey() + " " + std::to_string(e->getCode()) + " " + e->getDescription() + "\n";
    }
    return text;
}

// The list outlives a single test, and a record left from an earlier one would satisfy hasRecord.
// Records under other keys stay.
void clearRecords()
{
    for (const char* key : {"base/connection/WSConnection, line:368, func:connectAndReceive",
                            "base/connection/WSConnection, line:177, func:send"}) {
        ErrorList::instance().removeByKey(key);
    }
}

// This process's socket connected to that loopback port, -1 when none.
int socketToPort(int port)
{
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) {
        return -1;
    }
    int found = -1;
    while (dirent* e = readdir(fds)) {
        // The entries . and .. turn into 0 here, which is a real descriptor, so the condition
        // below rules out names that begin with a dot.
        const int fd = atoi(e->d_name);
        sockaddr_in peer{};
        socklen_t length = sizeof(peer);
        // getpeername fails for files and unconnected sockets, which drops them. The family is
        // checked before the port is trusted to be one, and the port is in network byte order.
        if (e->d_name[0] != '.' && getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
            peer.sin_family == AF_INET && ntohs(peer.sin_port) == port) {
            // The scan goes on, so among several sockets to the same port the last one listed is
            // returned.
            found = fd;
        }
    }
    closedir(fds);
    return found;
}

// Audio as the sender streams it: a 1280-byte block every 40 ms on a fixed
// schedule, a late block sent as soon as the one before it is out.
class AudioSender {
public:
    explicit AudioSender(android::sp<WSConnection> connection) : connection(std::move(connection))
    {
        // Set before the thread starts, because run works out every slot from it.
        start = std::chrono::steady_clock::now();
        thread = std::thread([this] { run(); });
    }
    // Destroying a joinable std::thread would end the process, so a test left early by a failed
    // assertion still joins here.
    ~AudioSender() { stop(); }

    void stop()
    {
        // Takes effect between blocks. A send that waits for room is not cut short, so the join
        // can last as long as that send.
        running = false;
        if (thread.joinable()) {
            thread.join();
        }
    }
    // How long the send under way has waited so far; zero when none is.
    std::chrono::milliseconds waiting() const
    {
        // Read once, because the sender thread may set it back to 0 between the check and the
        // subtraction.
        const int64_t since = sendingSince.load();
        if (since == 0) {
            return std::chrono::milliseconds(0);
        }
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch() - std::chrono::nanoseconds(since));
    }
    int sentCount() const { return sent.load(); }
    int failedCount() const { return failed.load(); }
    // How late each block went out after its slot, in order.
    std::vector<std::chrono::milliseconds> lateness()
    {
        std::lock_guard<std::mutex> guard(lock);
        return late;
    }

    // Also the bound below which a block counts as on time in the test of a waiting write.
    static constexpr std::chrono::milliseconds kPace{40};

private:
    void run()
    {
        const std::string block(1280, 'a');
        for (int n = 0; running; ++n) {
            // Slots count from start, not from the block before: block 10 is due at 400 ms,
            // however late block 9 was. After a long wait the missed slots lie in the past, so the
            // sleep returns at once until the sender has caught up.
            std::this_thread::sleep_until(start + n * kPace);
            // Set around the send alone, so waiting() never counts the sleep between blocks.
            sendingSince = std::chrono::steady_clock::now().time_since_epoch().count();
            const int rc = connection->send(block.data(), int(block.size()));
            sendingSince = 0;
            {
                std::lock_guard<std::mutex> guard(lock);
                // Measured after send returns, so time spent waiting for room is included. Failed
                // blocks get an entry too, which keeps the index equal to the block number.
                late.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - (start + n * kPace)));
            }
            // Only a whole block counts as sent; a short count is a failure like an error.
            if (rc == int(block.size())) {
                ++sent;
            } else {
                ++failed;
            }
        }
    }

    android::sp<WSConnection> connection;
    std::chrono::steady_clock::time_point start;
    // The atomics are shared by both threads without the lock, which guards late alone.
    std::atomic<bool> running{true};
    std::atomic<int64_t> sendingSince{0};
    std::atomic<int> sent{0};
    std::atomic<int> failed{0};
    std::mutex lock;
    std::vector<std::chrono::milliseconds> late;
    std::thread thread;
};

bool sawFrames(const QList<QJsonObject>& events, int opcode, int size, int count)
{
    int n = 0;
    for (const auto& e : events) {
        if (e.value("event") == "frame" && e.value("opcode").toInt() == opcode && e.value("size").toInt() == size) {
            ++n;
        }
    }
    // At least count, so further frames of the same kind do not spoil the match.
    return n >= count;
}

struct Channel {
    Channel() = default;
    // Lets open hand the channel over by value. A channel whose connection has been moved away has
    // nothing to close, which the null check in the destructor covers.
    Channel(Channel&&) = default;
    // The owner closes, which lets the connection go, and waits for its thread.
    ~Channel()
    {
        if (connection != nullptr) {
            connection->close();
            waitUntil([this] { return !connection->isConnectThreadRunning(); });
        }
    }

    // Declared first and so destroyed last: the peer outlives the connection that talks to it.
    std::unique_ptr<TcpPeer> peer;
    int port = 0;
    android::sp<WSConnection> connection;
    android::sp<Recorder> recorder = new Recorder();
    bool tls = false;

    // The receive loop has ended and its last status change is told.
    bool threadEnded()
    {
        return waitUntil(
            [this] {
                if (connection->isConnectThreadRunning()) {
                    return false;
                }
                // A stopped thread is not enough by itself, as the history is written separately;
                // while it is empty or ends in connecting or connected, the wait goes on.
                const auto changes = recorder->allChanges();
                return !changes.empty() && changes.back().second != Connection::STATUS_CONNECTING &&
                       changes.back().second != Connection::STATUS_CONNECTED;
            },
            std::chrono::seconds(20));
    }
};

// The parameter picks the transport, false for ws and true for wss, and every test of the fixture
// runs with both.
class WSConnectionTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { clearRecords(); }

    // The options go to the peer's command line. Pass false for waitConnected when the upgrade is
    // meant to hang, be refused or be answered later, as the wait for the connected status would
    // fail then.
    Channel open(const QStringList& options = {}, bool waitConnected = true)
    {
        Channel channel;
        channel.tls = GetParam();
        // The certificate is given in both modes: the peer reports a plain and a TLS port, and the
        // mode only chooses between them.
        const TestCa::Server& server = SdkCloudWorld::instance()->cloud;
        channel.peer = std::make_unique<TcpPeer>(
            "naxocloud", QStringList{"--cert", server.certFile, "--key", server.keyFile} + options);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has
        // one to return.
        EXPECT_TRUE(channel.peer->start());
        const QJsonObject listening = channel.peer->events("listening").value(0);
        const int port = channel.tls ? listening.value("tls_port").toInt() : listening.value("port").toInt();
        channel.port = port;
        const std::string url = std::string(channel.tls ? "wss" : "ws") + "://cloud.test:" + std::to_string(port) + "/up";
        channel.connection = new WSConnection(1, "WSConnection", url);
        channel.connection->connect(channel.recorder);
        if (waitConnected) {
            EXPECT_TRUE(waitUntil([&] { return channel.connection->isStatus(Connection::STATUS_CONNECTED); },
                                  std::chrono::seconds(20)));
        }
        return channel;
    }

    void command(Channel& channel, const char* text)
    {
        // Counted before the write. Taken afterwards, the count could already include a quick
        // peer's answer, and the wait would look for one more that never comes.
        const int before = channel.peer->events("done").size();
        ASSERT_TRUE(channel.peer->write(QByteArray(text) + "\n"));
        ASSERT_TRUE(channel.peer->waitForCount("done", before + 1));
    }

    // The count is the total since the channel was opened, not the number of new payloads, so
    // loops pass a running count.
    void waitForData(Channel& channel, size_t count)
    {
        ASSERT_TRUE(waitUntil([&] { return channel.recorder->dataSizes().size() >= count; }, std::chrono::seconds(20)));
    }
};

TEST_P(WSConnectionTest, UpgradeChecksPathHostAndOrigin)
{
    Channel channel = open();
    ASSERT_TRUE(channel.peer->waitForCount("request", 1));
    const QJsonObject request = channel.peer->events("request").value(0);
    EXPECT_EQ(request.value("check").toString(), "ok");
    EXPECT_EQ(request.value("host").toString(), "cloud.test");
    EXPECT_TRUE(request.value("origin").toString().startsWith("http://cloud.test:"));
    // A successful connect goes from 1 to 2 and, once the upgrade is through, to 5. A close by the
    // owner ends with 8 to 9.
    EXPECT_TRUE(channel.recorder->sawChange(1, 2));
    EXPECT_TRUE(channel.recorder->sawChange(2, 5));
    channel.connection->close();
    ASSERT_TRUE(channel.threadEnded());
    EXPECT_TRUE(channel.recorder->sawChange(8, 9));
}

TEST_P(WSConnectionTest, PayloadsAreDispatchedOnceEach)
{
    Channel channel = open();
    // The sizes lie at the edges of the WebSocket length forms: 125 is the last for the short one,
    // 126 and 65535 use 16 bits, 65536 needs 64. The largest payload taken is 512000.
    const std::vector<int> sizes = {125, 126, 65535, 65536, 512000, 0};
    for (int size : sizes) {
        command(channel, ("frame 2 " + std::to_string(size)).c_str());
    }
    waitForData(channel, sizes.size());
    EXPECT_EQ(channel.recorder->dataSizes(), sizes);
    EXPECT_TRUE(channel.connection->isStatus(Connection::STATUS_CONNECTED)); // an empty frame is no close
    // One byte over the limit fails the connection, and the payload is not dispatched: the
    // listener still has six.
    command(channel, "frame 2 512001");
    ASSERT_TRUE(channel.threadEnded());
    EXPECT_TRUE(channel.recorder->sawChange(5, 6));
    EXPECT_TRUE(hasRecord(kConnectKey, 10205));
    EXPECT_EQ(channel.recorder->dataSizes().size(), sizes.size());
}

TEST_P(WSConnectionTest, ResultsInflateOnlyFromAWholeBoundedStream)
{
    Channel channel = open();
    // The field taken says whether parsing must yield a packet. The frame itself reaches the
    // listener in every row; only its content is turned down, so one connection serves all rows
    // and is still up at the end.
    struct Row {
        const char* command;
        bool taken;
    } rows[] = {
        {"deflated exact 0", true},
        {"deflated cut 1000", false},
        {"deflated corrupt 1000", false},
        {"deflated trailing 1000", false},
        {"deflated exact 134217728", false}, // 128 MiB of zeros in one frame
    };
    size_t frames = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        command(channel, row.command);
        waitForData(channel, ++frames);
        const std::string frame = channel.recorder->lastData();
        // Started once the frame has arrived, so the rise covers parsing and inflating and not the
        // receiving.
        peakmemory::Watch watch;
        std::string data;
        const android::sp<RecvPacket> packet = RecvPacket::fromPBTPData(frame.data(), int(frame.size()), data);
        EXPECT_EQ(packet != nullptr, row.taken);
        if (row.taken) {
            EXPECT_EQ(data, "deflated exact");
        }
        // Where the peak cannot be measured, the row rests on the parse result alone.
        if (watch.ok) {
            // The bound of 64 MiB is half of what the last row would inflate to, so unpacking it
            // whole before refusing it would show.
            EXPECT_LT(watch.riseBytes(), 64L << 20);
        }
    }
    EXPECT_TRUE(channel.connection->isStatus(Connection::STATUS_CONNECTED));
}

TEST_P(WSConnectionTest, FramesSharingOneWriteAreBothDispatched)
{
    // Over TLS the second frame waits already decrypted inside the session,
    // where no poll sees it; no further traffic follows.
    Channel channel = open();
    command(channel, "frame 2 100 twice");
    waitForData(channel, 2);
    EXPECT_EQ(channel.recorder->dataSizes(), (std::vector<int>{100, 100}));
}

TEST_P(WSConnectionTest, GarbageLengthEndsWithAReceiveError)
{
    Channel channel = open();
    // The connection ends here just as it does for an oversized payload, with the step 5 to 6 and
    // the record 10205.
    command(channel, "raw 827fffffffffffffffff");
    ASSERT_TRUE(channel.threadEnded());
    EXPECT_TRUE(channel.recorder->sawChange(5, 6));
    EXPECT_TRUE(hasRecord(kConnectKey, 10205));
}

TEST_P(WSConnectionTest, SplitFragmentedAndPing)
{
    Channel channel = open();
    command(channel, "split 300 30");
    command(channel, "fragments 3 3000");
    waitForData(channel, 2);
    // The listener gets whole messages however they were cut: the split frame counts as one of 300
    // bytes, and the fragments are joined into one of 3000.
    EXPECT_EQ(channel.recorder->dataSizes(), (std::vector<int>{300, 3000}));
    // The ping between the fragments was answered with a pong.
    ASSERT_TRUE(channel.peer->waitFor([](const QList<QJsonObject>& events) {
        for (const auto& e : events) {
            // Opcode 10 is a pong, which has to carry the ping's payload back, here 2 bytes.
            if (e.value("event") == "frame" && e.value("opcode").toInt() == 10 && e.value("size").toInt() == 2) {
                return true;
            }
        }
        return false;
    }));
}

TEST_P(WSConnectionTest, FramesAServerMayNotSendFailTheConnection)
{
    // Each row breaks one WebSocket rule: a server does not mask its frames, and control frames
    // such as ping (9) and close (8) carry at most 125 bytes and are not fragmented. The 126 is
    // one byte too many.
    for (const char* frame : {"frame 2 10 masked", "frame 9 126", "frame 9 4 nofin", "frame 8 2 nofin"}) {
        SCOPED_TRACE(frame);
        // Cleared for each row, or the record of the row before would make this one pass.
        clearRecords();
        Channel channel = open();
        command(channel, frame);
        ASSERT_TRUE(channel.threadEnded());
        EXPECT_TRUE(channel.recorder->sawChange(5, 6));
        EXPECT_TRUE(hasRecord(kConnectKey, 10205));
        EXPECT_TRUE(channel.recorder->dataSizes().empty());
    }
}

TEST_P(WSConnectionTest, CloseFrameAndEndOfStreamAreThePeersClose)
{
    // A close frame and a bare end of the stream are told alike, as 5 to 7 with record 10212,
    // whereas broken data gives 5 to 6 with 10205.
    for (const char* ending : {"close", "shutdown"}) {
        SCOPED_TRACE(ending);
        clearRecords();
        Channel channel = open();
        command(channel, ending);
        ASSERT_TRUE(channel.threadEnded());
        EXPECT_TRUE(channel.recorder->sawChange(5, 7));
        EXPECT_TRUE(hasRecord(kConnectKey, 10212));
    }
}

TEST_P(WSConnectionTest, SendsReachThePeerAndClearTheSendRecord)
{
    Channel channel = open();
    // Planted under the key and code that a failing send leaves behind; the send below succeeds
    // and must remove it.
    ErrorList::instance().add(new NAXOError(kSendKey, 4, 10204, "up send error, old", "UpSendError"));
    // More than 65535 bytes, so the outgoing frame needs the 64-bit length form.
    const std::string payload(70000, 'p');
    EXPECT_EQ(channel.connection->send(payload.data(), int(payload.size())), int(payload.size()));
    ASSERT_TRUE(channel.peer->waitForCount("frame", 1));
    const QJsonObject frame = channel.peer->events("frame").value(0);
    EXPECT_EQ(frame.value("size").toInt(), 70000);
    // The client has to mask what it sends, the reverse of the rule for the server.
    EXPECT_TRUE(frame.value("masked").toBool());
    EXPECT_FALSE(hasRecord(kSendKey, 10204));
}

TEST_P(WSConnectionTest, IdleCloseOnlyWhenBothWaysAreIdle)
{
    Channel channel = open();
    // 600 ms at the tests' scale: a round trip through the peer stays well below it.
    channel.connection->setFreeTimeout(2000);
    const auto start = std::chrono::steady_clock::now();
    // Three times the free timeout at the same scale, 1800 ms against 600 ms, so a timer that
    // watched one direction only would close the connection inside one of the two loops.
    const auto limit = std::chrono::milliseconds(naxo::TimeBase::scaleDelayMs(6000));
    // Received data alone keeps it open: the client sends nothing here.
    size_t received = 0;
    while (std::chrono::steady_clock::now() - start < limit) {
        command(channel, "frame 2 1");
        waitForData(channel, ++received);
        ASSERT_TRUE(channel.connection->isStatus(Connection::STATUS_CONNECTED));
    }
    // Sent data alone keeps it open too.
    const auto second = std::chrono::steady_clock::now();
    int sent = 0;
    while (std::chrono::steady_clock::now() - second < limit) {
        ASSERT_EQ(channel.connection->send("x", 1), 1);
        ASSERT_TRUE(channel.peer->waitForCount("frame", ++sent));
        ASSERT_TRUE(channel.connection->isStatus(Connection::STATUS_CONNECTED));
    }
    // Now both directions are quiet and the connection closes by itself. The step is the same as
    // for a close by the peer, but no 10212 record is left.
    ASSERT_TRUE(channel.threadEnded());
    EXPECT_TRUE(channel.recorder->sawChange(5, 7));
    EXPECT_FALSE(hasRecord(kConnectKey, 10212));
}

TEST_P(WSConnectionTest, StalledUpgradeTimesOut)
{
    // The peer takes the request and stays silent, so open must not wait for the connected status.
    Channel channel = open({"--upgrade", "silent"}, false);
    ASSERT_TRUE(channel.threadEnded());
    EXPECT_TRUE(channel.recorder->sawChange(2, 3)) << channel.recorder->changeText();
    EXPECT_TRUE(hasRecord(kConnectKey, 10114)) << ErrorList::instance().getByType(4).size();
}

TEST_P(WSConnectionTest, RefusedUpgradeFailsAndASuccessClearsTheRecord)
{
    Channel refused = open({"--upgrade", "403"}, false);
    ASSERT_TRUE(refused.threadEnded());
    // A refusal is told as 4, apart from the 3 of an upgrade that got no answer.
    EXPECT_TRUE(refused.recorder->sawChange(2, 4));
    EXPECT_TRUE(hasRecord(kConnectKey, 10200));
    Channel accepted = open();
    // The record goes by key and not by connection, so the success of this second connection
    // clears what the first one left.
    EXPECT_FALSE(hasRecord(kConnectKey, 10200));
    accepted.connection->close();
}

TEST_P(WSConnectionTest, CloseDuringTheUpgrade)
{
    // Real lengths here: close must come within the handshake's 3 s, whatever the load.
    naxo::TimeBase::setDelayScaleForTest(1.0);
    {
        // The handshake succeeds after close: the status stays 8, then 8 -> 9.
        Channel held = open({"--upgrade", "held"}, false);
        // Once the peer has seen the request, the upgrade is under way, and close falls between
        // request and answer.
        ASSERT_TRUE(held.peer->waitForCount("request", 1));
        held.connection->close();
        command(held, "answer");
        ASSERT_TRUE(held.threadEnded());
        EXPECT_TRUE(held.recorder->sawChange(8, 9));
        // The late success must not lift the closing connection to connected.
        EXPECT_FALSE(held.recorder->sawChange(2, 5));
        // The handshake fails after close: 8 -> 3.
        Channel silent = open({"--upgrade", "silent"}, false);
        ASSERT_TRUE(silent.peer->waitForCount("request", 1));
        silent.connection->close();
        ASSERT_TRUE(silent.threadEnded());
        EXPECT_TRUE(silent.recorder->sawChange(8, 3));
        EXPECT_FALSE(silent.recorder->sawChange(8, 9));
    }
    // The scale holds for the whole process, so it is put back for the tests that follow. The
    // inner block ends first, so both channels are closed while the real lengths still apply.
    naxo::TimeBase::setDelayScaleForTest(kCloudTestScale);
}

TEST_P(WSConnectionTest, WritesThatCannotProceedEndAfterTheRetries)
{
    Channel channel = open();
    command(channel, "stopread");
    const std::string payload(256 * 1024, 'w');
    int rc = int(payload.size());
    // The peer has stopped reading, so the buffers between the two fill up until a send cannot
    // finish. The bound of 400 sends, 100 MiB in all, ends the loop if that never happens.
    for (int i = 0; i < 400 && rc == int(payload.size()); ++i) {
        rc = channel.connection->send(payload.data(), int(payload.size()));
    }
    EXPECT_LT(rc, int(payload.size()));
    // Holds as soon as the failed send has returned, before the end of the receive thread is
    // waited for.
    EXPECT_TRUE(channel.connection->isStatus(Connection::STATUS_TRANS_ERROR));
    EXPECT_TRUE(hasRecord(kSendKey, 10204));
    ASSERT_TRUE(channel.threadEnded());
    EXPECT_TRUE(channel.recorder->sawChange(5, 6));
    EXPECT_EQ(channel.connection->send("x", 1), -1);
}

TEST_P(WSConnectionTest, ReadingAndPingsGoOnWhileAWriteWaitsForRoom)
{
    // The real 6 s bound of a waiting write: the peer's frames must be read well within it.
    naxo::TimeBase::setDelayScaleForTest(1.0);
    {
        Channel channel = open();
        // The client's own socket is inside the connection, so it is found by the peer's port in
        // order to change its send buffer.
        const int fd = socketToPort(channel.port);
        ASSERT_GE(fd, 0);
        const int small = 4096;
        // The audio brings only 32000 bytes a second, 1280 every 40 ms; a small buffer makes the
        // stall come sooner.
        ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small)), 0);
        command(channel, "stopread");
        AudioSender sender(channel.connection);
        // The peer reads nothing: soon a send finds no room and waits.
        ASSERT_TRUE(waitUntil([&] { return sender.waiting() > std::chrono::milliseconds(200); },
                              std::chrono::seconds(30)));
        const int sentBefore = sender.sentCount();
        const size_t before = channel.recorder->dataSizes().size();
        // The peer writes while it does not read: two pings and two frames.
        command(channel, "frame 9 4");
        command(channel, "frame 2 100");
        command(channel, "frame 9 4");
        command(channel, "frame 2 200");
        // The wait also ends when the write stops waiting, so frames read only after that are not
        // taken for frames read beside it.
        ASSERT_TRUE(waitUntil(
            [&] { return channel.recorder->dataSizes().size() >= before + 2 || sender.waiting().count() == 0; },
            std::chrono::seconds(20)));
        EXPECT_EQ(channel.recorder->dataSizes().size(), before + 2) << "the frames are read while the write waits";
        EXPECT_GT(sender.waiting().count(), 0);
        // With the wait still running and the count unchanged, it is the same send that was under
        // way all along.
        EXPECT_EQ(sender.sentCount(), sentBefore);

        // Reading again, the peer gets the waiting block, the pongs and the rest.
        const int normal = 1 << 20;
        ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &normal, sizeof(normal)), 0);
        command(channel, "resume");
        // Two pongs of 4 bytes, one for each ping sent while the write was waiting.
        ASSERT_TRUE(channel.peer->waitFor([](const QList<QJsonObject>& events) { return sawFrames(events, 10, 4, 2); }));
        // The blocks held back go at once; from the first on time, 25 more keep the pace.
        const auto onTime = [](const std::vector<std::chrono::milliseconds>& late, size_t from) {
            for (size_t i = from; i < late.size(); ++i) {
                if (late[i] < AudioSender::kPace) {
                    return i;
                }
            }
            // No block is on time yet. The size plus 25 is never below the size, so the wait below
            // goes on.
            return late.size();
        };
        // With no failed block, the number sent before the stall is the index of the block that
        // waited.
        const size_t waited = size_t(sentBefore);
        ASSERT_TRUE(waitUntil([&] {
            // One copy for both the index and the size, so they belong to the same moment although
            // the sender keeps adding.
            const auto late = sender.lateness();
            return onTime(late, waited) + 25 < late.size();
        }));
        // Stopped before the figures are read, so lateness and counts no longer change.
        sender.stop();
        const auto late = sender.lateness();
        // The sender thread's own wake-ups run late on a loaded machine (208 ms
        // once on two busy cores): the allowance, not the pace, is scaled.
        const auto allowance = std::chrono::duration_cast<std::chrono::milliseconds>(5 * AudioSender::kPace * testScale());
        // Covers every block from the first one on time, not just the 25 waited for. The allowance
        // is five slots, 200 ms, times the test scale.
        for (size_t i = onTime(late, waited); i < late.size(); ++i) {
            EXPECT_LT(late[i], allowance) << "block " << i;
        }
        EXPECT_EQ(sender.failedCount(), 0);
        EXPECT_TRUE(channel.connection->isStatus(Connection::STATUS_CONNECTED)) << recordsText();
        // Every block counted as sent must reach the peer as a binary frame (opcode 2) of the full
        // 1280 bytes.
        EXPECT_TRUE(channel.peer->waitFor(
            [&](const QList<QJsonObject>& events) { return sawFrames(events, 2, 1280, sender.sentCount()); }));
    }
    naxo::TimeBase::setDelayScaleForTest(kCloudTestScale);
}

TEST_P(WSConnectionTest, WritesAfterAResetNeverEndTheProcess)
{
    Channel channel = open();
    command(channel, "reset");
    const std::string payload(4096, 'r');
    int rc = int(payload.size());
    // Sends may still succeed until the reset has arrived, so they are repeated, at most 1000
    // times, until one falls short.
    for (int i = 0; i < 1000 && rc == int(payload.size()); ++i) {
        rc = channel.connection->send(payload.data(), int(payload.size()));
    }
    EXPECT_LT(rc, int(payload.size()));
    ASSERT_TRUE(channel.threadEnded());
    // Still here: SIGPIPE did not end the process.
    sigset_t blocked;
    // With a null set the call changes nothing and only reads the mask. The mask belongs to the
    // thread, and this is the thread that did the sending.
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    EXPECT_TRUE(sigismember(&blocked, SIGPIPE));
}

// The last argument names the runs, so reports show ws and wss in place of an index.
INSTANTIATE_TEST_SUITE_P(WsAndWss, WSConnectionTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "wss" : "ws"; });

} // namespace

NAXO_CLOUD_TEST_MAIN()
