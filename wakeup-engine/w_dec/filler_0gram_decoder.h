// The 0-gram filler decoder: a loop over the units of one filler net with no
// transition model; per frame the best unit score.
#pragma once

#include "FillerDecoderBase.h"
#include "res_loader/StateArcNet.h"

namespace WKX {

struct FillerPath {
    int32_t nAcScore;
    int32_t nLmScore;
    int32_t nScore;
};

class FillerNoneGramDecoder : public FillerDecoderBase {
public:
    using FillerDecoderBase::FillerDecoderBase;
    FillerResultInfoBase* get_result_info() override;
    int decoder_one_frame_imp(const int16_t* scores, int flag) override;
    int start_imp(void* const* items, int n) override;
    int stop_imp() override { return 0; }
    int reset_imp(int flag) override;
    int32_t get_filler_unit_num() override { return pNet ? pNet->nArcNum : 0; }

    const FillerNet* pNet = nullptr;
    FillerPath curPath{0, 0, 0};
    FillerPath bestPath{kLowestScore, kLowestScore, kLowestScore};
    FillerResultInfo fillerInfo;
    int32_t nMaxStateId = -1;
    FillerPath chainState[3]{};
    DecResultInfo decResult;

private:
    void reset_search();
};

} // namespace WKX
