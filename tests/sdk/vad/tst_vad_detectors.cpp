// Detectors over both engines: frame checks, parameters, the speech time-out,
// the model resource and the mapping of engine codes to results.
#include "FixFrontDetector.h"
#include "MetaDetector.h"
#include "MetaVad.h"
#include "PlpFrontEnd.h"
#include "model_writer.h"
#include "speech_model.h"
#include "sarnfront_signals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using namespace naxo;

namespace {

Json::Value params(const std::string& res, int rate = 16000)
{
    Json::Value v;
    v["res_path"] = res;
    v["sample_rate"] = rate;
    return v;
}

// Each call of process gets a new result, so a state or error left by an earlier frame can't
// satisfy a check. The last field starts at 1, the others at 0.
VadResult fresh() { return VadResult{0, 0, 0, 0, 0, 0, 1.0f}; }

// Opens the adapters' members to the tests.
template <class D>
struct Probe : D {
    using D::D;
    // D is a template parameter, so members inherited from it are found only through this->.
    int64_t limit() const { return this->mSpeechTimeoutLimit; }
    void* engine() const { return this->mEngine; }
};

// Runs destroy before delete, in that order because destroy still needs the object. A test may
// already have called destroy itself; a second call must therefore be harmless, which
// DestroyedEngineGives21003OnEveryFrame checks.
template <class D>
void deleteDetector(D* d)
{
    d->destroy();
    delete d;
}

template <class D>
using Owned = std::unique_ptr<D, void (*)(D*)>;

// The detector is built as a Probe<D>, and the deleter is instantiated for that same type, so
// delete sees the complete object.
template <class D>
Owned<Probe<D>> make(const Json::Value& p)
{
    return Owned<Probe<D>>(new Probe<D>(p), deleteDetector<Probe<D>>);
}

// Results of feeding a signal in 40 ms frames.
template <class D>
std::vector<VadResult> feed(D& d, const std::vector<int16_t>& x, int frameBytes = 1280)
{
    const std::vector<uint8_t> b = bytesOf(x);
    std::vector<VadResult> out;
    // 1280 bytes are 640 samples of 16 bits, 40 ms at 16 kHz. A remainder shorter than a frame is
    // dropped. The index of a result is the index of its frame, which the time-out checks below
    // count on.
    for (size_t off = 0; off + (size_t)frameBytes <= b.size(); off += (size_t)frameBytes) {
        VadResult r = fresh();
        d.process(b.data() + off, frameBytes, false, &r);
        out.push_back(r);
    }
    return out;
}

// Gives the index of the first frame with this state, or -1 when none has it. Callers assert on
// the index before they use it as a subscript.
int firstState(const std::vector<VadResult>& rs, int state)
{
    for (size_t i = 0; i < rs.size(); ++i)
        if (rs[i].state == state)
            return (int)i;
    return -1;
}

}  // namespace

template <class D>
class Detectors : public ::testing::Test {};
using Both = ::testing::Types<MetaDetector, FixFrontDetector>;
// The typed tests run once for each detector class, so whatever they expect is behaviour the two
// adapters share.
TYPED_TEST_SUITE(Detectors, Both);

TYPED_TEST(Detectors, FrameLengthsAndSpeechTimeOutLimit)
{
    auto d = make<TypeParam>(params(speechModelPath()));
    EXPECT_EQ(d->getInitError(), 0);
    ASSERT_NE(d->engine(), nullptr);
    // Large enough that the 40000-byte case points at real memory; that length must be refused for
    // its size, while 32768 still passes. A length of 1, half a sample, is accepted too.
    std::vector<uint8_t> big(40000, 0);
    struct Case {
        const void* audio;
        int length;
        bool last;
        int error;
    } cases[] = {{big.data(), 0, false, 20012}, {big.data(), 40000, false, 20012}, {nullptr, 320, false, 20012},
                 {big.data(), -1, false, 20012}, {big.data(), 32768, false, 0},   {big.data(), 1, false, 0}};
    for (const Case& c : cases) {
        // Starts each case from a clean state, so the audio of the case before can't influence the
        // error code.
        d->reset();
        VadResult r = fresh();
        d->process(c.audio, c.length, c.last, &r);
        EXPECT_EQ(r.error, c.error) << c.length;
    }
    struct Limit {
        const char* value;
        int64_t bytes;
    } limits[] = {{"60000", 1920000}, {"0", INT64_MAX}, {"-5", INT64_MAX}, {"1", 32}, {"x", INT64_MAX}};
    // The limit is the time in milliseconds times the bytes per millisecond: at 16 kHz that is 32,
    // so 60000 gives 1920000 and 1 gives 32. Zero, negative and non-numeric values mean no limit,
    // held as INT64_MAX.
    for (const Limit& l : limits) {
        d->setParam("speech_timeout", l.value);
        EXPECT_EQ(d->limit(), l.bytes) << l.value;
    }
    // At 8 kHz a millisecond is 16 bytes, so the same 60000 gives 960000. The limit follows the
    // rate given at construction.
    auto d8 = make<TypeParam>(params(speechModelPath(), 8000));
    d8->setParam("speech_timeout", "60000");
    EXPECT_EQ(d8->limit(), 960000);
}

