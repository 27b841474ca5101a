// The feature instance of type 7: only the front's alternative filterbank
// frames, no acoustic model, no ring and no pool of its own.
#pragma once

#include "w_fea_def.h"

namespace WKX {

class FeaInstNull : public FeaInstBase {
public:
    FeaInstNull();
    ~FeaInstNull() override;
    FeaInstNull(const FeaInstNull&) = delete;
    FeaInstNull& operator=(const FeaInstNull&) = delete;

    int start(const WkxResItem* items, int n) override;
    int stop() override;
    int flush() override;
    int reset() override;
    int audioWrite(const int16_t* samples, int bytes) override;
    int featureRead(const int16_t** rows, int capacity) override;
    int readSArnFb(const float** frame, const char* name) override;
    int setParam(const char* name, const char* value) override;
    int getParm(const char* name, char* buf, int len) override;

private:
    FeaCfg cfg_;
    int32_t bStart_ = 0;
    FeaFront* front_ = nullptr;
    char sid_[1024];
    int32_t curType_ = -1;
};

} // namespace WKX
