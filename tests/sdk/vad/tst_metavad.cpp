// Model VAD engine: loader, PLP features, the state machine, chunking, level.
#include "MetaVad.h"
#include "model_writer.h"
#include "sarnfront_signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

// Tests the model-based speech detector, from the loader's checks up to full audio runs. Engine
// fills a network slot, creates an instance from it and empties both slots afterwards, so its
// networks do not leak into the next test. Some tests push audio through MetaVadProcess, while the
// state machine test feeds scores through decide and so fixes the outcome of each frame. A second
// feature computation in double precision is the reference for PlpFrontEnd. The last test changes
// the slots in one thread while another creates instances.
struct Engine {
    MetaVadInstance* v = nullptr;
    explicit Engine(const ModelImage& m, int flag = 1)
    {
        EXPECT_EQ(MetaVadLoadModel(flag, m.bytes.data(), m.bytes.size()), 0);
        EXPECT_EQ(MetaVadCreate(&v, flag), 0);
    }
    ~Engine()
    {
        MetaVadDestroy(v);
        MetaVadUnloadModel(1);
        MetaVadUnloadModel(0);
    }
};

// Scores straight into the state machine, one per frame, as the engine does.
int decide(MetaVadInstance* v, const std::vector<float>& scores)
{
    for (float s : scores) {
        v->scores[v->t % META_VAD_SEGMENTS] = s;
        MetaVadDecide(v, s);
        // Event 4 returns before t moves on and stays set, so a test calls MetaVadReset before it
        // starts the next scenario. Event 3 is cleared below so that the loop can go on with the
        // next frame.
        if (v->event == 4)
            return 4;
        if (v->event == 3)
            v->event = 0;
        ++v->t;
    }
    return 0;
}

std::vector<float> run(std::vector<float> out, int n, float s)
{
    // Taking the list by value lets calls nest from the inside out: run(run({}, 10, 0.1f), 40,
    // 0.9f) is 10 quiet frames, then 40 speech frames.
    out.insert(out.end(), n, s);
    return out;
}

// Log-energy of the PLP analysis of a frame: the energy model's input.
float logEnergy(const std::vector<int16_t>& x)
{
    PlpFrontEnd plp(320, 512, 16000);
    float out[13];
    plp.compute(x.data(), out);
    return out[12];
}

ModelImage speechModel()
{
    const std::vector<int16_t> quiet = spans({{3, false}});
    const std::vector<int16_t> loud = spans({{3, true}});
    // With a quiet log-energy of 10 and a loud one of 14, mid is 12 and the gain 2. The sigmoid
    // then gets -4 and 4, and the scores are about 0.02 and 0.98, well away from the threshold on
    // both sides.
    const float mid = 0.5f * (logEnergy(quiet) + logEnergy(loud));
    return energyModel(4.0f / std::fabs(logEnergy(loud) - mid), mid);
}

}  // namespace

