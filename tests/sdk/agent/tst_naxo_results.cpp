// The result dispatcher in front of a scheduler of recording modules: what
// the application receives for results, connection changes, sync answers and
// errors, synthesis decoding, mixed-mode arbitration and the data log.
#include <climits>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "AgentFixture.h"
#include "DataBundle.h"
#include "DataLogger.h"
#include "FileUtil.h"
#include "JsonUtil.h"
#include "ParamsManager.h"
#include "ResultScheduler.h"
#include "SpeexCodec.h"
#include "StreamStats.h"
#include "SystemUtil.h"
#include "scratchdir.h"

using android::sp;
using naxo::ResultScheduler;
using naxo::StreamStats;

namespace {

// One event with every bundle entry as text ("b:" binary, "l:" long, "i:" int,
// "s:" string) by key.
struct Seen {
    int type;
    int arg1;
    int arg2;
    // A null info from the event is stored as "", so the tests cannot tell the two apart.
    std::string info;
    std::map<std::string, std::string> data;

    // Gives "<absent>" for a missing key, so a lost entry shows up as a readable mismatch. Reading
    // data.at() directly throws instead.
    std::string at(const std::string& key) const
    {
        auto it = data.find(key);
        return it == data.end() ? "<absent>" : it->second;
    }
};

// Copies each event into plain strings while the callback runs, so a test can compare it later
// without touching the event or its bundle again. onEvent is const in the interface, hence the
// mutable lock and list.
class FullListener : public naxo::NAXOListener {
public:
    void onEvent(const naxo::INAXOEvent& event) const override
    {
        Seen s{event.getEventType(), event.getArg1(), event.getArg2(), event.getInfo() ? event.getInfo() : "", {}};
        // An event without a bundle leaves data empty.
        if (auto* bundle = static_cast<naxo::DataBundle*>(event.getData())) {
            for (const auto& entry : *bundle->getEntries()) {
                const char* key = entry.first.c_str();
                int len = 0;
                // The entry's type is found by asking for one type after another and relying on
                // the default coming back when it does not fit. The order matters: int is the
                // fallback, so whatever the first three do not claim is recorded as "i:".
                if (const char* text = bundle->getString(key, nullptr)) {
                    s.data[key] = std::string("s:") + text;
                } else if (const char* bin = bundle->getBinary(key, &len)) {
                    // Built from pointer and length, so zero bytes inside or at the end of the
                    // content survive. Several tests check for that last zero byte.
                    s.data[key] = "b:" + std::string(bin, size_t(len));
                } else if (bundle->getLong(key, LONG_MIN) != LONG_MIN) {
                    // LONG_MIN serves as the "not a long" answer, so a long entry of exactly that
                    // value would be recorded as an int.
                    s.data[key] = "l:" + std::to_string(bundle->getLong(key, 0));
                } else {
                    s.data[key] = "i:" + std::to_string(bundle->getInt(key, 0));
                }
            }
        }
        std::lock_guard<std::mutex> lock(mLock);
        mSeen.push_back(s);
    }
    // Empties the list as it returns it, so each call sees only the events since the one before.
    // Call flush() first, or events still queued will turn up in a later take().
    std::vector<Seen> take()
    {
        std::lock_guard<std::mutex> lock(mLock);
        std::vector<Seen> out;
        out.swap(mSeen);
        return out;
    }

private:
    mutable std::mutex mLock;
    mutable std::vector<Seen> mSeen;
};

// Builds the business parameters as text. With the defaults it gives
// {"data":[{"params":{},"content":[{"cnt_id":"0"}]}]}. Both arguments are pasted in unchecked,
// which lets tests pass content entries that lack a cnt_id.
std::string bizParam(const std::string& params = "{}", const std::string& content = R"({"cnt_id":"0"})")
{
    return R"({"data":[{"params":)" + params + R"(,"content":[)" + content + "]}]}";
}

// Builds a result's descriptor. Its "params" member is a string holding JSON, not a nested object,
// so a test can also put text there that does not parse. An empty sid leaves the member out
// altogether.
Json::Value desc(const std::string& stream, const std::string& sub, const std::string& sid = "sid-1",
                 const std::string& params = bizParam())
{
    Json::Value d(Json::objectValue);
    d["params"] = params;
    d["stmid"] = stream;
    if (!sid.empty()) {
        d["sid"] = sid;
    }
    d["scene"] = "main";
    d["sub"] = sub;
    return d;
}

// An understanding result with a mark to recognise it by: intent(1, "nlp1") gives
// {"intent":{"rc":1},"mark":"nlp1"}. marks() reads the mark back from the delivered bytes.
std::string intent(int rc, const std::string& mark)
{
    return R"({"intent":{"rc":)" + std::to_string(rc) + R"(},"mark":")" + mark + R"("})";
}

// Frames of speex-wb for 100 ms of tone, as the cloud sends synthesis.
std::string speexFrames()
{
    sp<AudioCodec> enc = new SpeexCodec();
    enc->initEncoder(1);
    std::vector<int16_t> pcm(1600);
    // The sign flips every 20 samples, so one period is 40 samples. At 16000 samples a second that
    // is a 400 Hz square wave, and 1600 samples last 100 ms.
    for (size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] = int16_t(6000 * ((i / 20) % 2 ? 1 : -1));
    }
    std::string out(65536, '\0');
    // len goes in as the room in the buffer and comes back as the number of bytes written, which
    // the resize then cuts to.
    int len = int(out.size());
    enc->encode(reinterpret_cast<const char*>(pcm.data()), int(pcm.size() * 2), &out[0], &len, 7);
    out.resize(size_t(len));
    return out;
}

