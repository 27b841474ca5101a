/*
 * Stores records in one file and mirrors its counters and slot table in memory, with a mutex
 * around each public operation on them. writeRecord adds data and takes the next slot, readUnsent
 * hands a record out, and setResult marks it sent or frees it for another try. The first word of
 * the file is MARKER_OPEN while it is in use and 0 after close. Only a file with 0 there is
 * loaded, so close must come before the same path is opened again, or its records are discarded.
 */
#include "LogCacheFile.h"

#include <climits>
#include <cstring>
#include <new>

#include <sys/stat.h>

#include "FileUtil.h"

namespace {

// Shifts the low byte out first, so the file is the same whatever the byte order of the machine:
// 200 is stored as C8 00 00 00.
void putInt(char* p, int32_t v)
{
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
    }
}

int32_t getInt(const char* p)
{
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) {
        // The cast to unsigned char stops sign extension: a byte C8 held in a signed char would
        // otherwise set all the higher bits too.
        u |= static_cast<uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    }
    return static_cast<int32_t>(u);
}

} // namespace

LogCacheFile::LogCacheFile(const std::string& path)
    : mPath(path)
{
    std::lock_guard<std::mutex> lock(mLock);
    bool existed = FileUtil::exists(path);
    mFile.openReadWrite(path, "", false, false);
    // If this allocation fails the table stays null, and reads, writes and results then report
    // failure instead of touching it.
    mTable.reset(new (std::nothrow) Slot[CAPACITY]);
    if (!mTable) {
        return;
    }
    std::memset(mTable.get(), 0, sizeof(Slot) * CAPACITY);
    for (int i = 0; i < CAPACITY; ++i) {
        mTable[i].index = i;
    }
    if (existed && loadLocked()) {
        return;
    }
    if (existed) {
        // Left open by a user that never closed it, another format, or
        // counters that do not fit the table: start again empty.
        char zero[4] = {};
        mFile.writeAt(0, zero, 4, 0, 4, true);
        mFile.close();
        FileUtil::removeAll(path);
        mFile.openReadWrite(path, "", false, false);
    }
    createLocked();
}

LogCacheFile::~LogCacheFile() = default;

// All checks come before the first change to the table, so a refused file leaves it zeroed and
// ready for createLocked.
bool LogCacheFile::loadLocked()
{
    char head[HEADER_SIZE];
    if (mFile.readAt(0, head, 8) != 8) {
        return false;
    }
    int32_t marker = getInt(head);
    int32_t version = getInt(head + 4);
    if (marker != 0 || version != VERSION) {
        return false;
    }
    if (mFile.readAt(8, head + 8, 12) != 12) {
        return false;
    }
    int32_t capacity = getInt(head + 8);
    int32_t writeCount = getInt(head + 12);
    int32_t resultCount = getInt(head + 16);
    // The result count keeps counting past the capacity; only the capacity
    // and the write count index the table.
    if (capacity != CAPACITY || writeCount < 0 || writeCount > CAPACITY || resultCount < 0) {
        return false;
    }
    std::unique_ptr<char[]> raw(new (std::nothrow) char[CAPACITY * SLOT_SIZE]);
    if (!raw || mFile.readAt(HEADER_SIZE, raw.get(), CAPACITY * SLOT_SIZE) != CAPACITY * SLOT_SIZE) {
        return false;
    }
    for (int i = 0; i < CAPACITY; ++i) {
        const char* p = raw.get() + i * SLOT_SIZE;
        Slot& s = mTable[i];
        s.index = getInt(p);
        s.used = getInt(p + 4);
        s.status = getInt(p + 8);
        s.offset = getInt(p + 12);
        s.length = getInt(p + 16);
        std::memcpy(s.sid, p + 20, SID_SIZE);
        s.pad0 = static_cast<uint8_t>(p[52]);
        // Nothing of an earlier process is still on its way.
        s.inFlight = 0;
        s.pad1[0] = static_cast<uint8_t>(p[54]);
        s.pad1[1] = static_cast<uint8_t>(p[55]);
    }
    mCapacity = capacity;
    mWriteCount = writeCount;
    mResultCount = resultCount;
    // The file is marked open only after everything was loaded.
    char open[4];
    putInt(open, MARKER_OPEN);
    mFile.writeAt(0, open, 4, 0, 4, true);
    return true;
}

void LogCacheFile::createLocked()
{
    mCapacity = CAPACITY;
    mWriteCount = 0;
    mResultCount = 0;
    char word[4];
    putInt(word, MARKER_OPEN);
    mFile.writeAt(0, word, 4, 0, 4, true);
    putInt(word, VERSION);
    mFile.writeAt(4, word, 4, 0, 4, true);
    writeCountersLocked(true);
    // Writes the whole table with just the indexes set, so record data has its place behind it,
    // from byte 20 + 200 * 56 = 11220.
    std::string table(static_cast<size_t>(CAPACITY) * SLOT_SIZE, '\0');
    for (int i = 0; i < CAPACITY; ++i) {
        putInt(&table[static_cast<size_t>(i) * SLOT_SIZE], i);
    }
    mFile.writeAt(HEADER_SIZE, table.data(), static_cast<int>(table.size()), 0, static_cast<int>(table.size()), true);
}

void LogCacheFile::writeCountersLocked(bool flush)
{
    char block[12];
    putInt(block, mCapacity);
    putInt(block + 4, mWriteCount);
    putInt(block + 8, mResultCount);
    mFile.writeAt(8, block, 12, 0, 12, flush);
}

