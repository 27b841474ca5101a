#ifndef NAXO_IDATABUNDLE_H
#define NAXO_IDATABUNDLE_H

#include "NAXOExport.h"

namespace naxo {

// A typed key-value record attached to events. The slot order is part of
// the interface.
class NAXO_EXPORT IDataBundle {
public:
    virtual ~IDataBundle();

    virtual void destroy() = 0;
    virtual bool remove(const char* key) = 0;
    virtual bool putInt(const char* key, int value, bool replace) = 0;
    virtual int getInt(const char* key, int defValue) = 0;
    virtual bool putLong(const char* key, long value, bool replace) = 0;
    virtual long getLong(const char* key, long defValue) = 0;
    virtual bool putString(const char* key, const char* value, bool replace) = 0;
    // A pointer into the entry, or defValue itself when there is no string.
    virtual const char* getString(const char* key, const char* defValue) = 0;
    virtual bool putBinary(const char* key, const char* data, int length, bool replace) = 0;
    // Null, length untouched, when the key holds no binary entry.
    virtual const char* getBinary(const char* key, int* length) = 0;

    static IDataBundle* create();
};

} // namespace naxo

#endif
