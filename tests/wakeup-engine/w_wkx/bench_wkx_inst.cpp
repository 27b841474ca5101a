// The wake-up instance's own cost per 320-byte chunk: a chunk written through
// the instance beside the same module calls made directly (features, network
// rows, one decoded frame and four result queries per row), on the same
// resources and audio. The difference is what the instance adds.
#include "IRes.h"
#include "ResWriter.h"
#include "WkxFuncTables.h"
#include "WkxInterface.h"
#include "sparse_net_fixture.h"
#include "wkx_engine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

WKX::ModelEntry entry(const std::string& name, const char* type, size_t rows, size_t cols, const void* data,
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

std::string model(const SparseNetFixture& fx)
{
    const WKX::SparseNetView& v = fx.view;
    std::vector<WKX::ModelEntry> e = {entry("mean", "int", v.K, 1, fx.mean.data(), fx.mean.size() * 4),
                                      entry("var", "int", v.K, 1, fx.var.data(), fx.var.size() * 4),
                                      entry("pri", "short", v.D, 1, fx.pri.data(), fx.pri.size() * 2)};
    for (int l = 0; l < v.layers; ++l) {
        const std::string w = "weights" + std::to_string(l + 1) + std::to_string(l + 2);
        if (l == 0)
            e.push_back(entry(w, "short", 1, fx.w0.size(), fx.w0.data(), fx.w0.size() * 2, 0, v.qi[l]));
        else
            e.push_back(entry(w, "char", 1, fx.w[l].size(), fx.w[l].data(), fx.w[l].size(), 0, v.qi[l]));
        e.push_back(entry("bias" + std::to_string(l + 2), "int", 1, v.width[l], fx.bias[l].data(),
                          fx.bias[l].size() * 4, v.qa[l], v.qp[l]));
        e.push_back(entry(w + "_index", "uchar", 1, fx.idx[l].size(), fx.idx[l].data(), fx.idx[l].size()));
    }
    return WKX::write_model("DNN", WKX::write_mlp_table("MLP_RES_DNN_SPARSE", e, {{"nwinsize", "11"}}), false);
}

ResSet key(int id, const char* type)
{
    ResSet k{};
    k.nResID_ = id;
    std::snprintf(k.szResType_, sizeof k.szResType_, "%s", type);
    return k;
}

void* content(const ResSet& k) { return WKX::as_link(WKX::pGlobalResMgr->Res_query(&k))->pResObj_; }

// The engine with one started instance, and the same modules started apart.
struct Rig {
    WkxInterface* mgr = nullptr;
    WkxInstBase* inst = nullptr;
    void* fea = nullptr;
    DecInst* dec = nullptr;
    std::vector<int16_t> audio;
    bool ok = false;

    Rig()
    {
        const char* base = std::getenv("XDG_RUNTIME_DIR");
        std::string dir = std::string(base && *base ? base : "/tmp") + "/wkxbench.XXXXXX";
        if (!mkdtemp(&dir[0]))
            return;
        std::ofstream(dir + "/wkx_g.cfg") << "[wkx]\nwwkx_param_bVadOn = 0\n";
        if (WKX::engine_initialize(&mgr, (dir + "/wkx_g.cfg").c_str()) != 0)
            return;
        const std::string net = model(SparseNetFixture(11, 72, {128, 128, 27}, 0.5, 3, 150));
        const std::string filler = WKX::write_filler("0,-200,sil\n1,-100,a\n2,-100,b\n3,-100,c\n");
        const std::string keyword =
            WKX::write_keyword("4 5 6 7 8 9 10 11 12 13 14 15,\"CM\":400,\"Keyword\":hi,\"ID\":3\n");
        const ResSet sets[] = {key(1, "WKX_FILLER"), key(2, "WKX_KEYWORD"), key(3, "WKX_MLP")};
        const std::string* data[] = {&filler, &keyword, &net};
        for (int i = 0; i < 3; ++i)
            if (mgr->wWkxResourceAdd(&sets[i], data[i]->data(), 1, (uint32_t)data[i]->size(), nullptr, 0) != 0)
                return;
        if (mgr->wWkxCreate(&inst) != 0 || inst->wWkxStart(sets, 3) != 0)
            return;
        WkxResItem mlp{content(sets[2]), "MLP_DNN", 3};
        WkxResItem list[] = {{content(sets[1]), "WKX_KEYWORD", 2}, {content(sets[0]), "WKX_FILLER", 1}};
        if (WKX::gFeaFuncTable.wWkxFeaCreateInst(&fea) != 0 || WKX::gFeaFuncTable.wWkxFeaStart(fea, &mlp, 1) != 0 ||
            WKX::gDecFuncTable.pDecInterface->wDecCreate(&dec) != 0 || dec->wDecStart(list, 2) != 0)
            return;
        audio.resize(160000);
        for (size_t i = 0; i < audio.size(); ++i)
            audio[i] = (int16_t)(6000 * std::sin(2 * M_PI * (200 + 0.005 * (double)(i % 16000)) * (double)i / 16000.0));
        ok = true;
    }
};

Rig& rig()
{
    static Rig r;
    return r;
}

} // namespace

static void BM_ChunkThroughTheInstance(benchmark::State& state)
{
    Rig& r = rig();
    if (!r.ok) {
        state.SkipWithError("engine did not start");
        return;
    }
    size_t at = 0;
    for (auto _ : state) {
        r.inst->wWkxWrite(r.audio.data() + at, 320, 0);
        at = (at + 160) % r.audio.size();
    }
}
BENCHMARK(BM_ChunkThroughTheInstance);

// The reference: the modules' own work for the same chunk.
static void BM_ChunkModulesAlone(benchmark::State& state)
{
    Rig& r = rig();
    if (!r.ok) {
        state.SkipWithError("engine did not start");
        return;
    }
    size_t at = 0;
    const short* frames[8];
    char text[1024];
    for (auto _ : state) {
        WKX::gFeaFuncTable.wWkxFeaAudioWrite(r.fea, r.audio.data() + at, 320);
        int n;
        while ((n = WKX::gFeaFuncTable.wWkxFeaFeatureRead(r.fea, frames, 8)) > 0)
            for (int i = 0; i < n; ++i) {
                r.dec->decode_single_frame(frames[i], 0);
                for (int type : {3, 2, 0, 1}) {
                    text[0] = '\0';
                    r.dec->wDecGetCallBackResult(0, type, text, 1023);
                }
            }
        at = (at + 160) % r.audio.size();
    }
    benchmark::DoNotOptimize(text[0]);
}
BENCHMARK(BM_ChunkModulesAlone);
