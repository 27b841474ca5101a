// What the host tests of the evaluators share: a model file written by
// wkx-mkres from a network's entries (and, for a convolutional network, its
// layer text), and the score rows a wake-up instance of a network type dumps
// for a second of silence, tone and silence.
#pragma once

#include "ResWriter.h"
#include "wkx_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace mlphost {

// The model file of a network's entries under a table kind; with a layer
// text, a convolutional model.
inline std::string model_file(const char* table, const std::vector<WKX::ModelEntry>& entries,
                              const std::string& config = "")
{
    const std::string dir = host::temp_dir();
    std::string mf = std::string("table ") + table + "\n";
    if (!config.empty()) {
        host::write_file(dir + "/layers.txt", config);
        mf += "config layers.txt\n";
    }
    for (const WKX::ModelEntry& e : entries) {
        host::write_file(dir + "/" + e.name, e.data);
        mf += "entry " + e.name + " " + e.type + " " + std::to_string(e.rows) + " " + std::to_string(e.cols) + " " +
              std::to_string(e.qlo) + " " + std::to_string(e.qhi) + " " + e.name + "\n";
    }
    host::write_file(dir + "/manifest", mf);
    const std::string cmd = std::string("'") + WKX_MKRES_PATH + "' model '" + dir + "/manifest' '" + dir + "/out.bin'";
    if (std::system(cmd.c_str()) != 0)
        throw std::runtime_error("wkx-mkres failed: " + cmd);
    return host::read_file(dir + "/out.bin");
}

// Silence, a tone, silence: 100 frames of 160 samples.
inline std::vector<int16_t> audio()
{
    std::vector<int16_t> s;
    for (int f = 0; f < 100; ++f)
        for (int i = 0; i < 160; ++i) {
            const double t = (f * 160 + i) / 16000.0;
            s.push_back(f >= 20 && f < 80 ? (int16_t)(8000 * std::sin(2 * M_PI * 440 * t))
                                          : (int16_t)((i * 7919) % 9 - 4));
        }
    return s;
}

// The score rows an instance of the type dumps for the audio, or the start's
// code when it refuses.
struct Dumped {
    int start = -1;
    std::vector<std::string> rows;
};

inline Dumped run_type(int type, const std::string& network)
{
    Dumped out;
    const std::string dir = host::temp_dir();
    host::write_file(dir + "/wkx_g.cfg", "[wkx]\nwwkx_param_bVadOn = 0\nwwkx_param_bMd5On = 0\n"
                                         "wwkx_param_bDumpMlpOut = 1\nwwkx_param_bUseAgc = 0\n[mlp]\n"
                                         "wmlp_param_mlp_type = " +
                                             std::to_string(type) + "\n[dec]\nwdec_param_bFillerDec = 1\n" +
                                             host::log_section(dir + "/wkx.log"));
    host::Manager* m = nullptr;
    EXPECT_EQ(host::Engine::get().initialize(&m, (dir + "/wkx_g.cfg").c_str()), 0);
    if (!m)
        return out;
    host::Instance* inst = nullptr;
    EXPECT_EQ(m->create(&inst), 0);
    auto add = [&](int id, const char* kind, const std::string& bytes) {
        const host::ResKey k = host::key(id, kind);
        EXPECT_EQ(m->resourceAdd(&k, bytes.data(), 1, (uint32_t)bytes.size(), nullptr, 0), 0);
        return k;
    };
    const std::vector<host::ResKey> sets = {
        add(1, "WKX_FILLER", host::make_res("filler", "0 1,-200,sil\n2 3,-100,a\n")),
        add(2, "WKX_KEYWORD", host::make_res("keyword", "4 5 6,\"CM\":400,\"Keyword\":hi,\"ID\":3\n")),
        add(3, "WKX_MLP", network)};
    char old[4096];
    EXPECT_NE(getcwd(old, sizeof old), nullptr);
    EXPECT_EQ(chdir(dir.c_str()), 0);
    EXPECT_EQ(inst->setParameter("wwkx_param_sid", "/rec/run.wav"), 0);
    out.start = inst->start(sets.data(), (int)sets.size());
    if (out.start == 0) {
        const std::vector<int16_t> a = audio();
        EXPECT_EQ(inst->write(a.data(), (int)(a.size() * 2), 1), 0);
        EXPECT_EQ(inst->stop(), 0);
        out.rows = host::lines(host::read_file(dir + "/run_mlp.txt"));
    }
    EXPECT_EQ(chdir(old), 0);
    EXPECT_EQ(m->destroy(inst), 0);
    EXPECT_EQ(host::Engine::get().uninitialize(m), 0);
    return out;
}

} // namespace mlphost
