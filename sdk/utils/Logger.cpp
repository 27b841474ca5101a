/*
 * Turns log calls into records and queues them for a thread that writes them out. printLog checks
 * the level, formats the message and passes it through printLocked to the current Logger, whose
 * log adds the line head and queues the record; the logger thread takes it up in writeRecord.
 * Target 0 goes to the shared ring, other targets to the file log. loggerLock guards the current
 * logger and its settings, mLock the handler and the ring; where both are held, loggerLock is
 * taken first.
 */
#include "Logger.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileUtil.h"
#include "LogFile.h"
#include "LogHandler.h"
#include "LogRingBuffer.h"
#include "NAXODirectory.h"
#include "ProcessUtil.h"
#include "TimeBase.h"
#include "ZsrConfig.h"

namespace naxo {

void printLocked(int target, int level, const char* tag, int line, const char* message);

namespace {

std::atomic<int> gRingLevel{LOG_INFO};
std::atomic<int> gFileLevel{LOG_NONE};
std::atomic<LogWriter*> gWriter{nullptr};

// Guarded by loggerLock().
int gMaxSize = Logger::DEFAULT_MAX_SIZE;
std::string gLogDir;
std::string gZsrDir;
std::string gFileName = "naxo.log";
android::sp<Logger>* gLogger = new android::sp<Logger>();

const size_t kFormatBuffer = 20480;
// Room for 20478 characters and the terminating zero.
const size_t kFormatLimit = 20479;
const int kTagField = 32;
const char* const kEnd = "##end##";

// The mutex is never destroyed, so code that logs during static destruction still finds a working
// lock.
std::mutex& loggerLock()
{
    static std::mutex* lock = new std::mutex();
    return *lock;
}

// A level outside these four gives '\0', which printLocked takes as a sign to drop the record.
char levelLetter(int level)
{
    switch (level) {
    case LOG_INFO:
        return 'I';
    case LOG_DEBUG:
        return 'D';
    case LOG_WARN:
        return 'W';
    case LOG_ERROR:
        return 'E';
    default:
        return '\0';
    }
}

void printErrno()
{
    std::printf("%s\n", std::strerror(errno));
}

void vprintLog(int target, int level, const char* tag, int line, const char* format, va_list args)
{
    target &= 0xff;
    const int threshold = target == 0 ? gRingLevel.load(std::memory_order_relaxed)
                                      : gFileLevel.load(std::memory_order_relaxed);
    if (level < threshold) {
        return;
    }
    std::lock_guard<std::mutex> lock(loggerLock());
    // With neither a writer nor a logger the text would have nowhere to go, so formatting is
    // skipped.
    if (format == nullptr || (gWriter.load(std::memory_order_acquire) == nullptr && *gLogger == nullptr)) {
        return;
    }
    // One buffer for all callers, guarded by loggerLock, keeps 20 KB off the caller's stack. A
    // LogWriter gets a pointer into it, so the text holds good just until write returns.
    static char buffer[kFormatBuffer];
    const int n = vsnprintf(buffer, kFormatLimit, format, args);
    // A failed conversion leaves the content undefined; the buffer is emptied and the record still
    // goes out, with no message.
    if (n < 0) {
        buffer[0] = '\0';
    }
    printLocked(target, level, tag != nullptr ? tag : "", line, buffer);
}

} // namespace

// Needs loggerLock held. The writer is called under that lock, so it must not log or call Logger's
// locking methods itself: the mutex is not recursive.
void printLocked(int target, int level, const char* tag, int line, const char* message)
{
    const char letter = levelLetter(level);
    if (letter == '\0') {
        return;
    }
    LogWriter* writer = gWriter.load(std::memory_order_acquire);
    if (writer != nullptr) {
        writer->write(target, level, letter, tag, line, message);
        return;
    }
    if (*gLogger != nullptr) {
        (*gLogger)->log(target, letter, tag, line, message);
    }
}

// Unlike printLog this checks no threshold and does not cut the message at 20478 characters.
void Logger::print(int target, int level, const std::string& tag, int line, const std::string& message)
{
    std::lock_guard<std::mutex> lock(loggerLock());
    printLocked(target & 0xff, level, tag.c_str(), line, message.c_str());
}

void Logger::setLevel(int level)
{
    gRingLevel.store(level, std::memory_order_relaxed);
}

int Logger::getLevel()
{
    return gRingLevel.load(std::memory_order_relaxed);
}

int Logger::getNetLevel()
{
    return gFileLevel.load(std::memory_order_relaxed);
}

// Taking the lock waits out a write in progress, so once this returns the previous writer gets no
// more calls. Neither writer is deleted here.
void Logger::setWriter(LogWriter* writer)
{
    std::lock_guard<std::mutex> lock(loggerLock());
    gWriter.store(writer, std::memory_order_release);
}

void Logger::setNetLevel(int level)
{
    std::lock_guard<std::mutex> lock(loggerLock());
    const int old = gFileLevel.exchange(level, std::memory_order_relaxed);
    if (level == LOG_NONE) {
        destroyLocked();
        return;
    }
    // A logger built while the file level was LOG_NONE has no file log, and initLocked leaves an
    // existing logger alone, so it has to go first. A change between two other levels keeps the
    // running logger.
    if (old == LOG_NONE) {
        destroyLocked();
    }
    // keepLevel is true, or the level from the config would overwrite the one just stored.
    initLocked(gLogDir, true);
}

void Logger::init(const std::string& dir, bool keepLevel)
{
    std::lock_guard<std::mutex> lock(loggerLock());
    initLocked(dir, keepLevel);
}

void Logger::destroy()
{
    std::lock_guard<std::mutex> lock(loggerLock());
    destroyLocked();
}

void Logger::destroyLocked()
{
    if (*gLogger != nullptr) {
        (*gLogger)->stop();
        gLogger->clear();
    }
}

int Logger::readMaxSize()
{
    return clampMaxSize(ZsrConfig::getInstance()->getInt("logger", "naxo-maxsize", DEFAULT_MAX_SIZE));
}

int Logger::clampMaxSize(int size)
{
    // 0 and 1000000 both become 2097152, while 5000000 stays as it is.
    return (size == -1 || size >= MIN_MAX_SIZE) ? size : MIN_MAX_SIZE;
}

// Needs loggerLock. With a logger already there nothing changes, not even for another dir; destroy
// has to come first.
void Logger::initLocked(const std::string& dir, bool keepLevel)
{
    if (*gLogger != nullptr) {
        return;
    }
    // "log_map" is appended directly, so a given dir must end in "/". An empty one, with the
    // working directory still unset, gives "NAXO/log/".
    const std::string logDir = dir.empty() ? NAXODirectory::get() + "log" + "/" : dir;
    ZsrConfig* cfg = ZsrConfig::getInstance();
    cfg->loadCfg();
    gLogDir = logDir;
    gZsrDir = cfg->getZsrDir();
    if (!keepLevel) {
        gFileLevel.store(cfg->getInt("logger", "naxo-level", LOG_NONE), std::memory_order_relaxed);
    }
    gMaxSize = readMaxSize();
    std::string filePath;
    // With the file log off filePath stays empty, and openLogFile then opens nothing. Otherwise
    // the file lies in gZsrDir, not beside the ring.
    if (gFileLevel.load(std::memory_order_relaxed) < LOG_NONE) {
        gFileName = cfg->getString("logger", "naxo-file", gFileName);
        filePath = gZsrDir + gFileName;
    }
    *gLogger = new Logger(logDir + "log_map", filePath, gMaxSize);
}

// The ring and the file are set up before the thread starts, so writeRecord finds them ready.
// Without a looper mHandler stays null, and log drops its records.
Logger::Logger(const std::string& ringPath, const std::string& filePath, int maxSize)
{
    openRingFile(ringPath);
    openLogFile(filePath, maxSize);
    mThread = new HandlerThread("NAXOLogger");
    mThread->start(0);
    android::sp<Looper> looper = mThread->getLooper();
    if (looper != nullptr) {
        mHandler = new LogHandler(looper, this);
    }
    writeBanner();
}

Logger::~Logger()
{
    // stop has unmapped the ring; a logger never stopped (its thread could
    // not start) still holds its mapping.
    closeRing();
}

void Logger::openRingFile(const std::string& path)
{
    // The ring is mapped shared and writable: only this user may reach it,
    // and a link planted at its name is not followed.
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        const std::string folder = path.substr(0, slash);
        FileUtil::makeDirs(folder);
        mkdir(folder.c_str(), 0700);
    }
    // Not truncated: another process (a reader, or a logger of another
    // program on the same folder) may have the file mapped, and a mapping
    // past the end of a shortened file faults. Emptying it is writing zeros
    // over it in place.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        printErrno();
        return;
    }
    // Rounded up to whole pages, as the mapping covers whole pages: 12 + 102400 = 102412 bytes
    // become 106496, 26 pages of 4096.
    const long page = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
    const long needed = LogRingBuffer::HEADER_SIZE + LogRingBuffer::CAPACITY;
    const int length = static_cast<int>((needed + page - 1) / page * page);
    std::string zeros(static_cast<size_t>(length), '\0');
    if (::pwrite(fd, zeros.data(), zeros.size(), 0) != static_cast<ssize_t>(length)
        || ftruncate(fd, length) != 0) {
        close(fd);
        return;
    }
    void* memory = mmap(nullptr, static_cast<size_t>(length), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        printErrno();
        close(fd);
        return;
    }
    mMapLength = length;
    mRing = LogRingBuffer::init(memory, LogRingBuffer::CAPACITY);
    // Kept open: each record first checks that the file still covers the mapping.
    mRingFd = fd;
}

