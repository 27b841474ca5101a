// Two threads on the same keys: one adds and deletes, the other queries,
// parses, saves, updates and sets parameters. Every call answers one of its
// codes, no link is used after it was freed, and the manager ends empty.
#include "WkxResParser.h"
#include "res_fixture.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

using restest::key;

TEST(ResThreads, AddDeleteQueryAndParseOfTheSameKeys)
{
    restest::Manager m;
    const ResSet F = key(1, "WKX_FILLER"), S = key(1, "WKX_SPEECH"), K = key(1, "WKX_KEYWORD");
    const std::string filler = restest::filler_file(), keyword = restest::keyword_file();
    std::atomic<bool> done{false};
    std::atomic<int> unexpected{0};
    const auto expect = [&](int code, std::initializer_list<int> allowed) {
        if (std::find(allowed.begin(), allowed.end(), code) == allowed.end())
            ++unexpected;
    };

    std::thread owner([&] {
        for (int i = 0; i < 300; ++i) {
            expect(m.addM(F, filler), {0});
            expect(m.addM(K, keyword), {0});
            expect(m.mgr->Res_addM(&S, nullptr, 0, nullptr, 0, 0), {0});
            for (const ResSet* k : {&S, &K, &F})
                while (m.mgr->Res_delete(k) == 60010) // held for a moment by the other thread
                    std::this_thread::yield();
        }
        done = true;
    });
    std::thread user([&] {
        const ResSet list[] = {F, K, S};
        char buf[512];
        uint32_t len = 0;
        while (!done) {
            WKX::WkxResParser parser(m.mgr, 3);
            expect(parser.parse(list, 3), {10005, 10006, 10011});
            parser.release();
            if (IRes* link = m.mgr->Res_query_ref(&K)) {
                expect(link->get_ref_count() >= 1, {1});
                link->dec_ref_count();
            }
            expect(m.mgr->Res_save(&K, buf, sizeof buf, &len), {0, 60002});
            expect(m.mgr->Res_update(&S, "5 6,1,x", 8, &F, 1), {0, 60002, 60014});
            expect(m.mgr->Res_setParam(&K, "wres_keyword_ncm", "0:5"), {0, 60003});
            expect(m.mgr->Res_getParam(&K, "wres_keyword_ncm", buf, sizeof buf), {0, 60003});
        }
    });
    owner.join();
    user.join();
    EXPECT_EQ(unexpected, 0);
    for (const ResSet* k : {&F, &K, &S})
        EXPECT_EQ(m.mgr->Res_query_ref(k), nullptr);
}