// The reference for the dispatcher's decoding. A Speex decoder carries state from frame to frame,
// so the comparison only holds for the first chunk of a synthesis, when the dispatcher's decoder
// is new as well.
std::string decodeFresh(const std::string& frames)
{
    sp<AudioCodec> dec = new SpeexCodec();
    dec->initDecoder(1);
    std::string out(512000, '\0');
    int len = int(out.size());
    EXPECT_EQ(dec->decode(frames.data(), int(frames.size()), &out[0], &len), 0);
    out.resize(size_t(len));
    return out;
}

// Runs a dispatcher of the test's own in front of the scheduler that the agent created. Calls on
// rs post to that scheduler, whose events reach the listener; flush() waits for them and take()
// collects them.
class ResultDispatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        useOwnLogDir();
        naxo::TimeBase::setDelayScaleForTest(1.0);
        // Not continuous: the scheduler hands every result on whatever its state.
        agent = naxo::INAXOAgent::createAgent(
            R"({"speech":{"interact_mode":"oneshot","work_mode":"local","wakeup_mode":"off"},)"
            R"("interact":{"interact_timeout":-1}})",
            &listener);
        // The start's event must be collected here, or the first take() of a test would count it
        // among its own.
        flush();
        listener.take(); // the start's state event
        rs = new ResultScheduler(doubles.scheduler().get());
        // Has to come after rs is created, because engine() makes rs reload its parameters.
        engine("cloud");
    }
    void TearDown() override
    {
        // rs was built on the agent's scheduler, so it is let go before the agent is destroyed and
        // the check that no scheduler thread is left.
        rs.clear();
        agent->destroy();
        EXPECT_TRUE(noSchedulerThread());
        // Parameters are shared by all tests, and the error test switches this one off. The engine
        // type needs no such reset, since SetUp sets it each time.
        ParamsManager::parse(R"({"vad":{"vad_enable":"1"}})");
    }

    // Parsing changes the shared parameters; the reload is what makes the dispatcher take up the
    // new engine type.
    void engine(const std::string& type)
    {
        ParamsManager::parse(R"({"speech":{"intent_engine_type":")" + type + R"("}})");
        rs->reloadParams();
    }
    // Posts an empty task to the scheduler's looper and waits for it. Tasks run in the order
    // posted, so once it is done everything a test caused before it has been handled too.
    void flush()
    {
        sp<naxo::NAXOScheduler> s = doubles.scheduler();
        ASSERT_NE(s, nullptr);
        sp<LooperTask> task = new LooperTask(s->getLooper(), nullptr);
        task->post();
        task->wait();
    }
    // A result of one content "0", then everything it caused.
    std::vector<Seen> result(const Json::Value& d, const std::string& content, long recvTime = 0)
    {
        // A recvTime of 0 stands for the present wall clock time. Tests that check computed times
        // call onResult themselves with a fixed one.
        rs->onResult(d, {{"0", content}}, recvTime != 0 ? recvTime : long(naxo::TimeBase::wallMs()));
        flush();
        return listener.take();
    }
    // The marks of the delivered understanding results, in order.
    static std::vector<std::string> marks(const std::vector<Seen>& events)
    {
        std::vector<std::string> out;
        for (const Seen& e : events) {
            // Events of other types, such as errors, are skipped, so a caller who cares about
            // those must count the events as well.
            if (e.type == naxo::EVENT_RESULT) {
                Json::Value v;
                // Takes off the "b:" that the listener put in front; the next line drops the zero
                // byte the dispatcher adds at the end. What remains is the JSON text. Only results
                // whose content id is "0" can be read this way.
                const std::string bin = e.data.at("0").substr(2);
                JsonUtil::parse(bin.substr(0, bin.size() - 1), v);
                out.push_back(v["mark"].asString());
            }
        }
        return out;
    }

    // Members are destroyed in reverse order, so the doubles and the listener outlive rs.
    AgentDoubles doubles;
    FullListener listener;
    naxo::INAXOAgent* agent = nullptr;
    sp<ResultScheduler> rs;
};