TEST(MetaVadLoader, AcceptsAndRefuses)
{
    const ModelImage good = energyModel(1.0f, 0.0f);
    const ModelImage bench = benchModel();
    EXPECT_EQ(MetaVadLoadModel(1, good.bytes.data(), good.bytes.size()), 0);
    EXPECT_EQ(MetaVadLoadModel(0, bench.bytes.data(), bench.bytes.size()), 0);
    EXPECT_EQ(MetaVadLoadModel(2, good.bytes.data(), good.bytes.size()), 0) << "other flags do nothing";
    EXPECT_EQ(MetaVadLoadModel(1, nullptr, 100), -1);
    EXPECT_EQ(MetaVadLoadModel(1, good.bytes.data(), 0), -1);

    // Each entry breaks one thing in a valid image. In the wrapping case 0x40000001 rows * 195
    // columns * 4 bytes leaves 780 in 32 bits, which would fit the file, so the size has to be
    // checked without wrapping. The moved offsets leave too little room: 8 bytes for a 16-byte
    // record, 100 bytes for the 156 bytes of scale.
    struct Damage {
        const char* what;
        void (*apply)(ModelImage&);
    } damages[] = {
        {"no layers", [](ModelImage& m) { m.put16(ModelImage::kLayerCount, 0); }},
        {"seven layers", [](ModelImage& m) { m.put16(ModelImage::kLayerCount, 7); }},
        {"weight record outside", [](ModelImage& m) { m.put32(ModelImage::kWeightAt, (uint32_t)m.bytes.size() - 8); }},
        {"weight data outside", [](ModelImage& m) { m.put32(m.get32(ModelImage::kWeightAt) + 12, 0x7FFFFFF0u); }},
        {"rows times columns wraps", [](ModelImage& m) { m.put32(m.get32(ModelImage::kWeightAt), 0x40000001u); }},
        {"columns not the input", [](ModelImage& m) { m.put32(m.get32(ModelImage::kWeightAt) + 4, 194); }},
        {"outputs not the last rows", [](ModelImage& m) { m.put32(ModelImage::kOutputs, 3); }},
        {"bias outside", [](ModelImage& m) { m.put32(ModelImage::kBiasAt, 0xFFFFFFF0u); }},
        {"scale outside", [](ModelImage& m) { m.put32(ModelImage::kScaleAt, (uint32_t)m.bytes.size() - 100); }},
        {"mean outside", [](ModelImage& m) { m.put32(ModelImage::kMeanAt, 0xFFFFFFFFu); }},
        {"dimension not 39", [](ModelImage& m) { m.put16(ModelImage::kDim, 40); }},
        {"truncated", [](ModelImage& m) { m.bytes.resize(m.bytes.size() / 2); }},
        {"header only", [](ModelImage& m) { m.bytes.resize(100); }},
    };
    for (const Damage& d : damages) {
        ModelImage m = good;
        d.apply(m);
        EXPECT_EQ(MetaVadLoadModel(1, m.bytes.data(), m.bytes.size()), -1) << d.what;
    }
    // A refused image leaves the slot's network in place.
    MetaVadInstance* v = nullptr;
    EXPECT_EQ(MetaVadCreate(&v, 1), 0);
    // The loader returned 0 for flag 2 above but filled no slot, so creating from it fails.
    EXPECT_EQ(MetaVadCreate(&v, 2), 4098);
    EXPECT_EQ(MetaVadUnloadModel(1), 0);
    EXPECT_EQ(MetaVadUnloadModel(1), -1);
    EXPECT_EQ(MetaVadUnloadModel(0), 0);
    EXPECT_EQ(MetaVadUnloadModel(5), 0);
    MetaVadInstance* none = nullptr;
    EXPECT_NE(MetaVadCreate(&none, 1), 0) << "no network in the slot";
    // The instance keeps the network it was created with.
    std::vector<int16_t> x = spans({{30, true}});
    int level = 0;
    EXPECT_GE(MetaVadProcess(v, x.data(), (int)x.size() * 2, 0, &level), 0);
    EXPECT_EQ(MetaVadDestroy(v), 0);
    EXPECT_EQ(MetaVadDestroy(nullptr), 4097);
}

