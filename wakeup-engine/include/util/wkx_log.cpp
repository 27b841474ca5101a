/*
 * Formats engine log lines and writes them to a size-rotated file and, if configured, to stderr. A
 * LogMessage collects its text in a glog message whose end hands it to the engine's sink, on to
 * log_line and from there to write_line. Settings are read from the configuration first, then
 * log_setup fixes them and names the file, which is opened by the first line written. filesLock is
 * held shared by lines and exclusively by set-up and shut-down, and is taken before a file's own
 * lock. FuncTraceScope builds on this to log entry, exit and elapsed time.
 */
#include "wkx_log.h"

#include "wkx_ini.h"
#include "wkx_mutex.h"

#include <glog/logging.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <shared_mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace WKX {

WkxLogConfig& WkxLogConfig::instance()
{
    static WkxLogConfig cfg;
    return cfg;
}

void WkxLogConfig::read(const char* cfgPath)
{
    if (!cfgPath)
        return;
    // Absent keys and empty values leave the members as they are, so a partial section changes
    // only what it names.
    IniPairs pairs = ini_read_section(cfgPath, "log");
    ini_get_int(pairs, "wlog_loglevel", &wlog_loglevel);
    ini_get_int(pairs, "wlog_stderrthreshold", &wlog_stderrthreshold);
    ini_get_int(pairs, "wlog_logbufsecs", &wlog_logbufsecs);
    ini_get_int(pairs, "wlog_logcount", &wlog_logcount);
    ini_get_int(pairs, "wlog_logmaxsize", &wlog_logmaxsize);
    ini_get_bool(pairs, "wlog_alsologtostderr", &wlog_alsologtostderr);
    if (const auto* p = ini_find_key(pairs, "wlog_logfile")) {
        if (!p->second.empty()) {
            wlog_logfile = p->second;
            // ini_read_section has already removed a matching pair of quotes; this takes off an
            // unpaired one.
            str_trim(wlog_logfile, "\"");
        }
    }
}

namespace google {

// INT_MAX stands for not set up: log_line finds no file for it.
std::atomic<int> g_minLevel{INT_MAX};

namespace {

const char* const kSeverityNames[] = {"INFO", "WARNING", "ERROR", "FATAL"};
const char* const kProgramName = "dide_wkx";
constexpr size_t kMaxPath = 259;

// One log file of one severity level.
struct LogFile {
    std::mutex lock;
    std::string base;
    FILE* file = nullptr;
    // Size of the file on disk plus what was written since, the measure for rotation.
    uint64_t bytes = 0;
    uint64_t sinceFlush = 0;
    // Counts lines that found no open file, to space out the attempts to open it.
    uint32_t openCounter = 0;
    int64_t nextFlushMs = 0;
    // Negative means not paused; otherwise lines before this time are dropped after a full disk.
    int64_t pausedUntilMs = -1;
    // The process that opened the file; another value in getpid shows a fork.
    pid_t pid = 0;

