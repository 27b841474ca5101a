// The engine's log as a host process meets it: the file of the configured
// level, created on the first line that passes, with its header and prefix,
// and the rotation of a forked child.
#include "wkx_host.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using host::Engine;
using host::Manager;

namespace {

// Runs the test in a fresh working directory, as the relative paths need.
class WkxLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = host::temp_dir();
        ASSERT_EQ(getcwd(old_, sizeof old_), old_);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(old_), 0); }

    Manager* up(const std::string& cfg)
    {
        host::write_file("wkx_g.cfg", cfg);
        Manager* m = nullptr;
        EXPECT_EQ(Engine::get().initialize(&m, "wkx_g.cfg"), 0);
        return m;
    }

    std::string dir_;
    char old_[4096];
};

} // namespace

// First in the process: the [log] values of a set-up outlive its tear-down.
TEST_F(WkxLog, WithoutALogSectionNothingIsLoggedAndNothingCreated)
{
    Manager* m = up("[wkx]\nwwkx_param_mode = 0\n");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->setParam(nullptr, "1"), 10006);
    EXPECT_EQ(Engine::get().uninitialize(m), 0);
    EXPECT_FALSE(host::exists("log"));
    EXPECT_FALSE(host::exists("log/wkx.log"));
}

TEST_F(WkxLog, AtLevelTwoTheFileAppearsWithTheFirstErrorAndItsHeader)
{
    Manager* m = up("[log]\nwlog_loglevel = 2\nwlog_logfile = ./log/wkx.log\nwlog_logbufsecs = 0\n");
    ASSERT_NE(m, nullptr);
    char buf[16];
    EXPECT_EQ(m->getParam("wwkx_param_version", buf, sizeof buf), 0); // INFO only
    EXPECT_FALSE(host::exists("log")) << "no line passed yet";
    EXPECT_EQ(m->setParam(nullptr, "1"), 10006);
    ASSERT_TRUE(host::exists("log/wkx.log"));
    EXPECT_EQ(Engine::get().uninitialize(m), 0);

    const std::string log = host::read_file("log/wkx.log");
    const std::string rule(60, '=');
    const std::regex header(rule + "\nLog file created at: \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\n"
                                   "Running on machine: [^\n]+\n"
                                   "Log line format: \\[IWEF\\]mmdd hh:mm:ss.mmm threadid: msg\n" +
                            rule + "\n");
    std::smatch mh;
    ASSERT_TRUE(std::regex_search(log, mh, header, std::regex_constants::match_continuous)) << log;
    const std::string body = log.substr(mh.length());
    const std::regex line("\\[ERROR\\]\\[\\d{4}/\\d\\d/\\d\\d-\\d\\d:\\d\\d:\\d\\d \\d{3}\\]\\[Tx\\d{5,}\\] "
                          "para pParam is NULL\\. WWKX_ERROR_INVALID_PARA=10006\n");
    EXPECT_TRUE(std::regex_search(body, line, std::regex_constants::match_continuous)) << body;
    EXPECT_EQ(body.find("[INFO]"), std::string::npos);
    EXPECT_EQ(body.find("| enter."), std::string::npos) << "trace scopes log at INFO";
}

TEST_F(WkxLog, AForkedChildRotatesTheFileAtItsFirstLine)
{
    Manager* m = up(host::log_section(dir_ + "/wkx.log"));
    ASSERT_NE(m, nullptr);
    char buf[16];
    EXPECT_EQ(m->getParam("wwkx_param_version", buf, sizeof buf), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // An ERROR line is flushed at once; _exit flushes nothing.
        m->setParam(nullptr, "1");
        _exit(host::exists(dir_ + "/wkx.log") ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Engine::get().uninitialize(m), 0);

    bool rotated = false;
    const std::regex name("wkx\\.log\\d{8}-\\d{6}\\." + std::to_string(child));
    FILE* ls = popen(("ls '" + dir_ + "'").c_str(), "r");
    char entry[256];
    while (ls && fgets(entry, sizeof entry, ls)) {
        std::string e(entry);
        e.pop_back();
        rotated = rotated || std::regex_match(e, name);
    }
    if (ls)
        pclose(ls);
    EXPECT_TRUE(rotated);
    // The child's own file starts with a header of its own.
    EXPECT_EQ(host::read_file(dir_ + "/wkx.log").rfind(std::string(60, '='), 0), 0u)
        << host::read_file(dir_ + "/wkx.log");
}
