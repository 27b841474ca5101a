/*
 * Lets a module report back through its scheduler: each send promotes the weak reference for the
 * length of the call and drops the event when that fails.
 */
#include "BusinessModule.h"

#include "NAXOEvent.h"
#include "NAXOEventHolder.h"
#include "NAXOScheduler.h"
#include "naxo/NAXODefs.h"

namespace naxo {

BusinessModule::BusinessModule(NAXOScheduler* scheduler) : scheduler(scheduler) {}

android::sp<NAXOScheduler> BusinessModule::getScheduler() const
{
    return scheduler.promote();
}

void BusinessModule::sendError(int code, const std::string& des)
{
    android::sp<NAXOScheduler> s = getScheduler();
    if (s != nullptr) {
        s->sendError(code, des);
    }
}

void BusinessModule::sendCmdReturn(int cmd, int code, const std::string& info)
{
    android::sp<NAXOScheduler> s = getScheduler();
    if (s == nullptr) {
        return;
    }
    android::sp<NAXOEventHolder> holder =
        new NAXOEventHolder(new NAXOEvent(EVENT_CMD_RETURN, cmd, code, info, nullptr));
    // Queued behind earlier messages, so the listener hears the return from the scheduler thread
    // and not inside this call.
    s->sendMessage(LooperMessage(MSG_CMD_RETURN, 0, 0, std::string(), holder), false);
}

} // namespace naxo