    void close()
    {
        if (file)
            std::fclose(file);
        file = nullptr;
    }
};

// Values the first set-up fixes for the life of the process.
struct Settings {
    bool alsoStderr = false;
    int stderrThreshold = 4;
    int bufsecs = 2;
    int count = 10;
    int maxsize = 2;
};

struct State {
    bool setup = false;
    // Never cleared, not even by log_shutdown, so a later set-up keeps the first Settings.
    bool everSetup = false;
    // True only if log_setup initialised glog itself; log_shutdown then shuts it down, and
    // otherwise leaves it to its owner.
    bool glogOurs = false;
    int lastMin = 0;
    // Lines read the per-level state under it; set-up and shut-down change it.
    std::shared_mutex filesLock;
    Settings s;
    // Indexed by the minimum level in force, not by the severity of a line.
    LogFile* files[4] = {nullptr, nullptr, nullptr, nullptr};
};

State& state()
{
    static State st;
    return st;
}

void two(std::string& out, int v)
{
    out += (char)('0' + (v / 10) % 10);
    out += (char)('0' + v % 10);
}

// yyyymmdd-hhmmss.pid
std::string rotation_stamp(const std::tm& t, pid_t pid)
{
    // Each field is zero-padded to a fixed width, so sorting the names as text in prune also sorts
    // them by time.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d.%d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec, (int)pid);
    return buf;
}

bool is_dir(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates the missing directories of the file's directory, outermost first.
void make_dirs(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return;
    const std::string dir = path.substr(0, slash);
    if (dir.size() > kMaxPath || is_dir(dir))
        return;
    size_t start = 0;
    if (dir[0] == '/')
        start = 1;
    else if (dir.size() >= 2 && dir[1] == ':')
        start = 2;
    // Grows the prefix one directory at a time: for "/a/b/c.log" it tries "/a", then "/a/b".
    // Starting past the root avoids an empty first prefix.
    for (size_t pos = dir.find('/', start + 1); ; pos = dir.find('/', pos + 1)) {
        const std::string prefix = pos == std::string::npos ? dir : dir.substr(0, pos);
        // EEXIST is accepted because another process or thread may create the directory between
        // the two calls.
        if (!prefix.empty() && !is_dir(prefix) && mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
            std::printf("log can't create dir:%s\n", prefix.c_str());
            std::fflush(stdout);
            return;
        }
        if (pos == std::string::npos)
            break;
    }
}

bool is_rotated_name(const std::string& entry, const std::string& name)
{
    // 17 is the least a stamp can add: 15 characters of date and time, the dot and one digit of
    // the process id.
    if (entry.size() < name.size() + 17 || entry.compare(0, name.size(), name) != 0)
        return false;
    const char* s = entry.c_str() + name.size();
    for (int i = 0; i < 15; ++i) {
        const bool digit = s[i] >= '0' && s[i] <= '9';
        if (i == 8 ? s[i] != '-' : !digit)
            return false;
    }
    if (s[15] != '.')
        return false;
    for (const char* p = s + 16; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return s[16] != '\0';
}

// Removes the oldest rotated copy once more than `keep` of them exist.
void prune(const std::string& path, int keep)
{
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return;
    std::vector<std::string> rotated;
    while (dirent* e = readdir(d)) {
        const std::string entry = e->d_name;
        if (dir.size() + entry.size() > kMaxPath)
            continue;
        if (is_rotated_name(entry, name))
            rotated.push_back(entry);
    }
    closedir(d);
    // At most one copy is removed per call. That balances the one each rotation adds, but a
    // lowered limit does not clear an existing surplus.
    if ((int)rotated.size() > keep) {
        std::sort(rotated.begin(), rotated.end());
        std::remove((dir + rotated.front()).c_str());
    }
}

void write_header(LogFile& f, const std::tm& t)
{
    char host[256];
    if (gethostname(host, sizeof host) != 0)
        std::strcpy(host, "(unknown)");
    // gethostname need not terminate a name it had to cut.
    host[sizeof host - 1] = '\0';
    char buf[640];
    const std::string rule(60, '=');
    const int n = std::snprintf(buf, sizeof buf,
                                "%s\nLog file created at: %04d/%02d/%02d %02d:%02d:%02d\nRunning on machine: %s\n"
                                "Log line format: [IWEF]mmdd hh:mm:ss.mmm threadid: msg\n%s\n",
                                rule.c_str(), t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                                t.tm_sec, host, rule.c_str());
    if (n > 0) {
        std::fwrite(buf, 1, (size_t)n, f.file);
        f.bytes += (uint64_t)n;
        f.sinceFlush += (uint64_t)n;
    }
}

bool try_open(LogFile& f, const std::tm& t)
{
    std::string path = f.base;
    std::replace(path.begin(), path.end(), '\\', '/');
    make_dirs(path);
    // Appending keeps the lines of an earlier run, and O_CLOEXEC keeps the descriptor out of
    // programs the process starts.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0664);
    FILE* file = fd >= 0 ? fdopen(fd, "a") : nullptr;
    if (!file) {
        // fdopen takes over the descriptor only when it succeeds, so on failure it is closed here.
        if (fd >= 0)
            ::close(fd);
        // Goes to stdout because the caller holds the file's lock, and a log line from here could
        // come back to write_line and wait for it.
        std::printf("log can't create file:%s\n", path.c_str());
        std::fflush(stdout);
        return false;
    }
    f.file = file;
    struct stat st;
    // Existing content counts towards the size limit, so a file that is already large is rotated
    // at the next line.
    f.bytes = fstat(fd, &st) == 0 ? (uint64_t)st.st_size : 0;
    f.sinceFlush = 0;
    write_header(f, t);
    return true;
}

void write_line(LogFile& f, const Settings& s, int severity, const std::tm& t, int64_t nowMs,
                const std::string& line)
{
    std::lock_guard<std::mutex> guard(f.lock);
    if (f.base.empty())
        return;
    if (f.file) {
        const uint64_t maxMb = s.maxsize <= 0 ? 1 : (uint64_t)s.maxsize;
        const pid_t pid = getpid();
        // The size is tested before writing, so a file may pass the limit by one line. With
        // maxsize 2 rotation starts at 2097152 bytes.
        if ((f.bytes >> 20) >= maxMb || pid != f.pid) {
            f.pid = pid;
            f.close();
            std::string path = f.base;
            std::replace(path.begin(), path.end(), '\\', '/');
            // The stamp follows the name directly, without a separator, which is the form
            // is_rotated_name expects.
            std::rename(path.c_str(), (path + rotation_stamp(t, pid)).c_str());
            prune(path, s.count);
            f.bytes = f.sinceFlush = 0;
            // Back to 0 so that the block below opens the new file for this same line instead of
            // waiting for the next multiple of 32.
            f.openCounter = 0;
        }
    }
    if (!f.file) {
        // Retried on every 32nd line; the lines in between are dropped.
        if (f.openCounter++ % 32 != 0 || !try_open(f, t))
            return;
        f.pid = getpid();
        f.nextFlushMs = nowMs + (int64_t)s.bufsecs * 1000;
    }
    if (f.pausedUntilMs >= 0) {
        if (nowMs < f.pausedUntilMs)
            return;
        f.pausedUntilMs = -1;
    }
    // Cleared first so that an old ENOSPC is not taken for a failure of this write.
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), f.file) != line.size() && errno == ENOSPC) {
        // On a full disk this line is lost, and so are the following ones until the flush time
        // that was already due.
        f.pausedUntilMs = f.nextFlushMs;
        return;
    }
    f.bytes += line.size();
    f.sinceFlush += line.size();
    // Lines above INFO reach the file at once. INFO lines wait for 1000000 bytes or the flush
    // time, which is checked only when another line arrives.
    if (severity > INFO || f.sinceFlush >= 1000000 || nowMs >= f.nextFlushMs) {
        std::fflush(f.file);
        f.sinceFlush = 0;
        f.nextFlushMs = nowMs + (int64_t)s.bufsecs * 1000;
    }
}

int64_t now_ms()
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    return (int64_t)tv.tv_sec * 1000 + tv.tv_usec / 1000;
}

