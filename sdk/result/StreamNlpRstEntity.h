#ifndef NAXO_STREAMNLPRSTENTITY_H
#define NAXO_STREAMNLPRSTENTITY_H

#include <mutex>
#include <vector>

#include <json/value.h>
#include <utils/RefBase.h>

#include "MixedRstEntity.h"

namespace naxo {

// The streaming understanding results of one stream; complete once the last
// one ("lrst") has arrived and as many as it numbers ("rstid") are there.
class StreamNlpRstEntity : public android::RefBase {
public:
    StreamNlpRstEntity() = default;

    void add(const android::sp<MixedRstEntity>& result, const Json::Value& params);
    bool isComplete();
    std::vector<android::sp<MixedRstEntity>> getResults();

protected:
    ~StreamNlpRstEntity() override = default;

private:
    bool complete = false;
    int expectedCount = 0;
    std::vector<android::sp<MixedRstEntity>> results;
    std::mutex mutex;
};

} // namespace naxo

#endif
