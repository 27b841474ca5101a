// The front end's log lines, read back from the engine's log file.
#include "circleVec.h"
#include "fea_front.h"
#include "wkx_log.h"
#include "scratchdir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string read_logs(const std::string &dir)
{
    // Joins whatever files the log wrote, in directory order, which is not fixed, so callers may
    // search for single lines but not rely on their order.
    std::string all;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream f(dir + "/" + e->d_name);
            std::stringstream ss;
            ss << f.rdbuf();
            all += ss.str();
        }
        closedir(d);
    }
    return all;
}

TEST(FeaLog, LinesOfTheRingTheFrontAndTheTransform)
{
    const std::string tmpl = makeScratchDir("wkx_fea_log");
    ASSERT_FALSE(tmpl.empty());
    const std::string dir = tmpl;
    WKX::WkxLogConfig cfg;
    cfg.wlog_loglevel = 0;
    cfg.wlog_logfile = dir + "/wkx.log";
    ASSERT_TRUE(WKX::google::log_setup(cfg));

    circleVec<int *> ring(4);
    int v = 0;
    // Four pushes fill the ring; the fifth is the one logged as full.
    for (int i = 0; i < 5; ++i)
        ring.push_back(&v);
    circleVec<int *> empty(4);
    empty.pop_front();

    WKX::FeaFrontCfg c;
    c.wfea_param_feaType = 1;
    {
        FeaFront front(c);
        front.start();
        std::vector<int16_t> x(16000, 3);
        // One second of audio is 100 units of 10 ms and 98 frames. Each regression order needs two
        // frames ahead, so 96 first-order and 94 second-order frames are built, as the wanted
        // lines say.
        front.push_audio(x.data(), 32000, 0);
    }
    c.wfea_param_feaType = 0;
    { FeaFront none(c); }
    c.wfea_param_feaType = 3;
    { FeaFront silent(c); }
    { FFTFix32 fft(0, 24); }
    // Closing the log comes before reading it, so that lines still buffered reach the file.
    WKX::google::log_shutdown();

    const std::string log = read_logs(dir);
    for (const char *want : {"push_back | container is full, size = 4", "pop_front | container should not empty",
                             "push_wav | TimeCursor FrameWrited : 100 FrameCmned : 98",
                             "build_delta_fea | TimeCursor FrameDynamic1 : 96 FrameDynamic2 : 94",
                             "FeaFront | Invalid pcfg_fea->get_wfea_param_feaType(): 0",
                             "Input FFT transform_chansnum = 0"})
        EXPECT_NE(log.find(want), std::string::npos) << want << "\n" << log.substr(0, 2000);
    // Type 3 builds no parts either, yet unlike type 0 it must leave no such line.
    EXPECT_EQ(log.find("get_wfea_param_feaType(): 3"), std::string::npos);
    std::filesystem::remove_all(dir);
}

}  // namespace
