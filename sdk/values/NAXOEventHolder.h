#ifndef NAXO_NAXOEVENTHOLDER_H
#define NAXO_NAXOEVENTHOLDER_H

#include <utils/RefBase.h>

#include "DataBundleHolder.h"
#include "NAXOEvent.h"

namespace naxo {

// Carries an event through the queues, with the holder of its bundle when it
// has one; the last reference deletes the event.
class NAXOEventHolder : public android::RefBase {
public:
    explicit NAXOEventHolder(NAXOEvent* event) : mEvent(event) {}
    NAXOEvent* getEvent() const { return mEvent; }
    void setBundleHolder(const android::sp<DataBundleHolder>& holder) { mBundleHolder = holder; }

protected:
    ~NAXOEventHolder() override;

private:
    NAXOEvent* mEvent;
    android::sp<DataBundleHolder> mBundleHolder;
};

} // namespace naxo

#endif
