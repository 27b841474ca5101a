#ifndef NAXO_DATABUNDLE_H
#define NAXO_DATABUNDLE_H

#include <map>
#include <string>

#include "naxo/Buffer.h"
#include "naxo/IDataBundle.h"

namespace naxo {

// Entries are buffers holding a 4-byte type tag and the value, in a map
// ordered bytewise by key. The destructor leaves the entries alone: destroy
// (or the owning holder) releases them.
class DataBundle : public IDataBundle {
public:
    using EntryMap = std::map<std::string, Buffer*>;

    enum Tag { TAG_INT = 1, TAG_LONG = 2, TAG_STRING = 3, TAG_BINARY = 4 };

    DataBundle();
    // Adopts map (taken over whole, with its entries).
    explicit DataBundle(EntryMap* map);
    ~DataBundle() override;

    void destroy() override;
    bool remove(const char* key) override;
    bool putInt(const char* key, int value, bool replace) override;
    int getInt(const char* key, int defValue) override;
    bool putLong(const char* key, long value, bool replace) override;
    long getLong(const char* key, long defValue) override;
    bool putString(const char* key, const char* value, bool replace) override;
    const char* getString(const char* key, const char* defValue) override;
    bool putBinary(const char* key, const char* data, int length, bool replace) override;
    const char* getBinary(const char* key, int* length) override;

    // A binary entry of the bytes and one zero byte behind them, made in one copy.
    bool putBinaryZeroEnded(const char* key, const char* data, size_t length, bool replace);

    // Releases every entry buffer and empties the map.
    void releaseEntries();
    EntryMap* getEntries() const { return mEntries; }

private:
    bool put(const char* key, int tag, const void* value, size_t length, bool replace, bool zeroEnded = false);
    const Buffer* find(const char* key, int tag) const;

    EntryMap* mEntries;
};

} // namespace naxo

#endif
