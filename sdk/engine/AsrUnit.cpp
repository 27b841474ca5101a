#include "AsrUnit.h"

namespace naxo {

AsrUnit::AsrUnit(BusinessModule* owner) : AudioFlowUnit("AsrUnit", owner) {}

int AsrUnit::start()
{
    mStarted = true;
    return 0;
}

void AsrUnit::stop()
{
    mStarted = false;
}

void AsrUnit::release()
{
    stop();
}

void AsrUnit::init() {}

void AsrUnit::writeAudio(const android::sp<DataBlock>&) {}

} // namespace naxo
