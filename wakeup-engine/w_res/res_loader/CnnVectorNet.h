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
#include <string>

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
    uint64_t speakerWeightLen = 0; // floats copied to speakerWeight
    uint64_t speakerBiasLen = 0;   // floats copied to speakerBias ("fc7_bias" only)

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
    uint64_t fcWeightLen = 0; // bytes copied to fcWeight
    uint64_t fcBiasLen = 0;   // values copied to fcBias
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

// What one load of a speaker-vector body found: its kind, and whether the
// body was refused (malformed, too many sub-models or layers) rather than
// merely holding no network.
struct CnnVectorLoad {
    uint32_t kind = kCnnVectorUnknown;
    bool refused = false;
};

// The network of a speaker-vector body (the model image from 84 + H on), or
// null.
WkxMemResBase* load_res(CnnVectorLoad& load, const uint8_t* body, uint64_t len);

// U = G g G^T of one 3 x 3 kernel (row order), G = ((2,0,0), (1,1,1),
// (1,-1,1), (0,0,2)), in 16-bit arithmetic that wraps.
void winograd_kernel(const int16_t g[9], int16_t U[16]);
// The four planes of a middle 3 x 3 layer from its stored 8-bit weights
// (blocks of 8 output channels interleaved innermost; a last short block of
// O mod 8 channels interleaved the same way). False when they cannot be had.
bool winograd_planes(const int8_t* stored, uint32_t inChannels, uint32_t outChannels, int16_t* planes[4],
                     uint64_t* planeLen);
// Copies a keyword text with its NUL to at; the next free place, its length
// plus 1 rounded up to 32 further.
uint8_t* copy_keyword(const std::string& utf8, char** out, uint8_t* at);

} // namespace WKX
