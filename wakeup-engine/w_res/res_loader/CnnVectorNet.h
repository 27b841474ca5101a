// The speaker-vector networks of WKX_GENDER_MLP, WKX_CNN_AGE and
// WKX_VPR_MLP: up to five sub-models (one per keyword) of up to eight
// convolution layers. CnnVectorNet holds the float bodies (with PLDA, or
// with a fully connected output layer), CnnVectorNetFix the fixed-point
// one, whose middle 3 x 3 layers carry their kernels pre-transformed for a
// Winograd F(2x2, 3x3) convolution. Every copy lies in the base's block.
#pragma once

#include "VprModelRes.h"
#include "WkxMemResBase.h"

#include <cstdint>

namespace WKX {

// The body kinds, by the first section's table type.
enum CnnVectorBodyKind : uint32_t {
    kCnnVectorFloat = 0,     // "MLP_RES_CNN_VETOR_FLOAT"
    kCnnVectorFix = 1,       // "MLP_RES_CNN_VECTOR_FIX": builds nothing
    kFullyCnnVector = 2,     // "MLP_RES_FULLYCNN_VECTOR"
    kFullyFixCnnVector = 3,  // "MLP_RES_FULLYFIXCNN_VECTOR"
    kCnnVectorUnknown = 4,
};

enum { kCnnVectorMaxGroups = 5, kCnnVectorMaxLayers = 8 };

struct CnnVectorConv {
    float* weight = nullptr; // unpadded
    float* bias = nullptr;
    float* bnBeta = nullptr;
    float* bnGamma = nullptr;
    float* bnMean = nullptr;
    float* bnVar = nullptr;
    uint32_t kernelH = 3, kernelW = 3;
    uint32_t padH = 1, padW = 1;
    uint32_t inChannels = 1, outChannels = 1;
    uint32_t weightCols = 0, weightRows = 0;
};

struct CnnVectorGroup {
    CnnVectorConv conv[kCnnVectorMaxLayers];
    uint32_t inputDim = 0;
    float* speakerWeight = nullptr; // "speaker_weight" or "fc7_weight", unpadded
    float* speakerBias = nullptr;
    float* mean = nullptr;
    float* var = nullptr;
    float* factor = nullptr;
    uint32_t speakerInDim = 0, speakerOutDim = 0;
    int32_t convCount = 0;
    float* pldaMat = nullptr;
    float* pldaMean = nullptr;
    float* pldaMu = nullptr;
    float* pldaP = nullptr;
    float* pldaQ = nullptr;
    float* pldaVv = nullptr;

    WkxPldaRes plda() const { return WkxPldaRes{pldaMat, pldaMean, pldaMu, pldaP, pldaQ, pldaVv}; }
};

class CnnVectorNet : public WkxMemResBase {
public:
    static constexpr MemResKind kKind = MemResKind::CnnVectorFloat;
    MemResKind kind() const override { return kKind; }

    CnnVectorGroup groups[kCnnVectorMaxGroups];
    char* keywords[kCnnVectorMaxGroups] = {}; // NUL-terminated UTF-8, in the block
    float thresh[kCnnVectorMaxGroups] = {};
    int32_t groupCount = 0;
    // block (the base's): every copy and text
};

struct CnnVectorConvFix {
    void* weight = nullptr; // layer 1: int16; others: int8
    int32_t* bias = nullptr;
    float* bnBeta = nullptr;
    float* bnMean = nullptr;
    float* bnGamma = nullptr;
    uint32_t kernelH = 3, kernelW = 3;
    uint32_t padH = 1, padW = 1;
    uint32_t inChannels = 1, outChannels = 1;
    uint32_t weightCols = 0, weightRows = 0;
    // The transformed kernels of a middle 3 x 3 layer, positions 4g..4g+3 of
    // U = G g G^T in plane g; null otherwise. Owned (new[]).
    int16_t* planes[4] = {};
    uint64_t planeLen = 0; // int16 elements per plane
};

struct CnnVectorGroupFix {
    CnnVectorConvFix conv[kCnnVectorMaxLayers];
    QPair weightQ[kCnnVectorMaxLayers] = {};
    QPair biasQ[kCnnVectorMaxLayers] = {};
    QPair gammaQ[kCnnVectorMaxLayers] = {};
    QPair betaQ[kCnnVectorMaxLayers] = {};
    QPair bnMeanQ[kCnnVectorMaxLayers] = {};
    QPair meanQ = {}, varQ = {};
    uint32_t inputDim = 0;
    int32_t* mean = nullptr;
    int32_t* var = nullptr;
    int8_t* fcWeight = nullptr;
    int32_t* fcBias = nullptr;
    int32_t convCount = 0;
    uint32_t fcOutDim = 0;
};

class CnnVectorNetFix : public WkxMemResBase {
public:
    static constexpr MemResKind kKind = MemResKind::CnnVectorFix;
    MemResKind kind() const override { return kKind; }
    ~CnnVectorNetFix() override;

    CnnVectorGroupFix groups[kCnnVectorMaxGroups];
    char* keywords[kCnnVectorMaxGroups] = {};
    float thresh[kCnnVectorMaxGroups] = {};
    int32_t groupCount = 0;
};

} // namespace WKX
