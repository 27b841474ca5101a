#ifndef NAXO_SYNCDATAMODULE_H
#define NAXO_SYNCDATAMODULE_H

#include <string>

#include "BusinessModule.h"
#include "DataBlock.h"
#include "SchedulerModules.h"

namespace naxo {

// CMD_SYNC and CMD_QUERY_SYNC_STATUS: prepares the request for the session's
// synchroniser; the cloud's answer comes back later through the session.
class SyncDataModule : public BusinessModule, public SyncPort {
public:
    explicit SyncDataModule(NAXOScheduler* scheduler);

    void sync(NAXOMessage* message) override;
    void querySyncStatus(NAXOMessage* message) override;
    int syncData(const android::sp<DataBlock>& block);
    void sendCmdReturn(int cmd, int syncDataType, int code, const std::string& tag, const std::string& info);
    void reloadParams() override {}

    // The owner identity resolved in owner (an object or null): appid and uid
    // from it or from the configuration, then "id_value" from "id_name" when
    // withIdName; the sync session id made of them.
    static std::string resolveOwner(Json::Value& owner, bool withIdName);

protected:
    ~SyncDataModule() override = default;
};

} // namespace naxo

#endif