bool Logger::ringCovered()
{
    struct stat st;
    if (fstat(mRingFd, &st) != 0) {
        return false;
    }
    // The measure is the page-rounded length, so a file cut to 102412 bytes counts as shortened
    // although header and data would still fit.
    if (st.st_size >= mMapLength) {
        return true;
    }
    // Another process shortened the file: a write into the lost pages would
    // fault. Its length back, the ring starts again empty.
    if (ftruncate(mRingFd, mMapLength) != 0) {
        return false;
    }
    LogRingBuffer::init(mRing, LogRingBuffer::CAPACITY);
    return true;
}

// Resets what it releases, so the destructor's call after the one from stop does nothing.
void Logger::closeRing()
{
    if (mRing != nullptr) {
        munmap(mRing, static_cast<size_t>(mMapLength));
        mRing = nullptr;
    }
    if (mRingFd >= 0) {
        close(mRingFd);
        mRingFd = -1;
    }
}

void Logger::openLogFile(const std::string& path, int maxSize)
{
    if (path.empty() || !FileUtil::makeDirs(path)) {
        return;
    }
    if (mFile != nullptr) {
        mFile->close();
    }
    mFile = new LogFile(path, maxSize);
}

namespace {

// The date and time of the current second, "%d/%02d/%02d %02d:%02d:%02d";
// it changes once a second, so each thread keeps its last one.
const std::string& secondText(time_t seconds)
{
    thread_local time_t cachedSecond = -1;
    thread_local std::string cachedText;
    if (seconds != cachedSecond) {
        struct tm local;
        localtime_r(&seconds, &local);
        char text[48];
        std::snprintf(text, sizeof text, "%d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        cachedText = text;
        cachedSecond = seconds;
    }
    return cachedText;
}

void appendTimeStamp(std::string& out)
{
    const int64_t ms = TimeBase::wallMs();
    out += secondText(static_cast<time_t>(ms / 1000));
    const int milli = static_cast<int>(ms % 1000);
    out += ' ';
    // Three digits with leading zeros: 47 gives '0', '4', '7'.
    out += static_cast<char>('0' + milli / 100);
    out += static_cast<char>('0' + milli / 10 % 10);
    out += static_cast<char>('0' + milli % 10);
}

// "[P0x%08x] [T0x%08x] " of the calling thread (a fork gives a new one).
const std::string& idsText()
{
    thread_local int cachedPid = -1;
    thread_local std::string cachedText;
    // A forked child inherits the cached text, so the process id is compared at each call; a new
    // one rebuilds both ids.
    const int pid = ProcessUtil::getProcessId();
    if (pid != cachedPid) {
        char text[48];
        std::snprintf(text, sizeof text, "[P0x%08x] [T0x%08x] ", static_cast<unsigned>(pid),
                      static_cast<unsigned>(ProcessUtil::getThreadId()));
        cachedText = text;
        cachedPid = pid;
    }
    return cachedText;
}

} // namespace

std::string Logger::getLocalTimeStamp()
{
    std::string text;
    appendTimeStamp(text);
    return text;
}

std::string Logger::formatRecord(int target, char letter, const std::string& tag, int line,
                                 const std::string& message)
{
    char lineText[24];
    const int lineLength = std::snprintf(lineText, sizeof lineText, "(line %d)", line);
    const size_t room = lineLength < kTagField ? static_cast<size_t>(kTagField - lineLength) : 0;
    std::string record;
    record.reserve(80 + kTagField + message.size() + 10);
    record += '[';
    appendTimeStamp(record);
    record += "] ";
    record += idsText();
    record += letter;
    record += '/';
    const size_t fieldStart = record.size();
    record.append(tag, 0, room);
    record.append(lineText, static_cast<size_t>(lineLength > 0 ? lineLength : 0));
    const size_t fieldLength = record.size() - fieldStart;
    if (fieldLength < static_cast<size_t>(kTagField)) {
        record.append(static_cast<size_t>(kTagField) - fieldLength, ' ');
    }
    record += ':';
    record += message;
    record += '\n';
    // The end mark follows the newline in ring records alone. A record cut for lack of free space
    // in the ring loses its tail, and with it part or all of the mark.
    if (target == 0) {
        record += kEnd;
    }
    return record;
}

void Logger::log(int target, char letter, const std::string& tag, int line, const std::string& message)
{
    // Formatted on the calling thread and before mLock is taken, so the time and thread id are the
    // caller's, not the logger thread's.
    LooperMessage record(0, target, 0, formatRecord(target, letter, tag, line, message));
    std::lock_guard<std::mutex> guard(mLock);
    if (mHandler != nullptr) {
        mHandler->sendMessage(std::move(record));
    }
}

void Logger::writeBanner()
{
    const std::string rule(64, '=');
    // Target 1 sends the banner to the file log; without one, writeRecord drops it.
    LooperMessage banner(0, 1, 0, rule + "\n" + "Time " + getLocalTimeStamp() + "\n" + rule + "\n");
    std::lock_guard<std::mutex> guard(mLock);
    if (mHandler != nullptr) {
        mHandler->sendMessage(banner);
    }
}

void Logger::stop()
{
    // Records still queued are thrown away. With mHandler cleared under mLock, a later log finds
    // nothing to send to.
    std::lock_guard<std::mutex> guard(mLock);
    if (mHandler != nullptr) {
        mHandler->removeAllMessages();
        mHandler.clear();
    }
    if (mThread != nullptr) {
        mThread->requestExit();
    }
    // Ring writes hold mLock, so none is under way while the mapping goes.
    closeRing();
}

void Logger::writeRecord(const LooperMessage& record)
{
    // mFile is set in the constructor, before the thread starts, and not changed later, so this
    // branch takes no lock.
    if (record.arg1 != 0) {
        if (mFile != nullptr) {
            mFile->write(record.str.data(), static_cast<unsigned>(record.str.size()));
        }
        return;
    }
    std::lock_guard<std::mutex> guard(mLock);
    // The order counts: after stop mRing is null and mRingFd is -1, so ringCovered must not be
    // reached.
    if (mRing != nullptr && !record.str.empty() && ringCovered()) {
        mRing->write(record.str.data(), 0, static_cast<int>(record.str.size()));
    }
}

void printLog(int target, int level, const std::string& tag, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprintLog(target, level, tag.c_str(), line, format, args);
    va_end(args);
}

// The tag may be null here and prints as empty.
void printLog(int target, int level, const char* tag, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprintLog(target, level, tag, line, format, args);
    va_end(args);
}

} // namespace naxo
