#ifndef NAXO_DATABUNDLEHOLDER_H
#define NAXO_DATABUNDLEHOLDER_H

#include <map>
#include <string>

#include <utils/RefBase.h>

#include "DataBundle.h"

namespace naxo {

// Owns the bundle an event carries; the last reference releases its entries
// and deletes it.
class DataBundleHolder : public android::RefBase {
public:
    // A new, empty bundle.
    DataBundleHolder();
    // Adopts bundle (null: a new, empty one).
    explicit DataBundleHolder(DataBundle* bundle);
    // A result's bundle: one binary entry per content, in key order, holding
    // the content bytes and one zero byte.
    explicit DataBundleHolder(const std::map<std::string, std::string>& contents);
    // A new bundle that adopts the entry map.
    explicit DataBundleHolder(DataBundle::EntryMap* entries);

    DataBundle* get() const { return mBundle; }

protected:
    ~DataBundleHolder() override;

private:
    DataBundle* mBundle;
};

} // namespace naxo

#endif
