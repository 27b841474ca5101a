// An engine and one wake-up instance in a voiceprint mode, on the synthetic
// wake-up set (a tone network, its filler and the keyword "hi") plus the
// speaker resources a test adds: the speaker-vector kind is the [vpr]
// section's, so a test of another kind adds its own speaker model under its
// own category. The instance's texts are collected from its callbacks.
#pragma once

#include "vpr_mode_res.h"
#include "wkx_engine.h"
#include "WkxInterface.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vprmode {

struct Texts {
    std::vector<std::string> wakeups, vpr;
    static int on_wakeup(void* u, const char* t)
    {
        static_cast<Texts*>(u)->wakeups.push_back(t);
        return 0;
    }
    static int on_vpr(void* u, const char* t)
    {
        static_cast<Texts*>(u)->vpr.push_back(t);
        return 0;
    }
};

struct Rig {
    std::string dir, logFile;
    WkxInterface* mgr = nullptr;
    WkxInstBase* inst = nullptr;
    Texts texts;

    // wkx: more lines of the [wkx] section; vpr: of the [vpr] section (every
    // key the tests touch is written, since a reload keeps absent keys); fea:
    // the [fea] section, by default the features with the 24-band frames the
    // DNN i-vector's PLP frames are made of.
    Rig(int mode, int ivecType, const std::string& wkx = "", const std::string& vpr = "",
        const std::string& fea = "wfea_param_feaType = 2\n")
    {
        const char* base = std::getenv("XDG_RUNTIME_DIR");
        dir = std::string(base && *base ? base : "/tmp") + "/wkxvpr.XXXXXX";
        EXPECT_NE(mkdtemp(&dir[0]), nullptr);
        logFile = dir + "/wkx.log";
        std::ofstream(dir + "/wkx_g.cfg") << "[wkx]\nwwkx_param_mode = " << mode << "\n" << wkx
                                          << "\n[fea]\n" << fea << "[dec]\nwdec_param_bFillerDec = 0\n[vpr]\nwvpr_param_nIvectorType = "
                                          << ivecType << "\nwvpr_param_cmn = 0\nwvpr_param_plda = 0\n" << vpr
                                          << "\n[log]\nwlog_loglevel = 2\nwlog_logfile = \"" << logFile
                                          << "\"\nwlog_logbufsecs = 0\n";
        EXPECT_EQ(WKX::engine_initialize(&mgr, (dir + "/wkx_g.cfg").c_str()), 0);
        EXPECT_EQ(mgr->wWkxCreate(&inst), 0);
        EXPECT_EQ(inst->wWkxRegisterCallBacks("func_wake_up", Texts::on_wakeup, &texts), 0);
        EXPECT_EQ(inst->wWkxRegisterCallBacks("func_vpr_rlt", Texts::on_vpr, &texts), 0);
    }
    ~Rig()
    {
        EXPECT_EQ(mgr->wWkxDestroy(inst), 0);
        EXPECT_EQ(WKX::engine_uninitialize(mgr), 0);
    }
    ResSet add(int id, const char* type, const std::string& bytes)
    {
        const ResSet k = key(id, type);
        EXPECT_EQ(mgr->wWkxResourceAdd(&k, bytes.data(), 1, (uint32_t)bytes.size(), nullptr, 0), 0)
            << type << " " << id;
        return k;
    }
    // Filler 1, keyword 2 and network 3 of the tone.
    std::vector<ResSet> tone_set()
    {
        std::vector<ResSet> sets;
        for (const ToneRes& t : tone_resources())
            sets.push_back(add(t.key.nResID_, t.key.szResType_, t.bytes));
        return sets;
    }
    int start(const std::vector<ResSet>& sets) { return inst->wWkxStart(sets.data(), (int)sets.size()); }
    // The audio in 320-byte writes, then the end of the stream when asked.
    void write(const std::vector<int16_t>& audio, bool end)
    {
        const char* p = reinterpret_cast<const char*>(audio.data());
        const int n = (int)(audio.size() * 2);
        for (int at = 0; at < n; at += 320)
            ASSERT_EQ(inst->wWkxWrite(p + at, std::min(320, n - at), 0), 0);
        if (end) {
            ASSERT_EQ(inst->wWkxWrite(p, 0, 1), 0);
        }
    }
    std::string result(const char* kind)
    {
        std::vector<char> b(8192);
        int len = -1;
        EXPECT_EQ(inst->wWkxGetResult(kind, b.data(), (int)b.size(), &len), 0) << kind;
        return std::string(b.data(), (size_t)std::max(len, 0));
    }
};

// The voiceprint text as JSON: {"rlt":[{"sid":...}, fragments...]}.
inline Json::Value parse(const std::string& text)
{
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errs;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &errs)) << errs << ": " << text;
    return v;
}

// The fragment names of the "rlt" array after the sid, in order.
inline std::vector<std::string> fragments(const Json::Value& v)
{
    std::vector<std::string> out;
    const Json::Value& rlt = v["rlt"];
    for (Json::ArrayIndex i = 1; rlt.isArray() && i < rlt.size(); ++i)
        for (const std::string& m : rlt[i].getMemberNames())
            out.push_back(m);
    return out;
}

// The one object of fragment `name`, or null.
inline Json::Value fragment(const Json::Value& v, const std::string& name)
{
    const Json::Value& rlt = v["rlt"];
    for (Json::ArrayIndex i = 1; rlt.isArray() && i < rlt.size(); ++i)
        if (rlt[i].isMember(name) && rlt[i][name].isArray() && rlt[i][name].size() == 1)
            return rlt[i][name][0];
    return Json::Value();
}

// The scorer fragment's class values (quoted four-decimal texts) sum to 1
// and its type names the largest.
inline void expect_scorer(const Json::Value& f, const std::vector<std::string>& classes, const std::string& kind)
{
    ASSERT_TRUE(f.isObject()) << kind;
    double sum = 0, best = -1;
    int top = -1;
    for (size_t i = 0; i < classes.size(); ++i) {
        ASSERT_TRUE(f[classes[i]].isString()) << kind << " " << classes[i];
        const double x = std::stod(f[classes[i]].asString());
        sum += x;
        if (x > best) {
            best = x;
            top = (int)i;
        }
    }
    EXPECT_NEAR(sum, 1.0, 2e-4 * (double)classes.size()) << kind;
    EXPECT_EQ(f[kind + "_type"].asString(), std::to_string(top)) << kind;
}

} // namespace vprmode
