// The model VAD's feed-forward network: parsed from a model image, evaluated
// on one context window of features.
#ifndef NAXO_VAD_NET_H
#define NAXO_VAD_NET_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct VadMatrix {
    uint32_t rows = 0, cols = 0;  // padded to multiples of 4
    std::vector<float> data;      // rows x cols, row by row
};

struct VadLayer {
    VadMatrix weight, bias;
    bool sigmoid = false, addBias = false;
};

struct VadNet {
    std::vector<uint8_t> image;  // private copy of the model file
    std::vector<VadLayer> layers;
    uint32_t outputs = 0;
    uint32_t dim = 0, frames = 0;
    std::vector<float> scale, mean;
    size_t workspace = 0;  // floats per workspace buffer

    // Parses an image; null when any record lies outside it or the shapes do not chain.
    static std::shared_ptr<VadNet> parse(const uint8_t* image, size_t size);
    // input: dim x frames features; work: two buffers of `workspace` floats; out: `outputs` values.
    void run(const float* input, float* work, float* out) const;
};

#endif