namespace {
// PLP in double precision, written from the description with a plain DFT.
std::vector<double> plpDouble(const std::vector<int16_t>& in, int rate)
{
    const int L = rate == 16000 ? 320 : 160, N = rate == 16000 ? 512 : 256;
    std::vector<double> s(N, 0.0);
    double mean = 0;
    for (int i = 0; i < L; ++i)
        mean += in[i];
    mean /= L;
    for (int i = 0; i < L; ++i)
        s[i] = in[i] - mean;
    // Running backwards keeps s[i - 1] unfiltered when s[i] needs it. The first sample has no
    // predecessor and is treated as if it had an equal one: 1 - 0.97 = 0.03.
    for (int i = L - 1; i > 0; --i)
        s[i] -= 0.97 * s[i - 1];
    s[0] *= 0.03;
    for (int i = 0; i < L; ++i)
        s[i] *= 0.54 - 0.46 * std::cos(2 * M_PI * i / (L - 1));
    auto mel = [](double f) { return 1127 * std::log(1 + f / 700); };
    std::vector<double> cf(25);
    // 24 band centres at equal mel steps, plus half the sampling rate as the 25th point. That last
    // point bounds the search below: a bin under N / 2 lies below it, so j stops at 24 at the
    // latest.
    for (int i = 0; i < 25; ++i)
        cf[i] = (i + 1) / 25.0 * mel(rate / 2.0);
    std::vector<double> fb(24, 0.0);
    for (int k = 1; k < N / 2; ++k) {
        double re = 0, im = 0;
        for (int n = 0; n < N; ++n) {
            re += s[n] * std::cos(2 * M_PI * k * n / N);
            im -= s[n] * std::sin(2 * M_PI * k * n / N);
        }
        const double mag = std::hypot(re, im), m = mel((double)k * rate / N);
        int j = 0;
        while (cf[j] <= m)
            ++j;
        // A bin is split between its two neighbouring bands. w is 1 at the lower centre and falls
        // to 0 at the upper one; below the first centre and above the last, one share has no band
        // and is dropped.
        const double w = (cf[j] - m) / (cf[j] - (j ? cf[j - 1] : 0.0));
        if (j > 0)
            fb[j - 1] += w * mag;
        if (j < 24)
            fb[j] += (1 - w) * mag;
    }
    std::vector<double> a(26);
    for (int c = 0; c < 24; ++c) {
        const double f = 700 * (std::exp(cf[c] / 1127) - 1), f2 = f * f;
        const double eq = std::pow(f2 / (f2 + 1.6e5), 2) * (f2 + 1.44e6) / (f2 + 9.61e6);
        // The floor of 1 keeps a silent band above zero, so that R[0], by which the recursion
        // divides first, is positive too.
        a[c + 1] = std::pow(std::max(fb[c], 1.0) * eq, 0.33);
    }
    a[0] = a[1];
    a[25] = a[24];
    std::vector<double> R(13);
    for (int i = 0; i < 13; ++i) {
        double sum = a[0] + std::cos(M_PI * i) * a[25];
        for (int j = 1; j <= 24; ++j)
            sum += 2 * std::cos(M_PI * i * j / 25) * a[j];
        // 50 is twice the 25 intervals between the 26 points: inner points count twice for the
        // mirrored half, the two ends once.
        R[i] = sum / 50;
    }
    // Durbin with reflection coefficients, predictor x[n] ~ sum alpha_k x[n-k].
    std::vector<double> alpha(13, 0.0), prev(13, 0.0);
    double E = R[0];
    for (int i = 1; i <= 12; ++i) {
        double acc = R[i];
        for (int j = 1; j < i; ++j)
            acc -= prev[j] * R[i - j];
        const double k = acc / E;
        alpha[i] = k;
        // prev keeps the coefficients of the order before, because a new value mixes two old ones,
        // at j and i - j, and an update in place would read values already changed.
        for (int j = 1; j < i; ++j)
            alpha[j] = prev[j] - k * prev[i - j];
        E *= 1 - k * k;
        prev = alpha;
    }
    // Cepstrum of the all-pole model 1 / (1 - sum alpha z^-k).
    std::vector<double> c(13, 0.0), out;
    for (int n = 1; n <= 12; ++n) {
        double sum = alpha[n];
        for (int k = 1; k < n; ++k)
            sum += (double)k / n * c[k] * alpha[n - k];
        c[n] = sum;
    }
    for (int i = 1; i <= 12; ++i)
        out.push_back(c[i] * (1 + 11 * std::sin(M_PI * i / 22)));
    // The logarithm of the remaining error goes last, at index 12, the place that logEnergy reads.
    out.push_back(std::log(E));
    return out;
}
}  // namespace

TEST(PlpFrontEnd, MatchesDoublePrecision)
{
    for (int rate : {16000, 8000}) {
        const int L = rate == 16000 ? 320 : 160;
        PlpFrontEnd plp(L, rate == 16000 ? 512 : 256, rate);
        Lcg rng{17};
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<int16_t> x(L);
            for (int i = 0; i < L; ++i) {
                const double v = kind == 0 ? rng.noise(500)
                                 : kind == 1 ? 6000 * std::sin(2 * M_PI * 440 * i / rate) + rng.noise(100)
                                             : 9000 * std::sin(2 * M_PI * 900 * i / rate) * std::sin(M_PI * i / L);
                x[i] = clip16(v);
            }
            float got[13];
            plp.compute(x.data(), got);
            const std::vector<double> want = plpDouble(x, rate);
            // The absolute part of the tolerance matters for coefficients near 0, where a relative
            // limit alone would leave almost no room: a wanted 0.01 allows 0.00202, a wanted 10
            // allows 0.022.
            for (int i = 0; i < 13; ++i)
                EXPECT_NEAR(got[i], want[i], 2e-3 * std::fabs(want[i]) + 2e-3) << rate << " kind " << kind << " " << i;
        }
    }
}

