/*
 * Builds the record by copying each argument into its field; the notified flag has no argument and
 * begins as false through its default in the class.
 */
#include "MixedRstEntity.h"

namespace naxo {

MixedRstEntity::MixedRstEntity(const std::string& sid, const std::string& streamId, const std::string& tag,
                               const std::string& bizParam, int64_t receiveTime, int64_t bosRslt, int64_t eosRslt,
                               bool valid, const Json::Value& params, const android::sp<DataBundleHolder>& holder)
    : sid(sid), streamId(streamId), tag(tag), bizParam(bizParam), receiveTime(receiveTime), bosRslt(bosRslt),
      eosRslt(eosRslt), valid(valid), params(params), holder(holder)
{
}

} // namespace naxo
