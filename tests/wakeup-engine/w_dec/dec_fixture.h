// What the decoder tests share: filler nets built in memory, resource items,
// an instance made through the module, and score scripts.
#pragma once

#include "../util/wkx_res_item.h"
#include "../w_res/res_fixture.h"
#include "DecCfg.h"
#include "DecInterface.h"
#include "res_loader/StateArcNet.h"
#include "wDecDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace dectest {

using restest::LogCapture;

// A filler net of units with the given values; unit i has state id i.
inline std::unique_ptr<WKX::FillerNet> filler_net(const std::vector<int16_t>& values)
{
    std::unique_ptr<WKX::FillerNet> net(new WKX::FillerNet);
    net->nArcNum = (int32_t)values.size();
    net->pArcs = new WKX::Filler_Arc[values.size()];
    for (size_t i = 0; i < values.size(); ++i) {
        WKX::Filler_Arc& a = net->pArcs[i];
        a.stateId[0] = (uint16_t)i;
        a.stateId[1] = 0xFFFF;
        a.nStateNum = 1;
        a.nSymbolId = (uint16_t)i;
        a.nValue = values[i];
    }
    return net;
}

// A keyword record: a chain of states with the given ids, threshold 0 (the
// default applies), no words and no checks.
inline WKX::KeyWord_Arc keyword_arc(const std::vector<int>& stateIds, int16_t keywordIndex = 0)
{
    WKX::KeyWord_Arc a;
    WKX::keyword_arc_reset(a);
    a.nState = (int16_t)stateIds.size();
    for (size_t i = 0; i < stateIds.size(); ++i)
        a.stateIds[i] = (uint16_t)stateIds[i];
    a.keywordIndex = keywordIndex;
    return a;
}

// States first..last in order.
inline std::vector<int> state_run(int first, int last)
{
    std::vector<int> ids;
    for (int i = first; i <= last; ++i)
        ids.push_back(i);
    return ids;
}

// A keyword net of the given records and texts.
inline std::unique_ptr<WKX::KeywordNet> keyword_net(const std::vector<WKX::KeyWord_Arc>& arcs,
                                                    const std::vector<std::string>& texts)
{
    std::unique_ptr<WKX::KeywordNet> net(new WKX::KeywordNet);
    net->nArcNum = (int32_t)arcs.size();
    net->pArcs = new WKX::KeyWord_Arc[arcs.size() + 1];
    for (size_t i = 0; i < arcs.size(); ++i)
        net->pArcs[i] = arcs[i];
    net->nSymbolNum = (int32_t)texts.size();
    net->pSymbols = new char[texts.size() + 1][192];
    for (size_t i = 0; i < texts.size(); ++i) {
        std::memset(net->pSymbols[i], 0, 192);
        std::strncpy(net->pSymbols[i], texts[i].c_str(), 191);
    }
    return net;
}

// The module set up from a configuration text (empty: the defaults), and
// one instance of it; both undone at the end.
class Module {
public:
    explicit Module(const std::string& decSection = std::string())
    {
        DecCfg::instance() = DecCfg();
        const std::string dir = restest::temp_dir();
        cfg_ = dir + "/wkx.cfg";
        restest::write_file(cfg_, "[dec]\n" + decSection);
        EXPECT_EQ(wWkxDecInitialize(&mgr, cfg_.c_str()), 0);
        EXPECT_EQ(mgr->wDecCreate(&inst), 0);
    }
    ~Module()
    {
        mgr->wDecDestroy(inst);
        wWkxDecUninitialize(mgr);
        DecCfg::instance() = DecCfg();
    }
    WKX::wDecDecoder& dec() { return *static_cast<WKX::wDecDecoder*>(inst); }

    DecInterface* mgr = nullptr;
    DecInst* inst = nullptr;

private:
    std::string cfg_;
};

// A frame of scores: every output at `rest`, outputs [lo, hi] at `hi_score`.
inline std::vector<int16_t> frame(int outputs, int16_t rest, int lo = 0, int hi = -1, int16_t hiScore = 0)
{
    std::vector<int16_t> f((size_t)outputs, rest);
    for (int i = lo; i <= hi && i < outputs; ++i)
        f[(size_t)i] = hiScore;
    return f;
}

} // namespace dectest