TEST(MetaVadDecide, StateMachineEdges)
{
    const ModelImage m = energyModel(1.0f, 0.0f);
    Engine e(m);
    MetaVadInstance* v = e.v;
    // A score equal to the threshold is non-speech; 14 frames never open a segment.
    decide(v, run(run(run({}, 20, 0.1f), 30, 0.6f), 14, 0.9f));
    EXPECT_EQ(v->phase, 0);
    decide(v, run({}, 20, 0.1f));
    EXPECT_EQ(v->phase, 0);
    // 15 do, from the run's first frame.
    decide(v, run({}, 15, 0.9f));
    EXPECT_EQ(v->phase, 1);
    // 20 + 30 + 14 frames and 20 more quiet ones make 84, so the run starts at frame 84.
    EXPECT_EQ(v->segBegin[0], 84);
    MetaVadReset(v);

    // A dip of 3 frames keeps the begin of the first run.
    decide(v, run(run(run(run({}, 10, 0.1f), 10, 0.9f), 3, 0.1f), 20, 0.9f));
    EXPECT_EQ(v->phase, 1);
    EXPECT_EQ(v->segBegin[0], 10);
    MetaVadReset(v);
    decide(v, run(run(run(run({}, 10, 0.1f), 10, 0.9f), 5, 0.1f), 20, 0.9f));
    // The speech runs are frames 10 to 19 and 25 to 44, with the dip at 20 to 24.
    EXPECT_EQ(v->segBegin[0], 25) << "a longer dip starts a new begin";
    MetaVadReset(v);

    // Speech of 2960 frames closes the segment; a new one opens while it goes on.
    decide(v, run(run({}, 5, 0.1f), 2960, 0.9f));
    EXPECT_EQ(v->segCount, 1);
    // Frames 5 to 2964: the end is inclusive, and the next segment begins on the very next frame,
    // 2965.
    EXPECT_EQ(v->segEnd[0] - v->segBegin[0] + 1, 2960);
    decide(v, run({}, 20, 0.9f));
    EXPECT_EQ(v->phase, 1);
    EXPECT_EQ(v->segBegin[1], 2965);
    MetaVadReset(v);

    // Start time-out 5000 ms: event 4 at the 500th scored frame of silence.
    ASSERT_EQ(MetaVadSetParam(v, "vad_starttimeout", "5000"), 0);
    int frames = 0;
    for (; frames < 600; ++frames)
        if (decide(v, {0.1f}) == 4)
            break;
    // 5000 ms at 10 ms a frame are 500 frames. The loop breaks before counting the frame that
    // raised the event, hence the + 1.
    EXPECT_EQ(frames + 1, 500);
    MetaVadSetParam(v, "vad_starttimeout", "-1");
    MetaVadReset(v);

    // One closed segment: held back until event 4, then delivered as the last.
    ASSERT_EQ(MetaVadSetParam(v, "vad_endtimeout", "1000"), 0);
    decide(v, run(run(run({}, 10, 0.1f), 40, 0.9f), 30, 0.1f));
    EXPECT_EQ(v->segCount, 1);
    MetaVadSegment seg{};
    EXPECT_EQ(MetaVadGetSegment(v, &seg), 6);
    EXPECT_EQ(decide(v, run({}, 100, 0.1f)), 4);
    EXPECT_EQ(MetaVadGetSegment(v, &seg), 5);
    EXPECT_EQ(seg.kind, 2);
    // Positions are byte offsets: a 10 ms step is 160 samples, 320 bytes. Speech filled frames 10
    // to 49, so the segment is reported from 3200 to 15680, the start of its last frame.
    EXPECT_EQ(seg.begin, 10 * 320);
    EXPECT_EQ(seg.end, 49 * 320);
    EXPECT_EQ(MetaVadGetSegment(v, &seg), 6);
    float mean = 0.0f;
    EXPECT_EQ(MetaVadGetScoreMean(v, &mean), 0);
    EXPECT_NEAR(mean, 0.9f, 1e-5f);
    MetaVadReset(v);
    mean = 1.0f;
    EXPECT_EQ(MetaVadGetScoreMean(v, &mean), 0);
    EXPECT_EQ(mean, 0.0f) << "no segment frames";
    EXPECT_EQ(MetaVadGetScoreMean(nullptr, &mean), 4096);
    EXPECT_EQ(MetaVadSetParam(v, "unknown", "1"), 4097);
}