TYPED_TEST(Detectors, DestroyedEngineGives21003OnEveryFrame)
{
    auto d = make<TypeParam>(params(speechModelPath()));
    d->destroy();
    EXPECT_EQ(d->engine(), nullptr);
    // With the engine gone, a second destroy, a reset and a setParam must all return without
    // touching it.
    d->destroy();
    d->reset();
    d->setParam("vad_eos", "100");
    std::vector<uint8_t> b(1280, 0);
    for (int i = 0; i < 3; ++i) {
        VadResult r = fresh();
        d->process(b.data(), 1280, false, &r);
        EXPECT_EQ(r.error, 21003);
        r = fresh();
        d->process(b.data(), 0, false, &r);
        EXPECT_EQ(r.error, 21003) << "the missing engine comes first";
    }
}

TEST(FixFrontDetector, UnsupportedRateLeavesNoEngine)
{
    auto d = make<FixFrontDetector>(params("", 44100));
    // A refused rate isn't an initialisation error: it shows as a null engine, and then as 21003
    // from process.
    EXPECT_EQ(d->getInitError(), 0);
    EXPECT_EQ(d->engine(), nullptr);
    std::vector<uint8_t> b(1280, 0);
    for (int i = 0; i < 2; ++i) {
        VadResult r = fresh();
        d->process(b.data(), 1280, false, &r);
        EXPECT_EQ(r.error, 21003);
    }
}

TEST(FixFrontDetector, BeginEndAndSpeechTimeOut)
{
    auto d = make<FixFrontDetector>(params(""));
    SarnNAXOFixFront* fe = static_cast<SarnNAXOFixFront*>(d->engine());
    d->setParam("threshold", "1");
    EXPECT_EQ(fe->tVAD.nVariant, 1) << "threshold is the tracker number";
    // The value is read as a whole number, so 0.6 selects tracker 0.
    d->setParam("threshold", "0.6");
    EXPECT_EQ(fe->tVAD.nVariant, 0);
    d->setParam("vad_reduce_flow", "1");
    d->setParam("", "1");
    d->setParam("early_start", "0");
    d->reset();
    // Sent on both sides of the reset, so early start is off for the feed whether or not reset
    // restores the default.
    d->setParam("early_start", "0");
    const std::vector<VadResult> rs = feed(*d, spans({{100, false}, {150, true}, {200, false}}));
    const int bos = firstState(rs, VAD_BOS), eos = firstState(rs, VAD_EOS);
    ASSERT_GE(bos, 0);
    EXPECT_GT(eos, bos);
    EXPECT_EQ(rs[eos + 1].error, 8) << "the front end refuses audio after the end";

    // Early start (the default): begin at once; the frame bringing the count to the limit times out.
    d->reset();
    d->setParam("early_start", "1");
    d->setParam("speech_timeout", "200");  // 6400 bytes
    const std::vector<VadResult> st = feed(*d, spans({{100, true}}));
    EXPECT_EQ(st[0].state, VAD_BOS);
    // The frame that reports the begin isn't counted. Frames 1 to 4 bring 5120 bytes, below the
    // 6400 allowed; frame 5 reaches 6400, and the state then stays at time-out.
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(st[i].state, VAD_NONE) << i;
    for (size_t i = 5; i < st.size(); ++i)
        EXPECT_EQ(st[i].state, VAD_SPEECH_TIMEOUT) << i;
}

