// The toy grammar: six GBK words, the syllables they and the digits read
// as, one phone per pronunciation letter group, triphones folded onto 16
// units of three states, and a grapheme-to-phoneme model of five units.
#include "ResWriter.h"

namespace WKX {

namespace {
// Phone ids are line numbers of the phone list.
const char* const kPhones[] = {"sil", "n",  "i", "h", "ao", "x", "iao", "m", "ing", "l", "er", "s",
                               "an",  "u",  "iu", "q", "b",  "a", "j",   "sh", "ai", "ian", "w"};
struct Syllable {
    const char* text;
    std::vector<uint16_t> phones;
};
const Syllable kSyllables[] = {
    {"sil", {0}},       {"ni3", {1, 2}},   {"hao3", {3, 4}},   {"xiao3", {5, 6}},  {"ming2", {7, 8}},
    {"ling2", {9, 8}},  {"yi1", {2}},      {"er4", {10}},      {"san1", {11, 12}}, {"si4", {11, 2}},
    {"wu3", {13}},      {"liu4", {9, 14}}, {"qi1", {15, 2}},   {"ba1", {16, 17}},  {"jiu3", {18, 14}},
    {"shi2", {19, 2}},  {"bai3", {16, 20}}, {"qian1", {15, 21}}, {"wan4", {22, 12}},
};
} // namespace

std::vector<GramSection> toy_grammar_sections()
{
    const int n = (int)(sizeof kPhones / sizeof kPhones[0]);
    std::string phones, pingy;
    for (const char* p : kPhones)
        phones += std::string(p) + "\n";
    std::vector<std::vector<uint16_t>> seq;
    for (const Syllable& s : kSyllables) {
        pingy += std::string(s.text) + "\n";
        seq.push_back(s.phones);
    }
    // Every logical triphone (a x (n - 2) + b) x (n - 1) + c of the phones.
    const int triphones = ((n - 1) * (n - 2) + (n - 1)) * (n - 1) + n;
    std::vector<std::vector<uint16_t>> log2phy, phy2state;
    for (int t = 0; t < triphones; ++t)
        log2phy.push_back({(uint16_t)(t % 16)});
    for (int u = 0; u < 16; ++u)
        phy2state.push_back({(uint16_t)(3 * u), (uint16_t)(3 * u + 1), (uint16_t)(3 * u + 2)});
    // 你好 小明 你 好 小 明 in GBK.
    const std::string words = "\xc4\xe3\xba\xc3\n\xd0\xa1\xc3\xf7\n\xc4\xe3\n\xba\xc3\n\xd0\xa1\n\xc3\xf7\n";
    const std::string alpha = "ni3 hao3\nxiao3 ming2\nni3\nhao3\nxiao3\nming2\n";
    // Units n, i, h, a|o, a; outputs 0 to 2 read as no phone.
    const std::string g2p = write_g2p_image({"<eps>", "n", "i", "h", "a|o", "a"},
                                            {"<eps>", "<s>", "</s>", "1", "2", "3", "4", "17"},
                                            {{{1, 3, 0, 10}, {2, 4, 0, 10}, {3, 5, 0, 10}, {4, 6, 0, 5}, {5, 7, 0, 10}}},
                                            {{0, 0}});
    return {
        {"phone.syms", phones},
        {"pingy.syms", pingy},
        {"phone.seq", write_gram_mapping(0, seq, 1)},
        {"log2phy", write_gram_mapping(1, log2phy, 2)},
        {"phy2state", write_gram_mapping(3, phy2state, 2)},
        {"g2pmodel", write_gram_g2p(g2p)},
        {"word.syms", words},
        {"alpha.syms", alpha},
    };
}

} // namespace WKX