// Slot 3, for example, goes to byte 20 + 56 * 3 = 188. The inFlight byte is written too, but
// loadLocked ignores it.
void LogCacheFile::writeItem(int index, bool flush)
{
    if (!mTable || index < 0 || index >= mCapacity) {
        return;
    }
    const Slot& s = mTable[index];
    char p[SLOT_SIZE] = {};
    putInt(p, s.index);
    putInt(p + 4, s.used);
    putInt(p + 8, s.status);
    putInt(p + 12, s.offset);
    putInt(p + 16, s.length);
    std::memcpy(p + 20, s.sid, SID_SIZE);
    p[52] = static_cast<char>(s.pad0);
    p[53] = static_cast<char>(s.inFlight);
    p[54] = static_cast<char>(s.pad1[0]);
    p[55] = static_cast<char>(s.pad1[1]);
    mFile.writeAt(HEADER_SIZE + SLOT_SIZE * index, p, SLOT_SIZE, 0, SLOT_SIZE, flush);
}

// The data goes to the file before any counter or slot changes, so a failed write returns -1 and
// leaves the table without a slot for it.
int LogCacheFile::writeRecord(const std::string& sid, const std::string& data)
{
    std::lock_guard<std::mutex> lock(mLock);
    if (!mTable || mWriteCount >= mCapacity || data.size() > static_cast<size_t>(INT_MAX)) {
        return -1;
    }
    int len = static_cast<int>(data.size());
    if (!mFile.write(data.data(), len, 0, len, true)) {
        return -1;
    }
    int end = mFile.tell();
    if (end < len) {
        return -1;
    }
    int n = mWriteCount;
    Slot& s = mTable[n];
    s.used = 1;
    s.status = 0;
    // The write leaves the position behind the data, so the start is found by going back: 11320 -
    // 100 = 11220.
    s.offset = end - len;
    s.length = len;
    std::memset(s.sid, 0, SID_SIZE);
    // A longer sid is cut to 32 bytes, and one that fills the field has no terminator, which is
    // why readUnsent uses strnlen.
    std::memcpy(s.sid, sid.data(), sid.size() < static_cast<size_t>(SID_SIZE) ? sid.size() : SID_SIZE);
    // Keeps readUnsent from handing out the new record while the caller still holds it; setResult
    // clears the mark.
    s.inFlight = 1;
    mWriteCount += 1;
    writeCountersLocked(false);
    writeItem(n, true);
    return n;
}

int LogCacheFile::readUnsent(std::string& sid, std::string& data)
{
    std::lock_guard<std::mutex> lock(mLock);
    if (!mTable) {
        return -1;
    }
    for (int i = 0; i < mWriteCount; ++i) {
        Slot& s = mTable[i];
        if (s.status != 0 || s.inFlight != 0) {
            continue;
        }
        // An offset below DATA_START would point into the header or the table, not at record data.
        if (s.offset < DATA_START || s.length < 0) {
            return READ_FAILED;
        }
        // A slot reaching past the end of the file reads short, before
        // anything is allocated for it.
        struct stat st {};
        if (::stat(mPath.c_str(), &st) != 0 || static_cast<long long>(s.offset) + s.length > st.st_size) {
            return READ_FAILED;
        }
        std::string buf(static_cast<size_t>(s.length), '\0');
        // An empty record counts as read without touching the file. sid and data change only after
        // a full read.
        int got = s.length == 0 ? 0 : mFile.readAt(s.offset, &buf[0], s.length);
        if (got != s.length) {
            return READ_FAILED;
        }
        data.swap(buf);
        sid.assign(s.sid, strnlen(s.sid, SID_SIZE));
        // Set in memory only; after a reopen, markInFlight has to set it again.
        s.inFlight = 1;
        return i;
    }
    return -1;
}

bool LogCacheFile::setResult(int index, bool ok)
{
    std::lock_guard<std::mutex> lock(mLock);
    if (!mTable || index < 0 || index >= mCapacity) {
        return false;
    }
    Slot& s = mTable[index];
    // A failure sets the status back to 0 and clears inFlight, so readUnsent will offer the record
    // again. Each attempt adds to the result count, retries included.
    s.status = ok ? 1 : 0;
    s.inFlight = 0;
    if (mResultCount < INT32_MAX) {
        mResultCount += 1;
    }
    writeCountersLocked(false);
    writeItem(index, true);
    return true;
}

void LogCacheFile::markInFlight(int index)
{
    std::lock_guard<std::mutex> lock(mLock);
    if (mTable && index >= 0 && index < mWriteCount && mTable[index].status == 0) {
        mTable[index].inFlight = 1;
    }
}

bool LogCacheFile::isFull()
{
    std::lock_guard<std::mutex> lock(mLock);
    return mWriteCount == mCapacity;
}

bool LogCacheFile::allDoneLocked() const
{
    // A partly filled file is not done just because its records were sent: ten records with one
    // result each give 10, below 200. Retries count as well, so the scan must still check each
    // slot.
    if (!mTable || mResultCount < mCapacity) {
        return false;
    }
    for (int i = 0; i < mWriteCount; ++i) {
        if (mTable[i].status == 0) {
            return false;
        }
    }
    return true;
}

bool LogCacheFile::isAllDone()
{
    std::lock_guard<std::mutex> lock(mLock);
    return allDoneLocked();
}

void LogCacheFile::close()
{
    std::lock_guard<std::mutex> lock(mLock);
    // The zero marker is what lets loadLocked accept the file next time.
    char zero[4] = {};
    mFile.writeAt(0, zero, 4, 0, 4, true);
    mFile.close();
}

void LogCacheFile::remove()
{
    close();
    FileUtil::removeAll(mPath);
}
