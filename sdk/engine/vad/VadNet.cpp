// Model image layout (little-endian): layer count at 66, output count at 68,
// weight and bias record offsets at 72 and 96, flags at 120 and 132, feature
// dimension and frames at 144 and 146, scale and mean vectors at 148 and 152.
#include "VadNet.h"

#include <cmath>
#include <cstring>

namespace {

// Bounds-checked little-endian access to the image. A failed read returns 0 and clears ok for
// good, so callers can do several reads and test once. Offsets are 64-bit, so adding to a 32-bit
// offset cannot wrap.
struct Reader {
    const uint8_t* p;
    size_t n;
    bool ok = true;
    uint32_t u32(uint64_t at)
    {
        if (at + 4 > n) {
            ok = false;
            return 0;
        }
        return (uint32_t)p[at] | ((uint32_t)p[at + 1] << 8) | ((uint32_t)p[at + 2] << 16) | ((uint32_t)p[at + 3] << 24);
    }
    uint16_t u16(uint64_t at)
    {
        if (at + 2 > n) {
            ok = false;
            return 0;
        }
        return (uint16_t)(p[at] | (p[at + 1] << 8));
    }
    float f32(uint64_t at)
    {
        const uint32_t v = u32(at);
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    // `count` floats at `at`, all inside the image.
    bool span(uint64_t at, uint64_t count) { return at <= n && count <= (n - at) / 4; }
};

// Rounds up to a multiple of 4: 129 becomes 132, 128 stays.
uint32_t pad4(uint32_t v) { return (v + 3u) & ~3u; }

// Reads a record of rows, columns and, at byte 12, the data offset relative to the record. rows
// and cols return the true shape for the chaining checks, while m gets the padded one.
bool readMatrix(Reader& r, uint32_t at, VadMatrix& m, uint32_t& rows, uint32_t& cols)
{
    rows = r.u32(at);
    cols = r.u32((uint64_t)at + 4);
    const uint32_t rel = r.u32((uint64_t)at + 12);
    if (!r.ok || rows == 0 || cols == 0 || rows > 65536 || cols > 65536)
        return false;
    const uint64_t data = (uint64_t)at + rel;
    if (!r.span(data, (uint64_t)rows * cols))
        return false;
    m.rows = pad4(rows);
    m.cols = pad4(cols);
    // Zero padding adds nothing to a product. A 5 x 130 matrix is stored as 8 x 132, so row i
    // starts at i * 132.
    m.data.assign((size_t)m.rows * m.cols, 0.0f);
    for (uint32_t i = 0; i < rows; ++i)
        for (uint32_t j = 0; j < cols; ++j)
            m.data[(size_t)i * m.cols + j] = r.f32(data + 4 * ((uint64_t)i * cols + j));
    return true;
}

}  // namespace

std::shared_ptr<VadNet> VadNet::parse(const uint8_t* image, size_t size)
{
    // The last fixed field is the 4-byte offset at 152, so the header ends at 156.
    if (!image || size < 156)
        return nullptr;
    auto net = std::make_shared<VadNet>();
    net->image.assign(image, image + size);
    Reader r{net->image.data(), size};
    const uint16_t count = r.u16(66);
    net->outputs = r.u32(68);
    net->dim = r.u16(144);
    net->frames = r.u16(146);
    // Six layers fill the tables exactly: weight offsets run from 72 to 96, bias offsets from 96
    // to 120.
    if (count < 1 || count > 6 || net->outputs == 0 || net->dim == 0 || net->frames == 0)
        return nullptr;
    // Both factors come from 16-bit fields, so the product fits in 32 bits.
    uint32_t inputs = net->dim * net->frames;
    size_t work = pad4(inputs);
    for (uint16_t i = 0; i < count; ++i) {
        VadLayer layer;
        uint32_t rows, cols;
        if (!readMatrix(r, r.u32(72 + 4 * i), layer.weight, rows, cols) || cols != inputs)
            return nullptr;
        layer.sigmoid = r.u16(120 + 2 * i) != 0;
        layer.addBias = r.u16(132 + 2 * i) != 0;
        if (layer.addBias) {
            uint32_t brows, bcols;
            if (!readMatrix(r, r.u32(96 + 4 * i), layer.bias, brows, bcols) || brows != 1 || bcols != rows)
                return nullptr;
        }
        inputs = rows;
        // Each buffer must hold the widest padded vector that a layer reads or writes.
        work = std::max<size_t>(work, std::max(layer.weight.rows, layer.weight.cols));
        net->layers.push_back(std::move(layer));
    }
    if (inputs != net->outputs)
        return nullptr;
    const uint32_t scaleAt = r.u32(148), meanAt = r.u32(152);
    if (!r.ok || !r.span(scaleAt, net->dim) || !r.span(meanAt, net->dim))
        return nullptr;
    for (uint32_t d = 0; d < net->dim; ++d) {
        net->scale.push_back(r.f32((uint64_t)scaleAt + 4 * d));
        net->mean.push_back(r.f32((uint64_t)meanAt + 4 * d));
    }
    net->workspace = work;
    return r.ok ? net : nullptr;
}

// Normalizes the input, passes it through the layers and applies softmax. The two halves of work
// swap roles after each layer, so x holds the latest result.
void VadNet::run(const float* input, float* work, float* out) const
{
    float* x = work;
    float* y = work + workspace;
    const uint32_t n = dim * frames;
    for (uint32_t i = 0; i < n; ++i)
        x[i] = (input[i] - mean[i % dim]) * scale[i % dim];
    // Padded weight columns also read these slots, so they must not hold leftovers.
    for (size_t i = n; i < workspace; ++i)
        x[i] = 0.0f;
    for (size_t l = 0; l < layers.size(); ++l) {
        const VadLayer& L = layers[l];
        const VadMatrix& W = L.weight;
        // Padded rows are computed too. With a sigmoid they give 0.5, which does no harm because
        // the next layer's matching columns are zero.
        for (uint32_t row = 0; row < W.rows; ++row) {
            const float* w = &W.data[(size_t)row * W.cols];
            float s = 0.0f;
            for (uint32_t c = 0; c < W.cols; ++c)
                s += w[c] * x[c];
            if (L.addBias)
                s += L.bias.data[row];
            if (L.sigmoid)
                s = 1.0f / (1.0f + std::exp(-s));
            y[row] = s;
        }
        std::swap(x, y);
    }
    // Subtracting the maximum keeps every exponent at or below 0, so exp cannot overflow. Values
    // 100 and 98 become 1 and 0.135, then about 0.88 and 0.12.
    float maxv = x[0];
    for (uint32_t i = 1; i < outputs; ++i)
        maxv = std::max(maxv, x[i]);
    float sum = 0.0f;
    for (uint32_t i = 0; i < outputs; ++i) {
        out[i] = std::exp(x[i] - maxv);
        sum += out[i];
    }
    for (uint32_t i = 0; i < outputs; ++i)
        out[i] /= sum;
}
