// The shipped set through the engine's exported entry points, as the speech
// SDK stand-in runs it (bundle, resources, an instance fed 960-byte blocks),
// with each of its bundles (network types 3, 2 and 0), on audio spoken by
// espeak-ng with the held-out voices, speed and pitch band and noise kind: a
// sample small enough for the sanitizer tree, spoken once for all three. The
// full figures come from wkx-run in a Release tree (the MANIFEST).
#include "zsr_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Makes speech and noise once, plays them through an engine session for each bundle, and holds hit
// rate, delay and false alarms to limits. sample() builds the utterances with speak() and
// compose() and keeps them for the later bundles; run() feeds one utterance to a new session and
// gathers its reports through Heard. The espeak-ng and sox commands must be available, or the
// sample is not ok and the test stops there. The constant below exists for its side effect: it
// names the engine in the environment during static initialisation, before a test can open a
// session.
const bool kEngineNamed = setenv("ZSR_WKX_ENGINE", DIDE_WKX_PATH, 1) == 0;

std::string tempDir()
{
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/wkxdetect.XXXXXX";
    if (!mkdtemp(&tmpl[0]))
        std::abort();
    return tmpl;
}

std::vector<int16_t> readRaw(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string b = ss.str();
    std::vector<int16_t> s(b.size() / 2);
    // Puts each sample together from its low byte and its high byte, so 34 12 gives 0x1234 on any
    // host. The casts to uint8_t keep a low byte above 0x7F from spreading its sign. An unreadable
    // file gives an empty vector, which sample() treats as failure.
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = (int16_t)((uint8_t)b[2 * i] | (uint8_t)b[2 * i + 1] << 8);
    return s;
}

// espeak-ng's text at 16 kHz, its silent ends cut.
std::vector<int16_t> speak(const std::string& dir, const std::string& text, const char* voice, int speed, int pitch)
{
    // sox's silence effect trims the start only, so the audio is reversed, trimmed again and
    // turned back. The text stands in single quotes and must not contain one. Every call
    // overwrites the same two files, so calls sharing a directory must not overlap.
    const std::string cmd = "espeak-ng -v cmn-latn-pinyin+" + std::string(voice) + " -s " + std::to_string(speed) +
                            " -p " + std::to_string(pitch) + " -w '" + dir + "/a.wav' '" + text + "' && sox -R '" +
                            dir + "/a.wav' -r 16000 -c 1 -b 16 -t raw '" + dir +
                            "/a.raw' silence 1 0.02 1% reverse silence 1 0.02 1% reverse";
    if (std::system(cmd.c_str()) != 0)
        return {};
    return readRaw(dir + "/a.raw");
}

// Mono audio at 16 kHz; the times count from its first sample, leading silence included.
struct Utterance {
    std::vector<int16_t> audio;
    int beginMs = 0, endMs = 0; // the phrase
};

// Half a second of silence, the speech, a second of silence; at snr dB of
// the noise when snr > 0.
Utterance compose(const std::vector<std::vector<int16_t>>& parts, size_t phraseParts, double snr,
                  const std::vector<int16_t>& noise, size_t noiseAt)
{
    Utterance u;
    // 8000 samples are the 500 ms that beginMs states below; the two must change together.
    std::vector<double> x(8000, 0.0);
    for (size_t p = 0; p < parts.size(); ++p) {
        // The first phraseParts pieces form the phrase. Its end is taken before the breath is
        // added, at 16 samples per millisecond: a piece of 12,800 samples after the silence ends
        // at 20,800 / 16 = 1300 ms.
        if (p == phraseParts)
            u.endMs = (int)(x.size() / 16);
        if (p > 0)
            x.insert(x.end(), 1600, 0.0); // a breath between pieces
        x.insert(x.end(), parts[p].begin(), parts[p].end());
    }
    // Nothing follows the phrase, so the loop never reached its end mark.
    if (phraseParts >= parts.size())
        u.endMs = (int)(x.size() / 16);
    u.beginMs = 500;
    x.insert(x.end(), 16000, 0.0);
    if (snr > 0) {
        // Speech power is averaged over non-zero samples only; otherwise the added silence would
        // lower it and the noise would come out too quiet. Noise power covers the whole stretch
        // used, wrapping round when the recording is shorter.
        double ps = 0, pn = 0;
        size_t ns = 0;
        for (double v : x)
            if (v != 0) {
                ps += v * v;
                ++ns;
            }
        for (size_t i = 0; i < x.size(); ++i)
            pn += (double)noise[(noiseAt + i) % noise.size()] * noise[(noiseAt + i) % noise.size()];
        // Scales the noise so that speech power over noise power is 10^(snr/10). At 10 dB and
        // equal powers the gain is sqrt(0.1), about 0.32. The noise must not be empty, and the
        // speech needs at least one non-zero sample.
        const double gain = std::sqrt((ps / (double)ns) / (pn / (double)x.size()) / std::pow(10.0, snr / 10));
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += gain * noise[(noiseAt + i) % noise.size()];
    }
    // Clamps before narrowing, so a peak raised by the noise flattens instead of wrapping to the
    // opposite sign.
    for (double v : x)
        u.audio.push_back((int16_t)std::max(-32768.0, std::min(32767.0, std::round(v))));
    return u;
}

