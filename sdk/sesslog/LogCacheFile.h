#ifndef NAXO_LOGCACHEFILE_H
#define NAXO_LOGCACHEFILE_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <utils/RefBase.h>

#include "FileHelper.h"

// One upload-cache file: a header, a table of 200 record slots and the record
// data behind it. Every integer is 32-bit little-endian.
class LogCacheFile : public android::RefBase {
public:
    static constexpr int32_t MARKER_OPEN = 4369;
    static constexpr int32_t VERSION = 102318001;
    static constexpr int32_t CAPACITY = 200;
    static constexpr int HEADER_SIZE = 20;
    static constexpr int SLOT_SIZE = 56;
    static constexpr int SID_SIZE = 32;
    static constexpr int DATA_START = HEADER_SIZE + CAPACITY * SLOT_SIZE; // 11220
    static constexpr int READ_FAILED = -1001;

    explicit LogCacheFile(const std::string& path);

    int writeRecord(const std::string& sid, const std::string& data);
    // The first written slot neither sent nor in flight: its index, -1 when
    // there is none, READ_FAILED when its data cannot be read whole.
    int readUnsent(std::string& sid, std::string& data);
    bool setResult(int index, bool ok);
    // Marks a slot handed out again (after the file was reopened).
    void markInFlight(int index);
    bool isFull();
    // Every written slot has a result and none of them is unsent.
    bool isAllDone();
    void close();
    void remove();
    const std::string& getPath() const { return mPath; }

protected:
    ~LogCacheFile() override;

private:
    struct Slot {
        int32_t index;
        int32_t used;
        int32_t status;
        int32_t offset;
        int32_t length;
        char sid[SID_SIZE];
        uint8_t pad0;
        uint8_t inFlight;
        uint8_t pad1[2];
    };
    static_assert(sizeof(Slot) == SLOT_SIZE, "slot layout");

    bool loadLocked();
    void createLocked();
    void writeCountersLocked(bool flush);
    void writeItem(int index, bool flush);
    bool allDoneLocked() const;

    std::mutex mLock;
    int32_t mCapacity = CAPACITY;
    int32_t mWriteCount = 0;
    int32_t mResultCount = 0;
    std::unique_ptr<Slot[]> mTable;
    const std::string mPath;
    FileHelper mFile;
};

#endif
