#ifndef NAXO_BUSINESSMODULE_H
#define NAXO_BUSINESSMODULE_H

#include <string>

#include <json/value.h>
#include <utils/RefBase.h>

namespace naxo {

class NAXOScheduler;

// A module the scheduler delegates commands to, with its two ways back to
// the application: an error event and a command-return event. The scheduler
// owns its modules, so a module holds it weakly; once it is gone nothing is
// posted.
class BusinessModule : public virtual android::RefBase {
public:
    explicit BusinessModule(NAXOScheduler* scheduler);

    android::sp<NAXOScheduler> getScheduler() const;
    void sendError(int code, const std::string& des);
    void sendCmdReturn(int cmd, int code, const std::string& info);
    virtual void reloadParams() = 0;

protected:
    ~BusinessModule() override = default;

    Json::Value params;

private:
    android::wp<NAXOScheduler> scheduler;
};

} // namespace naxo

#endif
