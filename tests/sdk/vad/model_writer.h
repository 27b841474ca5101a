// Writes model images for tiny networks in the model VAD's file format, and
// helpers to damage them.
#ifndef MODEL_WRITER_H
#define MODEL_WRITER_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Builds small network images in memory for the model VAD's loader. A fixed 156-byte header holds
// counts and offsets; records and float arrays are appended behind it, and each append returns the
// offset that the header then stores. writeModel does this for a list of layers, and two builders
// on top of it supply a one-layer loudness detector and a larger pseudo-random network. Weights
// are given row by row, rows times cols of them.
struct ModelLayer {
    uint32_t rows, cols;
    std::vector<float> weights;  // rows x cols
    std::vector<float> bias;     // rows, empty for none
    bool sigmoid = false;
};

struct ModelImage {
    std::vector<uint8_t> bytes;
    // Offsets of the header fields, for tests that damage them.
    static constexpr size_t kLayerCount = 66, kOutputs = 68, kWeightAt = 72, kBiasAt = 96, kDim = 144, kFrames = 146,
                            kScaleAt = 148, kMeanAt = 152;

    // Little-endian whatever the host: 0x01020304 is stored as 04 03 02 01. The four bytes must
    // already exist, since this overwrites and does not grow the image.
    void put32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = (uint8_t)(v >> (8 * i));
    }
    void put16(size_t at, uint16_t v)
    {
        bytes[at] = (uint8_t)v;
        bytes[at + 1] = (uint8_t)(v >> 8);
    }
    uint32_t get32(size_t at) const
    {
        return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | ((uint32_t)bytes[at + 3] << 24);
    }
    size_t appendFloats(const std::vector<float>& v)
    {
        const size_t at = bytes.size();
        bytes.resize(at + 4 * v.size());
        std::memcpy(bytes.data() + at, v.data(), 4 * v.size());
        return at;
    }
    // Record: rows, cols, u16, 2 bytes padding, data offset relative to the record.
    size_t appendRecord(uint32_t rows, uint32_t cols, const std::vector<float>& data)
    {
        const size_t at = bytes.size();
        bytes.resize(at + 16);
        put32(at, rows);
        put32(at + 4, cols);
        put16(at + 8, 7);
        put32(at + 12, 16);
        appendFloats(data);
        return at;
    }
};

inline ModelImage writeModel(const std::vector<ModelLayer>& layers, uint32_t outputs, uint16_t dim = 39,
                             uint16_t frames = 5, std::vector<float> scale = {}, std::vector<float> mean = {})
{
    ModelImage m;
    // The zeros stand for no bias and no sigmoid until the loop sets them. The header's tables
    // have room for six layers: weight offsets run from 72 up to 96, where the bias offsets begin,
    // so a seventh would land on the first of those.
    m.bytes.assign(156, 0);
    const char tag[] = "tiny test network";
    std::memcpy(m.bytes.data(), tag, sizeof tag);
    m.put16(ModelImage::kLayerCount, (uint16_t)layers.size());
    m.put32(ModelImage::kOutputs, outputs);
    m.put16(ModelImage::kDim, dim);
    m.put16(ModelImage::kFrames, frames);
    for (size_t i = 0; i < layers.size(); ++i) {
        const ModelLayer& l = layers[i];
        m.put32(ModelImage::kWeightAt + 4 * i, (uint32_t)m.appendRecord(l.rows, l.cols, l.weights));
        if (!l.bias.empty()) {
            m.put32(ModelImage::kBiasAt + 4 * i, (uint32_t)m.appendRecord(1, l.rows, l.bias));
            m.put16(132 + 2 * i, 1);
        }
        m.put16(120 + 2 * i, l.sigmoid ? 1 : 0);
    }
    if (scale.empty())
        scale.assign(dim, 1.0f);
    if (mean.empty())
        mean.assign(dim, 0.0f);
    m.put32(ModelImage::kScaleAt, (uint32_t)m.appendFloats(scale));
    m.put32(ModelImage::kMeanAt, (uint32_t)m.appendFloats(mean));
    return m;
}

// Score = sigmoid(gain * (log-energy of the centre frame - mid)): speech where the frame is loud.
inline ModelImage energyModel(float gain, float mid)
{
    ModelLayer l{2, 195, std::vector<float>(2 * 195, 0.0f), {-gain * mid, 0.0f}};
    // Row 0, third of five frames, feature 12: index 90. The second output stays 0, so with gain 2
    // and mid 10 a log-energy of 11 gives 2 against 0, a score of about 0.88.
    l.weights[2 * 39 + 12] = gain;
    return writeModel({l}, 2);
}

// 195-64-64-2 with sigmoid hidden layers and fixed pseudo-random weights.
inline ModelImage benchModel()
{
    uint32_t seed = 99;
    auto rnd = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // Values run from -0.1 to 0.1 in steps of 0.0001. A layer's weights are drawn before its
        // biases, and another order would give another network.
        return ((seed >> 9) % 2001) / 10000.0f - 0.1f;
    };
    std::vector<ModelLayer> ls;
    const uint32_t dims[] = {195, 64, 64, 2};
    for (int i = 0; i < 3; ++i) {
        ModelLayer l{dims[i + 1], dims[i], {}, {}, i < 2};
        for (uint32_t k = 0; k < dims[i] * dims[i + 1]; ++k)
            l.weights.push_back(rnd());
        for (uint32_t k = 0; k < dims[i + 1]; ++k)
            l.bias.push_back(rnd());
        ls.push_back(l);
    }
    return writeModel(ls, 2);
}

#endif
