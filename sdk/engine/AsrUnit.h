#ifndef NAXO_ENGINE_ASRUNIT_H
#define NAXO_ENGINE_ASRUNIT_H

#include "AudioFlowUnit.h"
#include "DataBlock.h"

namespace naxo {

// The local grammar recognition unit. For now only the surface the VAD unit
// forwards speech through; the recognition itself comes with its binding.
class AsrUnit : public AudioFlowUnit {
public:
    explicit AsrUnit(BusinessModule* owner);

    int start() override;
    void stop() override;
    void release() override;
    void init() override;

    void writeAudio(const android::sp<DataBlock>& block);

protected:
    ~AsrUnit() override = default;
};

} // namespace naxo

#endif
