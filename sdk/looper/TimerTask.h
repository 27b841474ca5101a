#ifndef NAXO_TIMERTASK_H
#define NAXO_TIMERTASK_H

#include <atomic>

#include <utils/RefBase.h>

namespace naxo {

class HandlerTimer;

// One timer's work; an id below 1 lets the timer assign one.
class TimerTask : public android::RefBase {
public:
    virtual void onTimeout(int id, const android::sp<HandlerTimer>& timer) = 0;

    void setId(int id) { mId.store(id, std::memory_order_relaxed); }
    int getId() const { return mId.load(std::memory_order_relaxed); }

protected:
    ~TimerTask() override = default;

private:
    std::atomic<int> mId{0};
};

} // namespace naxo

#endif