// The severity of the message this thread is ending: glog is handed at most
// ERROR, since it would end the process on FATAL. Initial-exec: no
// __tls_get_addr, whose dynamic blocks GCC 12's leak checker misreads once
// the library is dlopen'd (its tracer crashes at exit).
__attribute__((tls_model("initial-exec"))) thread_local int t_severity = 0;

// Receives every engine line from glog.
class EngineSink : public ::google::LogSink {
public:
    // glog's own severity is ignored because it was capped; t_severity holds the real one, set by
    // the same thread just before.
    void send(::google::LogSeverity, const char*, const char*, int, const ::google::LogMessageTime& t,
              const char* message, size_t len) override
    {
        log_line(t_severity, t.tm(), (int)(t.usec() / 1000), message, len);
    }
};

EngineSink& sink()
{
    static EngineSink s;
    return s;
}

} // namespace

void log_line(int severity, const std::tm& tm, int msec, const char* message, size_t len)
{
    State& st = state();
    // Clamped because it indexes kSeverityNames.
    const int sev = severity < 0 ? 0 : severity > 3 ? 3 : severity;
    std::string line;
    line.reserve(len + 48);
    line += '[';
    line += kSeverityNames[sev];
    line += "][";
    char part[48];
    std::snprintf(part, sizeof part, "%04d/", tm.tm_year + 1900);
    line += part;
    two(line, tm.tm_mon + 1);
    line += '/';
    two(line, tm.tm_mday);
    line += '-';
    two(line, tm.tm_hour);
    line += ':';
    two(line, tm.tm_min);
    line += ':';
    two(line, tm.tm_sec);
    // Only the low 32 bits of the thread handle are printed.
    std::snprintf(part, sizeof part, " %03d][Tx%05u] ", msec, (unsigned)(uint32_t)(uintptr_t)pthread_self());
    line += part;
    line.append(message, len);
    line += '\n';
    // Held until the line is written, so log_shutdown cannot delete the file in the meantime. The
    // text is built before, outside the lock.
    std::shared_lock<std::shared_mutex> guard(st.filesLock);
    // Independent of the minimum level. The default threshold 4 is above the highest severity 3,
    // so by itself it sends nothing to stderr.
    if (st.s.alsoStderr || sev >= st.s.stderrThreshold)
        std::fwrite(line.data(), 1, line.size(), stderr);
    const int min = g_minLevel.load(std::memory_order_relaxed);
    // One file receives everything from the minimum level up: with minimum 1, WARNING and ERROR
    // lines both go to files[1].
    if (min >= 0 && min <= 3 && min <= sev && st.files[min])
        write_line(*st.files[min], st.s, sev, tm, now_ms(), line);
}

bool log_is_setup() { return state().setup; }

