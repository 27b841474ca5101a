/*
 * Describes one received result and carries two flags, notified and valid, that are set later
 * through the setters. StreamStats hands these objects out by sp, so a flag set through one
 * reference shows in every list holding the same entity.
 */
#ifndef NAXO_RESULTENTITY_H
#define NAXO_RESULTENTITY_H

#include <cstdint>
#include <string>

#include <utils/RefBase.h>

#include "DataBundleHolder.h"

namespace naxo {

// One result of an open stream, kept per stream and kind by the statistics.
class ResultEntity : public android::RefBase {
public:
    // The three strings share one type, so a swapped pair still compiles; check the order at each
    // call.
    ResultEntity(const std::string& sub, const std::string& bizParam, const std::string& streamId,
                 const android::sp<DataBundleHolder>& holder, int64_t receiveTime);

    const std::string& getSub() const { return sub; }
    const std::string& getBizParam() const { return bizParam; }
    const std::string& getStreamId() const { return streamId; }
    const android::sp<DataBundleHolder>& getHolder() const { return holder; }
    int64_t getReceiveTime() const { return receiveTime; }
    bool isNotified() const { return notified; }
    void setNotified(bool v) { notified = v; }
    bool isValid() const { return valid; }
    void setValid(bool v) { valid = v; }

protected:
    ~ResultEntity() override = default;

private:
    std::string sub;
    std::string bizParam;
    std::string streamId;
    android::sp<DataBundleHolder> holder;
    int64_t receiveTime;
    bool notified = false;
    bool valid = false;
};

} // namespace naxo

#endif
