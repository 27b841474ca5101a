// The convolutional acoustic models: the layer configuration read from the
// model's text, the per-layer records the evaluators walk, and the float
// (plain and shuffle) and fixed-point networks.
#pragma once

#include "WkxMemResBase.h"

#include <cstdint>
#include <string>
#include <vector>

namespace WKX {

// One layer as the model's text describes it, before any weights are attached. The defaults
// describe a plain layer: a 1x1 kernel, stride 1, dilation 1, no padding, one input channel, one
// output and one group. The byte-sized fields hold 0 to 255, so a larger number put in one of them
// would wrap.
struct CnnLayerConfig {
    std::string name;
    uint8_t pool_after = 0, sum_after = 0, shuffle_after = 0, concat_after = 0, relu_after = 0;
    uint8_t depthwise = 0;
    uint8_t prj_after = 0;
    uint8_t pad_h = 0, pad_w = 0;
    uint8_t kernel_w = 1, kernel_h = 1, stride_w = 1, stride_h = 1;
    uint8_t dilation_w = 1, dilation_h = 1;
    uint8_t dilation_w_right = 1;
    int32_t in_channels = 1;
    int32_t num_output = 1;
    int32_t reserved[2] = {0, 0};
    int32_t group = 1;
    int64_t unused[3] = {0, 0, 0};
    std::string text2;
};

// The same layer geometry as CnnLayerConfig, with pointers to its data added. There is no
// destructor, so the record does not free those pointers, and copying a record makes both copies
// point at the same data.
struct CnnLayerDesc {
    uint8_t pool_after = 0, sum_after = 0, shuffle_after = 0, concat_after = 0, relu_after = 0;
    uint8_t depthwise = 0;
    uint8_t prj_after = 0;
    uint8_t pad_h = 0, pad_w = 0;
    uint8_t kernel_w = 1, kernel_h = 1, stride_w = 1, stride_h = 1;
    uint8_t dilation_w = 1, dilation_h = 1;
    uint8_t dilation_w_right = 1;
    int32_t in_channels = 1;
    int32_t num_output = 1;
    int32_t weight_dim_a = 0;
    int32_t weight_dim_b = 0;
    // Starts at 0, while CnnLayerConfig::group starts at 1, so a record that was not filled in
    // does not look like a layer with one group.
    int32_t group = 0;
    // Untyped because the float and fixed-point nets share this record. The lengths below count
    // elements, not bytes, so a reader must know the element type before turning them into sizes.
    void* weight = nullptr;
    void* bias = nullptr;
    int16_t* shuffle_table = nullptr;
    std::string name;
    // Elements each copy holds in the block (0 when absent), so a reader
    // keeps to them.
    uint64_t weight_len = 0, bias_len = 0, shuffle_len = 0;
};

enum { kCnnMaxLayers = 300 };

class CNNMemResFloat : public WkxMemResBase {
public:
    static constexpr MemResKind kKind = MemResKind::CnnFloat;
    MemResKind kind() const override { return kKind; }
    // The untyped result points at floats here and at int32_t values in CNNMemResFix, so check
    // kind() before casting.
    const void* get_prior() const override { return prior; }
    // Until output_count is set, its -1 comes out of this cast as 4294967295, not as a negative
    // number. get_input_dim does the same with input_dim.
    uint32_t get_output_count() const override { return (uint32_t)output_count; }
    uint32_t get_input_dim() const override { return (uint32_t)input_dim; }

    int32_t input_dim = -1;
    int32_t conv_count = 0;
    int32_t prj_count = 0;
    int32_t pool_count = 0;
    int32_t unit_a = 0, unit_b = 0;
    int32_t output_count = -1;
    float* mean = nullptr;
    float* var = nullptr;
    float* prior = nullptr;
    // A fixed array inside the object, so an index must stay below kCnnMaxLayers. Each record also
    // holds a std::string, which makes the object large.
    CnnLayerDesc layers[kCnnMaxLayers];
    uint64_t mean_len = 0, var_len = 0, prior_len = 0;
};

class CNNMemResFix : public WkxMemResBase {
public:
    static constexpr MemResKind kKind = MemResKind::CnnFix;
    MemResKind kind() const override { return kKind; }
    const void* get_prior() const override { return prior; }
    uint32_t get_output_count() const override { return (uint32_t)output_count; }
    uint32_t get_input_dim() const override { return (uint32_t)input_dim; }

    int32_t input_dim = -1;
    int32_t conv_count = 0;
    int32_t prj_count = 0;
    int32_t pool_count = 0;
    int32_t output_count = -1;
    int32_t* mean = nullptr;
    int32_t* var = nullptr;
    int32_t* prior = nullptr;
    uint8_t* q_bias = nullptr;
    int32_t* q_weight = nullptr;
    int32_t* q_bias_out = nullptr;
    CnnLayerDesc layers[kCnnMaxLayers];
    uint64_t mean_len = 0, var_len = 0, prior_len = 0, q_bias_len = 0, q_weight_len = 0, q_bias_out_len = 0;
};

class MlpHeaderParser;

void parse_cnn_layer_config(const char* text, uint64_t len, std::vector<CnnLayerConfig>& out);
void parse_cnn_layer_graph(const char* text, uint64_t len, std::vector<CnnLayerConfig>& out);
CNNMemResFloat* generate_float_cnn_res(MlpHeaderParser& table, const char* text, uint64_t len);
CNNMemResFloat* generate_shuffle_cnn_res(MlpHeaderParser& table, const char* text, uint64_t len);
CNNMemResFix* generate_fix_cnn_res(MlpHeaderParser& table, const char* text, uint64_t len);
// The CNN of a model image from its section head on (len bytes), or null.
WkxMemResBase* generate_res_cnn(const uint8_t* image, uint64_t len);

} // namespace WKX
