// A sparse network of the tests written as a model file by the writers, for
// the programs that link the engine's archives.
#pragma once

#include "ResWriter.h"
#include "sparse_net_fixture.h"

#include <string>
#include <vector>

namespace insttest {

// Copies the raw bytes into the entry, so the source may go away afterwards. bytes is not derived
// from rows and cols, so the caller must keep them consistent with the element type.
inline WKX::ModelEntry entry(const std::string& name, const char* type, size_t rows, size_t cols, const void* data,
                             size_t bytes, int qlo = 0, int qhi = 0)
{
    WKX::ModelEntry e;
    e.name = name;
    e.type = type;
    e.rows = (int)rows;
    e.cols = (int)cols;
    e.qlo = (uint32_t)qlo;
    e.qhi = (uint32_t)qhi;
    e.data.assign(static_cast<const char*>(data), bytes);
    return e;
}

inline std::string sparse_model(const SparseNetFixture& fx)
{
    const WKX::SparseNetView& v = fx.view;
    std::vector<WKX::ModelEntry> e = {entry("mean", "int", v.K, 1, fx.mean.data(), fx.mean.size() * 4),
                                      entry("var", "int", v.K, 1, fx.var.data(), fx.var.size() * 4),
                                      entry("pri", "short", v.D, 1, fx.pri.data(), fx.pri.size() * 2)};
    for (int l = 0; l < v.layers; ++l) {
        // Names count layers from one: l = 0 gives weights12, bias2 and weights12_index, l = 1
        // gives weights23, bias3 and weights23_index.
        const std::string w = "weights" + std::to_string(l + 1) + std::to_string(l + 2);
        // The first layer has 16-bit weights, hence two bytes per element; later layers have 8-bit
        // weights, where the element count is the byte count.
        if (l == 0)
            e.push_back(entry(w, "short", 1, fx.w0.size(), fx.w0.data(), fx.w0.size() * 2, 0, v.qi[l]));
        else
            e.push_back(entry(w, "char", 1, fx.w[l].size(), fx.w[l].data(), fx.w[l].size(), 0, v.qi[l]));
        // The two range fields of a bias entry carry the layer's qa and qp, while the weights put
        // 0 and qi there.
        e.push_back(entry("bias" + std::to_string(l + 2), "int", 1, v.width[l], fx.bias[l].data(),
                          fx.bias[l].size() * 4, v.qa[l], v.qp[l]));
        e.push_back(entry(w + "_index", "uchar", 1, fx.idx[l].size(), fx.idx[l].data(), fx.idx[l].size()));
    }
    return WKX::write_model("DNN", WKX::write_mlp_table("MLP_RES_DNN_SPARSE", e, {{"nwinsize", "11"}}), false);
}

} // namespace insttest
