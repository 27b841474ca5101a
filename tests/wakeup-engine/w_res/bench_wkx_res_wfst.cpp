// Loading a 10 MB WFST container from its file against libsnappy's
// RawUncompress plus MD5 over the same section (the floor of a load that
// decompresses and checks its net); compiling a 128-byte phrase against a
// grammar of 100000 words, whose budget is 20 ms.
#include "IRes_mgr.h"
#include "ResWriter.h"
#include "res_fixture.h"
#include "wkx_gbk.h"
#include "wkx_md5.h"
#include "StateArcNet.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <snappy.h>

#include <random>
#include <string>
#include <vector>

namespace {

// 250000 nodes of four arcs each to lower levels' nodes or the end node,
// labels into a mapping of 1000 triphones: about 10 MB.
std::string net_image()
{
    // The generator has a fixed seed and its sequence is set by the standard, so each run loads
    // the same net.
    std::mt19937 rng(7);
    const uint32_t n = 250000;
    std::vector<WKX::WfstNodeSpec> nodes(n);
    for (uint32_t i = 0; i < n; ++i) {
        nodes[i].level = (int8_t)(i % 8);
        // The draws sit in a braced list, which is evaluated left to right. In a plain argument
        // list their order would be open and the net could differ between compilers.
        for (int k = 0; k < 4; ++k)
            nodes[i].emitting.push_back({(uint32_t)(rng() % n), (uint16_t)(rng() % 4000), (uint32_t)(1 + rng() % 1000)});
    }
    return WKX::write_wfst_image(nodes, {n - 1});
}

// Members are initialized in the order of declaration: the path needs the directory and the
// section needs the image, so they must not be reordered. The constructor body then writes the
// file from the finished section.
struct Container {
    std::string dir = restest::temp_dir(), path = dir + "/net.wfst";
    std::string image = net_image();
    std::string section = WKX::write_container_section("WFSTNETRES", image);
    Container()
    {
        std::vector<int16_t> ids(3000);
        for (size_t i = 0; i < ids.size(); ++i)
            ids[i] = (int16_t)(i % 500);
        restest::write_file(path, WKX::write_container({section, WKX::write_container_section(
                                                                     "TRIPHO2STATEID", WKX::write_state_map_image(ids))}));
    }
};

const Container& container()
{
    // Built once and shared by the benchmarks below, which fetch it before their loops, so neither
    // generating nor writing the net is timed.
    static const Container c;
    return c;
}

void BM_LoadContainer(benchmark::State& state)
{
    const Container& c = container();
    IRes_mgr* mgr = createResMgr("/nonexistent/wkx_g.cfg");
    const ResSet k = restest::key(1, "WFST");
    for (auto _ : state) {
        if (mgr->Res_add(&k, c.path.c_str(), 1, nullptr, 0) != 0) {
            state.SkipWithError("load failed");
            // Leaving the loop here keeps the delete from running for a key that was not added.
            break;
        }
        mgr->Res_delete(&k);
    }
    destroyResMgr(mgr);
    state.SetLabel("net image " + std::to_string(c.image.size()) + " bytes");
}
BENCHMARK(BM_LoadContainer)->Unit(benchmark::kMillisecond);

void BM_SnappyPlusMd5(benchmark::State& state)
{
    const Container& c = container();
    // The section's first 128 bytes are skipped. What follows is a four-byte length that includes
    // itself, then the snappy stream.
    const char* unit = c.section.data() + 128;
    const size_t n = c.section.size() - 128;
    std::string out(c.image.size(), '\0');
    for (auto _ : state) {
        // The casts to uint8_t keep bytes from 0x80 up from being sign-extended, and the top byte
        // is widened before its shift so it stays unsigned. Bytes 10 27 00 00 give 10000, of which
        // 9996 go to snappy.
        const uint32_t total = (uint8_t)unit[0] | (uint8_t)unit[1] << 8 | (uint8_t)unit[2] << 16 | (uint32_t)(uint8_t)unit[3] << 24;
        if (total > n || !snappy::RawUncompress(unit + 4, total - 4, &out[0])) {
            state.SkipWithError("uncompress failed");
            break;
        }
        MD5 md5;
        md5.update(out.data(), out.size());
        md5.finalize();
        benchmark::DoNotOptimize(md5.hexdigest());
    }
    state.SetLabel("reference: RawUncompress + MD5 of the net section");
}
BENCHMARK(BM_SnappyPlusMd5)->Unit(benchmark::kMillisecond);

// The same with OpenSSL's MD5, the faster digest.
void BM_SnappyPlusOpenSslMd5(benchmark::State& state)
{
    const Container& c = container();
    const char* unit = c.section.data() + 128;
    std::string out(c.image.size(), '\0');
    for (auto _ : state) {
        const uint32_t total = (uint8_t)unit[0] | (uint8_t)unit[1] << 8 | (uint8_t)unit[2] << 16 | (uint32_t)(uint8_t)unit[3] << 24;
        snappy::RawUncompress(unit + 4, total - 4, &out[0]);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_Digest(out.data(), out.size(), digest, &len, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetLabel("reference: RawUncompress + OpenSSL MD5 of the net section");
}
BENCHMARK(BM_SnappyPlusOpenSslMd5)->Unit(benchmark::kMillisecond);

// The toy grammar's phones and syllables with 100000 two-character words
// over 400 characters, each character read as a two-phone syllable.
struct BigGrammar {
    std::vector<std::string> chars; // UTF-8
    std::string unit;
    BigGrammar()
    {
        const char* syl[] = {"ni3", "hao3", "xiao3", "ming2", "ling2", "san1", "si4", "liu4",
                             "qi1", "ba1", "jiu3", "shi2", "bai3", "qian1", "wan4"};
        std::vector<std::string> gbk;
        for (int i = 0; i < 400; ++i) {
            // A GBK row has 94 trail bytes from 0xA1 on, so 400 characters fill rows 0xB0 to 0xB3
            // and part of 0xB4: character 94 is B1 A1, character 399 is B4 B8.
            const char c[3] = {(char)(0xB0 + i / 94), (char)(0xA1 + i % 94), 0};
            gbk.push_back(c);
            chars.push_back(gbk_to_utf8(c));
        }
        std::string words, alpha;
        for (int k = 0; k < 100000; ++k) {
            // The first character runs over all 400 and the second over 150 to 399, which makes
            // 400 x 250 = 100000 distinct pairs; word 4261 is characters 17 and 161.
            const int a = k / 250, b = k % 250 + 150;
            words += gbk[a] + gbk[b] + "\n";
            // Line k here is the reading of line k of the words, so both texts must grow together.
            // A character's syllable depends on its index alone, so it reads the same in each
            // word.
            alpha += std::string(syl[a % 15]) + " " + syl[b % 15] + "\n";
        }
        std::vector<WKX::GramSection> s = WKX::toy_grammar_sections();
        // Only these two entries are replaced, by position, so the order of the toy grammar's
        // sections matters here.
        s[6].data = words;
        s[7].data = alpha;
        unit = WKX::write_grammar(s);
    }
};

void BM_CompilePhrase(benchmark::State& state)
{
    static const BigGrammar g;
    IRes_mgr* mgr = createResMgr("/nonexistent/wkx_g.cfg");
    const ResSet gram = restest::key(1, "WKX_GRAM"), content = restest::key(2, "WKX_CONTENT");
    // The grammar goes in first because the phrase names it as its dependency. It stays loaded
    // through the loop, so its own loading is not timed.
    if (mgr->Res_addM(&gram, g.unit.data(), g.unit.size(), nullptr, 0, 0) != 0) {
        state.SkipWithError("grammar refused");
        destroyResMgr(mgr);
        return;
    }
    // 21 dictionary words of two characters: 126 bytes of UTF-8 and ";;".
    std::string phrase;
    // First indices stay below 150 and second ones from 150 up, so each pair is in the dictionary:
    // w = 9 gives 153 % 150 = 3 and 150 + 99 = 249.
    for (int w = 0; w < 21; ++w)
        phrase += g.chars[(size_t)(w * 17 % 150)] + g.chars[(size_t)(150 + w * 11 % 250)];
    phrase += ";;";
    // One compile outside the timing reads the state count, which has to happen before the delete
    // gives up the net. If it fails, the counter is left out and the loop below reports the error.
    if (mgr->Res_addM(&content, phrase.data(), phrase.size(), &gram, 1, 0) == 0) {
        IRes* l = mgr->Res_query(&content);
        const auto* net = static_cast<const WKX::KeywordNet*>(WKX::as_link(l)->pResObj_);
        state.counters["states"] = net->pArcs[0].nState;
        mgr->Res_delete(&content);
    }
    for (auto _ : state) {
        if (mgr->Res_addM(&content, phrase.data(), phrase.size(), &gram, 1, 0) != 0) {
            state.SkipWithError("compile failed");
            break;
        }
        mgr->Res_delete(&content);
    }
    destroyResMgr(mgr);
    state.SetLabel(std::to_string(phrase.size()) + "-byte phrase, 100000 words; budget 20 ms");
}
BENCHMARK(BM_CompilePhrase)->Unit(benchmark::kMillisecond);

} // namespace