TEST_F(ResultDispatch, BundleCarriesTimesSidTagAndContent)
{
    StreamStats* stats = StreamStats::getInstance();
    // All cases are received at 1500. With begin 1000 that makes bos_rslt 500, and with end of
    // speech 1400 it makes eos_rslt 100. A begin of 0 gives 0 rather than 1500, and a missing end
    // of speech gives -1.
    struct Case {
        std::string stream;
        int64_t begin, eos;
        std::string descSid, recordedSid, tag, cntId;
        std::map<std::string, std::string> want; // entries besides the content
        std::vector<std::string> absent;
    } cases[] = {
        {"b-1", 1000, 0, "sid-a", "", "tag-1", "0",
         {{"sid", "s:sid-a"}, {"stream_id", "s:b-1"}, {"sub", "s:iat"}, {"bos_rslt", "l:500"},
          {"eos_rslt", "l:-1"}, {"tag", "s:tag-1"}, {"cnt_id", "s:0"}}, {}},
        {"b-2", 0, 0, "", "rec-sid", "", "0", {{"sid", "s:rec-sid"}, {"bos_rslt", "l:0"}, {"eos_rslt", "l:-1"}},
         {"tag"}},
        {"b-3", 1000, 1400, "", "", "", "0", {{"bos_rslt", "l:500"}, {"eos_rslt", "l:100"}}, {"sid", "tag"}},
        // A content named like an entry keeps its bytes.
        {"b-4", 1000, 0, "sid-d", "", "", "sid", {{"cnt_id", "s:sid"}, {"stream_id", "s:b-4"}}, {}},
    };
    for (const Case& c : cases) {
        // The stream must be registered first, because results for unknown streams are dropped.
        stats->addStream(c.stream, c.begin);
        if (c.eos != 0) {
            stats->setEos(c.stream, c.eos);
        }
        // The sid recorded with the stream is used when the descriptor has none. With neither, the
        // bundle has no sid entry at all, as in case b-3.
        if (!c.recordedSid.empty()) {
            stats->setSid(c.stream, c.recordedSid);
        }
        if (!c.tag.empty()) {
            stats->setTag(c.stream, c.tag);
        }
        const std::string params = bizParam(R"({"lrst":"1"})", R"({"cnt_id":")" + c.cntId + R"(","dte":"utf8"})");
        // Called directly rather than through result(), so that the receive time is exactly 1500.
        rs->onResult(desc(c.stream, "iat", c.descSid, params), {{c.cntId, R"({"text":"hi"})"}}, 1500);
        flush();
        const std::vector<Seen> seen = listener.take();
        ASSERT_EQ(seen.size(), 1u) << c.stream;
        EXPECT_EQ(seen[0].type, naxo::EVENT_RESULT);
        EXPECT_EQ(seen[0].info, params);
        // The content arrives as binary with one zero byte added. In case b-4 its key is "sid",
        // which the descriptor's "sid-d" would also claim; the content has to win.
        EXPECT_EQ(seen[0].data.at(c.cntId), std::string("b:") + R"({"text":"hi"})" + std::string(1, '\0'));
        for (const auto& w : c.want) {
            // An entry sharing the content's key was already compared as content above.
            if (w.first != c.cntId) {
                EXPECT_EQ(seen[0].at(w.first), w.second) << c.stream << " " << w.first;
            }
        }
        for (const std::string& key : c.absent) {
            EXPECT_EQ(seen[0].data.count(key), 0u) << c.stream << " " << key;
        }
    }
}

TEST_F(ResultDispatch, ResultsWithoutAnOpenStreamOrAContentIdGiveNoEvent)
{
    StreamStats* stats = StreamStats::getInstance();
    stats->addStream("n-closed", 1);
    stats->setClosed("n-closed", true);
    stats->addStream("n-open", 1);
    // The first two cases fail on the stream. The other four use the open stream and fail on the
    // parameters: no cnt_id, text that does not parse, "data" that is not an array, and "content"
    // that is an object instead of an array.
    const struct {
        Json::Value d;
    } cases[] = {
        {desc("n-unknown", "iat")},
        {desc("n-closed", "iat")},
        {desc("n-open", "iat", "s", bizParam("{}", R"({"dte":"utf8"})"))},
        {desc("n-open", "iat", "s", "not json")},
        {desc("n-open", "iat", "s", R"({"data":"flat"})")},
        {desc("n-open", "iat", "s", R"({"data":[{"content":{"cnt_id":"0"}}]})")},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(result(c.d, R"({"text":"x"})").empty()) << JsonUtil::toString(c.d);
    }
    // An open stream's result still goes through.
    EXPECT_EQ(result(desc("n-open", "iat"), "{}").size(), 1u);
}