struct Heard {
    std::vector<std::string> infos;
    std::vector<int> atMs; // the audio written when each came
    size_t written = 0;
    // Static so that it fits a plain callback; self is the Heard that was handed to setReport.
    static void on(void* self, const std::string& info)
    {
        Heard* h = static_cast<Heard*>(self);
        h->infos.push_back(info);
        // 16-bit samples at 16 kHz make 32 bytes a millisecond, so a 960-byte block moves this
        // time on by 30 ms.
        h->atMs.push_back((int)(h->written / 32));
    }
};

std::vector<std::string> run(const std::string& bundle, const std::vector<int16_t>& audio,
                             std::vector<int>* atMs = nullptr)
{
    // Declared before the session, and so destroyed after it, because the session is given a
    // pointer to it.
    Heard heard;
    int code = -1;
    std::unique_ptr<zsr::EngineSession> s =
        zsr::EngineSession::open(WKX_RES_DIR "/" + bundle, "0:-20", "wkx-1", &code);
    EXPECT_EQ(code, 0);
    if (!s)
        return {};
    s->setReport(&Heard::on, &heard);
    const char* bytes = reinterpret_cast<const char*>(audio.data());
    const size_t n = audio.size() * 2;
    for (size_t at = 0; at < n; at += 960) {
        // Set before the write, since a report may come from inside it; the report is then dated
        // at the end of the block being written.
        heard.written = std::min<size_t>(at + 960, n);
        // The final block, which may be shorter, carries status 1 and the earlier ones 2.
        EXPECT_EQ(s->write(bytes + at, (unsigned)std::min<size_t>(960, n - at), at + 960 >= n ? 1 : 2), 0);
    }
    if (atMs)
        *atMs = heard.atMs;
    return heard.infos;
}

int member(const std::string& json, const char* key)
{
    const size_t at = json.find(std::string("\"") + key + "\":");
    // A plain text search, with no JSON parsing. The offset skips the key, its two quotes and the
    // colon; a missing key gives -1.
    return at == std::string::npos ? -1 : std::atoi(json.c_str() + at + std::strlen(key) + 3);
}

// what runs parallel to positives and texts to negatives, so each pair must be extended together.
// ok turns true only once everything has been made.
struct Sample {
    std::vector<Utterance> positives;
    std::vector<std::string> what; // of each positive
    std::vector<Utterance> negatives;
    std::vector<std::string> texts; // of each negative
    std::vector<int16_t> noise;
    bool ok = false;
};

// The test split: voices m7, m8 and f5, speeds 157 to 165, pitches 52 to
// 60, pink noise. Positives: the phrase plain, with a comma and before a
// command, 12 clean and 12 at 10 dB. Negatives: near misses (never a
// homophone of 岚), the phrase's halves alone and reordered, other Mandarin,
// English, noise, silence.
const Sample& sample()
{
    static Sample s;
    static bool made = false;
    if (made)
        return s;
    // Set before the work starts, so a failed attempt is remembered and not repeated for the other
    // bundles.
    made = true;
    const std::string dir = tempDir();
    if (std::system(("sox -R -n -r 16000 -c 1 -b 16 -t raw '" + dir + "/noise.raw' synth 30 pinknoise vol 0.5")
                        .c_str()) != 0)
        return s;
    s.noise = readRaw(dir + "/noise.raw");
    if (s.noise.empty())
        return s;
    const char* voices[] = {"m7", "m8", "f5"};
    for (int i = 0; i < 24; ++i) {
        const char* voice = voices[i % 3];
        // The speed passes through all nine values from 157 to 165, while the pitch cycles through
        // 52, 55 and 58 in step with the voice.
        const int speed = 157 + (i * 5) % 9, pitch = 52 + (i * 3) % 9;
        std::vector<std::vector<int16_t>> parts;
        size_t phraseParts = 1;
        // Form 1 speaks the phrase in two pieces, both counted as the phrase. Form 2 appends a
        // command, which lies after the phrase's end. Forms 0 and 3 are the phrase alone.
        if (i % 4 == 1) {
            parts = {speak(dir, "你好", voice, speed, pitch), speak(dir, "小岚", voice, speed, pitch)};
            phraseParts = 2;
        } else {
            parts = {speak(dir, "你好小岚", voice, speed, pitch)};
            if (i % 4 == 2)
                parts.push_back(speak(dir, "打开浏览器", voice, speed, pitch));
        }
        for (const auto& p : parts)
            if (p.empty())
                return s;
        // The test splits its counts at the same index, 12, so the two must agree.
        const bool noisy = i >= 12;
        // The multiplier starts each utterance at a different place in the noise.
        s.positives.push_back(compose(parts, phraseParts, noisy ? 10.0 : 0.0, s.noise, (size_t)i * 7919));
        s.what.push_back(std::string(noisy ? "10 dB " : "clean ") + voice + " " + std::to_string(speed) + " " +
                         std::to_string(pitch) + " form " + std::to_string(i % 4));
    }
    const char* texts[] = {"你好小明", "你好小红", "你好小李", "你好小美", "你好小雨", "你好小林", "小岚",
                           "你好", "小岚你好", "好你小岚", "岚小好你", "今天天气怎么样", "打开浏览器", "播放音乐",
                           "设置一个闹钟", "现在几点了", "hello there", "open the browser", "good morning"};
    // Three rounds over 19 texts make 57 utterances. The voice moves on with the round, so each
    // text is heard in all three voices, and texts at odd positions have noise in every round.
    for (int round = 0; round < 3; ++round)
        for (size_t t = 0; t < sizeof texts / sizeof texts[0]; ++t) {
            const char* voice = voices[(t + round) % 3];
            const int speed = 157 + (int)(t * 3 + round) % 9, pitch = 52 + (int)(t * 5 + round) % 9;
            const std::vector<int16_t> speech = speak(dir, texts[t], voice, speed, pitch);
            if (speech.empty())
                return s;
            s.negatives.push_back(compose({speech}, 1, t % 2 ? 10.0 : 0.0, s.noise, t * 104729 + round));
            s.texts.push_back(std::string(texts[t]) + " (" + voice + ")");
        }
    // The noise alone and silence, half a minute each.
    s.negatives.push_back(Utterance{s.noise, 0, 0});
    s.texts.push_back("pink noise");
    s.negatives.push_back(Utterance{std::vector<int16_t>(16000 * 30, 0), 0, 0});
    s.texts.push_back("silence");
    s.ok = true;
    return s;
}

