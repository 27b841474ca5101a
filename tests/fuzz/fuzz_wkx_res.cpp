// The wake-up engine's resource manager and loaders: the first byte picks a
// category (filler, keyword, speech, the text of a speech-net update, or a
// model file of WKX_MLP or WKX_AGE), the rest is added from memory, used
// (parameters, save) and deleted. A network its evaluator starts on (sparse,
// float or 8-bit dense, float, shuffled or fixed convolutional) is scored,
// the scalar kernels against the vector ones. A filler body's
// bytes are also read directly by each reading of the filler loader, which
// must agree.
#include "../wakeup-engine/util/wkx_res_key.h"
#include "CNNMemRes.h"
#include "DNNMemResWkx.h"
#include "DNNMemResWkxFix.h"
#include "DNNMemResWkxSparseFix.h"
#include "DecoderCNNFix.h"
#include "DecoderCNNFloatShuffle.h"
#include "DecoderDNNChar.h"
#include "DecoderDNNCharSparse.h"
#include "DecoderDNNFloat.h"
#include "IRes.h"
#include "IRes_mgr.h"
#include "ResLoader_Filler.h"
#include "ResWriter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Everything a reading of a filler body gives, as bytes.
std::string filler_reading(const uint8_t* data, size_t size, WKX::FillerReading how)
{
    WKX::FillerNet net;
    std::string out(1, (char)WKX::read_filler_body(data, size, net, how));
    if (net.nArcNum > 0)
        out.append(reinterpret_cast<const char*>(net.pArcs), sizeof(WKX::Filler_Arc) * (size_t)net.nArcNum);
    if (net.nSymbolNum > 0)
        out.append(reinterpret_cast<const char*>(net.pSymbols), 8 * (size_t)net.nSymbolNum);
    return out;
}

using wkxtest::key;

IRes_mgr* manager()
{
    static IRes_mgr* m = [] {
        IRes_mgr* mgr = createResMgr("/nonexistent/wkx_g.cfg");
        // The filler net a speech-net update counts its separators by.
        std::string units;
        for (int i = 0; i < 40; ++i)
            units += std::to_string(i) + ",0,u\n";
        const std::string filler = WKX::write_filler(units);
        const ResSet f = key(100, "WKX_FILLER");
        if (!mgr || mgr->Res_addM(&f, filler.data(), filler.size(), nullptr, 0, 0) != 0)
            std::abort();
        return mgr;
    }();
    return m;
}

void use(IRes_mgr* m, const ResSet& k)
{
    char text[4096];
    for (const char* p : {"wres_keyword_ncm", "wres_keyword_passs2ncm"}) {
        m->Res_getParam(&k, p, text, sizeof text);
        m->Res_getParam(&k, p, text, 1);
    }
    m->Res_setParam(&k, "wres_keyword_ncm", "0:600,1:5");
    uint32_t len = 0;
    if (m->Res_save(&k, nullptr, 0, &len) == 0 && len > 0 && len < (1u << 20)) {
        std::vector<char> buf(len);
        m->Res_save(&k, buf.data(), len, &len);
        m->Res_save(&k, buf.data(), len > 1 ? len - 1 : 1, &len);
    }
}

// 8 frames of width values through a started evaluator: the rows it queues.
template <class Dec>
std::vector<int16_t> rows_of(Dec& dec, size_t width, uint32_t D)
{
    std::vector<int32_t> frames(8 * width);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = (int32_t)(i * 2654435761u) >> 12;
    for (int f = 0; f < 8; ++f) {
        dec.write_frame(MlpFrame{0, frames.data() + f * width});
        dec.process(false);
    }
    dec.process(true);
    const int16_t* rows[32];
    const int n = dec.read_rows(rows, 32);
    std::vector<int16_t> got;
    for (int i = 0; i < n; ++i)
        got.insert(got.end(), rows[i], rows[i] + D);
    return got;
}