TEST_F(ResultDispatch, TheEleventhStreamTrimsTheListToThreeAndDropsTheOthersStatistics)
{
    StreamStats* stats = StreamStats::getInstance();
    std::vector<std::string> ids;
    // All eleven streams are registered up front, so the check after ten results shows that it is
    // the results, not addStream(), that bring on the trimming.
    for (int i = 1; i <= 11; ++i) {
        ids.push_back("trim-" + std::to_string(i));
        stats->addStream(ids.back(), 1);
    }
    for (int i = 0; i < 10; ++i) {
        result(desc(ids[size_t(i)], "iat"), "{}");
    }
    for (const std::string& id : ids) {
        EXPECT_TRUE(stats->hasStream(id)) << id;
    }
    // The eleventh stream with a result trims the list to the newest three: trim-9, trim-10 and
    // trim-11, the indexes 8 to 10. The records of the other eight are gone.
    result(desc(ids[10], "iat"), "{}");
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(stats->hasStream(ids[size_t(i)]), i >= 8) << ids[size_t(i)];
    }
}

TEST_F(ResultDispatch, SynthesisAudioIsDeliveredAsPcm)
{
    StreamStats::getInstance()->addStream("tts-1", 1);
    // Sends one chunk of synthesis. A dts of 0 begins a synthesis, 1 continues it and 2 ends it.
    auto tts = [&](const std::string& sid, int dts, const std::string& dte, const std::string& bytes) {
        const std::string content = R"({"cnt_id":"0","dte":")" + dte + R"(","dts":)" + std::to_string(dts) + "}";
        return result(desc("tts-1", "tts", sid, bizParam(R"({"rstid":"1"})", content)), bytes);
    };
    // Reads the descriptor as delivered, where the dispatcher has rewritten the encoding, not the
    // one that was sent.
    auto info = [](const Seen& e) {
        Json::Value v;
        JsonUtil::parse(e.info, v);
        return v["data"][0]["content"][0];
    };

    // Empty content: no decoder, any sid.
    std::vector<Seen> seen = tts("tts-other", 1, "speex-wb;7", "");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(info(seen[0])["dte"].asString(), "pcm");
    EXPECT_EQ(info(seen[0])["dtf"].asString(), "audio/L16;rate=16000");
    // Even empty content gets its zero byte, unlike the raw and decoded audio below.
    EXPECT_EQ(seen[0].at("0"), std::string("b:") + std::string(1, '\0'));

    // Raw chunks of the synthesis that began lose their zero byte; another sid's are dropped.
    seen = tts("raw-sid", 0, "raw", "abc");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].at("0"), "b:abc");
    EXPECT_EQ(info(seen[0])["dte"].asString(), "pcm");
    // No chunk with dts 0 came for this sid, so it belongs to no synthesis that began.
    EXPECT_TRUE(tts("raw-other", 1, "raw", "def").empty());
    EXPECT_EQ(tts("raw-sid", 2, "raw", "ghi").size(), 1u);

    // Speex: decoded as a fresh decoder decodes the same frames.
    const std::string frames = speexFrames();
    // A dts of 0 under a new sid begins the next synthesis with a new decoder, which is why the
    // output can equal that of decodeFresh().
    seen = tts("spx-sid", 0, "speex-wb;7", frames);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].at("0"), "b:" + decodeFresh(frames));
    // The descriptor is written again in compact form, its members in key order.
    EXPECT_EQ(seen[0].info, R"({"data":[{"content":[{"cnt_id":"0","dte":"pcm","dtf":"audio/L16;rate=16000","dts":0}],)"
                            R"("params":{"rstid":"1"}}]})");

    // A corrupt chunk: the error, and the chunk as it came.
    const std::string corrupt = std::string(1, '\0') + std::string(10, 'x');
    // Sent as a middle chunk, so the decoder of this synthesis is already in use. The failure does
    // not end the synthesis: the closing chunk further down is still delivered.
    seen = tts("spx-sid", 1, "speex-wb;7", corrupt);
    ASSERT_EQ(seen.size(), 2u);
    // The two events are told apart by type, so the test does not depend on which comes first.
    const Seen& error = seen[0].type == naxo::EVENT_ERROR ? seen[0] : seen[1];
    const Seen& chunk = seen[0].type == naxo::EVENT_ERROR ? seen[1] : seen[0];
    EXPECT_EQ(error.type, naxo::EVENT_ERROR);
    EXPECT_EQ(error.arg1, 10109);
    EXPECT_EQ(error.info, "decode speex data error.");
    EXPECT_EQ(chunk.type, naxo::EVENT_RESULT);
    // The undecoded chunk is handled as ordinary content: it keeps its zero byte, and its
    // descriptor still names speex.
    EXPECT_EQ(chunk.at("0"), "b:" + corrupt + std::string(1, '\0'));
    EXPECT_EQ(info(chunk)["dte"].asString(), "speex-wb;7");

    // The end releases the decoder: later chunks of that sid have none.
    EXPECT_EQ(tts("spx-sid", 2, "speex-wb;7", frames).size(), 1u);
    // The same frames were accepted under this sid before the end, so the only reason to drop them
    // now is that the synthesis is over.
    EXPECT_TRUE(tts("spx-sid", 1, "speex-wb;7", frames).empty());
    std::string sid, scene;
    bool ended = false;
    StreamStats::getInstance()->getTtsInfo(sid, scene, ended);
    EXPECT_EQ(sid, "spx-sid");
    EXPECT_EQ(scene, "main");
}

