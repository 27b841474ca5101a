// The feature instances behind the feature module's functions, and FeaInst,
// the one for every feature type but 7: front, frame ring and pool, and one
// acoustic-model instance.
#pragma once

#include "FeaCfg.h"
#include "circleVec.h"
#include "w_mlp.h"
#include "wkx_fea_api.h"
#include "wkx_types.h"

#include <cstdint>

class FeaFront;

namespace WKX {

class FeaInstBase {
public:
    virtual ~FeaInstBase() {}
    virtual int start(const WkxResItem* items, int n) = 0;
    virtual int stop() = 0;
    virtual int flush() = 0;
    virtual int reset() = 0;
    virtual int audioWrite(const int16_t* samples, int bytes) = 0;
    virtual int featureRead(const int16_t** rows, int capacity) = 0;
    virtual int readSArnFb(const float** frame, const char* name) = 0;
    virtual int setParam(const char* name, const char* value) = 0;
    virtual int getParm(const char* name, char* buf, int len) = 0;
};

// The 21 names an instance knows: the block's sixteen, then the five special.
int fea_inst_name_index(const char* name);
// getParm of both instances: the block's names from the copy, then the
// special names.
int fea_get_param(FeaCfg& cfg, const char* sid, const char* name, char* buf, int len);
// The steps of setParam both instances share: the refusal while started
// (and, noModel, without acoustic model), the ten feature fields, an unknown
// name, the sid stored. 0 or a code when settled; kFeaSetOther for a name of
// the table the instance itself answers.
constexpr int kFeaSetOther = -1;
int fea_set_common(FeaCfg& cfg, char (&sid)[1024], bool started, bool noModel, const char* name, const char* value);

class FeaInst : public FeaInstBase {
public:
    static constexpr int MAX_DEEP_RES_NUM = 32;
    static constexpr int kRingSlots = 256;

    FeaInst();
    ~FeaInst() override;
    FeaInst(const FeaInst&) = delete;
    FeaInst& operator=(const FeaInst&) = delete;

    int start(const WkxResItem* items, int n) override;
    int stop() override;
    int flush() override;
    int reset() override;
    int audioWrite(const int16_t* samples, int bytes) override;
    int featureRead(const int16_t** rows, int capacity) override;
    int readSArnFb(const float** frame, const char* name) override;
    int setParam(const char* name, const char* value) override;
    int getParm(const char* name, char* buf, int len) override;

    // Tests: the ring and the front of the last start.
    const circleVec<int32_t*>& ring() const { return ring_; }
    const FeaFront* front() const { return front_; }
    void* mlp() const { return mlpHandle_; }

private:
    bool scoring() const;
    void drain_front(int isLast);
    void dump_frame(const int32_t* frame);

    MlpResEntry res_[MAX_DEEP_RES_NUM];
    framePool<int32_t>* pool_ = nullptr;
    circleVec<int32_t*> ring_;
    int32_t bStart_ = 0;
    FeaFront* front_ = nullptr;
    FeaCfg cfg_;
    char sid_[1024];
    void* mlpHandle_ = nullptr;
    int32_t curType_ = -1;
    int32_t nRes_ = 0;
};

} // namespace WKX
