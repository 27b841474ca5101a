/*
 * Wraps one stream in a mutex, so calls from several threads on the same object take turns. The
 * open methods build a path, make its directories and replace the file that was open before. Later
 * reads and writes use that stream and show a closed one by -1, false or an empty line. write goes
 * to the end of the file and writeAt to a given offset, both through writeLocked.
 */
#include "FileHelper.h"

#include "FileUtil.h"

FileHelper::FileHelper() = default;

FileHelper::FileHelper(const std::string& dir)
    : mDir(dir)
{
}

FileHelper::~FileHelper()
{
    close();
}

void FileHelper::setDir(const std::string& dir)
{
    std::lock_guard<std::mutex> lock(mLock);
    mDir = dir;
}

// Plain joining, so mDir must bring its own slash: "/log/" and "a" give "/log/a". Callers hold
// mLock because setDir may change mDir.
std::string FileHelper::pathOf(const std::string& name, bool inDir) const
{
    return inDir ? mDir + name : name;
}

std::string FileHelper::open(const std::string& name, const std::string& ext, std::ios_base::openmode mode,
                             bool append, bool inDir)
{
    std::string path;
    {
        std::lock_guard<std::mutex> lock(mLock);
        path = pathOf(name, inDir) + ext;
    }
    // The directories are made without the lock, so slow disk work does not block other callers.
    FileUtil::makeDirs(path);
    std::lock_guard<std::mutex> lock(mLock);
    if (mStream.is_open()) {
        mStream.close();
    }
    mStream.clear();
    mode |= std::ios::binary;
    if (append) {
        // Append mode creates a missing file and puts each write at the end, whatever the seek
        // before it, so writeAt also lands there.
        mStream.open(path, mode | std::ios::app);
        return path;
    }
    // With out alone this empties an existing file or creates a missing one. With in and out
    // together it keeps the content but fails on a missing file, which the branch below handles.
    mStream.open(path, mode);
    if (!mStream.is_open()) {
        // Missing: create it, then open it at its end.
        { std::ofstream create(path, std::ios::binary); }
        mStream.clear();
        mStream.open(path, mode | std::ios::ate);
    }
    return path;
}

std::string FileHelper::openWrite(const std::string& name, const std::string& ext, bool append, bool inDir)
{
    return open(name, ext, std::ios::out, append, inDir);
}

std::string FileHelper::openReadWrite(const std::string& name, const std::string& ext, bool append, bool inDir)
{
    return open(name, ext, std::ios::in | std::ios::out, append, inDir);
}

bool FileHelper::openRead(const std::string& name, bool inDir)
{
    std::string path;
    {
        std::lock_guard<std::mutex> lock(mLock);
        path = pathOf(name, inDir);
    }
    // A missing path returns before the stream is touched, so a file opened earlier stays open.
    // True means that the path existed, not that the stream opened.
    if (!FileUtil::exists(path)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mLock);
    if (mStream.is_open()) {
        mStream.close();
    }
    mStream.clear();
    mStream.open(path, std::ios::in | std::ios::binary);
    return true;
}

bool FileHelper::writeLocked(std::streamoff position, bool atEnd, const char* data, int len, int offset, int count,
                             bool flush)
{
    // The slice must lie inside len: with len 10, offset 6 and count 4 pass, but count 5 does not.
    // The sum is taken in 64 bits so that two large ints cannot overflow.
    if (data == nullptr || len < 0 || offset < 0 || count < 0 ||
        static_cast<long long>(offset) + count > static_cast<long long>(len)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mLock);
    // A read that ran past the end also leaves the stream failed, and writes are refused until a
    // new open or readAt clears it.
    if (!mStream.is_open() || mStream.fail()) {
        return false;
    }
    if (atEnd) {
        mStream.seekp(0, std::ios::end);
    } else {
        mStream.seekp(position, std::ios::beg);
    }
    mStream.write(data + offset, count);
    // Without a flush, success only means that the stream took the bytes; they may still be in its
    // buffer.
    if (flush) {
        mStream.flush();
    }
    // A write that failed is not reported as done.
    return !mStream.fail();
}

bool FileHelper::write(const char* data, int len, int offset, int count, bool flush)
{
    return writeLocked(0, true, data, len, offset, count, flush);
}

bool FileHelper::writeAt(int position, const char* data, int len, int offset, int count, bool flush)
{
    if (position < 0) {
        return false;
    }
    return writeLocked(position, false, data, len, offset, count, flush);
}

int FileHelper::read(char* buf, int n)
{
    std::lock_guard<std::mutex> lock(mLock);
    if (!mStream.is_open()) {
        return -1;
    }
    if (buf == nullptr || n <= 0) {
        return 0;
    }
    mStream.read(buf, n);
    // Fewer than n bytes near the end of the file, then 0.
    return static_cast<int>(mStream.gcount());
}

int FileHelper::readAt(int position, char* buf, int n)
{
    std::lock_guard<std::mutex> lock(mLock);
    if (!mStream.is_open()) {
        return -1;
    }
    // An earlier short read leaves the fail bit set, and seekg would then not move.
    mStream.clear();
    if (buf == nullptr || n <= 0 || position < 0) {
        return 0;
    }
    mStream.seekg(position, std::ios::beg);
    mStream.read(buf, n);
    return static_cast<int>(mStream.gcount());
}

std::string FileHelper::readLine()
{
    std::lock_guard<std::mutex> lock(mLock);
    std::string line;
    if (mStream.is_open()) {
        // An empty result can be an empty line, the end of the file or a closed stream.
        std::getline(mStream, line);
    }
    return line;
}

int FileHelper::tell()
{
    std::lock_guard<std::mutex> lock(mLock);
    if (!mStream.is_open()) {
        return -1;
    }
    std::streamoff position = mStream.tellg();
    if (position < 0) {
        position = mStream.tellp();
    }
    return static_cast<int>(position);
}

void FileHelper::close()
{
    std::lock_guard<std::mutex> lock(mLock);
    // A second call finds nothing open, so the destructor may follow an explicit close.
    if (mStream.is_open()) {
        mStream.flush();
        mStream.close();
    }
}