TEST_F(ResultDispatch, MixedModeArbitratesBetweenLocalAndCloudResults)
{
    // SetUp selects the cloud engine; results are only held and weighed against each other in
    // mixed mode.
    engine("mixed");
    struct Step {
        std::string sub;
        int rc;          // 0 valid, 1 not
        std::string params;
    };
    // Steps count from 0, so "nlp1" is the nlp result sent second. In the fourth case nlp1 carries
    // lrst "1", which completes the nlp answer as invalid; the invalid asr2 then goes out alone.
    // In the fifth, nlp0 is held until asr1 waits too, then nlp2 takes nlp0 out with it, and asr1
    // is never delivered.
    struct Case {
        std::string name;
        std::vector<Step> steps;
        std::vector<std::string> delivered; // marks: sub and step number
    } cases[] = {
        {"invalid asr held, invalid nlp delivered, later asr discarded",
         {{"asr", 1, "{}"}, {"nlp", 1, "{}"}, {"asr", 0, "{}"}}, {"nlp1"}},
        {"valid nlp first, later asr discarded", {{"nlp", 0, "{}"}, {"asr", 0, "{}"}}, {"nlp0"}},
        {"valid asr first, later nlp discarded", {{"asr", 0, "{}"}, {"nlp", 0, "{}"}}, {"asr0"}},
        {"complete invalid nlp, then invalid asr: only the asr",
         {{"nlp", 1, R"({"rstid":"1"})"}, {"nlp", 1, R"({"rstid":"2","lrst":"1"})"}, {"asr", 1, "{}"}}, {"asr2"}},
        {"held nlp goes out with the next once an asr waits",
         {{"nlp", 1, R"({"rstid":"1"})"}, {"asr", 1, "{}"}, {"nlp", 1, R"({"rstid":"2"})"}}, {"nlp0", "nlp2"}},
        {"rc 3 counts as valid", {{"asr", 3, "{}"}}, {"asr0"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case has a stream of its own, so nothing held or decided in one case affects the
        // next.
        const std::string stream = "mix-" + std::to_string(++n);
        StreamStats::getInstance()->addStream(stream, 1);
        std::vector<std::string> got;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            const std::vector<Seen> seen =
                result(desc(stream, s.sub, "sid", bizParam(s.params)), intent(s.rc, s.sub + std::to_string(i)));
            // Marks are gathered over all steps, because one step can deliver results held since
            // an earlier one.
            for (const std::string& m : marks(seen)) {
                got.push_back(m);
            }
        }
        EXPECT_EQ(got, c.delivered) << c.name;
    }
}

TEST_F(ResultDispatch, HeldUnderstandingResultsAreEvictedOldestFirst)
{
    engine("mixed");
    StreamStats* stats = StreamStats::getInstance();
    // Seven streams with a held result each, ids of two lengths, then a removal.
    std::vector<std::string> ids;
    // The ids run from ev-8 to ev-14. As text "ev-10" sorts before "ev-8", so evicting in the
    // order of the ids would hit the wrong streams; the age has to decide.
    for (int i = 8; i <= 14; ++i) {
        ids.push_back("ev-" + std::to_string(i));
        stats->addStream(ids.back(), 1);
        EXPECT_TRUE(result(desc(ids.back(), "nlp"), intent(1, "held")).empty());
    }
    stats->addStream("ev-15", 1);
    // A valid asr is delivered at once, and handling it removes the two oldest of the seven held
    // streams, leaving ev-10 to ev-14.
    EXPECT_EQ(marks(result(desc("ev-15", "asr"), intent(0, "asr"))), std::vector<std::string>{"asr"});
    // A valid result sends a stream's held ones ahead of it, while they are held.
    for (const std::string& id : ids) {
        // Held results cannot be seen from outside, so a valid result is used to bring them out.
        // An evicted stream yields only "valid", the others "held" and then "valid".
        const std::vector<std::string> got = marks(result(desc(id, "nlp"), intent(0, "valid")));
        const bool evicted = id == "ev-8" || id == "ev-9";
        EXPECT_EQ(got, (evicted ? std::vector<std::string>{"valid"} : std::vector<std::string>{"held", "valid"}))
            << id;
    }
}

TEST_F(ResultDispatch, DataLogFilesAreNamedOnlyByPlainStreamIds)
{
    const std::string dir = makeScratchDir("naxo-results-log");
    ASSERT_FALSE(dir.empty());
    naxo::DataLogger::setSaveDataLog(true, -1);
    // The log of a stream goes into this directory under the stream's id with ".txt" added.
    naxo::DataLogger::beginSession(dir + "/session/", "");
    StreamStats* stats = StreamStats::getInstance();
    for (const std::string id : {"log-plain", "../escaped", "sub/dir", ".", ".."}) {
        stats->addStream(id, 1000);
        // With begin 1000 and receive time 1200 the log shows bos_iat=200. No end of speech is
        // recorded yet, hence eos_iat=-1.
        rs->onResult(desc(id, "iat", "sid-log"), {{"0", R"({"text":"a"})"}}, 1200);
    }
    // Set only after the iat result, so just the nlp result sees it: received at 1300, it logs 300
    // since the begin and 200 since the end of speech.
    stats->setEos("log-plain", 1100);
    rs->onResult(desc("log-plain", "nlp", "sid-log"), {{"0", R"({"intent":{}})"}}, 1300);
    // A tpp result is logged with its sid but without time lines. It also brings the results sent
    // to seven: one for each of the five ids and two more for log-plain.
    rs->onResult(desc("log-plain", "tpp", "sid-log"), {{"0", "[1]"}}, 1400);
    naxo::DataLogger::setSaveDataLog(false, -1);
    flush();
    std::ifstream in(dir + "/session/log-plain.txt");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "sid=sid-log\nbos_iat=200\neos_iat=-1\n{\"text\":\"a\"}\n\n"
                    "sid=sid-log\nbos_nlp=300\neos_nlp=200\n{\"intent\":{}}\n\n"
                    "sid=sid-log\n[1]\n\n");
    // These are the paths the other ids would give if used as they are: "../escaped" leads out of
    // the session directory, "." gives "..txt" and ".." gives "...txt".
    EXPECT_FALSE(FileUtil::exists(dir + "/escaped.txt"));
    EXPECT_FALSE(FileUtil::exists(dir + "/session/sub"));
    EXPECT_FALSE(FileUtil::exists(dir + "/session/..txt"));
    EXPECT_FALSE(FileUtil::exists(dir + "/session/...txt"));
    // The results themselves still reach the application.
    EXPECT_EQ(listener.take().size(), 7u);
    FileUtil::removeAll(dir);
}

