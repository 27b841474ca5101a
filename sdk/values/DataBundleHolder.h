#ifndef NAXO_DATABUNDLEHOLDER_H
#define NAXO_DATABUNDLEHOLDER_H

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

    DataBundle* get() const { return mBundle; }

protected:
    ~DataBundleHolder() override;

private:
    DataBundle* mBundle;
};

} // namespace naxo

#endif
