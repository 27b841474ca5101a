// The wake-up instance's own cost per 320-byte chunk: a chunk written through
// the instance beside the same module calls made directly (features, network
// rows, one decoded frame and four result queries per row), on the same
// resources and audio. The difference is what the instance adds.
#include "IRes.h"
#include "res_key.h"
#include "sparse_model.h"
#include "wkx_engine.h"
#include "WkxFuncTables.h"
#include "WkxInterface.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Looks up the loaded object behind a key. The query result is dereferenced directly, so the
// resource must have been added first.
void* content(const ResSet& k) { return WKX::as_link(WKX::pGlobalResMgr->Res_query(&k))->pResObj_; }

// The engine with one started instance, and the same modules started apart.
struct Rig {
    WkxInterface* mgr = nullptr;
    WkxInstBase* inst = nullptr;
    void* fea = nullptr;
    DecInst* dec = nullptr;
    std::vector<int16_t> audio;
    // Set as the last step of the constructor, so an early return leaves it false and the
    // benchmarks skip themselves.
    bool ok = false;

    Rig()
    {
        const char* base = std::getenv("XDG_RUNTIME_DIR");
        std::string dir = std::string(base && *base ? base : "/tmp") + "/wkxbench.XXXXXX";
        // mkdtemp replaces the X characters in place, hence the writable pointer into dir.
        if (!mkdtemp(&dir[0]))
            return;
        // The temporary stream closes at the end of this statement, so the settings are on disk
        // before the engine opens the file. The VAD is switched off because the direct module
        // calls have no such step.
        std::ofstream(dir + "/wkx_g.cfg") << "[wkx]\nwwkx_param_bVadOn = 0\n";
        if (WKX::engine_initialize(&mgr, (dir + "/wkx_g.cfg").c_str()) != 0)
            return;
        const std::string net = insttest::sparse_model(SparseNetFixture(11, 72, {128, 128, 27}, 0.5, 3, 150));
        const std::string filler = WKX::write_filler("0,-200,sil\n1,-100,a\n2,-100,b\n3,-100,c\n");
        const std::string keyword =
            WKX::write_keyword("4 5 6 7 8 9 10 11 12 13 14 15,\"CM\":400,\"Keyword\":hi,\"ID\":3\n");
        const ResSet sets[] = {key(1, "WKX_FILLER"), key(2, "WKX_KEYWORD"), key(3, "WKX_MLP")};
        const std::string* data[] = {&filler, &keyword, &net};
        // sets and data are paired by index, and adding must come before both wWkxStart and the
        // content() lookups below.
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
        // The factor beside the time climbs from 200 to just under 280 over 16000 samples, then
        // drops back. The peak of 6000 fits int16_t, and 160000 samples last 10 s at 16 kHz.
        for (size_t i = 0; i < audio.size(); ++i)
            audio[i] = (int16_t)(6000 * std::sin(2 * M_PI * (200 + 0.005 * (double)(i % 16000)) * (double)i / 16000.0));
        ok = true;
    }
};

Rig& rig()
{
    // Built on the first call and shared by both benchmarks. They call it before their timed
    // loops, so loading and starting are not measured.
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
        // 320 bytes are 160 samples. The length is a multiple of 160, so a chunk cannot cross the
        // end, and the position returns to 0 after 1000 chunks.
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
        // A chunk may complete no row or several, so rows are drained in batches of up to 8 until
        // the reader reports none.
        while ((n = WKX::gFeaFuncTable.wWkxFeaFeatureRead(r.fea, frames, 8)) > 0)
            for (int i = 0; i < n; ++i) {
                r.dec->decode_single_frame(frames[i], 0);
                for (int type : {3, 2, 0, 1}) {
                    // Clearing the first byte keeps the text of an earlier query from passing for
                    // the result of this one.
                    text[0] = '\0';
                    r.dec->wDecGetCallBackResult(0, type, text, 1023);
                }
            }
        at = (at + 160) % r.audio.size();
    }
    benchmark::DoNotOptimize(text[0]);
}
BENCHMARK(BM_ChunkModulesAlone);
