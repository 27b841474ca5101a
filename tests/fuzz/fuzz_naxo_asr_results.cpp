// Recognition result texts of the speech library into the local recognition
// unit, and through it the result dispatcher, in front of a scheduler of
// recording modules. The whole input is one result text; an empty input is
// an empty result. No library is loaded: the unit's session ends fail and are
// logged, as on a machine without it.
#include <cstdint>
#include <string>

#include "AgentDoubles.h"
#include "AsrUnit.h"
#include "BusinessModule.h"
#include "ParamsManager.h"
#include "ResultScheduler.h"
#include "StreamStats.h"
#include "naxo/INAXOAgent.h"

namespace {

class FuzzDoubles : public AgentDoubles {
public:
    android::sp<naxo::ResultPort> makeResultDispatcher(naxo::NAXOScheduler* scheduler) override
    {
        return new naxo::ResultScheduler(scheduler);
    }
};

class OwnerModule : public naxo::BusinessModule {
public:
    explicit OwnerModule(naxo::NAXOScheduler* scheduler) : BusinessModule(scheduler) {}
    void reloadParams() override {}
};

FuzzDoubles* gDoubles = nullptr;
TouchingListener gListener;
naxo::INAXOAgent* gAgent = nullptr;
android::sp<naxo::AsrUnit>* gUnit = nullptr;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (gAgent == nullptr) {
        gDoubles = new FuzzDoubles();
        gAgent = naxo::INAXOAgent::createAgent(
            R"({"speech":{"interact_mode":"oneshot","work_mode":"local"},"interact":{"interact_timeout":-1},)"
            R"("global":{"scene":"main"}})",
            &gListener);
        gDoubles->drain();
        android::sp<OwnerModule> owner = new OwnerModule(gDoubles->scheduler().get());
        gUnit = new android::sp<naxo::AsrUnit>(new naxo::AsrUnit(owner.get()));
        std::string error;
        // Unloaded, the build fails, but the scene is the grammar from now on.
        (*gUnit)->buildGrammar("!grammar x;", error);
        (*gUnit)->start();
    }
    naxo::StreamStats::getInstance()->addStream("", 1000);
    naxo::isrSessionRsltCallBack("isr-1", size > 0 ? reinterpret_cast<const char*>(data) : nullptr, int(size), 5,
                                 nullptr);
    gDoubles->drain();
    naxo::StreamStats::getInstance()->clearStats();
    gDoubles->clearCalls();
    return 0;
}