TEST(MetaDetector, TimeOutBeforeAndAfterSpeechAndTheSegment)
{
    auto d = make<MetaDetector>(params(speechModelPath()));
    ASSERT_NE(d->engine(), nullptr);
    MetaVadInstance* v = static_cast<MetaVadInstance*>(d->engine());
    d->setParam("vad_reduce_flow", "1");
    EXPECT_EQ(v->reduceFlow, 1) << "other keys reach the engine unchanged";
    d->setParam("vad_reduce_flow", "0");
    // The engine counts in units of 10 ms, so 500 arrives as 50 and 300 as 30.
    d->setParam("vad_bos", "500");
    d->setParam("vad_eos", "300");
    d->setParam("threshold", "0.5");
    EXPECT_EQ(v->startTimeout, 50);
    EXPECT_EQ(v->endTimeout, 30);
    EXPECT_FLOAT_EQ(v->threshold, 0.5f);

    // The silence outlasts the 500 ms allowed before speech, so the time-out has to come without
    // any begin.
    const std::vector<VadResult> quiet = feed(*d, spans({{200, false}}));
    const int to = firstState(quiet, VAD_BOS_TIMEOUT);
    ASSERT_GE(to, 0);
    EXPECT_EQ(firstState(quiet, VAD_BOS), -1);

    // Clears the time-out so that the same detector can take a second utterance.
    d->reset();
    const std::vector<VadResult> rs = feed(*d, spans({{30, false}, {60, true}, {100, false}}));
    const int bos = firstState(rs, VAD_BOS), eos = firstState(rs, VAD_EOS);
    ASSERT_GE(bos, 0);
    ASSERT_GT(eos, bos);
    EXPECT_EQ(rs[bos].activity, 1);
    EXPECT_EQ(rs[eos].activity, 3);
    EXPECT_GT(rs[eos].confidence, 0.5f);
    EXPECT_LT(rs[eos].confidence, 1.1f);
    // Begin and end of the utterance in engine units (frames x 320) around the loud span; after a
    // reset the score counter restarts while the features go on, 6 frames behind and one hop of
    // audio left in the ring.
    EXPECT_NEAR(rs[eos].speechBegin / 320, 30 + 7, 3);
    // The offset of 7 frames is in both ends and cancels out, which leaves the 60 loud frames.
    EXPECT_NEAR((rs[eos].speechEnd - rs[eos].speechBegin) / 320, 60, 3);
    EXPECT_EQ(rs[eos].error, 0);
}

TEST(MetaDetector, SpeechTimeOutCountsFromTheCallAfterTheBegin)
{
    auto d = make<MetaDetector>(params(speechModelPath()));
    d->setParam("speech_timeout", "200");  // 6400 bytes
    const std::vector<VadResult> rs = feed(*d, spans({{20, false}, {150, true}}));
    const int bos = firstState(rs, VAD_BOS);
    ASSERT_GE(bos, 0);
    // Four frames after the begin make 5120 bytes, still under 6400; the fifth reaches the limit.
    for (int i = bos + 1; i < bos + 5; ++i)
        EXPECT_EQ(rs[i].state, VAD_NONE) << i;
    EXPECT_EQ(rs[bos + 5].state, VAD_SPEECH_TIMEOUT);
}

// Needs a process where the model resource has not been read yet.
TEST(MetaDetectorFreshProcess, UnreadableResourceThenReuse)
{
    // The resource is read once per process, so a detector that loaded it earlier would hide this
    // failure. The failed read isn't kept: the next detector, with a good path, loads normally.
    auto bad = make<MetaDetector>(params(::testing::TempDir() + "/does-not-exist.bin"));
    EXPECT_EQ(bad->getInitError(), 22002);
    EXPECT_EQ(bad->engine(), nullptr);
    std::vector<uint8_t> b(1280, 0);
    VadResult r = fresh();
    bad->process(b.data(), 1280, false, &r);
    EXPECT_EQ(r.error, 21003);
    auto good = make<MetaDetector>(params(speechModelPath()));
    EXPECT_EQ(good->getInitError(), 0);
    EXPECT_NE(good->engine(), nullptr);
    // A later detector reuses the resource read first, whatever its own path.
    auto other = make<MetaDetector>(params("fo|/nowhere|0|10"));
    EXPECT_EQ(other->getInitError(), 0);
    EXPECT_NE(other->engine(), nullptr);
    // Destroying one detector leaves the other's engine working.
    good.reset();
    // The reset just above is the smart pointer's, not the detector's: it ran destroy and delete
    // on the first detector.
    r = fresh();
    other->process(b.data(), 1280, false, &r);
    EXPECT_EQ(r.error, 0);
}

// This too needs a process of its own, since a model loaded earlier would be reused in place of
// the damaged one.
TEST(MetaDetectorFreshProcess2, DamagedModelGives21003)
{
    ModelImage m = energyModel(1.0f, 0.0f);
    m.bytes.resize(m.bytes.size() - 10);
    auto d = make<MetaDetector>(params(writeFile("damaged-model.bin", m.bytes)));
    // The file itself can be read, so initialisation reports 0; the missing 10 bytes show only
    // when process answers 21003.
    EXPECT_EQ(d->getInitError(), 0);
    std::vector<uint8_t> b(1280, 0);
    for (int i = 0; i < 2; ++i) {
        VadResult r = fresh();
        d->process(b.data(), 1280, false, &r);
        EXPECT_EQ(r.error, 21003);
    }
}
