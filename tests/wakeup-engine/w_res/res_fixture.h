// What the resource tests share: a manager of their own, sample resources
// made by the writers, and the engine log read back.
#pragma once

#include "IRes.h"
#include "IRes_mgr.h"
#include "ResWriter.h"
#include "wkx_log.h"
#include "../util/wkx_res_key.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace restest {

using wkxtest::key;

inline std::string temp_dir()
{
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/wkxres.XXXXXX";
    if (!mkdtemp(&tmpl[0]))
        std::abort();
    return tmpl;
}

inline void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

inline std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The ERROR lines (and above) of a stretch of code, read back.
class LogCapture {
public:
    explicit LogCapture(int level = 0) : file_(temp_dir() + "/wkx.log")
    {
        WKX::WkxLogConfig cfg;
        cfg.wlog_loglevel = level;
        cfg.wlog_logfile = file_;
        cfg.wlog_logbufsecs = 0;
        WKX::google::log_setup(cfg);
    }
    ~LogCapture() { WKX::google::log_shutdown(); }
    std::string text()
    {
        WKX::google::log_shutdown();
        return read_file(file_);
    }
    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

private:
    std::string file_;
};

// Filler units: sil, two others and 37 more (speech updates treat ids from
// the unit count - 3 on as separators).
inline std::string filler_units()
{
    std::string t = "0 1,-200,sil\n2,10,fil\n3 4,5,sil\n";
    for (int i = 5; i < 42; ++i)
        t += std::to_string(i) + ",0,u\n";
    return t;
}
inline std::string filler_file() { return WKX::write_filler(filler_units()); }

// Two keyword records in the key form.
inline std::string keyword_lines()
{
    return "1 2 -1 3 4,\"CM\":400,\"Keyword\":hello,\"ID\":3,\"bAbsord\":0\n"
           "5 6 7,\"CM\":300,\"Keyword\":world,\"ID\":4,\"bAbsord\":1\n";
}
inline std::string keyword_file() { return WKX::write_keyword(keyword_lines()); }

struct Manager {
    Manager() : mgr(createResMgr("/nonexistent/wkx_g.cfg")) {}
    ~Manager()
    {
        if (mgr) {
            EXPECT_EQ(destroyResMgr(mgr), 0);
        }
    }
    int addM(const ResSet& k, const std::string& bytes, const ResSet* deps = nullptr, int nDeps = 0)
    {
        return mgr->Res_addM(&k, bytes.data(), bytes.size(), deps, nDeps, 0);
    }
    IRes_mgr* mgr;
};

} // namespace restest
