// The engine's own log: glog assembles each message; a sink of ours gives it
// the engine's line prefix and writes the one file of the configured level,
// with its header, rotation and pruning. A log site that does not pass the
// level check costs one load and one comparison and evaluates nothing else.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <ostream>
#include <string>

namespace WKX {

// The [log] section of the configuration file.
struct WkxLogConfig {
    int wlog_loglevel = 4;
    std::string wlog_logfile = "./log/wkx.log";
    bool wlog_alsologtostderr = false;
    int wlog_stderrthreshold = 4;
    int wlog_logbufsecs = 2;
    int wlog_logcount = 10;
    int wlog_logmaxsize = 2;

    static WkxLogConfig& instance();
    // Reads the section [log] of the file; nothing happens for a null path or
    // a file that cannot be opened.
    void read(const char* cfgPath);
};

namespace google {

enum Severity { INFO = 0, WARNING = 1, ERROR = 2, FATAL = 3 };

// The lowest severity that passes; above FATAL while logging is not set up.
extern std::atomic<int> g_minLevel;
inline bool log_on(int severity) { return severity >= g_minLevel.load(std::memory_order_relaxed); }

bool log_is_setup();
// Sets up logging from the configuration (caller holds the engine lock). The
// first set-up in a process takes every value; a later one, after a shut
// down, only the level and the file. Returns true when a file of a level in
// 0 to 3 was given its path.
bool log_setup(const WkxLogConfig& cfg);
// Closes every file and frees the per-level state.
void log_shutdown();

// What the sink does with one assembled message: prefix, standard error and
// the file of the minimum level (tests hand it lines at chosen times).
void log_line(int severity, const std::tm& t, int msec, const char* message, size_t len);

// One log line, written when the object ends.
class LogMessage {
public:
    LogMessage(const char* file, int line, int severity);
    ~LogMessage();
    LogMessage(const LogMessage&) = delete;
    LogMessage& operator=(const LogMessage&) = delete;
    std::ostream& stream();

private:
    void* impl_;
};

} // namespace google

// Logs " | enter." when it starts and " | leave.Elapsed time: Nms." when it
// ends, at INFO; the clock is read once per end, under the clock mutex.
class FuncTraceScope {
public:
    explicit FuncTraceScope(const char* name);
    ~FuncTraceScope();
    FuncTraceScope(const FuncTraceScope&) = delete;
    FuncTraceScope& operator=(const FuncTraceScope&) = delete;

private:
    const char* name_;
    int64_t start_ = 0;
    int64_t end_ = 0;
};

// The wall clock in milliseconds the trace scopes read; tests replace it.
typedef int64_t (*WkxClockMs)();
int64_t wkx_wall_clock_ms();
void wkx_set_trace_clock(WkxClockMs clock);

} // namespace WKX

namespace WKX {
namespace google {
// Turns the streamed expression into void, so a log site is one expression.
struct LogVoidify {
    void operator&(std::ostream&) {}
};
} // namespace google
} // namespace WKX

// A site whose severity does not pass evaluates none of its arguments.
#define WKX_LOG(sev)                                                                          \
    !::WKX::google::log_on(::WKX::google::sev)                                                \
        ? (void)0                                                                             \
        : ::WKX::google::LogVoidify() & ::WKX::google::LogMessage(__FILE__, __LINE__, ::WKX::google::sev).stream()

// The message shapes of the engine's failures.
#define WKX_ERR_RET(code) " ERROR: ret = " << (code)
#define WKX_LOG_NULL_HANDLE(name, codeName, code)                                             \
    WKX_LOG(ERROR) << (name) << " handle is NULL. " << codeName << "=" << (code)
#define WKX_LOG_NULL_PARA(name, codeName, code)                                               \
    WKX_LOG(ERROR) << "para " << (name) << " is NULL. " << codeName << "=" << (code)