TEST(MetaVadProcess, AnyChunkSizesGiveTheSameFrames)
{
    const ModelImage m = speechModel();
    const std::vector<int16_t> x = spans({{40, false}, {60, true}, {40, false}, {60, true}, {80, false}});
    const std::vector<uint8_t> bytes = bytesOf(x);
    std::vector<std::vector<float>> scores;
    std::vector<int> segs;
    // Odd sizes cut samples in half between calls, and the last size is above the 89600 bytes of
    // the signal, which then goes in at once.
    for (size_t chunk : {1u, 7u, 640u, 641u, 4000u, 32000u, 32768u, 200000u}) {
        Engine e(m);
        int level;
        for (size_t off = 0; off < bytes.size(); off += chunk)
            ASSERT_GE(MetaVadProcess(e.v, bytes.data() + off, (int)std::min(chunk, bytes.size() - off), 0, &level), 0);
        scores.emplace_back(e.v->scores.begin(), e.v->scores.begin() + e.v->t);
        segs.push_back(e.v->segCount);
        EXPECT_EQ(e.v->featCount, (int)((bytes.size() - 640) / 320) + (bytes.size() % 320 ? 1 : 0) - 0) << chunk;
    }
    for (size_t i = 1; i < scores.size(); ++i) {
        // The scores are compared exactly: how the bytes arrive must not change even the last bit.
        EXPECT_EQ(scores[i], scores[0]) << i;
        EXPECT_EQ(segs[i], segs[0]);
    }
    EXPECT_GE(segs[0], 1) << "the loud spans make segments";
}

TEST(MetaVadProcess, LevelAndArguments)
{
    Engine e(energyModel(1.0f, 0.0f));
    int level = -1;
    std::vector<int16_t> flat(800, 1000);
    EXPECT_EQ(MetaVadProcess(e.v, flat.data(), 1600, 0, &level), 0);
    EXPECT_EQ(level, 0) << "a constant signal has no variance";
    std::vector<int16_t> loud(800);
    for (int i = 0; i < 800; ++i)
        loud[i] = (int16_t)(i % 2 ? 3000 : -3000);
    MetaVadProcess(e.v, loud.data(), 1600, 0, &level);
    EXPECT_EQ(level, 6);  // variance 9e6
    for (int n : {1, 2, 3}) {
        level = -1;
        EXPECT_EQ(MetaVadProcess(e.v, loud.data(), n, 0, &level), 0) << n;
        EXPECT_GE(level, 0);
    }
    level = -1;
    MetaVadProcess(e.v, loud.data(), 1, 0, &level);
    EXPECT_EQ(level, 0) << "no whole sample";
    EXPECT_EQ(MetaVadProcess(e.v, nullptr, 10, 0, &level), 4097);
    EXPECT_EQ(MetaVadProcess(e.v, loud.data(), 0, 0, &level), 4097);
    EXPECT_EQ(MetaVadProcess(e.v, loud.data(), 10, 0, nullptr), 4097);
    EXPECT_EQ(MetaVadProcess(nullptr, loud.data(), 10, 0, &level), 4097);
    EXPECT_EQ(MetaVadReset(nullptr), 4097);
}

TEST(MetaVadLoader, SlotsChangedWhileInstancesAreCreated)
{
    // One thread loads and unloads both slots while another creates: every
    // create either finds no network or holds a whole one of its own.
    const ModelImage model = energyModel(1.0f, 0.0f);
    std::atomic<bool> done{false};
    std::atomic<int> created{0};
    std::thread changer([&] {
        for (int i = 0; i < 400; ++i) {
            const int flag = i & 1;
            EXPECT_EQ(MetaVadLoadModel(flag, model.bytes.data(), model.bytes.size()), 0);
            MetaVadUnloadModel(flag);
        }
        // Slot 1 is filled before done is set, because the creating loop then turns to slot 1 and
        // runs until one create has succeeded. The other order could send it to a slot that is
        // still empty.
        EXPECT_EQ(MetaVadLoadModel(1, model.bytes.data(), model.bytes.size()), 0);
        done = true;
    });
    const std::vector<int16_t> audio(3200, 1000);
    for (unsigned attempt = 0; !done || created == 0; ++attempt) {
        MetaVadInstance* v = nullptr;
        const int rc = MetaVadCreate(&v, done ? 1 : int(attempt & 1));
        if (rc == META_VAD_ERR_NULL)
            continue;
        ASSERT_EQ(rc, 0);
        ASSERT_NE(v->net, nullptr);
        int level = 0;
        EXPECT_GE(MetaVadProcess(v, audio.data(), int(audio.size() * 2), 0, &level), 0);
        MetaVadDestroy(v);
        ++created;
    }
    changer.join();
    EXPECT_GT(created, 0);
    MetaVadUnloadModel(1);
    MetaVadUnloadModel(0);
}
