/*
 * Copies the constructor arguments into the record; notified and valid are left at their default
 * of false.
 */
#include "ResultEntity.h"

namespace naxo {

ResultEntity::ResultEntity(const std::string& sub, const std::string& bizParam, const std::string& streamId,
                           const android::sp<DataBundleHolder>& holder, int64_t receiveTime)
    : sub(sub), bizParam(bizParam), streamId(streamId), holder(holder), receiveTime(receiveTime)
{
}

} // namespace naxo
