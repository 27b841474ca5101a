// A sparse acoustic network written as a model file by wkx-mkres, for the
// host tests: the arrays of a random network, raw, with their manifest.
#pragma once

#include "sparse_net_fixture.h"
#include "wkx_host.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace host {

// Copies the elements' bytes in the machine's own order, with no length or header; the manifest
// entry carries the type and the counts.
template <class T>
std::string raw(const std::vector<T>& v)
{
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}

// The model file of the network (table MLP_RES_DNN_SPARSE, 11-frame window).
inline std::string sparse_model(const SparseNetFixture& fx)
{
    const std::string dir = temp_dir();
    const WKX::SparseNetView& v = fx.view;
    std::string mf = "table MLP_RES_DNN_SPARSE\nparam nwinsize " + std::to_string(v.nwin) + "\n";
    // Stores one array as a file and appends its manifest line. The name serves as both entry name
    // and file name, so with K of 72 the first line is "entry mean int 72 1 0 0 mean".
    auto entry = [&](const std::string& name, const char* type, size_t rows, size_t cols, const std::string& bytes,
                     int qlo, int qhi) {
        write_file(dir + "/" + name, bytes);
        mf += "entry " + name + " " + type + " " + std::to_string(rows) + " " + std::to_string(cols) + " " +
              std::to_string(qlo) + " " + std::to_string(qhi) + " " + name + "\n";
    };
    entry("mean", "int", v.K, 1, raw(fx.mean), 0, 0);
    entry("var", "int", v.K, 1, raw(fx.var), 0, 0);
    entry("pri", "short", v.D, 1, raw(fx.pri), 0, 0);
    for (int l = 0; l < v.layers; ++l) {
        // Names count layers from 1: l = 0 gives weights12, bias2 and weights12_index, l = 1 gives
        // weights23, bias3 and weights23_index.
        const std::string w = "weights" + std::to_string(l + 1) + std::to_string(l + 2);
        // The first layer's weights are 16-bit and live in w0, the later ones are 8-bit in w[l];
        // the type word must match the element size.
        if (l == 0)
            entry(w, "short", 1, fx.w0.size(), raw(fx.w0), 0, v.qi[l]);
        else
            entry(w, "char", 1, fx.w[l].size(), raw(fx.w[l]), 0, v.qi[l]);
        entry("bias" + std::to_string(l + 2), "int", 1, v.width[l], raw(fx.bias[l]), v.qa[l], v.qp[l]);
        entry(w + "_index", "uchar", 1, fx.idx[l].size(), raw(fx.idx[l]), 0, 0);
    }
    // Written once the loop has added the last entry, as the tool reads it from disk.
    write_file(dir + "/manifest", mf);
    const std::string cmd = std::string("'") + WKX_MKRES_PATH + "' model '" + dir + "/manifest' '" + dir + "/out.bin'";
    if (std::system(cmd.c_str()) != 0)
        throw std::runtime_error("wkx-mkres failed: " + cmd);
    return read_file(dir + "/out.bin");
}

} // namespace host
