// Detector over the fixed-point front end (engine type "fixfront").
#ifndef NAXO_FIX_FRONT_DETECTOR_H
#define NAXO_FIX_FRONT_DETECTOR_H

#include "AudioDetector.h"
#include "SarnFrontLib.h"

namespace naxo {

class FixFrontDetector : public AudioDetector {
public:
    explicit FixFrontDetector(const Json::Value& vadParams);
    ~FixFrontDetector() override;
    void destroy() override;
    void reset() override;
    void process(const void* audio, int length, bool last, VadResult* result) override;
    void setParam(const std::string& key, const std::string& value) override;

private:
    void mapStatus(VadResult* result, int code);

    // The front end's whole memory: nothing of it comes from the heap later.
    alignas(16) uint8_t mWork[SARN_WORK_BYTES];
    FrontUserSys mUserSys;
};

}  // namespace naxo

#endif