TEST_F(ResultDispatch, ErrorsReachTheApplicationByEngineAndConfidence)
{
    StreamStats* stats = StreamStats::getInstance();
    // The network errors run from 10200 to 10215, and 10199 and 10216 test just outside both ends.
    // Local and mixed mode hide them, cloud mode reports them. For 10120 the confidence decides:
    // 0.5 and 0.7 hide it, 0.9 reports it, and 0 means never measured and reports it. With
    // detection off the confidence is not looked at, but an ignored of 1 still hides the error.
    struct Case {
        std::string name, engine;
        int code;
        bool vad;
        float confidence; // -1: no statistics record
        int ignored;
        bool reported;
    } cases[] = {
        {"local hides network errors", "local", 10204, true, 0, 0, false},
        {"local hides the first network error", "local", 10200, true, 0, 0, false},
        {"local shows the code past the network errors", "local", 10216, true, 0, 0, true},
        {"mixed hides the last network error", "mixed", 10215, true, 0, 0, false},
        {"mixed shows other errors", "mixed", 10199, true, 0, 0, true},
        {"cloud shows network errors", "cloud", 10204, true, 0, 0, true},
        {"low confidence", "cloud", 10120, true, 0.5f, 0, false},
        {"0.7 is low", "cloud", 10120, true, 0.7f, 0, false},
        {"confident", "cloud", 10120, true, 0.9f, 0, true},
        {"never measured", "cloud", 10120, true, 0, 0, true},
        {"confident but ignorable", "cloud", 10120, true, 0.9f, 1, false},
        {"no record", "cloud", 10120, true, -1, 0, false},
        {"detection off", "cloud", 10120, false, 0.5f, 0, true},
        {"detection off, ignorable", "local", 10120, false, 0.5f, 1, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        engine(c.engine);
        // Parsed after engine() has done its reload, so the dispatcher must notice this switch
        // without a further one.
        ParamsManager::parse(std::string(R"({"vad":{"vad_enable":")") + (c.vad ? "1" : "0") + "\"}}");
        const std::string stream = "err-" + std::to_string(++n);
        // A confidence of -1 creates no record, while 0 creates one but never sets a confidence.
        if (c.confidence >= 0) {
            stats->addStream(stream, 1);
            stats->setTag(stream, "tag-e");
            if (c.confidence > 0) {
                stats->setConfidence(stream, c.confidence);
            }
        }
        Json::Value d(Json::objectValue);
        d["des"] = "failed";
        d["stmid"] = stream;
        d["sid"] = "sid-e";
        d["ignored"] = c.ignored;
        rs->onError(c.code, d);
        flush();
        const std::vector<Seen> seen = listener.take();
        // An assertion rather than an expectation, because seen[0] is read below.
        ASSERT_EQ(seen.size(), c.reported ? 1u : 0u) << c.name;
        if (c.reported) {
            EXPECT_EQ(seen[0].type, naxo::EVENT_ERROR) << c.name;
            EXPECT_EQ(seen[0].arg1, c.code) << c.name;
            // Only 10120 has the engine type added, for example "failed&intent_engine_type=cloud";
            // other codes pass their description on unchanged.
            EXPECT_EQ(seen[0].info, c.code == 10120 ? "failed&intent_engine_type=" + c.engine : "failed") << c.name;
            EXPECT_EQ(seen[0].at("sid"), "s:sid-e") << c.name;
            // The tag is not in the descriptor, so it can only come from the stream's record.
            EXPECT_EQ(seen[0].data.count("tag"), c.confidence >= 0 ? 1u : 0u) << c.name;
        }
        // This holds for the hidden errors too: 10120 closes the stream whether or not the
        // application hears of it.
        if (c.code == 10120 && c.confidence >= 0) {
            // The stream is closed: its late result is dropped.
            EXPECT_TRUE(result(desc(stream, "iat"), "{}").empty()) << c.name;
        }
    }
}

TEST_F(ResultDispatch, MixedTimeoutDeliversAHeldLocalResultInstead)
{
    engine("mixed");
    StreamStats* stats = StreamStats::getInstance();
    Json::Value d(Json::objectValue);
    d["des"] = "no result";

    stats->addStream("to-held", 1);
    // An invalid asr is held while the cloud may still answer, so nothing arrives yet.
    EXPECT_TRUE(result(desc("to-held", "asr"), intent(1, "local")).empty());
    d["stmid"] = "to-held";
    rs->onError(10120, d);
    flush();
    std::vector<Seen> seen = listener.take();
    // The time-out releases the held result first, and the error still follows it.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(marks({seen[0]}), std::vector<std::string>{"local"});
    EXPECT_EQ(seen[1].type, naxo::EVENT_ERROR);
    EXPECT_EQ(seen[1].arg1, 10120);
    EXPECT_EQ(seen[1].info, "no result&intent_engine_type=mixed");

    stats->addStream("to-valid", 1);
    // This result is valid and goes out at once, so the stream already has its answer and the
    // later time-out is not reported.
    EXPECT_EQ(result(desc("to-valid", "asr"), intent(0, "local")).size(), 1u);
    d["stmid"] = "to-valid";
    rs->onError(10120, d);
    flush();
    EXPECT_TRUE(listener.take().empty());

    // No local result at all: the time-out is reported.
    stats->addStream("to-none", 1);
    d["stmid"] = "to-none";
    rs->onError(10120, d);
    flush();
    seen = listener.take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].arg1, 10120);
}