class WkxResourceSetDetection : public ::testing::TestWithParam<const char*> {};

} // namespace

TEST_P(WkxResourceSetDetection, HeldOutPositivesWakeOnceSoonAfterThePhraseAndNegativesRarely)
{
    const std::string bundle = GetParam();
    const Sample& s = sample();
    ASSERT_TRUE(s.ok) << "espeak-ng and sox made the sample";

    // Index 0 counts the clean utterances and index 1 the noisy ones.
    int woken[2] = {0, 0}, total[2] = {0, 0};
    std::vector<int> latency; // phrase end to the callback, in ms of audio
    for (size_t i = 0; i < s.positives.size(); ++i) {
        const Utterance& u = s.positives[i];
        const bool noisy = i >= 12;
        std::vector<int> atMs;
        const std::vector<std::string> infos = run(bundle, u.audio, &atMs);
        ++total[noisy];
        // A hit is exactly one report, with the right keyword and a span that overlaps the phrase.
        // Waking twice therefore counts as a miss.
        if (infos.size() == 1 && infos[0].find("\"keyword\":\"你好小岚\"") != std::string::npos &&
            member(infos[0], "bos") < u.endMs && member(infos[0], "eos") > u.beginMs &&
            member(infos[0], "bos") < member(infos[0], "eos")) {
            ++woken[noisy];
            // Hits only; the value is negative if the report comes before the phrase has ended.
            latency.push_back(atMs[0] - u.endMs);
        } else
            std::printf("%s: missed %s: %zu wake-ups %s\n", bundle.c_str(), s.what[i].c_str(), infos.size(),
                        infos.empty() ? "" : infos[0].c_str());
    }
    // Whole-number forms of 90 and 80 percent: of 12 utterances each, 11 clean and 10 noisy ones
    // must wake.
    EXPECT_GE(woken[0] * 10, total[0] * 9) << "clean: " << woken[0] << " of " << total[0];
    EXPECT_GE(woken[1] * 10, total[1] * 8) << "10 dB: " << woken[1] << " of " << total[1];
    // Guards the index below, which would wrap below zero for an empty list.
    ASSERT_FALSE(latency.empty());
    std::sort(latency.begin(), latency.end());
    // The nearest-rank percentile, rounded up: with 24 hits (24 * 95 + 99) / 100 is 23, so the
    // 23rd smallest value is taken and one outlier is tolerated.
    const int p95 = latency[(latency.size() * 95 + 99) / 100 - 1];
    EXPECT_LE(p95, 450) << "the phrase's end to the callback, 95th percentile, ms of audio";
    RecordProperty("latency_p95_ms", p95);

    double seconds = 0;
    int alarms = 0;
    for (size_t t = 0; t < s.negatives.size(); ++t) {
        const std::vector<std::string> infos = run(bundle, s.negatives[t].audio);
        seconds += s.negatives[t].audio.size() / 16000.0;
        alarms += (int)infos.size();
        for (const std::string& info : infos)
            std::printf("%s: false alarm on %s: %s\n", bundle.c_str(), s.texts[t].c_str(), info.c_str());
    }
    const double hours = seconds / 3600.0;
    // Two alarms an hour, rounded down, so with less than half an hour of negatives not a single
    // one is allowed.
    EXPECT_LE(alarms, (int)(2 * hours)) << alarms << " false alarms in " << seconds << " s";
}

INSTANTIATE_TEST_SUITE_P(NetworkTypes, WkxResourceSetDetection,
                         ::testing::Values("wakeupresource.jet", "wakeupresource_char.jet",
                                           "wakeupresource_float.jet"));
