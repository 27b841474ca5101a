// The log file's rotation and pruning, the trace scope's elapsed time, the
// cost-free disabled site, and lines from several threads.
#include "wkx_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace WKX;

namespace {

// Takes the logger through its cycle of log_setup, lines and log_shutdown, then judges it by the
// files and console text left behind. Each test logs below a new temporary directory, with the
// settings of setup(). Times passed to log_line make the names of rotated files predictable, and a
// fake clock does the same for trace scopes. A test that sets the logger up must also shut it
// down: the file is read afterwards, and the disabled-site test begins by relying on a logger that
// is not set up.
std::string temp_dir()
{
    const char* base = std::getenv("TMPDIR");
    std::string dir = std::string(base && *base ? base : "/tmp") + "/wkxlog.XXXXXX";
    return mkdtemp(&dir[0]) ? dir : std::string();
}

bool exists(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

std::string read(const std::string& p)
{
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Every test sets up with the same fixed values: the first set-up keeps them.
void setup(const std::string& file, int level = 0)
{
    WkxLogConfig cfg;
    // Level 0 lets INFO lines through; level 2, used by the site tests, drops them and keeps
    // ERROR.
    cfg.wlog_loglevel = level;
    cfg.wlog_logfile = file;
    // With this limit a single line of 1 MiB is enough to make the next line rotate the file.
    cfg.wlog_logmaxsize = 1;
    // Two rotated files are kept beside the live one, so the third rotation has to remove the
    // oldest.
    cfg.wlog_logcount = 2;
    cfg.wlog_logbufsecs = 0;
    google::log_setup(cfg);
}

std::tm at_second(int s)
{
    std::tm t{};
    // tm counts years from 1900 and months from 0, so these fields mean 17 December 2026, 10:00
    // and s seconds.
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 17;
    t.tm_hour = 10;
    t.tm_sec = s;
    return t;
}

std::atomic<int> g_evaluated{0};
int evaluate()
{
    return ++g_evaluated;
}

// Milliseconds, moved by hand, so that elapsed times are exact and no test has to sleep.
int64_t g_fakeNow = 0;
int64_t fake_clock() { return g_fakeNow; }

} // namespace

TEST(WkxLogFile, TheThirdRotationRemovesTheFirstRotatedFileAndNothingForeign)
{
    const std::string dir = temp_dir();
    const std::string log = dir + "/wkx.log";
    // Three neighbours that pruning must leave alone; two of them even begin with the log's own
    // name but lack a valid time stamp and process id.
    std::ofstream(dir + "/other.txt") << "x";
    std::ofstream(dir + "/wkx.log.bak") << "x";
    std::ofstream(dir + "/wkx.logbad-stamp") << "x";
    setup(log);
    const std::string big(1 << 20, 'b');
    const std::string pid = std::to_string(getpid());
    for (int r = 1; r <= 3; ++r) {
        // The big line still goes into the live file and fills it. The small one, a second later,
        // finds it full and moves it away under its own time: in round 1 the name ends in
        // 20261217-100001 and the process id.
        google::log_line(google::INFO, at_second(r - 1), 0, big.data(), big.size());
        google::log_line(google::INFO, at_second(r), 0, "small", 5);
        EXPECT_TRUE(exists(log + "20261217-10000" + std::to_string(r) + "." + pid)) << r;
    }
    google::log_shutdown();
    EXPECT_FALSE(exists(log + "20261217-100001." + pid));
    EXPECT_TRUE(exists(log + "20261217-100002." + pid));
    EXPECT_TRUE(exists(log + "20261217-100003." + pid));
    for (const char* foreign : {"/other.txt", "/wkx.log.bak", "/wkx.logbad-stamp"})
        EXPECT_TRUE(exists(dir + foreign)) << foreign;
    // The live file starts afresh with its header and the line that rotated it.
    const std::string now = read(log);
    // rfind with position 0 matches at the start only, so this checks that the file begins with
    // the header.
    EXPECT_EQ(now.rfind(std::string(60, '=') + "\nLog file created at: 2026/12/17 10:00:03\n", 0), 0u);
    EXPECT_NE(now.find("[INFO][2026/12/17-10:00:03 000][Tx"), std::string::npos);
    EXPECT_NE(now.find("] small\n"), std::string::npos);
}

TEST(WkxLogFile, AFileThatCannotBeCreatedIsReportedAndRetriedEveryThirtySecondLine)
{
    const std::string dir = temp_dir();
    std::ofstream(dir + "/blocker") << "x"; // a file where the directory should be
    const std::string log = dir + "/blocker/sub/wkx.log";
    ::testing::internal::CaptureStdout();
    // Output is captured from before the set-up, so the exact comparison below also covers
    // anything set-up itself would print.
    setup(log);
    for (int i = 0; i < 33; ++i)
        google::log_line(google::ERROR, at_second(0), 0, "x", 1);
    google::log_shutdown();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string dirLine = "log can't create dir:" + dir + "/blocker/sub\n";
    const std::string fileLine = "log can't create file:" + log + "\n";
    EXPECT_EQ(out, dirLine + fileLine + dirLine + fileLine) << "lines 1 and 33 try";
}

TEST(WkxTraceScope, LogsTheElapsedTimeOfTheScope)
{
    const std::string log = temp_dir() + "/wkx.log";
    setup(log);
    wkx_set_trace_clock(fake_clock);
    g_fakeNow = 100000;
    {
        // The leave line is written when the scope is destroyed, so the inner block must end
        // before the logger is shut down.
        FuncTraceScope scope("slowCall");
        g_fakeNow += 1500;
    }
    // Gives the clock back, because the setting would otherwise carry over into later tests.
    wkx_set_trace_clock(nullptr);
    google::log_shutdown();
    const std::string text = read(log);
    EXPECT_NE(text.find("] slowCall | enter.\n"), std::string::npos);
    EXPECT_NE(text.find("] slowCall | leave.Elapsed time: 1500ms.\n"), std::string::npos) << text;
}

TEST(WkxLogSite, ADisabledSiteEvaluatesNoneOfItsArguments)
{
    g_evaluated = 0;
    WKX_LOG(ERROR) << evaluate(); // not set up
    EXPECT_EQ(g_evaluated, 0);
    const std::string log = temp_dir() + "/wkx.log";
    setup(log, 2);
    WKX_LOG(INFO) << evaluate();
    EXPECT_EQ(g_evaluated, 0);
    {
        FuncTraceScope quiet("quiet");
    }
    WKX_LOG(ERROR) << "counted " << evaluate();
    EXPECT_EQ(g_evaluated, 1);
    google::log_shutdown();
    const std::string text = read(log);
    EXPECT_NE(text.find("] counted 1\n"), std::string::npos);
    EXPECT_EQ(text.find("quiet"), std::string::npos);
}

TEST(WkxLogSite, LinesFromSeveralThreadsArriveWholeAndOnce)
{
    const std::string log = temp_dir() + "/wkx.log";
    setup(log, 2);
    std::vector<std::thread> threads;
    // Each thread copies t, since the loop goes on changing the variable while the threads run.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                WKX_LOG(ERROR) << "thread " << t << " line " << i << " end";
        });
    for (auto& th : threads)
        th.join();
    google::log_shutdown();
    // read() sees the live file only, so the count of 800 also depends on all lines together
    // staying below the rotation limit.
    std::istringstream in(read(log));
    std::string line;
    int lines = 0;
    while (std::getline(in, line))
        if (line.rfind("[ERROR][", 0) == 0) {
            ++lines;
            EXPECT_EQ(line.substr(line.size() - 4), " end") << line;
        }
    EXPECT_EQ(lines, 800);
}
