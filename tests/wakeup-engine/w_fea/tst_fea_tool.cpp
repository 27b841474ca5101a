// wkx-fea writes exactly the frames the engine's front computes.
#include "fea_front.h"
#include "scratchdir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Each test works on the same 12345-sample signal, built from a fixed seed. It writes its inputs
// into a scratch directory, runs the tool on them as a separate process, and judges it by exit
// status and by comparing its output with frames FeaFront computes in this process.
class FeaTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string tmpl = makeScratchDir("wkx_fea_tool");
        ASSERT_FALSE(tmpl.empty());
        dir_ = tmpl;
        std::mt19937 rng(11);
        std::normal_distribution<double> noise(0.0, 900.0);
        samples_.resize(12345);
        // The clamp comes before the cast because converting a double outside the int16_t range is
        // undefined.
        for (size_t i = 0; i < samples_.size(); ++i)
            samples_[i] = (int16_t)std::max(-32768.0, std::min(32767.0, 7000 * std::sin(0.05 * i) + noise(rng)));
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string write(const std::string &name, const std::string &bytes)
    {
        const std::string p = dir_ + "/" + name;
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the tool is started.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    std::string pcm() const
    {
        std::string s;
        for (int16_t v : samples_) {
            s.push_back((char)(v & 0xFF));
            // Low byte first, whatever the host order: -2 is 0xFFFE and goes out as FE FF.
            s.push_back((char)((uint16_t)v >> 8));
        }
        return s;
    }
    static std::string le(uint32_t v, int n)
    {
        std::string s;
        for (int i = 0; i < n; ++i)
            s.push_back((char)(v >> (8 * i)));
        return s;
    }
    // The RIFF size follows the real sample bytes, while dataLen goes into the data chunk header
    // unchecked, so a test can declare more or less data than follows the 44-byte header.
    std::string wav(uint32_t rate, uint16_t channels, uint32_t dataLen) const
    {
        const std::string data = pcm();
        return "RIFF" + le(36 + (uint32_t)data.size(), 4) + "WAVE" + "fmt " + le(16, 4) + le(1, 2) + le(channels, 2) +
               le(rate, 4) + le(rate * 2 * channels, 4) + le(2 * channels, 2) + le(16, 2) + "data" + le(dataLen, 4) +
               data;
    }
    // The arguments pass through the shell, so they may hold a redirection of standard output.
    // Returns the exit status, or -1 if the command did not end by a normal exit.
    int run(const std::string &args)
    {
        const int st = std::system((std::string(WKX_FEA_TOOL) + " " + args + " 2>/dev/null").c_str());
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    std::vector<int32_t> frames_of(int type)
    {
        WKX::FeaFrontCfg cfg;
        cfg.wfea_param_feaType = type;
        FeaFront front(cfg);
        front.start();
        std::vector<int32_t> all, buf(front.frame_width());
        // The length is in bytes, two per sample. Frames that are ready are drained first; the end
        // flag then goes in with no audio, and a second drain collects what that releases.
        front.push_audio(samples_.data(), (int32_t)(2 * samples_.size()), 0);
        while (front.read_fea(buf.data(), 0))
            all.insert(all.end(), buf.begin(), buf.end());
        front.push_audio(nullptr, 0, 1);
        while (front.read_fea(buf.data(), 1))
            all.insert(all.end(), buf.begin(), buf.end());
        return all;
    }
    std::vector<int32_t> read_out(const std::string &p)
    {
        std::ifstream f(p, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        const std::string s = ss.str();
        // Trailing bytes short of a full value are dropped, and a file that cannot be opened gives
        // an empty vector.
        std::vector<int32_t> v(s.size() / 4);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = (int32_t)((uint8_t)s[4 * i] | (uint8_t)s[4 * i + 1] << 8 | (uint8_t)s[4 * i + 2] << 16 |
                             (uint32_t)(uint8_t)s[4 * i + 3] << 24);
        return v;
    }

    std::string dir_;
    std::vector<int16_t> samples_;
};

TEST_F(FeaTool, RawAndWavGiveTheEnginesFrames)
{
    const std::string raw = write("a.raw", pcm());
    const std::string w = write("a.wav", wav(16000, 1, 2 * (uint32_t)samples_.size()));
    for (int type : {1, 4}) {
        const std::vector<int32_t> want = frames_of(type);
        ASSERT_EQ(want.size() % (type == 1 ? 792 : 40), 0u);
        // Windows of 400 samples every 160: 11945 / 160 is 74, plus the first gives 75 frames. The
        // 105 samples left over yield no further frame.
        ASSERT_EQ(want.size() / (type == 1 ? 792 : 40), (12345u - 400) / 160 + 1);
        const std::string t = std::to_string(type);
        ASSERT_EQ(run("-t " + t + " " + raw + " " + dir_ + "/raw" + t), 0);
        EXPECT_EQ(read_out(dir_ + "/raw" + t), want) << type;
        ASSERT_EQ(run("-t " + t + " " + w + " " + dir_ + "/wav" + t), 0);
        EXPECT_EQ(read_out(dir_ + "/wav" + t), want) << type;
    }
}

TEST_F(FeaTool, ConfigurationSwitchesReachTheFront)
{
    const std::string raw = write("c.raw", pcm());
    // The unknown key must not stop the run: exit status 0 is still expected.
    const std::string cfg = write("wkx.cfg", "[fea]\nwfea_param_isPCEN=1\nnot_a_fea_key=3\n");
    // Frames on standard output stay clean of the reader's report.
    ASSERT_EQ(run("-t 4 -c " + cfg + " " + raw + " - > " + dir_ + "/pcen"), 0);
    const std::vector<int32_t> pcen = read_out(dir_ + "/pcen");
    const std::vector<int32_t> plain = frames_of(4);
    ASSERT_EQ(pcen.size(), plain.size());
    EXPECT_NE(pcen, plain);
    // With 40 values per frame, index 200 is the first band of the sixth frame.
    EXPECT_LT(pcen[200], 100000);  // normalised energies, not Q14 logs
}

TEST_F(FeaTool, RefusesWhatItCannotRead)
{
    const std::string out = dir_ + "/out";
    EXPECT_EQ(run("-t 1 " + write("r8k.wav", wav(8000, 1, 100)) + " " + out), 1);
    EXPECT_EQ(run("-t 1 " + write("st.wav", wav(16000, 2, 100)) + " " + out), 1);
    // Thirty bytes end inside the fmt chunk, whose 16-byte body starts at offset 20.
    EXPECT_EQ(run("-t 1 " + write("cut.wav", wav(16000, 1, 100).substr(0, 30)) + " " + out), 1);
    EXPECT_EQ(run("-t 1 " + dir_ + "/missing.raw " + out), 1);
    // The input is readable here, so the status 2 comes from the type, apart from the 1 given for
    // bad input.
    EXPECT_EQ(run("-t 2 " + write("x.raw", pcm()) + " " + out), 2);
    // A data chunk that claims more than the file holds keeps what is there.
    EXPECT_EQ(run("-t 4 " + write("long.wav", wav(16000, 1, 0x7FFFFFF0)) + " " + out), 0);
    EXPECT_EQ(read_out(out), frames_of(4));
}

}  // namespace