template <class Net>
uint32_t out_dim(const Net& n)
{
    return n.priDim;
}
uint32_t out_dim(const WKX::CNNMemResFix& n) { return n.get_output_count(); }
uint32_t out_dim(const WKX::CNNMemResFloat& n) { return n.get_output_count(); }
template <class Net>
size_t cnn_width(const Net& n)
{
    return n.get_input_dim();
}

// Scores the network of the link if it is a Net that Dec starts on, with
// each kernel set; the sets must agree bit for bit.
template <class Dec, class Net, class Isa>
void score(IRes_mgr* m, const ResSet& k, Isa scalar, Isa best, size_t (*width)(const Net&))
{
    WKX::GeneralResourceLink* link = WKX::as_link(m->Res_query(&k));
    const auto* net = link ? WKX::mem_res_cast<Net>(static_cast<WKX::WkxMemResBase*>(link->pResObj_)) : nullptr;
    if (!net)
        return;
    std::vector<int16_t> first;
    for (Isa isa : {scalar, best}) {
        Dec dec(isa);
        if (dec.start(link->pResObj_) != 0 || width(*net) > (1u << 16))
            return;
        const std::vector<int16_t> got = rows_of(dec, width(*net), out_dim(*net));
        if (isa == scalar)
            first = got;
        else if (got != first)
            std::abort();
        dec.stop();
    }
}

size_t sparse_width(const WKX::DNNMemResWkxSparseFix& n) { return (size_t)(int64_t)n.winSize * n.meanDim; }
template <class Net>
size_t dense_width(const Net& n)
{
    return n.cols[0];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    IRes_mgr* m = manager();
    const char* types[] = {"WKX_FILLER", "WKX_KEYWORD", "WKX_SPEECH", "WKX_SPEECH", "WKX_MLP", "WKX_AGE"};
    const int pick = data[0] % 6;
    if (pick == 0) {
        const std::string literal = filler_reading(data + 1, size - 1, WKX::FillerReading::kLiteral);
        if (filler_reading(data + 1, size - 1, WKX::FillerReading::kFast) != literal ||
            filler_reading(data + 1, size - 1, WKX::FillerReading::kPortable) != literal)
            std::abort();
    }
    const ResSet k = key(1, types[pick]);
    const ResSet f = key(100, "WKX_FILLER");
    if (pick == 3) {
        // An update of a speech net loaded empty.
        if (m->Res_addM(&k, nullptr, 0, nullptr, 0, 0) != 0)
            std::abort();
        m->Res_update(&k, data + 1, size - 1, &f, 1);
    } else if (m->Res_addM(&k, data + 1, size - 1, nullptr, 0, 0) != 0) {
        return 0;
    }
    use(m, k);
    if (pick == 4) {
        score<WKX::DecoderDNNCharSparse>(m, k, WKX::SparseIsa::Scalar, WKX::SparseIsa::Best, sparse_width);
        score<WKX::DecoderDNNFloat>(m, k, WKX::DenseIsa::Scalar, WKX::DenseIsa::Best,
                                    dense_width<WKX::DNNMemResWkx>);
        score<WKX::DecoderDNNChar>(m, k, WKX::DenseIsa::Scalar, WKX::DenseIsa::Best,
                                   dense_width<WKX::DNNMemResWkxFix>);
        score<WKX::DecoderCNNFix>(m, k, WKX::DenseIsa::Scalar, WKX::DenseIsa::Best, cnn_width<WKX::CNNMemResFix>);
        score<WKX::DecoderCNNFloat>(m, k, WKX::DenseIsa::Scalar, WKX::DenseIsa::Best, cnn_width<WKX::CNNMemResFloat>);
        score<WKX::DecoderCNNFloatShuffle>(m, k, WKX::DenseIsa::Scalar, WKX::DenseIsa::Best,
                                           cnn_width<WKX::CNNMemResFloat>);
    }
    if (m->Res_delete(&k) != 0)
        std::abort(); // nothing holds it
    return 0;
}
