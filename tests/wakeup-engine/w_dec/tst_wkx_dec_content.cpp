// A compiled keyword content and a WFST container, both through the
// resource manager's loaders, drive the decoder with the bigram filler
// decoder: the phrase wakes it up on a score script.
#include "keyword_driver.h"

#include <gtest/gtest.h>

using namespace dectest;
using restest::key;

TEST(ContentWithContainer, ACompiledPhraseWakesUpOverTheBigramFiller)
{
    restest::Manager m;
    const ResSet gram = key(1, "WKX_GRAM"), content = key(2, "WKX_CONTENT"), wfst = key(3, "WFST");
    ASSERT_EQ(m.addM(gram, WKX::write_grammar(WKX::toy_grammar_sections())), 0);
    const std::string phrase = "你好;nCM:300";
    ASSERT_EQ(m.mgr->Res_addM(&content, phrase.data(), phrase.size(), &gram, 1, 0), 0);
    // The filler: one node looping on output 0.
    std::vector<WKX::WfstNodeSpec> nodes(1);
    nodes[0].emitting = {{0, 0, 1}};
    const std::string path = restest::temp_dir() + "/filler.wfst";
    restest::write_file(path, WKX::write_container({WKX::write_container_section("WFSTNETRES", WKX::write_wfst_image(nodes, {0})),
                                                    WKX::write_container_section("TRIPHO2STATEID",
                                                                                 WKX::write_state_map_image({0, 0, 0}))}));
    ASSERT_EQ(m.mgr->Res_add(&wfst, path.c_str(), 1, nullptr, 0), 0);

    // The items the wake-up instance builds from the links.
    WKX::GeneralResourceLink* c = WKX::as_link(m.mgr->Res_query(&content));
    WKX::GeneralResourceLink* w = WKX::as_link(m.mgr->Res_query(&wfst));
    ASSERT_EQ(w->nSubRes_, 1);
    auto* net = static_cast<WKX::KeywordNet*>(c->pResObj_);
    std::vector<WkxResItem> items = {item(net, "WKX_CONTENT", 2), item(w->pResObj_, "WFST_NET"),
                                     item(WKX::as_link(w->subResLinks_[0])->pResObj_, "RES_MAP")};
    Driver d("wdec_param_filler_decoder_type=bigrame\n");
    ASSERT_EQ(d.m.inst->wDecStart(items.data(), (int)items.size()), 0);

    // Each of the record's states at 900 in a run of its own.
    const WKX::KeyWord_Arc& a = net->pArcs[0];
    ASSERT_GT(a.nState, 3);
    std::vector<Burst> script;
    for (int k = 0; k < a.nState; ++k)
        script.push_back(Burst{a.stateIds[k], a.stateIds[k], 900, 20 + 2 * k, 21 + 2 * k});
    d.play(30 + 2 * a.nState, 48, -500, script);
    d.flush();
    const std::vector<Result> wakes = d.of(1);
    ASSERT_EQ(wakes.size(), 1u);
    EXPECT_NE(wakes[0].text.find("\"keyword\":\"你好\""), std::string::npos) << wakes[0].text;
    EXPECT_NE(wakes[0].text.find("\"iresid\":2"), std::string::npos) << wakes[0].text;
    d.m.inst->wDecStop();

    // Without the phrase's states nothing wakes.
    Driver quiet("wdec_param_filler_decoder_type=bigrame\n");
    ASSERT_EQ(quiet.m.inst->wDecStart(items.data(), (int)items.size()), 0);
    quiet.play(30 + 2 * a.nState, 48, -500, {});
    quiet.flush();
    EXPECT_TRUE(quiet.of(1).empty());
    quiet.m.inst->wDecStop();
}
