/*
 * Holds one result with its stream ids, receive time, parsed parameters and a shared
 * DataBundleHolder, reference-counted so that several owners can keep it. Apart from the notified
 * flag, nothing can be changed after construction.
 */
#ifndef NAXO_MIXEDRSTENTITY_H
#define NAXO_MIXEDRSTENTITY_H

#include <cstdint>
#include <string>

#include <json/value.h>
#include <utils/RefBase.h>

#include "DataBundleHolder.h"

namespace naxo {

// The fuller record of an "nlp" or "asr" result while local and cloud
// results of one stream compete.
class MixedRstEntity : public android::RefBase {
public:
    MixedRstEntity(const std::string& sid, const std::string& streamId, const std::string& tag,
                   const std::string& bizParam, int64_t receiveTime, int64_t bosRslt, int64_t eosRslt, bool valid,
                   const Json::Value& params, const android::sp<DataBundleHolder>& holder);

    std::string getSid() const { return sid; }
    std::string getStreamId() const { return streamId; }
    std::string getTag() const { return tag; }
    std::string getBizParam() const { return bizParam; }
    // Copies the whole JSON tree on each call, so keep the returned value when reading several
    // members.
    Json::Value getParams() const { return params; }
    int64_t getReceiveTime() const { return receiveTime; }
    int64_t getBosRslt() const { return bosRslt; }
    int64_t getEosRslt() const { return eosRslt; }
    // The reference points into this entity; copy the sp if it must outlive the entity.
    const android::sp<DataBundleHolder>& getHolder() const { return holder; }
    bool isValid() const { return valid; }
    bool isNotified() const { return notified; }
    void setNotified(bool v) { notified = v; }

protected:
    // Protected to keep outside code from using delete or a stack variable; the last sp to go
    // deletes the object.
    ~MixedRstEntity() override = default;

private:
    std::string sid;
    std::string streamId;
    std::string tag;
    std::string bizParam;
    int64_t receiveTime;
    int64_t bosRslt;
    int64_t eosRslt;
    bool valid;
    Json::Value params;
    bool notified = false;
    android::sp<DataBundleHolder> holder;
};

} // namespace naxo

#endif