TEST_F(ResultDispatch, SyncAnswersBecomeCommandReturns)
{
    // The ret passed in comes back as arg2. A dtype of 4 gives arg1 24 and a status text, the
    // others 13 and a text naming the type. A missing dtype or time_spent is reported as -1. The
    // sid inside "result" becomes an entry of its own for dtype 3 but not for dtype 1, and a
    // "result" that does not parse is passed on as text.
    struct Case {
        std::string answer;
        int ret;
        int arg1;
        std::string info;
        std::map<std::string, std::string> data;
        std::vector<std::string> absent;
    } cases[] = {
        {R"({"dtype":3,"result":"{\"sid\":\"s-3\"}","tag":"t","time_spent":12})", 0, 13, "sync data sucess, dataType=3",
         {{"sync_dtype", "i:3"}, {"result", R"(s:{"sid":"s-3"})"}, {"tag", "s:t"}, {"time_spent", "l:12"},
          {"sid", "s:s-3"}}, {}},
        {R"({"dtype":1,"result":"{\"sid\":\"s-1\"}"})", 0, 13, "sync data sucess, dataType=1",
         {{"sync_dtype", "i:1"}, {"time_spent", "l:-1"}}, {"sid", "tag"}},
        {R"({"dtype":5,"result":"not json"})", 0, 13, "sync data sucess, dataType=5", {{"result", "s:not json"}},
         {"sid"}},
        {R"({"dtype":4,"result":"{}"})", 0, 24, "query sync status success.", {{"sync_dtype", "i:4"}}, {"sid"}},
        {R"({"dtype":4})", 10114, 24, "query sync status error.", {}, {"result"}},
        {R"({})", 500, 13, "sync data error, dataType=-1", {{"sync_dtype", "i:-1"}}, {"result", "tag"}},
    };
    for (const Case& c : cases) {
        Json::Value answer;
        ASSERT_TRUE(JsonUtil::parse(c.answer, answer));
        rs->onSyncResult(answer, c.ret);
        flush();
        const std::vector<Seen> seen = listener.take();
        ASSERT_EQ(seen.size(), 1u) << c.answer;
        EXPECT_EQ(seen[0].type, naxo::EVENT_CMD_RETURN);
        EXPECT_EQ(seen[0].arg1, c.arg1) << c.answer;
        EXPECT_EQ(seen[0].arg2, c.ret) << c.answer;
        EXPECT_EQ(seen[0].info, c.info) << c.answer;
        for (const auto& w : c.data) {
            EXPECT_EQ(seen[0].at(w.first), w.second) << c.answer << " " << w.first;
        }
        for (const std::string& key : c.absent) {
            EXPECT_EQ(seen[0].data.count(key), 0u) << c.answer << " " << key;
        }
    }
}