// True means that a level from 0 to 3 was given and its file named, not that the file could be
// opened. It returns false when already set up, and also for a level outside that range, although
// set-up is then still completed.
bool log_setup(const WkxLogConfig& cfg)
{
    State& st = state();
    std::unique_lock<std::shared_mutex> guard(st.filesLock);
    if (st.setup)
        return false;
    if (!::google::IsGoogleLoggingInitialized()) {
        ::google::InitGoogleLogging(kProgramName);
        st.glogOurs = true;
    }
    if (!st.everSetup) {
        st.s.alsoStderr = cfg.wlog_alsologtostderr;
        st.s.stderrThreshold = cfg.wlog_stderrthreshold;
        st.s.bufsecs = cfg.wlog_logbufsecs;
        st.s.count = cfg.wlog_logcount;
        st.s.maxsize = cfg.wlog_logmaxsize;
    }
    for (auto& f : st.files)
        if (!f)
            f = new LogFile;
    st.setup = true;
    const int level = cfg.wlog_loglevel;
    bool opened = false;
    if (level >= 0 && level <= 3) {
        LogFile& f = *st.files[level];
        std::lock_guard<std::mutex> fileGuard(f.lock);
        // A changed name closes the old file; write_line opens the new one on its next line.
        if (f.base != cfg.wlog_logfile)
            f.close();
        f.base = cfg.wlog_logfile;
        f.pid = getpid();
        g_minLevel.store(level, std::memory_order_relaxed);
        opened = true;
    } else if (!st.everSetup) {
        // On a first set-up a negative level becomes 0, while one above 3 is kept and selects no
        // file. Later set-ups with such a level fall back to the last minimum.
        st.lastMin = level < 0 ? 0 : level;
    }
    if (level >= 0 && level <= 3)
        st.lastMin = level;
    g_minLevel.store(st.lastMin, std::memory_order_relaxed);
    st.everSetup = true;
    return opened;
}

void log_shutdown()
{
    State& st = state();
    std::unique_lock<std::shared_mutex> guard(st.filesLock);
    if (!st.setup)
        return;
    // lastMin is left alone, so a later set-up can return to it.
    g_minLevel.store(INT_MAX, std::memory_order_relaxed);
    st.setup = false;
    for (auto& f : st.files) {
        if (f) {
            {
                // The inner block releases the lock before delete destroys the mutex it belongs
                // to.
                std::lock_guard<std::mutex> fileGuard(f->lock);
                f->close();
            }
            delete f;
            f = nullptr;
        }
    }
    if (st.glogOurs) {
        ::google::ShutdownGoogleLogging();
        st.glogOurs = false;
    }
}

// The final false tells glog to send the message to the given sink only, not to its own log files.
LogMessage::LogMessage(const char* file, int line, int severity)
    : impl_(new ::google::LogMessage(file, line, severity > ERROR ? ERROR : severity, &sink(), false)),
      severity_(severity)
{
}

LogMessage::~LogMessage()
{
    // Must precede the delete: destroying the glog message is what calls the sink, which reads
    // this value.
    t_severity = severity_;
    delete static_cast<::google::LogMessage*>(impl_);
}

std::ostream& LogMessage::stream() { return static_cast<::google::LogMessage*>(impl_)->stream(); }

} // namespace google

namespace {
// Atomic because the clock can be exchanged while other threads are tracing.
std::atomic<WkxClockMs> g_clock{&wkx_wall_clock_ms};
}

int64_t wkx_wall_clock_ms()
{
    ScopedLock<Mutex> guard(clockMutex());
    timeval tv;
    gettimeofday(&tv, nullptr);
    return (int64_t)tv.tv_sec * 1000 + tv.tv_usec / 1000;
}

// Null restores the wall clock, so the stored pointer can be called without a test.
void wkx_set_trace_clock(WkxClockMs clock) { g_clock.store(clock ? clock : &wkx_wall_clock_ms); }

FuncTraceScope::FuncTraceScope(const char* name) : name_(name)
{
    WKX_LOG(INFO) << name_ << " | enter.";
    // Read after the enter line, so the time spent logging it is not counted. It is read even with
    // INFO off, so a start time exists if INFO is enabled before the scope ends.
    start_ = g_clock.load(std::memory_order_relaxed)();
}

FuncTraceScope::~FuncTraceScope()
{
    // With INFO off the end time is not read: nothing would print it.
    if (google::log_on(google::INFO)) {
        end_ = g_clock.load(std::memory_order_relaxed)();
        WKX_LOG(INFO) << name_ << " | leave." << "Elapsed time: " << (end_ - start_) << "ms.";
    }
}

} // namespace WKX
