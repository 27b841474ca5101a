/*
 * Stores typed values by key, each in its own Buffer that starts with a 32-bit tag in native byte
 * order. The typed putters check their input and go through put, the getters through find, which
 * answers only when the stored tag is the one asked for, so a wrong type reads like a missing key.
 * The map holds one reference to each entry; replacing, removing or destroy gives it up. Pointers
 * returned by getString and getBinary point into the entry and hold no reference of their own.
 */
#include "DataBundle.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace naxo {

IDataBundle::~IDataBundle() = default;

IDataBundle* IDataBundle::create()
{
    return new (std::nothrow) DataBundle();
}

namespace {

int32_t tagOf(const Buffer* entry)
{
    int32_t tag = 0;
    // An entry too short for a tag reads as 0, which equals none of the Tag values.
    if (entry->size() >= sizeof tag) {
        std::memcpy(&tag, entry->data(), sizeof tag);
    }
    return tag;
}

const char* valueOf(const Buffer* entry)
{
    return static_cast<const char*>(entry->data()) + sizeof(int32_t);
}

// The value behind the tag; it need not be aligned (a long sits at data
// offset 4).
template <typename T>
T readNumber(const Buffer* entry, T defValue)
{
    // A long needs at least 12 bytes here, 4 for the tag and 8 for the value; anything shorter
    // gives the default.
    if (entry == nullptr || entry->size() < sizeof(int32_t) + sizeof(T)) {
        return defValue;
    }
    T v;
    std::memcpy(&v, valueOf(entry), sizeof v);
    return v;
}

bool isKey(const char* key)
{
    return key != nullptr && key[0] != '\0';
}

} // namespace

DataBundle::DataBundle()
    : mEntries(new EntryMap())
{
}

DataBundle::DataBundle(EntryMap* map)
    : mEntries(map != nullptr ? map : new EntryMap())
{
}

// The entries stay (destroy or the owning holder releases them); the map
// itself goes with the bundle.
DataBundle::~DataBundle()
{
    delete mEntries;
}

void DataBundle::releaseEntries()
{
    for (auto& entry : *mEntries) {
        entry.second->release(0);
    }
    mEntries->clear();
}

void DataBundle::destroy()
{
    // The entries go first, while the map still lists them; the null then makes the destructor's
    // delete harmless. The bundle must have come from new.
    releaseEntries();
    delete mEntries;
    mEntries = nullptr;
    delete this;
}

bool DataBundle::put(const char* key, int tag, const void* value, size_t length, bool replace, bool zeroEnded)
{
    if (!isKey(key)) {
        return false;
    }
    auto found = mEntries->find(key);
    // Replacing never changes a key's type: an int key refuses a string even with replace set, and
    // must be removed first.
    if (found != mEntries->end() && (!replace || tagOf(found->second) != tag)) {
        return false;
    }
    // The new entry is made before the old one goes, so that a failed
    // allocation loses nothing.
    const size_t extra = zeroEnded ? 1 : 0;
    // Guards the size sum below against wrapping.
    if (length > SIZE_MAX - sizeof(int32_t) - extra) {
        return false;
    }
    Buffer* entry = Buffer::alloc(sizeof(int32_t) + length + extra);
    if (entry == nullptr) {
        return false;
    }
    const int32_t tag32 = tag;
    char* bytes = static_cast<char*>(entry->data()) + sizeof tag32;
    std::memcpy(entry->data(), &tag32, sizeof tag32);
    if (length > 0) {
        std::memcpy(bytes, value, length);
    }
    if (zeroEnded) {
        bytes[length] = '\0';
    }
    if (found != mEntries->end()) {
        // Drops only the map's reference; a holder that acquired the old buffer keeps it alive.
        found->second->release(0);
        found->second = entry;
    } else {
        mEntries->emplace(key, entry);
    }
    return true;
}

const Buffer* DataBundle::find(const char* key, int tag) const
{
    if (!isKey(key)) {
        return nullptr;
    }
    auto found = mEntries->find(key);
    if (found == mEntries->end() || tagOf(found->second) != tag) {
        return nullptr;
    }
    return found->second;
}

bool DataBundle::remove(const char* key)
{
    if (!isKey(key)) {
        return false;
    }
    auto found = mEntries->find(key);
    if (found == mEntries->end()) {
        return false;
    }
    found->second->release(0);
    mEntries->erase(found);
    return true;
}

bool DataBundle::putInt(const char* key, int value, bool replace)
{
    const int32_t v = value;
    return put(key, TAG_INT, &v, sizeof v, replace);
}

int DataBundle::getInt(const char* key, int defValue)
{
    return static_cast<int>(readNumber<int32_t>(find(key, TAG_INT), defValue));
}

bool DataBundle::putLong(const char* key, long value, bool replace)
{
    // Stored as 64 bits whatever the width of long, so the entry layout does not depend on the
    // platform's long.
    const int64_t v = value;
    return put(key, TAG_LONG, &v, sizeof v, replace);
}

long DataBundle::getLong(const char* key, long defValue)
{
    return static_cast<long>(readNumber<int64_t>(find(key, TAG_LONG), defValue));
}

bool DataBundle::putString(const char* key, const char* value, bool replace)
{
    if (value == nullptr || value[0] == '\0') {
        return false;
    }
    // The terminator is stored too, so getString can return the bytes as a C string: "ab" makes a
    // 7-byte entry.
    return put(key, TAG_STRING, value, std::strlen(value) + 1, replace);
}

const char* DataBundle::getString(const char* key, const char* defValue)
{
    const Buffer* entry = find(key, TAG_STRING);
    return entry != nullptr && entry->size() > 4 ? valueOf(entry) : defValue;
}

bool DataBundle::putBinary(const char* key, const char* data, int length, bool replace)
{
    if (data == nullptr || length <= 0) {
        return false;
    }
    return put(key, TAG_BINARY, data, static_cast<size_t>(length), replace);
}

bool DataBundle::putBinaryZeroEnded(const char* key, const char* data, size_t length, bool replace)
{
    if (data == nullptr && length > 0) {
        return false;
    }
    return put(key, TAG_BINARY, data, length, replace, true);
}

const char* DataBundle::getBinary(const char* key, int* length)
{
    const Buffer* entry = find(key, TAG_BINARY);
    if (entry == nullptr) {
        return nullptr;
    }
    // The matching tag proves at least 4 bytes, so the subtraction cannot wrap. The length counts
    // a zero byte added by putBinaryZeroEnded: "abc" gives 4.
    if (length != nullptr) {
        *length = static_cast<int>(entry->size() - sizeof(int32_t));
    }
    return valueOf(entry);
}

} // namespace naxo