TEST_F(ResultDispatch, ConnectionEventsCarryTheUidWhenKnown)
{
    // The empty uid comes last, so the shared setting is left empty for the tests that follow.
    for (const std::string uid : {"user-7", ""}) {
        SystemUtil::setInfo("uid", uid);
        // Both changes are posted before a single flush, so the checks below also cover that they
        // arrive in order.
        rs->onConnectionStatus(true);
        rs->onConnectionStatus(false);
        flush();
        const std::vector<Seen> seen = listener.take();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].type, naxo::EVENT_CONNECTED_TO_SERVER);
        EXPECT_EQ(seen[0].info, "connect to server success.");
        // An empty uid must give no entry at all, not an entry with an empty string.
        const std::map<std::string, std::string> want =
            uid.empty() ? std::map<std::string, std::string>{} : std::map<std::string, std::string>{{"uid", "s:" + uid}};
        EXPECT_EQ(seen[0].data, want);
        EXPECT_EQ(seen[1].type, naxo::EVENT_SERVER_DISCONNECTED);
        EXPECT_EQ(seen[1].info, "server disconnected.");
        // A disconnection carries no data even when the uid is known.
        EXPECT_TRUE(seen[1].data.empty());
    }
}

TEST_F(ResultDispatch, WithoutASchedulerNothingIsPostedAndNothingBreaks)
{
    sp<ResultScheduler> alone = new ResultScheduler(nullptr);
    // Registered so that the result below is not already dropped for having an unknown stream.
    StreamStats::getInstance()->addStream("alone", 1);
    alone->onResult(desc("alone", "nlp"), {{"0", intent(0, "x")}}, 5);
    // The cloud engine is selected, where this code is reported, so only the lack of a scheduler
    // keeps it back. The null descriptor also has neither stream nor description.
    alone->onError(10204, Json::Value());
    alone->onSyncResult(Json::Value(), 0);
    alone->onConnectionStatus(true);
    // Waits on the agent's scheduler, to show that nothing reached the application through that
    // one either.
    flush();
    EXPECT_TRUE(listener.take().empty());
}

} // namespace
