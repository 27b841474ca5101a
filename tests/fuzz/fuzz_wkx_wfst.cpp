// The wake-up engine's WFST family, grammars and keyword contents through
// their loaders. The first byte picks what the rest is: a container file, a
// triphone or word symbol table, a state mapping or a grammar as stored (a
// snappy unit); or an image that the harness wraps the way the writers do
// (so that fingerprints and compression hold and the parsers behind them
// are reached): a container's net or mapping, a symbol table, a grammar
// image or a G2P model; or a content phrase compiled against the toy
// grammar, then appended by an update. Every resource added is deleted.
#include "../wakeup-engine/util/wkx_res_key.h"
#include "IRes.h"
#include "IRes_mgr.h"
#include "ModelFile.h"
#include "ResLoader.h"
#include "ResWriter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

using wkxtest::key;

const ResSet kGram = key(1, "WKX_GRAM");

IRes_mgr* manager()
{
    static IRes_mgr* m = [] {
        IRes_mgr* mgr = createResMgr("/nonexistent/wkx_g.cfg");
        const std::string gram = WKX::write_grammar(WKX::toy_grammar_sections());
        if (!mgr || mgr->Res_addM(&kGram, gram.data(), gram.size(), nullptr, 0, 0) != 0)
            std::abort();
        return mgr;
    }();
    return m;
}

const std::string& file_path()
{
    static const std::string path = [] {
        char tmpl[] = "/tmp/fuzz_wkx_wfst.XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd < 0)
            std::abort();
        close(fd);
        return std::string(tmpl);
    }();
    return path;
}

void add_file(IRes_mgr* mgr, const ResSet& k, const std::string& bytes)
{
    FILE* f = std::fopen(file_path().c_str(), "wb");
    if (!f)
        std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (mgr->Res_add(&k, file_path().c_str(), bytes.size() ? bytes.size() : 1, nullptr, 0) == 0)
        mgr->Res_delete(&k);
}

void add_memory(IRes_mgr* mgr, const ResSet& k, const std::string& bytes, const ResSet* dep = nullptr)
{
    if (mgr->Res_addM(&k, bytes.data(), bytes.size(), dep, dep ? 1 : 0, 0) == 0)
        mgr->Res_delete(&k);
}

// A grammar image with its top fingerprint made right.
std::string fingerprinted(std::string img)
{
    if (img.size() < WKX::kSectionHeadSize)
        return img;
    const std::string md5 = WKX::md5_hex(img.data() + WKX::kSectionHeadSize, img.size() - WKX::kSectionHeadSize);
    img[2] = (char)WKX::kSectionHeadSize;
    img[3] = 0;
    for (int i = 0; i < 8; ++i)
        img[WKX::kSectionBodyLenAt + i] = (char)((uint64_t)(img.size() - WKX::kSectionHeadSize) >> (8 * i));
    std::memcpy(&img[WKX::kSectionMd5At], md5.data(), 32);
    img[94] = 0;
    return img;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    IRes_mgr* mgr = manager();
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const ResSet wfst = key(2, "WFST"), map = key(3, "TRIPHO2STATEID"), tri = key(4, "TRIPHONESYMS"),
                 words = key(5, "WORDSYMS"), gram = key(6, "WKX_GRAM"), content = key(7, "WKX_CONTENT");
    switch (data[0] % 12) {
    case 0:
        add_file(mgr, wfst, rest);
        break;
    case 1:
        add_memory(mgr, tri, rest);
        break;
    case 2:
        add_memory(mgr, words, rest);
        break;
    case 3:
        add_memory(mgr, map, rest);
        break;
    case 4:
        add_memory(mgr, gram, rest);
        break;
    case 5: // a net image, with a mapping behind it
        add_file(mgr, wfst,
                 WKX::write_container({WKX::write_container_section("WFSTNETRES", rest),
                                       WKX::write_container_section("TRIPHO2STATEID",
                                                                    WKX::write_state_map_image({0, 1, 2, 3, 4, 5}))}));
        break;
    case 6:
        add_memory(mgr, tri, WKX::write_family_unit(rest));
        break;
    case 7:
        add_memory(mgr, words, WKX::write_family_unit(rest));
        break;
    case 8:
        add_file(mgr, wfst, WKX::write_container({WKX::write_container_section("TRIPHO2STATEID", rest)}));
        break;
    case 9:
        add_memory(mgr, gram, WKX::write_snappy_unit(fingerprinted(rest)));
        break;
    case 10: { // a G2P model in the toy grammar
        std::vector<WKX::GramSection> s = WKX::toy_grammar_sections();
        s[5].data = WKX::write_gram_g2p(rest);
        const std::string g = WKX::write_grammar(s);
        if (mgr->Res_addM(&gram, g.data(), g.size(), nullptr, 0, 0) == 0) {
            const std::string phrase = "nihao";
            if (mgr->Res_addM(&content, phrase.data(), phrase.size(), &gram, 1, 0) == 0)
                mgr->Res_delete(&content);
            mgr->Res_delete(&gram);
        }
        break;
    }
    default: { // a phrase, then the same phrase appended
        const size_t half = rest.size() / 2;
        if (mgr->Res_addM(&content, rest.data(), half, &kGram, 1, 0) == 0) {
            mgr->Res_update(&content, rest.data() + half, rest.size() - half, &kGram, 1);
            mgr->Res_delete(&content);
        }
        break;
    }
    }
    return 0;
}
