/*
 * Collects the results of a stream under a mutex and works out from their parameters when the set
 * is full. add() does the counting, isComplete() reads the flag it latches, and getResults() hands
 * back a copy that can be walked without the lock.
 */
#include "StreamNlpRstEntity.h"

#include <cstdlib>
#include <string>

namespace naxo {

namespace {

// A scalar member as text; objects, arrays and null read as missing.
std::string memberText(const Json::Value& params, const char* key)
{
    if (!params.isObject() || !params.isMember(key)) {
        return std::string();
    }
    const Json::Value& v = params[key];
    if (v.isString()) {
        return v.asString();
    }
    if (v.isBool()) {
        return v.asBool() ? "true" : "false";
    }
    if (v.isInt64()) {
        return std::to_string(v.asInt64());
    }
    if (v.isUInt64()) {
        return std::to_string(v.asUInt64());
    }
    // Integral values were handled above, so a fraction that gets here is cut toward zero: 0.7
    // reads as "0".
    if (v.isDouble()) {
        return std::to_string(static_cast<long long>(v.asDouble()));
    }
    return std::string();
}

} // namespace

void StreamNlpRstEntity::add(const android::sp<MixedRstEntity>& result, const Json::Value& params)
{
    std::lock_guard<std::mutex> guard(mutex);
    results.push_back(result);
    const std::string lrst = memberText(params, "lrst");
    const bool last = !lrst.empty() && lrst != "0";
    if (last) {
        const int rstid = static_cast<int>(std::strtol(memberText(params, "rstid").c_str(), nullptr, 10));
        // If the last one has rstid 3 but arrives second, expectedCount becomes 3 with two stored,
        // and the third add(), itself not last, completes the set. A missing or non-numeric rstid
        // parses as 0 and counts as 1.
        expectedCount = rstid != 0 ? rstid : 1;
    } else if (expectedCount == 0) {
        return;
    }
    if (static_cast<int>(results.size()) == expectedCount) {
        complete = true;
    }
}

bool StreamNlpRstEntity::isComplete()
{
    std::lock_guard<std::mutex> guard(mutex);
    return complete;
}

std::vector<android::sp<MixedRstEntity>> StreamNlpRstEntity::getResults()
{
    std::lock_guard<std::mutex> guard(mutex);
    return results;
}

} // namespace naxo
