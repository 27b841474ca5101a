/*
 * Maps a ring file whose first 12 bytes are three int32 values (capacity, read position, write
 * position), with the data after them. A caller checks ok() once, then calls drain() again and
 * again. Each call moves the ring's unread bytes into mPending and returns the records completed
 * there, so one cut at this call comes out of a later one. The accessors and drain() go through
 * mMap, so they need a successful mapping.
 */
#ifndef NAXO_RINGREADER_H
#define NAXO_RINGREADER_H

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Reads "log_map" the way a process outside the SDK does: maps the file,
// takes the bytes between its read and write positions, moves the read
// position on and splits the stream at "##end##".
class RingReader {
public:
    explicit RingReader(const std::string& path)
    {
        const int fd = open(path.c_str(), O_RDWR);
        if (fd < 0) {
            return;
        }
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_size >= 12) {
            void* m = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (m != MAP_FAILED) {
                mMap = static_cast<char*>(m);
                mLength = static_cast<size_t>(st.st_size);
            }
        }
        // A mapping stays valid after its descriptor is closed.
        close(fd);
    }
    ~RingReader()
    {
        if (mMap != nullptr) {
            munmap(mMap, mLength);
        }
    }
    RingReader(const RingReader&) = delete;
    RingReader& operator=(const RingReader&) = delete;

    bool ok() const { return mMap != nullptr; }
    size_t fileLength() const { return mLength; }
    int32_t capacity() const { return header(0)->load(); }
    int32_t readPosition() const { return header(1)->load(); }
    int32_t writePosition() const { return header(2)->load(); }
    void setReadPosition(int32_t p) { header(1)->store(p); }
    void setWritePosition(int32_t p) { header(2)->store(p); }
    const char* data() const { return mMap + 12; }

    // Whole records read so far, in order; a cut record stays pending.
    std::vector<std::string> drain()
    {
        const int32_t cap = capacity();
        int32_t r = readPosition();
        const int32_t w = writePosition();
        // Equal positions mean an empty ring. With capacity 100, read 90 and write 5, the other
        // branch takes bytes 90 to 99, then 0 to 4.
        if (w >= r) {
            mPending.append(mMap + 12 + r, static_cast<size_t>(w - r));
        } else {
            mPending.append(mMap + 12 + r, static_cast<size_t>(cap - r));
            mPending.append(mMap + 12, static_cast<size_t>(w));
        }
        r = w;
        setReadPosition(r);
        std::vector<std::string> records;
        size_t end;
        while ((end = mPending.find("##end##")) != std::string::npos) {
            records.push_back(mPending.substr(0, end));
            // The 7 is the length of "##end##"; the separator goes with its record.
            mPending.erase(0, end + 7);
        }
        return records;
    }
    const std::string& pending() const { return mPending; }

private:
    std::atomic<int32_t>* header(int i) const { return reinterpret_cast<std::atomic<int32_t>*>(mMap) + i; }

    char* mMap = nullptr;
    size_t mLength = 0;
    std::string mPending;
};

#endif
