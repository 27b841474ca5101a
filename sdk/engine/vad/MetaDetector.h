// Detector over the model VAD engine (engine type "meta", the default).
#ifndef NAXO_META_DETECTOR_H
#define NAXO_META_DETECTOR_H

#include "AudioDetector.h"

#include <map>
#include <set>

namespace naxo {

// Puts the model engine behind the AudioDetector interface: the constructor takes its parameters
// as JSON, later changes arrive as key and value strings through setParam, and process reports
// through the caller's VadResult, which the three private helpers also receive.
class MetaDetector : public AudioDetector {
public:
    explicit MetaDetector(const Json::Value& vadParams);
    ~MetaDetector() override;
    void destroy() override;
    void reset() override;
    void process(const void* audio, int length, bool last, VadResult* result) override;
    void setParam(const std::string& key, const std::string& value) override;

private:
    void mapStatus(VadResult* result, int code);
    void fillSegment(VadResult* result);
    void speechSeen(VadResult* result);

    std::map<std::string, std::string> mKeyMap;
    std::set<std::string> mKeySet;
    int mRateFlag = 1;
};

}  // namespace naxo

#endif
