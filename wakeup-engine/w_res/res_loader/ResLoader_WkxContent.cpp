/*
 * Compiles the text of one keyword, with its options, into arcs of a KeywordNet. compile checks
 * the arguments and sets gram, then load_res decodes the text, reads the options and calls
 * gene_state_seq, which leads the word through segmentation, readings, phones and triphones to
 * state ids. Each state sequence becomes one arc, appended to those of the net the link already
 * holds. The steps share gram, which must be set first, and wordStarts, which allword_to_phone_seq
 * fills and load_res reads and clears, so two compiles must not run on them at once.
 */
#include "ResLoader_WkxContent.h"

#include "ResCfg.h"
#include "res_helpers.h"
#include "res_text.h"
#include "wkx_gbk.h"
#include "wkx_log.h"
#include "wkx_str.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace WKX {

namespace {

const int kBad = RES_MGR_ERROR_BAD_DATA;
const int kSplitFail = 60017;

// Pinyin syllables with tone digits, indexed by the digit's value.
const char* const kDigits[] = {"ling2", "yi1", "er4", "san1", "si4", "wu3", "liu4", "qi1", "ba1", "jiu3"};
// Indexed by the number of digits to the right: 0 for the units, 4 for the ten-thousands.
const char* const kPlaces[] = {"", "shi2", "bai3", "qian1", "wan4"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A signed 16-bit decimal, 0 for anything else.
int32_t int16_value(const std::string& t, int32_t hi = 32767)
{
    if (t.empty())
        return 0;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(t.c_str(), &end, 10);
    // The whole text must be the number, so "12x" gives 0. "40000" gives 0 as well, unless the
    // caller raises hi.
    if (errno || *end || end == t.c_str() || v < -32768 || v > hi)
        return 0;
    return (int32_t)v;
}

// Checks the structure alone: the lead byte sets how many bytes of the form 10xxxxxx must follow.
// E4 needs two, so E4 BD at the end of the text fails.
bool utf8_well_formed(const std::string& t)
{
    for (size_t i = 0; i < t.size();) {
        const uint8_t c = (uint8_t)t[i];
        int follow;
        if (c < 0x80)
            follow = 0;
        else if (c < 0xC0)
            return false;
        else if (c < 0xE0)
            follow = 1;
        else if (c < 0xF0)
            follow = 2;
        else if (c < 0xF8)
            follow = 3;
        else if (c == 0xFC || c == 0xFD)
            follow = 5;
        else
            follow = 4;
        if (t.size() - i - 1 < (size_t)follow)
            return false;
        for (int k = 1; k <= follow; ++k)
            if (((uint8_t)t[i + k] & 0xC0) != 0x80)
                return false;
        i += 1 + follow;
    }
    return true;
}

bool gbk_well_formed(const std::string& t)
{
    for (size_t i = 0; i < t.size(); ++i) {
        const uint8_t c = (uint8_t)t[i];
        if (c < 0x80)
            continue;
        if (c < 0x81 || c > 0xFE || i + 1 >= t.size() || (uint8_t)t[i + 1] < 0x40 || (uint8_t)t[i + 1] > 0xFE)
            return false;
        // The second byte is stepped over because it may lie in the ASCII range and must not be
        // judged as a character of its own.
        ++i;
    }
    return true;
}

std::vector<std::string> split_str(const std::string& t, const char* delims)
{
    std::vector<std::string> out;
    str_split(t, out, delims);
    return out;
}

// Each word costs about 9.2 less a small bonus for length, so a split into fewer words wins. One
// word of 4 bytes scores about -8.4, two words of 2 bytes about -17.3 together.
float word_score(size_t bytes) { return 0.5f * std::log((float)bytes + 1.0f) - 9.21034049987793f; }

bool starts_double(const std::string& gbk) { return gbk.size() >= 2 && (uint8_t)gbk[0] >= 0x80 && (uint8_t)gbk[0] <= 0xFE; }

} // namespace

std::string normalize_keyword(const std::string& gbk)
{
    std::string out;
    for (size_t i = 0; i < gbk.size(); ++i) {
        const uint8_t c = (uint8_t)gbk[i];
        // Double-byte characters are taken as pairs. A3 C1, a full-width "A", becomes 41; A1 A1,
        // the wide space, becomes a plain one; A1 A4, the middle dot, is dropped; other pairs are
        // copied unchanged.
        if (c >= 0x81 && c <= 0xFE && i + 1 < gbk.size()) {
            const uint8_t d = (uint8_t)gbk[i + 1];
            if (c == 0xA3 && d >= 0x80)
                out.push_back((char)(d - 0x80));
            else if (c == 0xA1 && d == 0xA1)
                out.push_back(' ');
            else if (!(c == 0xA1 && d == 0xA4))
                out.append(gbk, i, 2);
            ++i;
            continue;
        }
        out.push_back((char)c);
    }
    return out;
}

// Spells digits as syllables and copies other characters. Mode 0 reads digit by digit, mode 1 with
// place words: "12" gives "yi1 er4" in mode 0 and "yi1 shi2 er4" in mode 1, apart from extra
// spaces. Another mode returns the token as it is.
std::string number2alpha(const std::string& token, int mode)
{
    if (mode != 0 && mode != 1)
        return token;
    std::string out;
    for (size_t i = 0; i < token.size();) {
        if (!is_digit(token[i])) {
            out.push_back(token[i++]);
            continue;
        }
        size_t run = 0;
        while (i + run < token.size() && is_digit(token[i + run]))
            ++run;
        // kPlaces reaches up to five digits. A single digit or a longer run is read digit by digit
        // in mode 1 too.
        const bool places = mode == 1 && run >= 2 && run <= 5;
        for (size_t k = 0; k < run; ++k) {
            const int d = token[i + k] - '0';
            const bool last = k + 1 == run;
            // A zero in the units place is silent when place words are used: "20" becomes "er4
            // shi2".
            if (places && last && d == 0)
                continue;
            out += std::string(" ") + kDigits[d] + " ";
            if (places && !last)
                out += kPlaces[run - 1 - k];
        }
        i += run;
    }
    return out;
}

int ResLoader_WkxContent::load_imp(IRes** link, const void* data, uint64_t len, const ResSet*, IRes** deps,
                                   int32_t nDeps, int32_t)
{
    // A null link pointer is passed on as a null link, which compile reports.
    return compile(link ? *link : nullptr, data, len, deps, nDeps, false);
}

int ResLoader_WkxContent::update(IRes* link, const void* data, uint64_t len, IRes** deps, int32_t nDeps)
{
    return compile(link, data, len, deps, nDeps, true);
}

int ResLoader_WkxContent::compile(IRes* res, const void* data, uint64_t len, IRes** deps, int32_t nDeps,
                                  bool isUpdate)
{
    FuncTraceScope trace(isUpdate ? "update" : "load_imp");
    GeneralResourceLink* link = as_link(res);
    const char* type = link ? link->resSet_.szResType_ : "";
    const int32_t id = link ? link->resSet_.nResID_ : 0;
    // An update needs an object to extend; a first load does not.
    if (!link || (isUpdate && !link->pResObj_)) {
        WKX_LOG(ERROR) << "load link should not be NULL. szResType_=" << type << ", nResID_=" << id
                       << WKX_ERR_RET(RES_MGR_ERROR_INVALID_PARA_VALUE);
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    }
    if (!data || len < 1 || len > kContentMaxLen) {
        WKX_LOG(ERROR) << "RES len must longer than 0 and less equal than " << (int)kContentMaxLen
                       << ". szResType_=" << type << ", nResID_=" << id << WKX_ERR_RET(RES_MGR_ERROR_INVALID_PARA_VALUE);
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    }
    // Exactly one dependency is accepted, the grammar that supplies the dictionaries and state
    // tables.
    if (nDeps != 1 || !deps) {
        WKX_LOG(ERROR) << "Dependency RES is NULL. szResType_=" << type << ", nResID_=" << id
                       << WKX_ERR_RET(RES_MGR_ERROR_NULL_HANDLE);
        return RES_MGR_ERROR_NULL_HANDLE;
    }
    GeneralResourceLink* dep = as_link(deps[0]);
    // Only a grammar's object is read as one.
    if (!dep || !dep->pResObj_ || std::strncmp(dep->resSet_.szResType_, "WKX_GRAM", 16) != 0) {
        WKX_LOG(ERROR) << "Dependency RES must NOT NULL. szResType_=" << type << ", nResID_=" << id
                       << WKX_ERR_RET(RES_MGR_ERROR_NULL_HANDLE);
        return RES_MGR_ERROR_NULL_HANDLE;
    }
    // Set before load_res, because the conversion steps below read their tables through gram.
    gram = static_cast<const GramRes*>(dep->pResObj_);
    // On failure load_res returns null before it touches the old net, so the link keeps a net that
    // still works. On success the old net is already deleted and the link must take the new one.
    KeywordNet* net = load_res(static_cast<KeywordNet*>(link->pResObj_), static_cast<const char*>(data), len);
    if (!net)
        return kBad;
    link->pResObj_ = net;
    return 0;
}

KeywordNet* ResLoader_WkxContent::load_res(KeywordNet* old, const char* data, uint64_t len)
{
    FuncTraceScope trace("load_res");
    std::string text(data, (size_t)len);
    // Cuts the text at its first zero byte, so a terminator counted in len does no harm.
    text.resize(std::strlen(text.c_str()));
    std::string utf8;
    // UTF-8 has to be tried first, since UTF-8 text can also pass the GBK test: E4 BD A0 E5 A5 BD
    // is two UTF-8 characters, but also three valid GBK pairs.
    if (utf8_well_formed(text)) {
        utf8 = text;
    } else if (gbk_well_formed(text)) {
        utf8 = gbk_to_utf8(text.c_str());
    } else {
        WKX_LOG(ERROR) << "Character format is NOT support." << WKX_ERR_RET(0);
        return nullptr;
    }
    const std::vector<std::string> fields = split_text(utf8, ";");
    if (fields.empty()) {
        WKX_LOG(ERROR) << "Character format is NOT support." << WKX_ERR_RET(0);
        return nullptr;
    }
    // The first field is the keyword. It goes back to GBK because the steps that follow work on
    // double-byte pairs.
    const std::string keyword = utf8_to_gbk(fields[0].c_str());
    if (keyword.empty()) {
        WKX_LOG(ERROR) << "keyword format is invalid or keyword is NULL." << WKX_ERR_RET(0);
        return nullptr;
    }
    // An nID of -1 means that none was given; a number is then chosen when the arcs are filled.
    int16_t nCM = 1000, nID = -1;
    uint8_t absorb = 0;
    std::vector<SubCM> subCM;
    for (size_t f = 1; f < fields.size(); ++f) {
        const std::vector<std::string> parts = split_text(fields[f], ":");
        if (parts.empty())
            continue;
        const std::string& k = parts[0];
        const bool hasValue = parts.size() > 1;
        const std::string value = hasValue ? parts[1] : std::string();
        // Keys are matched by a part of their text, so the order of the tests matters for a key
        // that contains several of these names. "nSubCM" does not contain "nCM" and reaches its
        // own branch.
        if (k.find("nCM") != std::string::npos) {
            if (!hasValue) {
                WKX_LOG(WARNING) << "load_res" << " nCM section format err. use default nCmThreshold";
                continue;
            }
            const int32_t v = int16_value(value);
            // Values above 3000 are lowered to 3000, and zero, negative or unreadable ones become
            // 1000. "5000" gives 3000, but "40000" does not fit 16 bits, reads as 0 and gives
            // 1000.
            nCM = (int16_t)(v > 3000 ? 3000 : v <= 0 ? 1000 : v);
        } else if (k.find("nSubCM") != std::string::npos) {
            if (!hasValue) {
                WKX_LOG(WARNING) << "load_res" << " SubCM section format err. skip it";
                continue;
            }
            for (const std::string& item : split_text(value, ",")) {
                // Commas separate the items and a space the two numbers of one item, as in "3
                // 500,7 600". Items beyond kMaxSubCM are dropped without a message.
                const std::vector<std::string> pair = split_text(item, " ");
                if (pair.size() != 2) {
                    WKX_LOG(WARNING) << "Invalid subCM section format. skip it";
                    continue;
                }
                if (subCM.size() < kMaxSubCM)
                    subCM.push_back(SubCM{(int16_t)int16_value(pair[0]), (int16_t)int16_value(pair[1])});
            }
        } else if (k.find("ID") != std::string::npos) {
            if (!hasValue) {
                WKX_LOG(WARNING) << "load_res" << " id section format err. skip it";
                continue;
            }
            // Accepts the unsigned 16-bit range and stores the same bits signed: 40000 becomes
            // -25536. 65535 becomes -1 and so counts as not given.
            nID = (int16_t)(uint16_t)int16_value(value, 65535);
        } else if (k.find("bAbsord") != std::string::npos) {
            if (!hasValue) {
                WKX_LOG(WARNING) << "load_res" << " absorb section format err. skip it";
                continue;
            }
            absorb = str_to_int(value.c_str()) != 0 ? 1 : 0;
        }
    }
    // A compile that failed earlier may have left entries, and these would shift the word starts
    // against the new sequences.
    wordStarts.clear();
    StateSeqs seqs;
    std::vector<std::string> names;
    if (gene_state_seq(keyword, seqs, names) != 0) {
        WKX_LOG(ERROR) << "load_res" << " load_res fail " << WKX_ERR_RET(0);
        return nullptr;
    }
    if (seqs.empty()) {
        WKX_LOG(ERROR) << "load_res" << " load_res fail, number of state seq is 0. " << WKX_ERR_RET(0);
        return nullptr;
    }
    const bool alphabetic = ResCfg::instance().get_wres_param_normal_alphabetic();
    // A new net starts with one symbol, the "-" in place 0. With two sequences and no old net, A
    // is 2 and K is 3 when each sequence has its own name, or 2 when they share one; F, the first
    // new place, is 1.
    const int32_t S = (int32_t)seqs.size(), A0 = old ? old->nArcNum : 0, K0 = old ? old->nSymbolNum : 1;
    const int32_t A = A0 + S, K = alphabetic ? K0 + S : K0 + 1, F = K0;
    // The name: normalised, cut at the first "/", ".", "," or "?", in UTF-8.
    std::string name = starts_double(keyword) ? normalize_keyword(keyword) : keyword;
    name = name.substr(0, name.find_first_of("/.,?"));
    name = gbk_to_utf8(name.c_str());
    // Checked before anything is allocated, and in UTF-8, where a Chinese character usually takes
    // three bytes instead of two.
    if (name.size() >= kContentMaxName) {
        WKX_LOG(ERROR) << "load_res" << " word is too long " << WKX_ERR_RET(0);
        return nullptr;
    }
    std::vector<std::string> newNames;
    if (alphabetic) {
        for (const std::string& n : names) {
            // A symbol has 192 bytes including its terminator. Longer readings are refused here,
            // so the snprintf below does not shorten one.
            if (n.size() >= 192) {
                WKX_LOG(ERROR) << "load_res" << " word is too long " << WKX_ERR_RET(0);
                return nullptr;
            }
            newNames.push_back(n);
        }
    } else {
        newNames.push_back(name);
    }
    std::unique_ptr<KeywordNet> net(new (std::nothrow) KeywordNet);
    if (!net)
        return nullptr;
    net->pArcs = new (std::nothrow) KeyWord_Arc[(size_t)A];
    net->pSymbols = new (std::nothrow) char[(size_t)K][192];
    if (!net->pArcs || !net->pSymbols)
        return nullptr;
    net->nArcNum = A;
    net->nSymbolNum = K;
    for (int32_t i = 0; i < A; ++i)
        keyword_arc_reset(net->pArcs[i]);
    // Zeroing first leaves places that receive no name as empty, terminated strings.
    std::memset(net->pSymbols, 0, (size_t)K * 192);
    std::strcpy(net->pSymbols[0], "-");
    // Old symbols keep their places, so the keywordIndex of the old arcs still points at the right
    // name.
    for (int32_t i = 1; i < K0; ++i)
        std::memcpy(net->pSymbols[i], old->pSymbols[i], 192);
    // Bounded by both the names and the table, so a name list longer than the number of sequences
    // cannot write past pSymbols.
    for (size_t i = 0; i < newNames.size() && F + (int32_t)i < K; ++i)
        std::snprintf(net->pSymbols[F + i], 192, "%s", newNames[i].c_str());
    for (int32_t i = 0; i < A0; ++i)
        net->pArcs[i] = old->pArcs[i];
    for (int32_t i = 0; i < S; ++i) {
        KeyWord_Arc& a = net->pArcs[A0 + i];
        const std::vector<uint16_t>& s = seqs[(size_t)i];
        // Fits because tri_phone_to_state_id_seq drops sequences of more than kMaxKeywordStates.
        std::copy(s.begin(), s.end(), a.stateIds);
        a.nState = (int16_t)s.size();
        // In alphabetic mode this equals F + i as long as each earlier arc brought its own symbol.
        // Otherwise the new arcs share the one name at F.
        a.keywordIndex = (int16_t)(alphabetic ? A0 + i + 1 : F);
        // Without a given ID, the number of earlier arcs serves. All sequences of one text then
        // share it: 0 for the first text, 2 for the next if the first made two arcs.
        a.nID = nID == -1 ? (int16_t)A0 : nID;
        a.nCM = nCM;
        a.bAbsord = absorb;
        a.nPass2CM = 0;
        if ((size_t)i < wordStarts.size()) {
            const std::vector<uint32_t>& w = wordStarts[(size_t)i];
            a.nWordBound = (int16_t)std::min<size_t>(w.size(), kMaxWordBounds);
            // Word starts are counted in phones and stored in states, three to a phone: starts 0
            // and 4 become 0 and 12.
            for (int16_t j = 0; j < a.nWordBound; ++j)
                a.wordBounds[j] = (int16_t)(3 * w[(size_t)j]);
        }
        for (size_t j = 0; j < subCM.size(); ++j)
            a.subCM[j] = subCM[j];
        a.nSubCM = (int16_t)subCM.size();
    }
    // Deleted last, when its arcs and symbols are copied and no failing step is left.
    delete old;
    wordStarts.clear();
    return net.release();
}

int ResLoader_WkxContent::gene_state_seq(const std::string& gbkIn, StateSeqs& seqs, std::vector<std::string>& names)
{
    FuncTraceScope trace("gene_state_seq");
    // The keyword is normalised when it begins with a double-byte character, the same condition
    // load_res uses for the stored name.
    const std::string gbk = starts_double(gbkIn) ? normalize_keyword(gbkIn) : gbkIn;
    bool numbers = false;
    for (size_t i = 0; i < gbk.size();) {
        size_t run = 0;
        while (i + run < gbk.size() && is_digit(gbk[i + run]))
            ++run;
        // Runs of two to five digits are the ones that number2alpha reads differently in its two
        // modes, so they alone call for a second reading.
        numbers = numbers || (run >= 2 && run <= 5);
        i += run ? run : 1;
    }
    std::string pre;
    {
        FuncTraceScope scope("preprocess");
        // Letters are lowered; digits and spaces stay; other ASCII is dropped. A pair stays whole
        // if its first byte is AA or above, which leaves out the symbol rows A1 to A9.
        for (size_t i = 0; i < gbk.size(); ++i) {
            const uint8_t c = (uint8_t)gbk[i];
            if (c >= 'A' && c <= 'Z')
                pre.push_back((char)(c - 'A' + 'a'));
            else if ((c >= 'a' && c <= 'z') || is_digit((char)c) || c == ' ')
                pre.push_back((char)c);
            else if (c >= 0x80) {
                if (i + 1 < gbk.size() && c >= 0xAA && c <= 0xFE)
                    pre.append(gbk, i, 2);
                // Skipped for dropped pairs too: a second byte such as 41 would otherwise be taken
                // for the letter "A" in the next round.
                ++i;
            }
        }
    }
    if (pre.empty()) {
        WKX_LOG(ERROR) << "gene_state_seq" << " | preprocess err." << WKX_ERR_RET(kBad);
        return kBad;
    }
    int variants = 1;
    std::vector<std::string> readings;
    if (ResCfg::instance().get_wres_param_input_chinese()) {
        std::string segmented;
        if (chinese_split(pre, segmented) != 0) {
            WKX_LOG(ERROR) << "gene_state_seq" << " | chinese_split err." << WKX_ERR_RET(kBad);
            return kBad;
        }
        if (chinese2alpha(segmented, variants, readings) != 0) {
            WKX_LOG(ERROR) << "gene_state_seq" << " | chinese2pinyin err." << WKX_ERR_RET(kBad);
            return kBad;
        }
    } else {
        readings.push_back(pre);
    }
    // counts holds the number of sequences for each reading, which the loop below uses to repeat
    // that reading's text.
    std::vector<int> counts;
    if (alpha2state(readings, variants, numbers, seqs, counts) != 0) {
        WKX_LOG(ERROR) << "gene_state_seq" << " | alpha2state err." << WKX_ERR_RET(kBad);
        return kBad;
    }
    // A reading is repeated once for each sequence counted for it, so that in alphabetic mode each
    // new arc can have its own symbol.
    for (size_t r = 0; r < readings.size() && r < counts.size(); ++r)
        for (int k = 0; k < counts[r]; ++k)
            names.push_back(readings[r]);
    return 0;
}

int ResLoader_WkxContent::chinese_split(const std::string& text, std::string& out)
{
    FuncTraceScope trace("chinese_split");
    if (text.empty()) {
        WKX_LOG(ERROR) << "Word is null" << WKX_ERR_RET(kSplitFail);
        return kSplitFail;
    }
    int ret = 0;
    for (size_t i = 0; i < text.size();) {
        size_t j = i;
        if ((uint8_t)text[i] >= 0x80) {
            // Steps by whole pairs and tests the first byte alone, because the second may lie
            // below 80.
            while (j + 1 < text.size() && (uint8_t)text[j] >= 0x80)
                j += 2;
            ret = chineseword_split(text.substr(i, j - i), out);
            if (j == i)
                j = text.size(); // a lone lead byte at the end
        } else {
            while (j < text.size() && (uint8_t)text[j] < 0x80)
                ++j;
            // An ASCII run stays one item, closed by the "/" that chinese2alpha splits on.
            out += text.substr(i, j - i) + "/";
        }
        i = j;
    }
    return ret;
}

int ResLoader_WkxContent::chineseword_split(const std::string& run, std::string& out)
{
    FuncTraceScope trace("chineseword_split");
    const WordHashIndex& index = gram->words().index();
    // The longest key bounds the search; at least one double-byte character is tried even if the
    // index is empty.
    const size_t L = std::max<size_t>(index.maxLen_, 2);
    auto is_key = [&index](const std::string& s, size_t at, size_t n) { return index.contains(s.data() + at, n) == 1; };
    std::vector<size_t> fwd, bwd; // word lengths in bytes
    // Forward longest match: start with the longest possible piece and shorten it by one character
    // until the dictionary knows it. A single character is accepted unchecked, so the loop always
    // moves on.
    for (size_t pos = 0; pos < run.size();) {
        size_t n = std::min(run.size() - pos, (L + 1) / 2 * 2);
        while (n >= 4 && !is_key(run, pos, n))
            n -= 2;
        fwd.push_back(n);
        pos += n;
    }
    // The same search from the end of the run towards its start. The lengths come out last word
    // first and are reversed into text order below.
    for (size_t end = run.size(); end > 0;) {
        size_t n = std::min(end, std::max<size_t>(L / 2 * 2, 2));
        while (n >= 4 && !is_key(run, end - n, n))
            n -= 2;
        bwd.push_back(n);
        end -= n;
    }
    std::reverse(bwd.begin(), bwd.end());
    size_t fwdBytes = 0;
    for (size_t n : fwd)
        fwdBytes += n + 1;
    // fwdBytes is the size of the forward split with a "/" after each word. A run of 170 single
    // characters needs 510 bytes and passes; 171 need 513 and fail. An empty run fails too, since
    // 0 >= 0.
    if (fwdBytes >= 512 || fwdBytes >= 2 * run.size()) {
        WKX_LOG(ERROR) << "Split sentence fail." << WKX_ERR_RET(kSplitFail);
        return kSplitFail;
    }
    std::string chosen;
    size_t i = 0, j = 0, cut = 0;
    while (i < fwd.size() && j < bwd.size()) {
        size_t fi = i, bj = j, cf = cut, cb = cut;
        float sf = 0, sb = 0;
        // Advances whichever split is behind until both cut at the same byte. For forward words of
        // 4 and 2 bytes against backward words of 2 and 4, the first common cut is at 6. Both
        // cover the same run, so they meet at its end at the latest.
        do {
            if (cf <= cb && fi < fwd.size()) {
                sf += word_score(fwd[fi]);
                cf += fwd[fi++];
            } else {
                sb += word_score(bwd[bj]);
                cb += bwd[bj++];
            }
        } while (cf != cb);
        size_t at = cut;
        // The better score decides this stretch alone; on a tie the backward split is taken.
        if (sf > sb) {
            for (size_t k = i; k < fi; at += fwd[k++])
                chosen += run.substr(at, fwd[k]) + "/";
        } else {
            for (size_t k = j; k < bj; at += bwd[k++])
                chosen += run.substr(at, bwd[k]) + "/";
        }
        i = fi;
        j = bj;
        cut = cf;
    }
    out += chosen + "/";
    return 0;
}

int ResLoader_WkxContent::chinese2alpha(const std::string& segmented, int& variants, std::vector<std::string>& readings)
{
    FuncTraceScope trace("chinese2alpha");
    const std::vector<std::string> items = split_str(segmented, "/");
    struct Item {
        std::string text;
        std::vector<const std::string*> readings; // empty: outside the dictionary
    };
    std::vector<Item> parsed;
    const GramDictLoader& words = gram->words();
    const std::vector<std::string>& alpha = gram->alpha();
    int64_t product = 1;
    // A word with readings in the dictionary offers each of them as a choice. Another item is kept
    // as its own text for alpha2state to deal with.
    for (const std::string& it : items) {
        Item item{it, {}};
        const int64_t k = words.index().find(it.data(), it.size());
        if (k >= 0 && words.count_of(k) > 0) {
            for (uint32_t r = 0; r < words.count_of(k); ++r)
                item.readings.push_back(&alpha[(size_t)words.lines_of(k)[r]]);
            product = std::min<int64_t>(product * (int64_t)item.readings.size(), 1 << 20);
        }
        parsed.push_back(item);
    }
    const int64_t v = product * variants;
    for (int64_t c = 0; c < std::min<int64_t>(v, kContentMaxReadings); ++c) {
        std::string r;
        int64_t rest = c, p = product;
        for (const Item& item : parsed) {
            if (item.readings.empty()) {
                r += item.text + " ";
                continue;
            }
            // c is taken apart like a number with one place for each word that has readings, the
            // last changing fastest. For words with 2 and 3 readings, c = 4 gives 4 / 3 = 1 and
            // remainder 1, so each word uses its second reading.
            p /= (int64_t)item.readings.size();
            r += *item.readings[(size_t)(rest / p)] + " ";
            rest %= p;
        }
        readings.push_back(r);
    }
    // The caller gets the number of readings back; it limits how many sequences each reading may
    // add later.
    variants = (int)std::min<int64_t>(v, kContentMaxReadings);
    return 0;
}

int ResLoader_WkxContent::alpha2state(std::vector<std::string>& readings, int& variants, bool numbers, StateSeqs& seqs,
                                      std::vector<int>& counts)
{
    FuncTraceScope trace("alpha2state");
    // Each reading is now converted twice, as x with place words and as y digit by digit, so twice
    // as many variants share the limits below.
    if (numbers)
        variants *= 2;
    const WordHashIndex& pingy = gram->pingy().index();
    int total = 0;
    for (size_t r = 0; r < readings.size(); ++r) {
        std::string x, y;
        for (const std::string& tok : split_str(readings[r], " ")) {
            // Tokens the pronunciation dictionary knows stay as they are. A syllable such as "yi1"
            // thus keeps its tone digit instead of having it spelled out.
            if (pingy.contains(tok.data(), tok.size())) {
                x += tok + " ";
                y += tok + " ";
            } else if (numbers) {
                x += number2alpha(tok, 1) + " ";
                y += number2alpha(tok, 0) + " ";
            } else {
                x += number2alpha(tok, 0) + " ";
            }
        }
        int count = 0, more = 0;
        // y is converted just when numbers is set; otherwise it is incomplete and not used.
        if (gene_state(x, variants, seqs, count) != 0 || (numbers && gene_state(y, variants, seqs, more) != 0)) {
            WKX_LOG(ERROR) << "alpha2state" << " | gene_state err." << WKX_ERR_RET(kBad);
            return kBad;
        }
        counts.push_back(count + more);
        total += count + more;
        // Stops at eight or more sequences. readings is cut to those handled, so it stays as long
        // as counts for gene_state_seq.
        if (total > 7) {
            readings.resize(r + 1);
            return 0;
        }
    }
    return 0;
}

int ResLoader_WkxContent::gene_state(const std::string& reading, int variants, StateSeqs& seqs, int& count)
{
    FuncTraceScope trace("gene_state");
    std::vector<std::vector<uint32_t>> phoneSeqs;
    const int ret = allword_to_phone_seq(reading, variants, phoneSeqs, count);
    if (ret != 0) {
        WKX_LOG(ERROR) << "allword_to_phone_seq fail." << WKX_ERR_RET(ret);
        return ret;
    }
    if (phoneSeqs.empty()) {
        WKX_LOG(ERROR) << "Convert words to phone SEQ fail." << WKX_ERR_RET(RES_MGR_ERROR_INVALID_DATA);
        return RES_MGR_ERROR_INVALID_DATA;
    }
    std::vector<std::vector<uint16_t>> units(phoneSeqs.size());
    {
        FuncTraceScope scope("phone_seq_to_tri_phone");
        const uint64_t n = (uint64_t)gram->phones().entry_count();
        const auto& l2p = gram->log2phy();
        for (size_t s = 0; s < phoneSeqs.size(); ++s) {
            const std::vector<uint32_t>& p = phoneSeqs[s];
            // A window of three phones slides over the sequence, so 5 phones give 3 triphones and
            // fewer than 3 give none.
            for (size_t k = 0; k + 2 < p.size(); ++k) {
                // The three phone numbers are packed into one index. With n = 10, phones 1, 2, 3
                // give (1 * 8 + 2) * 9 + 3 = 93. The index is checked before log2phy is read.
                const uint64_t t = ((uint64_t)p[k] * (n - 2) + p[k + 1]) * (n - 1) + p[k + 2];
                if (n < 2 || t >= (uint64_t)l2p.entry_count()) {
                    WKX_LOG(ERROR) << "phone_seq_to_tri_phone | triphone " << t << " beyond log2phy"
                                   << WKX_ERR_RET(kBad);
                    return kBad;
                }
                units[s].insert(units[s].end(), l2p.entry(t), l2p.entry(t) + l2p.size_of(t));
            }
        }
    }
    tri_phone_to_state_id_seq(units, variants, seqs);
    // seqs collects across calls, so this fails when no reading has produced a sequence so far,
    // not when this one alone adds nothing.
    if (seqs.empty()) {
        WKX_LOG(ERROR) << "Valid state seq number." << WKX_ERR_RET(kBad);
        return kBad;
    }
    return 0;
}

int ResLoader_WkxContent::tri_phone_to_state_id_seq(const std::vector<std::vector<uint16_t>>& units, int variants,
                                                    StateSeqs& seqs)
{
    FuncTraceScope trace("tri_phone_to_state_id_seq");
    // The limit holds for one call: 8 sequences for a single variant, 4 when several share the
    // total.
    const size_t limit = variants < 2 ? 8 : 4;
    const auto& p2s = gram->phy2state();
    size_t appended = 0;
    for (const std::vector<uint16_t>& u : units) {
        if (appended == limit)
            break;
        std::vector<uint16_t> states;
        for (uint16_t unit : u)
            states.insert(states.end(), p2s.entry(unit), p2s.entry(unit) + p2s.size_of(unit));
        // An over-long sequence is left out with a warning and does not count towards the limit,
        // so the others can still be used.
        if (states.size() > kMaxKeywordStates) {
            WKX_LOG(WARNING) << "Current state id count is out of bound.";
            continue;
        }
        seqs.push_back(states);
        ++appended;
    }
    return 0;
}

int ResLoader_WkxContent::allword_to_phone_seq(const std::string& reading, int variants,
                                               std::vector<std::vector<uint32_t>>& phoneSeqs, int& count)
{
    FuncTraceScope trace("allword_to_phone_seq");
    count = 0;
    const GramDictLoader& pingy = gram->pingy();
    const auto& seq = gram->phone_seq();
    const uint64_t phoneCount = (uint64_t)gram->phones().entry_count();
    const std::vector<std::string> words = split_str(reading, " ");
    const int64_t silKey = pingy.index().find("sil", 3);
    // "sil" is required because its phones are put before and after every sequence, which gives
    // the first and last phone of the word a neighbour.
    if (silKey < 0) {
        WKX_LOG(ERROR) << "\"sil\" is NOT found in phone list." << WKX_ERR_RET(kBad);
        return kBad;
    }
    std::vector<uint32_t> sil;
    for (uint32_t r = 0; r < pingy.count_of(silKey); ++r) {
        const uint64_t pr = pingy.lines_of(silKey)[r];
        sil.insert(sil.end(), seq.entry(pr), seq.entry(pr) + seq.size_of(pr));
    }
    std::vector<int64_t> keys;
    int64_t product = 1;
    for (const std::string& w : words) {
        const int64_t k = pingy.index().find(w.data(), w.size());
        // -1 marks a word without a dictionary entry; its phones come from the grapheme-to-phoneme
        // step below.
        keys.push_back(k >= 0 && pingy.count_of(k) > 0 ? k : -1);
        if (keys.back() >= 0)
            product = std::min<int64_t>(product * pingy.count_of(k), 1 << 20);
    }
    // Shares about eight sequences among the variants: 1 variant allows 8 combinations, 2 allow 4,
    // 3 allow 2, and 8 or more allow 1.
    const int64_t limit = variants > 7 ? 1 : 8 / std::max(variants, 1);
    const int64_t combos = std::min(product, limit);
    for (int64_t c = 0; c < combos; ++c) {
        std::vector<uint32_t> phones = sil, starts;
        uint32_t offset = 0;
        int64_t rest = c, p = product;
        for (size_t w = 0; w < words.size(); ++w) {
            if (keys[w] < 0) {
                G2pWorkspace ws;
                std::vector<std::string> texts;
                if (word_to_phones(ws, words[w], texts, gram->g2p()) != 0) {
                    WKX_LOG(ERROR) << "word to fsa err" << WKX_ERR_RET(-1);
                    return -1;
                }
                for (const std::string& t : texts) {
                    const int32_t id = int16_value(t);
                    // int16_value gives 0 for unreadable text, so an id of 0 is accepted only when
                    // the text is exactly "0".
                    if (t.empty() || id < 0 || (uint64_t)id >= phoneCount || (id == 0 && t != "0")) {
                        WKX_LOG(ERROR) << "word to fsa err, phone " << t << " not in the phone list" << WKX_ERR_RET(-1);
                        return -1;
                    }
                    phones.push_back((uint32_t)id);
                }
                continue;
            }
            const uint32_t n = pingy.count_of(keys[w]);
            // The same place-by-place choice as in chinese2alpha: c selects one pronunciation for
            // each dictionary word, the last word changing fastest.
            p /= n;
            const uint64_t pr = pingy.lines_of(keys[w])[(size_t)(rest / p)];
            rest %= p;
            if (pr >= (uint64_t)seq.entry_count())
                return kBad;
            // Recorded before offset grows and without the leading silence: words of 2 and 3
            // phones start at 0 and 2.
            starts.push_back(offset);
            phones.insert(phones.end(), seq.entry(pr), seq.entry(pr) + seq.size_of(pr));
            offset += (uint32_t)seq.size_of(pr);
        }
        phones.insert(phones.end(), sil.begin(), sil.end());
        // Phones and word starts are added together, so at this stage entry i of wordStarts
        // belongs to the i-th phone sequence since load_res cleared it.
        phoneSeqs.push_back(phones);
        wordStarts.push_back(starts);
    }
    count = (int)combos;
    return 0;
}

} // namespace WKX
