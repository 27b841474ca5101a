// Nothing is lost: streams of text, audio and events while the loopback
// cloud closes, resets and stops reading the up connection.
#include "SenderWorld.h"

#include <map>
#include <random>
#include <set>

using android::sp;

namespace {

struct Plan {
    std::string id;
    int type;   // 0 text, 1 audio, 4 event
    int blocks;
};

// The block's data names it ("stream#index|"), then filler to its size.
std::string blockData(const Plan& p, int index)
{
    std::string data = p.id + "#" + std::to_string(index) + "|";
    const size_t size = p.type == 1 ? 1280 : 40 + size_t(index % 7) * 30;
    data.resize(std::max(size, data.size()), char('a' + index % 26));
    return data;
}

int statusOf(int index, int blocks)
{
    if (blocks == 1) {
        return 3;
    }
    return index == 0 ? 0 : index == blocks - 1 ? 2 : 1;
}

TEST(SenderFaults, EveryStreamArrivesWholeOrItsFailureIsReported)
{
    // Result waits are not what this is about: they must not give streams up.
    NetConfig::getInstance()->setResultTimeout(600000);
    NetConfig::getInstance()->setUpAckTimeout(1500);

    std::mt19937 gen(20260318);
    // Faults fire at counted first arrivals; a stream given up (its failure
    // reported) leaves frames that never arrive, so more streams follow the
    // first 60 until every fault has fired.
    const size_t kMaxPlans = 120;
    std::vector<Plan> plans;
    plans.reserve(kMaxPlans);
    int total = 0;
    const int types[] = {0, 1, 4};
    auto addPlan = [&] {
        const int i = int(plans.size());
        Plan p{"", types[i % 3], 1 + int(gen() % 40)};
        p.id = (p.type == 0 ? "text-" : p.type == 1 ? "audio-" : "event-") + std::to_string(i);
        total += p.blocks;
        plans.push_back(p);
    };
    for (int i = 0; i < 60; ++i) {
        addPlan();
    }
    QStringList faults;
    // The stalls are shorter than the acknowledgement wait: they delay, the
    // others lose what is under way, and it is sent once more.
    const QString stall = QString("stall:%1").arg(scaled(1000));
    const QString actions[] = {"close", "reset", stall};
    const int kFaults = 20;
    for (int k = 0; k < kFaults; ++k) {
        faults << QString("%1:%2").arg(total * (k + 1) / 22).arg(actions[k % 3]);
    }
    SenderWorld w({"--results", "auto", "--faults", faults.join(',')});

    std::set<std::string> failed;
    auto settled = [&](const Plan& p, const QList<QJsonObject>& packets) {
        std::set<int> frames;
        for (const QJsonObject& e : packets) {
            if (e.value("stmid").toString().toStdString() == p.id) {
                frames.insert(e.value("frame_id").toInt());
            }
        }
        return int(frames.size()) == p.blocks || failed.count(p.id) != 0;
    };
    auto collectFailures = [&] {
        for (int what : {MSG_UP_ERROR, MSG_STREAM_ERROR}) {
            for (const Posted& m : w.session->all(what)) {
                failed.insert(m.json["stmid"].asString());
            }
        }
    };
    // A session has a few streams under way, not all: the sender's table
    // keeps the last 20 streams only.
    const size_t kInFlight = 2;
    for (size_t i = 0; i < plans.size(); ++i) {
        const Plan& p = plans[i];
        if (i >= kInFlight) {
            ASSERT_TRUE(w.peer->waitFor(
                [&](const QList<QJsonObject>&) {
                    collectFailures();
                    return settled(plans[i - kInFlight], w.peer->events("packet"));
                },
                120000))
                << plans[i - kInFlight].id;
        }
        for (int b = 0; b < p.blocks; ++b) {
            ASSERT_EQ(w.sender->send(blockOf(p.id, statusOf(b, p.blocks), p.type, blockData(p, b)), 0), 1)
                << p.id << " " << b;
        }
        if (i + 1 == plans.size() && plans.size() < kMaxPlans && w.peer->events("fault").size() < kFaults) {
            addPlan();
        }
    }

    const bool done = w.peer->waitFor(
        [&](const QList<QJsonObject>&) {
            collectFailures();
            const QList<QJsonObject> packets = w.peer->events("packet");
            for (const Plan& p : plans) {
                if (!settled(p, packets)) {
                    return false;
                }
            }
            return true;
        },
        240000);
    collectFailures();
    const QList<QJsonObject> packets = w.peer->events("packet");
    std::map<std::string, std::vector<QJsonObject>> byStream;
    for (const QJsonObject& e : packets) {
        byStream[e.value("stmid").toString().toStdString()].push_back(e);
    }
    int whole = 0, resent = 0;
    for (const Plan& p : plans) {
        EXPECT_TRUE(settled(p, packets)) << p.id << " ended silently";
        std::set<int> frames;
        for (const QJsonObject& e : byStream[p.id]) {
            const int frame = e.value("frame_id").toInt();
            // A packet keeps its frame id and its data through every resend.
            EXPECT_EQ(e.value("head").toString().toStdString(), p.id + "#" + std::to_string(frame - 1)) << p.id;
            EXPECT_GE(frame, 1);
            EXPECT_LE(frame, p.blocks) << p.id;
            resent += frames.count(frame);
            frames.insert(frame);
        }
        whole += int(frames.size()) == p.blocks ? 1 : 0;
        // Frames first arrive in order on each connection.
        std::map<int, int> lastOnConn;
        for (const QJsonObject& e : byStream[p.id]) {
            const int conn = e.value("conn").toInt();
            const int frame = e.value("frame_id").toInt();
            if (lastOnConn.count(conn) && frame < lastOnConn[conn] && !e.value("meta").toBool()) {
                ADD_FAILURE() << p.id << " frame " << frame << " after " << lastOnConn[conn] << " without meta";
            }
            lastOnConn[conn] = std::max(lastOnConn[conn], frame);
        }
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(w.peer->events("fault").size(), kFaults);
    EXPECT_GT(w.peer->events("open").size(), 1);
    std::printf("streams whole %d of %zu, reported %zu, resent frames %d, connections %d\n", whole, plans.size(),
                failed.size(), resent, int(w.peer->events("open").size()));
}

} // namespace

NAXO_CLOUD_TEST_MAIN()
