// The keyword content compiler: a short text (phrase and options) and a
// grammar become keyword records of states; an update appends a phrase.
#pragma once

#include "ResLoader_KeyWord.h"
#include "ResLoader_WkxGram.h"

#include <cstdint>
#include <string>
#include <vector>

namespace WKX {

enum { kContentMaxLen = 128, kContentMaxName = 190, kContentMaxReadings = 8 };

class ResLoader_WkxContent : public ResLoader_KeyWord {
public:
    int update(IRes* link, const void* data, uint64_t len, IRes** deps, int32_t nDeps) override;
    int load_imp(IRes** link, const void* data, uint64_t len, const ResSet* set, IRes** deps, int32_t nDeps,
                 int32_t offset) override;

    const GramRes* gram = nullptr;
    std::vector<std::vector<uint32_t>> wordStarts;

    typedef std::vector<std::vector<uint16_t>> StateSeqs;
    KeywordNet* load_res(KeywordNet* old, const char* text, uint64_t len);
    int gene_state_seq(const std::string& gbk, StateSeqs& seqs, std::vector<std::string>& names);
    int chinese_split(const std::string& text, std::string& out);
    int chineseword_split(const std::string& run, std::string& out);
    int chinese2alpha(const std::string& segmented, int& variants, std::vector<std::string>& readings);
    int alpha2state(std::vector<std::string>& readings, int& variants, bool numbers, StateSeqs& seqs,
                    std::vector<int>& counts);
    int gene_state(const std::string& reading, int variants, StateSeqs& seqs, int& count);
    int allword_to_phone_seq(const std::string& reading, int variants, std::vector<std::vector<uint32_t>>& phoneSeqs,
                             int& count);
    int tri_phone_to_state_id_seq(const std::vector<std::vector<uint16_t>>& units, int variants, StateSeqs& seqs);

private:
    int compile(IRes* link, const void* data, uint64_t len, IRes** deps, int32_t nDeps, bool isUpdate);
};

// The syllables of a digit token: mode 0 digit by digit, mode 1 runs of 2
// to 5 digits with place words; other modes copy.
std::string number2alpha(const std::string& token, int mode);
// Full-width ASCII to ASCII, the ideographic space to a blank, the middle
// dot dropped, over GBK bytes.
std::string normalize_keyword(const std::string& gbk);

} // namespace WKX
