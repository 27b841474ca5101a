// In-memory resources of the voiceprint tests: keyword nets, an acoustic
// network's offsets, speaker models and CNN speaker-vector models, each
// holding its arrays.
#pragma once

#include "CnnVectorNet.h"
#include "DNNMemResWkxSparseFix.h"
#include "StateArcNet.h"
#include "VprModelRes.h"
#include "../util/wkx_res_item.h"

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vprtest {

// A keyword net of records (name, state ids).
struct Keywords {
    // The records become parallel arrays: arc r and symbol row r belong to the same keyword, and
    // keywordIndex stores r to link them. An empty list gives zero counts.
    Keywords(const std::vector<std::pair<std::string, std::vector<uint16_t>>>& recs)
    {
        net.pArcs = new WKX::KeyWord_Arc[recs.size()];
        net.pSymbols = new char[recs.size()][192];
        for (size_t r = 0; r < recs.size(); ++r) {
            WKX::keyword_arc_reset(net.pArcs[r]);
            std::strncpy(net.pSymbols[r], recs[r].first.c_str(), 191);
            net.pArcs[r].keywordIndex = (int16_t)r;
            net.pArcs[r].nState = (int16_t)recs[r].second.size();
            // The ids are copied without a bound, so a record must not list more states than
            // stateIds has room for.
            std::copy(recs[r].second.begin(), recs[r].second.end(), net.pArcs[r].stateIds);
        }
        net.nArcNum = net.nSymbolNum = (int32_t)recs.size();
    }
    WKX::KeywordNet net;
};

// The acoustic network as the extractor sees it: its output offsets.
struct Mlp {
    explicit Mlp(uint32_t outputs, uint32_t seed = 5) : pri(outputs)
    {
        std::mt19937 rng(seed);
        // The remainder runs from 0 to 800, so offsets lie between -400 and 400, and one seed
        // gives the same offsets on each run.
        for (int16_t& p : pri)
            p = (int16_t)(rng() % 801) - 400;
        // net borrows the vector's storage: resizing pri, or copying the struct, would leave
        // net.pri pointing at the old array.
        net.pri = pri.data();
        net.priDim = outputs;
    }
    std::vector<int16_t> pri;
    WKX::DNNMemResWkxSparseFix net;
};

// A speaker model: T_c random, Sigma^-1 diagonal, so that t_var = T^T S^-1
// and t_var_t_trans = T^T S^-1 T are those of a real total-variability model.
struct SpeakerModel {
    SpeakerModel(int32_t D, int32_t R, const std::vector<std::pair<std::string, int32_t>>& keywords, uint32_t seed = 9)
    {
        std::mt19937 rng(seed);
        std::normal_distribution<double> nd(0.0, 0.3);
        std::uniform_real_distribution<double> ud(0.5, 2.0);
        m.fea_dim = D;
        m.t_rows_per_dim = R;
        m.model_count = (int32_t)keywords.size();
        for (size_t k = 0; k < keywords.size(); ++k) {
            const int32_t C = keywords[k].second;
            names.push_back(keywords[k].first);
            // Equal weights that sum to one: with C = 4 each Gaussian gets 0.25.
            weight.emplace_back(C, 1.0f / (float)C);
            mean.emplace_back((size_t)C * D);
            tvar.emplace_back((size_t)C * R * D);
            tvt.emplace_back((size_t)C * R * R);
            for (float& v : mean.back())
                v = (float)nd(rng);
            for (int32_t c = 0; c < C; ++c) {
                std::vector<double> T((size_t)D * R), s(D);
                for (double& v : T)
                    v = nd(rng);
                // The diagonal of Sigma^-1 stays positive, which keeps T^T S^-1 T symmetric and
                // free of negative eigenvalues, up to rounding.
                for (double& v : s)
                    v = ud(rng);
                for (int32_t q = 0; q < R; ++q) {
                    // T is stored by feature dimension, tvar by Gaussian and factor. With D = 3
                    // and R = 2, the value for c = 1, q = 0, d = 2 goes to index (2 + 0) * 3 + 2 =
                    // 8 and comes from T[4].
                    for (int32_t d = 0; d < D; ++d)
                        tvar.back()[((size_t)c * R + q) * D + d] = (float)(T[(size_t)d * R + q] * s[d]);
                    for (int32_t p = 0; p < R; ++p) {
                        double a = 0;
                        for (int32_t d = 0; d < D; ++d)
                            a += T[(size_t)d * R + q] * s[d] * T[(size_t)d * R + p];
                        tvt.back()[((size_t)c * R + q) * R + p] = (float)a;
                    }
                }
            }
            m.weight_dim[k] = C;
            m.threshold[k] = 0.5f + (float)k;
        }
        // The pointers are taken once the vectors have stopped growing. A short name may keep its
        // characters inside the string object, so a later push_back into names could move them and
        // leave m.name dangling.
        for (size_t k = 0; k < keywords.size(); ++k) {
            m.name[k] = &names[k][0];
            m.weight[k] = weight[k].data();
            m.mean[k] = mean[k].data();
            m.t_var[k] = tvar[k].data();
            m.t_var_t_trans[k] = tvt[k].data();
        }
    }
    std::vector<std::string> names;
    std::vector<std::vector<float>> weight, mean, tvar, tvt;
    WKX::VprModelRes m;
};

} // namespace vprtest
