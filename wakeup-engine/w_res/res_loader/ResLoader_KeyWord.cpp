/*
 * Turns keyword text, one record per line, into a net of fixed-size records plus a table of
 * 192-byte texts, and writes such a net back as text. load_imp picks the path by resource type.
 * load_net undoes the substitution, sends each non-blank line to load_plain or load_keyed, and
 * builds the net only once all lines are accepted. Records point at their text by index, with "-"
 * at index 0. The net then hangs on the link's pResObj_, where set_parameter, get_parameter, save
 * and update work on it until unload frees it. update needs a speech net and a loaded filler net
 * among its dependencies.
 */
#include "ResLoader_KeyWord.h"

#include "DecConfidence.h"
#include "dec_res_parser_singleton.h"
#include "res_helpers.h"
#include "res_text.h"
#include "wkx_ini.h"
#include "wkx_int.h"
#include "wkx_log.h"
#include "wkx_str.h"
#include "wkx_subst_tables.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace WKX {

// Puts a record into the state the line readers rely on: they append with nState, nWordBound and
// nSubCM as running positions, so these must start at 0.
void keyword_arc_reset(KeyWord_Arc& a)
{
    // The clearing comes first, because the markers set below would be wiped by it.
    std::memset(&a, 0, sizeof a);
    for (uint16_t& s : a.stateIds)
        s = 0xFFFF;
    for (SubCM& c : a.subCM) {
        // Unused pairs read as word -1 and threshold -32768, the lowest 16-bit value.
        c.word = (int16_t)0xFFFF;
        c.threshold = (int16_t)0x8000;
    }
}

namespace {

// keyword_line writes this marker as -1, which becomes 0xFFFF as an unsigned 16-bit number. Only
// load_keyed gives it a meaning; load_plain stores it like any other id.
const uint16_t kWordMarker = 0xFFFF;

typedef std::map<std::string, int> TextKeys;

// Texts of one load: "-" first, each key's text at the index of its first line.
struct Texts {
    std::vector<std::string> texts{"-"};
    TextKeys keys{{"-", 0}};
    // The first text stored under a key wins: if two records use key 7 with texts "a" and "b",
    // both get the index of "a" and "b" is dropped. The key "-" gives index 0.
    int index(const std::string& key, const std::string& text)
    {
        const auto it = keys.find(key);
        if (it != keys.end())
            return it->second;
        texts.push_back(text);
        // The text is pushed before the index is taken, so size - 1 is its own place: with just
        // "-" present, the first new text gets 1.
        return keys[key] = (int)texts.size() - 1;
    }
};

// A signed 16-bit decimal with optional sign; 0 for anything else.
int16_t int16_or0(std::string t)
{
    str_trim(t, " ");
    int32_t v = 0;
    // Out-of-range numbers are not wrapped: "40000" gives 0, not -25536.
    if (!wkx_parse_int(t.c_str(), &v) || v < -32768 || v > 32767)
        return 0;
    return (int16_t)v;
}

// Numbers of a state list split at blanks.
std::vector<uint16_t> numbers(const std::string& list)
{
    std::vector<std::string> pieces;
    str_split(list, pieces, " ");
    std::vector<uint16_t> out;
    // The cast keeps the low 16 bits, so a negative number turns into a high id, as -1 into 65535.
    for (const std::string& p : pieces)
        out.push_back((uint16_t)strtol16(p));
    return out;
}

// Byte offset of the k-th comma from the end (a comma at byte 0 not
// counted), or npos.
size_t comma_from_end(const std::string& line, int k)
{
    // The test runs before the decrement, so i goes from size - 1 down to 1, and an empty line
    // ends at once. In "1 2,30,ab,99" the commas are at 3, 6 and 9, so k = 1 gives 9 and k = 3
    // gives 3.
    for (size_t i = line.size(); i-- > 1;)
        if (line[i] == ',' && --k == 0)
            return i;
    return std::string::npos;
}

// Finds the checksum by position and compares it with the CRC of all bytes before its comma. With
// four fields it is the last one, with six the third from the end, otherwise the second from the
// end. For lines of four, five or six fields this is the same fourth field, so the first three are
// what is covered.
bool checksum_by_count(const std::string& line, size_t nFields)
{
    if (line.size() <= 1)
        return false;
    const int k = nFields == 6 ? 3 : nFields == 4 ? 1 : 2;
    const size_t at = comma_from_end(line, k);
    if (at == std::string::npos)
        return false;
    // When the checksum is the last field there is no further comma, and the field runs to the end
    // of the line.
    const size_t next = line.find(',', at + 1);
    const std::string field = line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    // Both sides are signed 16-bit here, so a CRC of 65534 has to be stored as -2; stored as
    // "65534" it would parse to 0 and not match.
    return int16_or0(field) == (int16_t)crc16_xmodem(line.data(), at);
}

// Counterpart for records with a CRC key. The CRC covers everything before the last comma, so that
// key has to be the last field, as keyword_line writes it. The comparison is in 32 bits, so here
// values above 32767 are stored as positive numbers.
bool checksum_by_crc(const std::string& line, const std::string& crcValue)
{
    const size_t at = comma_from_end(line, 1);
    if (line.size() <= 1 || at == std::string::npos)
        return false;
    return str_to_int(crcValue.c_str()) == (int32_t)crc16_xmodem(line.data(), at);
}

// Records the decoder cannot search: no states, a word without states.
bool searchable(const KeyWord_Arc& a)
{
    if (a.nState <= 0)
        return false;
    // A bound is the index of a word's first state. A bound equal to nState means the last word
    // has no states, as in "5 6 -1", where bound 2 meets two states; two equal neighbours mean two
    // markers in a row. Bounds are appended in rising order, so comparing neighbours is enough.
    for (int i = 0; i < a.nWordBound; ++i)
        if (a.wordBounds[i] >= a.nState || (i > 0 && a.wordBounds[i] == a.wordBounds[i - 1]))
            return false;
    return true;
}

// Takes off one surrounding pair and leaves a quote on one side alone. The size test matters for a
// single quote character, which is both front and back.
std::string strip_quotes(std::string s)
{
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        s = s.substr(1, s.size() - 2);
    return s;
}

// Returns the code it logs, so a reader can log and leave in one statement.
int refuse_line(const char* fn, int code)
{
    WKX_LOG(ERROR) << fn << " | record cannot be searched" << WKX_ERR_RET(code);
    return code;
}

// Reads a record by position: states, nCM, text. The record must have been reset. Fields that are
// absent keep their reset values, so a record without a text points at "-".
int load_plain(const std::string& line, KeyWord_Arc& a, Texts& texts)
{
    const char* fn = "load_arc_info_old_type";
    const std::vector<std::string> fields = split_text(line, ",");
    if (line.size() < 3) {
        WKX_LOG(ERROR) << fn << " | ArcInfo " << line << " is Invalid" << WKX_ERR_RET(RES_MGR_ERROR_BAD_DATA);
        return RES_MGR_ERROR_BAD_DATA;
    }
    // The checksum is tested before the record or the shared text table is touched, so a damaged
    // line leaves no text behind.
    if (!checksum_by_count(line, fields.size())) {
        WKX_LOG(ERROR) << fn << " | Res is Destroy" << WKX_ERR_RET(RES_MGR_ERROR_INVALID_DATA);
        return RES_MGR_ERROR_INVALID_DATA;
    }
    const std::vector<uint16_t> ids = numbers(fields[0]);
    // Checked before the copy below, which has no bound of its own and would run past stateIds.
    if (ids.size() > kMaxKeywordStates)
        return refuse_line(fn, RES_MGR_ERROR_BAD_DATA);
    for (uint16_t id : ids)
        a.stateIds[a.nState++] = id;
    if (fields.size() >= 2)
        a.nCM = strtol16(fields[1]);
    if (fields.size() >= 3) {
        std::string text = fields[2];
        str_trim(text, " ");
        // The text serves as its own key, so equal texts share one slot. The cast can be narrow
        // because load_net refuses a table with indexes above 32767 before any net is built.
        a.keywordIndex = (int16_t)texts.index(text, text);
    }
    return searchable(a) ? 0 : refuse_line(fn, RES_MGR_ERROR_BAD_DATA);
}

// Reads a state list followed by key:value fields. Apart from CRC, the keys are looked up by name
// and not by position. ID and Keyword are required; the others keep their reset values when
// absent. On an error the record may be half filled, and the caller drops it.
int load_keyed(const std::string& line, KeyWord_Arc& a, Texts& texts)
{
    const char* fn = "load_arc_info";
    const std::vector<std::string> fields = split_text(line, ",");
    if (line.size() < 3) {
        WKX_LOG(ERROR) << fn << " | ArcInfo " << line << " is Invalid" << WKX_ERR_RET(RES_MGR_ERROR_BAD_DATA);
        return RES_MGR_ERROR_BAD_DATA;
    }
    // The state list runs up to the first comma; key fields follow.
    const size_t firstComma = line.find(',');
    const std::string stateList = line.substr(0, firstComma);
    const std::vector<std::string> keyFields =
        firstComma == std::string::npos ? std::vector<std::string>() : split_text(line.substr(firstComma + 1), ",");
    std::map<std::string, std::string> keys;
    for (const std::string& field : keyFields) {
        const std::vector<std::string> kv = split_text(field, ":");
        // The split piece only locates the first colon; the value is everything behind it, so
        // later colons stay in. The field "Keyword":a:b gives the key Keyword and the value a:b.
        const size_t colon = kv.empty() ? std::string::npos : field.find(':', kv[0].size());
        if (colon == std::string::npos) {
            WKX_LOG(ERROR) << fn << " | key without a value: " << field << WKX_ERR_RET(RES_MGR_ERROR_BAD_DATA);
            return RES_MGR_ERROR_BAD_DATA;
        }
        std::string key = field.substr(0, colon);
        str_trim(key, " \"");
        // emplace keeps the first value when a key is repeated. The key has lost blanks and
        // quotes, so "CM" with or without quotes is the same key.
        keys.emplace(key, strip_quotes(field.substr(colon + 1)));
    }
    // The keys must be parsed first, since the presence of CRC decides which check applies. The
    // record and the texts are still untouched at this point.
    const auto crc = keys.find("CRC");
    if (crc != keys.end() ? !checksum_by_crc(line, crc->second) : !checksum_by_count(line, fields.size())) {
        WKX_LOG(ERROR) << fn << " | Res is Destroy" << WKX_ERR_RET(RES_MGR_ERROR_INVALID_DATA);
        return RES_MGR_ERROR_INVALID_DATA;
    }
    // Markers are not stored as states; each records where the next word begins. The list "-1 5 6
    // -1 7" gives states 5, 6, 7 and bounds 0 and 2.
    for (uint16_t id : numbers(stateList)) {
        if (id == kWordMarker) {
            if (a.nWordBound >= kMaxWordBounds)
                return refuse_line(fn, RES_MGR_ERROR_BAD_DATA);
            a.wordBounds[a.nWordBound++] = a.nState;
        } else {
            if (a.nState >= kMaxKeywordStates)
                return refuse_line(fn, RES_MGR_ERROR_BAD_DATA);
            a.stateIds[a.nState++] = id;
        }
    }
    const auto get = [&](const char* k) { return keys.find(k); };
    if (get("CM") != keys.end())
        a.nCM = strtol16(get("CM")->second);
    // Any non-zero number counts as set.
    if (get("bAbsord") != keys.end())
        a.bAbsord = strtol16(get("bAbsord")->second) != 0;
    if (get("Pass2CM") != keys.end())
        a.nPass2CM = strtol16(get("Pass2CM")->second);
    if (get("subCM") != keys.end()) {
        std::vector<std::string> items;
        // Items are split at semicolons and each into word and threshold at the blank: "3 -20;4
        // 15" fills two pairs. An item with another number of parts refuses the record, while a
        // part that is no 16-bit number becomes 0.
        str_split(get("subCM")->second, items, ";");
        for (const std::string& item : items) {
            std::vector<std::string> pair;
            str_split(item, pair, " ");
            if (pair.size() != 2) {
                WKX_LOG(ERROR) << "SubCm index is mis-match with subNcm." << WKX_ERR_RET(RES_MGR_ERROR_BAD_DATA);
                return RES_MGR_ERROR_BAD_DATA;
            }
            if (a.nSubCM >= kMaxSubCM)
                return refuse_line(fn, RES_MGR_ERROR_BAD_DATA);
            a.subCM[a.nSubCM].word = int16_or0(pair[0]);
            a.subCM[a.nSubCM].threshold = int16_or0(pair[1]);
            ++a.nSubCM;
        }
    }
    if (get("ID") == keys.end()) {
        WKX_LOG(ERROR) << "Res has no ID info." << WKX_ERR_RET(RES_MGR_ERROR_BAD_DATA);
        return RES_MGR_ERROR_BAD_DATA;
    }
    a.nID = strtol16(get("ID")->second);
    if (get("Keyword") == keys.end()) {
        WKX_LOG(ERROR) << "Res has no Keyword info." << WKX_ERR_RET(RES_MGR_ERROR_BAD_DATA);
        return RES_MGR_ERROR_BAD_DATA;
    }
    // The text is filed under the ID as written, so records with one ID share the Keyword of the
    // first, even if their own differs.
    a.keywordIndex = (int16_t)texts.index(get("ID")->second, get("Keyword")->second);
    return searchable(a) ? 0 : refuse_line(fn, RES_MGR_ERROR_BAD_DATA);
}

// At most 191 bytes are copied into a zeroed slot, so the last byte stays 0 and the slot can be
// used as a C string. Longer texts are cut by bytes, not by characters.
void copy_text(char (&dst)[192], const std::string& src)
{
    std::memset(dst, 0, sizeof dst);
    std::memcpy(dst, src.data(), std::min<size_t>(191, src.size()));
}

// Null both for a missing link and for a link that has no net yet, so callers need one test.
KeywordNet* net_of(IRes* res)
{
    GeneralResourceLink* link = as_link(res);
    return link ? static_cast<KeywordNet*>(link->pResObj_) : nullptr;
}

bool is_speech(IRes* res) { return std::strncmp(res->get_res_set()->szResType_, "WKX_SPEECH", 16) == 0; }

} // namespace

// Checks the arguments, then chooses the reader from the type name, of which at most 15 bytes are
// used.
int ResLoader_KeyWord::load_imp(IRes** link, const void* data, uint64_t len, const ResSet* set, IRes**, int32_t,
                                int32_t)
{
    const std::string type = set ? std::string(set->szResType_, strnlen(set->szResType_, 15)) : "";
    // Speech may come without data, because its net can start empty and be filled by update. A
    // null link pointer for speech is caught in load_net.
    if ((len == 0 || !link || !*link || (!data && len)) && type != "WKX_SPEECH") {
        WKX_LOG(ERROR) << "resType " << type << " is NULL" << WKX_ERR_RET(RES_MGR_ERROR_INVALID_PARA_VALUE);
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    }
    const char* bytes = static_cast<const char*>(data);
    // With no data the length must be 0 too, or load_net would read len bytes from a null pointer.
    if (!bytes)
        len = 0;
    switch (parser(type)) {
    case WKX_SPEECH_T:
        return load_net(link, bytes, len, type.c_str());
    // This type is accepted without building a net, so the link keeps whatever pResObj_ it had.
    case WKX_CONTENT_T:
        return 0;
    case WKX_KEYWORD_T:
        // The length is tested first so that the name at byte 4 lies inside the data. The 31 bytes
        // are the 30 letters and the terminator, which makes this an exact match and not a prefix
        // match.
        if (len > 128 && std::strncmp(bytes + 4, "WKX_KEYWORD_WITH_DECCONFIDENCE", 31) == 0)
            return load_keyword_decConfidence_res(link, bytes, len, type.c_str());
        return load_net(link, bytes, len, type.c_str());
    default:
        return RES_MGR_ERROR_BAD_DATA;
    }
}

// Collects records and texts in vectors first and allocates the net last, so a refused line leaves
// the link as it was. An empty speech resource gives a net with no records but all its slots.
int ResLoader_KeyWord::load_net(IRes** plink, const char* data, uint64_t len, const char* type)
{
    const bool speech = std::strcmp(type, "WKX_SPEECH") == 0;
    if (!speech && len == 0) {
        WKX_LOG(ERROR) << "load_res" << " | RES len must longer than 0, resSet.szResType_= " << type
                       << WKX_ERR_RET(RES_MGR_ERROR_INVALID_PARA_VALUE);
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    }
    GeneralResourceLink* link = plink ? as_link(*plink) : nullptr;
    if (!link) {
        WKX_LOG(ERROR) << "load_res" << " |resource link should not be NULL"
                       << WKX_ERR_RET(RES_MGR_ERROR_INVALID_PARA_VALUE);
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    }
    std::string text((size_t)len, '\0');
    substitute(kWkxLoadTable, data, text.size(), &text[0]);
    Texts texts;
    std::vector<KeyWord_Arc> arcs;
    for (std::string line : split_text(text, "\n")) {
        str_trim(line, " ");
        if (line.empty())
            continue;
        KeyWord_Arc a;
        keyword_arc_reset(a);
        // A colon anywhere in the line makes it a keyed record, so the text of a plain record
        // cannot contain one.
        const bool keyed = line.find(':') != std::string::npos;
        const int r = keyed ? load_keyed(line, a, texts) : load_plain(line, a, texts);
        if (r != 0) {
            WKX_LOG(ERROR) << "load_res" << (keyed ? " | load Res Type" : " | load Res Type ") << type
                           << " arc info ret= " << r << WKX_ERR_RET(r);
            // One bad line refuses the whole resource, including the records already read.
            return r;
        }
        arcs.push_back(a);
    }
    // A record names its text by a 16-bit index: a net with more texts than
    // it reaches would point records at texts it has not.
    if (texts.texts.size() > (size_t)INT16_MAX + 1) {
        WKX_LOG(ERROR) << "load_res" << " | too many texts for a net: " << texts.texts.size()
                       << WKX_ERR_RET(RES_MGR_ERROR_BAD_DATA);
        return RES_MGR_ERROR_BAD_DATA;
    }
    // A speech net has room for five records and six texts, no more.
    if (speech && (arcs.size() > kSpeechSlots || texts.texts.size() > kSpeechSlots + 1)) {
        WKX_LOG(ERROR) << "load_res" << " | too many records for a speech net: " << arcs.size()
                       << WKX_ERR_RET(RES_MGR_ERROR_BAD_DATA);
        return RES_MGR_ERROR_BAD_DATA;
    }
    // The pointer owns the net until release below, so the early returns do not leave it behind.
    std::unique_ptr<KeywordNet> net(speech ? new (std::nothrow) SpeechNet : new (std::nothrow) KeywordNet);
    if (!net)
        return RES_MGR_ERROR_INVALID_DATA;
    // Speech nets get all their slots however few records were read, because update copies the
    // full arrays. Other nets get at least one record, so the array is not of length zero.
    const size_t nArcs = speech ? (size_t)kSpeechSlots : std::max<size_t>(arcs.size(), 1);
    const size_t nTexts = speech ? (size_t)kSpeechSlots + 1 : texts.texts.size();
    net->pArcs = new (std::nothrow) KeyWord_Arc[nArcs];
    net->pSymbols = new (std::nothrow) char[nTexts][192];
    if (!net->pArcs || !net->pSymbols)
        return RES_MGR_ERROR_INVALID_DATA;
    // Slots without a record are reset, since new leaves their bytes undefined and update later
    // builds on them.
    for (size_t i = 0; i < nArcs; ++i)
        if (i < arcs.size())
            net->pArcs[i] = arcs[i];
        else
            keyword_arc_reset(net->pArcs[i]);
    for (size_t i = 0; i < nTexts; ++i)
        copy_text(net->pSymbols[i], i < texts.texts.size() ? texts.texts[i] : std::string());
    // The counts say what was read, not what was allocated: a speech net with two records has
    // nArcNum 2 and five slots, and update goes on from there.
    net->nArcNum = (int32_t)arcs.size();
    net->nSymbolNum = (int32_t)texts.texts.size();
    // Ownership passes to the link only when everything is filled in; unload frees it.
    link->pResObj_ = net.release();
    return 0;
}

namespace {
// H is the head's size, and so the offset of the data from the head's first byte; L is the length
// of the data. The name comes from byte 4 of the head and has at most 32 bytes.
struct SectionView {
    uint64_t H, L;
    std::string name;
};
// A section head at p with n bytes available, or false when its head or
// data would lie beyond them.
bool section_at(const uint8_t* p, uint64_t n, SectionView& s)
{
    // Covers the fields read here, up to byte 103, and the mark at byte 104 that the caller reads.
    if (n < 128)
        return false;
    // Low byte first: bytes 0x80 0x00 give 128.
    s.H = (uint64_t)(p[2] | p[3] << 8);
    s.L = 0;
    // The eight length bytes are stored low byte first, so the loop starts at the highest and
    // shifts down. The result does not depend on the processor's byte order.
    for (int i = 7; i >= 0; --i)
        s.L = s.L << 8 | p[96 + i];
    const char* name = reinterpret_cast<const char*>(p + 4);
    s.name.assign(name, strnlen(name, 32));
    // H is compared first so that n - H cannot wrap, and L is compared with the rest because H + L
    // could overflow.
    return s.H <= n && s.L <= n - s.H;
}
} // namespace

// Unpacks an outer section whose data holds a KEYWORD section directly followed by a DNN_MODEL
// section. The keyword net is loaded first, since the model loader is given the same link.
int ResLoader_KeyWord::load_keyword_decConfidence_res(IRes** link, const char* data, uint64_t len, const char* type)
{
    const char* fn = "load_keyword_decConfidence_res";
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data);
    SectionView outer, kw, model;
    // Every length is checked against the bytes it claims.
    if (!section_at(bytes, len, outer)) {
        WKX_LOG(ERROR) << fn << " | outer section beyond the data" << WKX_ERR_RET(RES_MGR_ERROR_BAD_DATA);
        return RES_MGR_ERROR_BAD_DATA;
    }
    // The extra byte keeps the buffer non-empty when the section has no data.
    std::vector<uint8_t> copy((size_t)outer.L + 1, 0);
    // Eight bytes take in the terminator, so the mark must match exactly. This step only opens the
    // outer layer: load_net applies the load table again, so the keyword data must still be
    // substituted after it.
    if (std::memcmp(bytes + 104, "ENCRYPT", 8) == 0)
        substitute(kWkxLoadTable, bytes + outer.H, (size_t)outer.L, reinterpret_cast<char*>(copy.data()));
    else
        std::memcpy(copy.data(), bytes + outer.H, (size_t)outer.L);
    if (!section_at(copy.data(), outer.L, kw)) {
        WKX_LOG(ERROR) << fn << " | keyword section beyond the data" << WKX_ERR_RET(RES_MGR_ERROR_BAD_DATA);
        return RES_MGR_ERROR_BAD_DATA;
    }
    if (kw.name != "KEYWORD") {
        WKX_LOG(ERROR) << fn << " | invalid res type: " << kw.name << WKX_ERR_RET(RES_MGR_ERROR_BAD_DATA);
        return RES_MGR_ERROR_BAD_DATA;
    }
    // Once this succeeds the net is on the link. If the model part then fails, the net stays there
    // and is freed by unload.
    if (const int r = load_net(link, reinterpret_cast<const char*>(copy.data() + kw.H), kw.L, type)) {
        WKX_LOG(ERROR) << fn << " | load keyword res fail" << WKX_ERR_RET(r);
        return r;
    }
    // The model's head starts where the keyword data ends. The test against outer.L comes before
    // the subtraction, which would otherwise wrap.
    const uint64_t at = kw.H + (uint32_t)kw.L;
    if (at > outer.L || !section_at(copy.data() + at, outer.L - at, model)) {
        WKX_LOG(ERROR) << fn << " | model section beyond the data" << WKX_ERR_RET(RES_MGR_ERROR_BAD_DATA);
        return RES_MGR_ERROR_BAD_DATA;
    }
    if (model.name != "DNN_MODEL") {
        WKX_LOG(ERROR) << fn << " | invalid res type: " << model.name << WKX_ERR_RET(RES_MGR_ERROR_BAD_DATA);
        return RES_MGR_ERROR_BAD_DATA;
    }
    ResSet set;
    std::memset(&set, 0, sizeof set);
    // The set was zeroed, so the byte behind the 15 copied ones still ends the string.
    std::strncpy(set.szResType_, type, 15);
    if (const int r = load_dnn_decConfidence_res(this, link, copy.data() + at + model.H, model.L, &set)) {
        WKX_LOG(ERROR) << fn << " | load dnn dec confidence res fail." << WKX_ERR_RET(r);
        return r;
    }
    return 0;
}

// Frees from the inside out, because the confidence object is reached through the net and the net
// through the link. The link itself is deleted too, so the caller must not use it afterwards. A
// link without a net is fine.
void ResLoader_KeyWord::unload(IRes* res)
{
    GeneralResourceLink* link = as_link(res);
    if (!link) {
        WKX_LOG(ERROR) << "unload" << " | resource link should not be NULL";
        return;
    }
    if (KeywordNet* net = static_cast<KeywordNet*>(link->pResObj_)) {
        delete net->pDecConfidence;
        delete net;
    }
    delete link;
}

// Takes "index:value" items separated by commas and sets nCM or nPass2CM, depending on the
// parameter name. Items are applied one by one, so those before a refused item stay in force.
int ResLoader_KeyWord::set_parameter(IRes* link, const char* param, const char* value)
{
    if (const int r = check_param_args(link, param, value))
        return r;
    KeywordNet* net = net_of(link);
    if (!net) {
        WKX_LOG(ERROR) << "set_parameter" << " | res is NULL" << WKX_ERR_RET(RES_MGR_ERROR_NULL_HANDLE);
        return RES_MGR_ERROR_NULL_HANDLE;
    }
    const bool ncm = std::strcmp(param, "wres_keyword_ncm") == 0;
    if (!ncm && std::strcmp(param, "wres_keyword_passs2ncm") != 0)
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    std::vector<std::string> items;
    str_split(value, items, ",");
    for (const std::string& item : items) {
        std::vector<std::string> piece;
        str_split(item, piece, ":");
        if (piece.size() != 2) {
            WKX_LOG(ERROR) << "set_parameter" << " | setkeyword ncmlevel failed, param is " << item[0]
                           << WKX_ERR_RET(RES_MGR_ERROR_INVALID_PARA_VALUE);
            return RES_MGR_ERROR_INVALID_PARA_VALUE;
        }
        str_trim(piece[0], " ");
        str_trim(piece[1], " ");
        // Digits only: a minus sign is refused, so the index cannot be written as a negative
        // number.
        for (const std::string& p : piece)
            if (p.find_first_not_of("0123456789") != std::string::npos) {
                WKX_LOG(ERROR) << "set_parameter" << " | value are not digits, vecinfo[0] = " << piece[0]
                               << ", vecinfo[1] = " << piece[1] << WKX_ERR_RET(RES_MGR_ERROR_NOT_NUMERIC);
                return RES_MGR_ERROR_NOT_NUMERIC;
            }
        const int i = str_to_int(piece[0].c_str());
        const int v = str_to_int(piece[1].c_str());
        // Callers count texts from 0 without the leading "-", while nSymbolNum includes it. With
        // "-", "a" and "b" the count is 3: index 1 means "b" in slot 2, and index 2 is refused.
        if (i >= net->nSymbolNum - 1) {
            WKX_LOG(ERROR) << "set_parameter" << " | nIndex+nLanguage = " << i
                           << " bigger than nArc = " << net->nSymbolNum
                           << WKX_ERR_RET(RES_MGR_ERROR_INVALID_PARA_VALUE);
            return RES_MGR_ERROR_INVALID_PARA_VALUE;
        }
        const char* text = net->pSymbols[i + 1];
        // Records are matched by the text itself and not by its index, because update can put the
        // same text into several slots. All records with that text get the value.
        for (int r = 0; r < net->nArcNum; ++r) {
            const KeyWord_Arc& a = net->pArcs[r];
            if (a.keywordIndex < 0 || a.keywordIndex >= net->nSymbolNum ||
                std::strcmp(net->pSymbols[a.keywordIndex], text) != 0)
                continue;
            (ncm ? net->pArcs[r].nCM : net->pArcs[r].nPass2CM) = wkx_low16(v);
        }
    }
    return 0;
}

// Writes one line per record whose bAbsord is not set, such as "abc, id : 7, nCm: 30". The label
// nCm is used for both parameters, though the number is nPass2CM for the second.
int ResLoader_KeyWord::get_parameter(IRes* link, const char* param, char* value, uint32_t len)
{
    if (const int r = check_param_args(link, param, value))
        return r;
    KeywordNet* net = net_of(link);
    if (!net) {
        WKX_LOG(ERROR) << "get_parameter" << " | pResourceLink should not be null"
                       << WKX_ERR_RET(RES_MGR_ERROR_NULL_HANDLE);
        return RES_MGR_ERROR_NULL_HANDLE;
    }
    const bool ncm = std::strcmp(param, "wres_keyword_ncm") == 0;
    if (!ncm && std::strcmp(param, "wres_keyword_passs2ncm") != 0)
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    std::string text;
    for (int r = 0; r < net->nArcNum; ++r) {
        const KeyWord_Arc& a = net->pArcs[r];
        if (a.bAbsord)
            continue;
        if (a.keywordIndex >= 0 && a.keywordIndex < net->nSymbolNum)
            text += net->pSymbols[a.keywordIndex];
        text += ", id : " + std::to_string(a.nID) + ", nCm: " + std::to_string(ncm ? a.nCM : a.nPass2CM) + "\n";
    }
    // An empty buffer is refused too (len - 1 would wrap).
    if (len == 0 || len - 1 <= text.size()) {
        WKX_LOG(ERROR) << "get_parameter" << " | The value of param len is not enough."
                       << WKX_ERR_RET(RES_MGR_ERROR_INVALID_PARA_VALUE);
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    }
    // The terminator is copied as well. The test above asks for one byte more than that: a text of
    // 20 bytes needs a len of at least 22.
    std::memcpy(value, text.c_str(), text.size() + 1);
    return 0;
}

// Replaces records of a speech net from plain text lines, without substitution or checksum. The
// slots work as a ring: new records go behind the loaded ones and, once the slots are full, over
// the oldest position.
int ResLoader_KeyWord::update(IRes* res, const void* data, uint64_t len, IRes** deps, int32_t nDeps)
{
    if (len == 0 || !data) {
        WKX_LOG(ERROR) << "update" << " | Resource data len should not be less than 0"
                       << WKX_ERR_RET(RES_MGR_ERROR_INVALID_PARA_VALUE);
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    }
    GeneralResourceLink* link = as_link(res);
    // Other nets may have fewer records than the full-size copies below read, so the type must be
    // settled before the cast to SpeechNet.
    if (res && link && !is_speech(res)) {
        WKX_LOG(ERROR) << "update" << " | Invalid res type: " << res->get_res_set()->szResType_
                       << WKX_ERR_RET(RES_MGR_ERROR_INVALID_PARA_VALUE);
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    }
    if (!link || !link->pResObj_) {
        WKX_LOG(ERROR) << "update" << " | Resource link should not be NULL, ret = " << RES_MGR_ERROR_INVALID_PARA_VALUE
                       << WKX_ERR_RET(RES_MGR_ERROR_INVALID_PARA_VALUE);
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    }
    int32_t units = 0;
    for (int32_t i = 0; deps && i < nDeps; ++i) {
        GeneralResourceLink* d = as_link(deps[i]);
        if (!d) {
            WKX_LOG(ERROR) << "update" << " | Resource link should not be NULL, ret = "
                           << RES_MGR_ERROR_INVALID_PARA_VALUE << WKX_ERR_RET(RES_MGR_ERROR_INVALID_PARA_VALUE);
            return RES_MGR_ERROR_INVALID_PARA_VALUE;
        }
        // The first filler among the dependencies decides. If it has no net, units stays 0 and the
        // update is refused.
        if (std::strncmp(d->resSet_.szResType_, "WKX_FILLER", 16) == 0) {
            if (d->pResObj_)
                units = static_cast<FillerNet*>(d->pResObj_)->nArcNum;
            break;
        }
    }
    if (units == 0) {
        WKX_LOG(ERROR) << "update" << " | Fail to get state count of FillerNet, ret = " << RES_MGR_ERROR_NOT_LOADED
                       << WKX_ERR_RET(RES_MGR_ERROR_NOT_LOADED);
        return RES_MGR_ERROR_NOT_LOADED;
    }
    SpeechNet* net = static_cast<SpeechNet*>(link->pResObj_);
    // Worked on a copy: a refused update changes nothing.
    KeyWord_Arc arcs[kSpeechSlots];
    char texts[kSpeechSlots + 1][192];
    std::memcpy(arcs, net->pArcs, sizeof arcs);
    std::memcpy(texts, net->pSymbols, sizeof texts);
    // A zero count means no update has happened, so numbering starts behind the loaded records.
    // With two loaded and four new lines the targets are 2, 3, 4 and 0, and the count ends at 6,
    // so the next update starts at slot 1.
    int32_t count = net->nUpdateCount == 0 ? net->nArcNum : net->nUpdateCount;
    const char* bytes = static_cast<const char*>(data);
    // Reading stops at the first zero byte or at len, so the text need not be terminated.
    for (std::string line : split_text(std::string(bytes, strnlen(bytes, (size_t)len)), "\n")) {
        str_trim(line, " ");
        const std::vector<std::string> fields = split_text(line, ",");
        if (fields.empty()) {
            WKX_LOG(WARNING) << "update" << " | State list should not be empty.";
            // A skipped line does not advance count and so uses up no slot.
            continue;
        }
        const int target = count % kSpeechSlots;
        // Only the states, nCM, the text index and surplus word bounds change below; nID, bAbsord,
        // nPass2CM and the subCM pairs stay as the slot had them.
        KeyWord_Arc& a = arcs[target];
        std::vector<std::string> pieces;
        str_split(fields[0], pieces, " ");
        size_t bestAt = 0, bestLen = 0, runAt = 0;
        std::vector<long> nums;
        for (const std::string& p : pieces)
            nums.push_back(std::strtol(p.c_str(), nullptr, 10));
        // Finds the longest run of ids below units - 3; the step past the end closes the last run.
        // With 100 units, "5 98 7 8 97 9" breaks at 98 and 97 and keeps 7 8. Of equally long runs
        // the first wins.
        for (size_t i = 0; i <= nums.size(); ++i) {
            if (i == nums.size() || nums[i] >= (long)units - 3) {
                if (i - runAt > bestLen) {
                    bestLen = i - runAt;
                    bestAt = runAt;
                }
                runAt = i + 1;
            }
        }
        if (bestLen == 0 || bestLen > kMaxKeywordStates) {
            WKX_LOG(ERROR) << "update" << " | state list cannot be searched: " << line
                           << WKX_ERR_RET(RES_MGR_ERROR_BAD_DATA);
            return RES_MGR_ERROR_BAD_DATA;
        }
        // The slot's former record may have had more states, so the rest is set back to the unused
        // marker.
        for (uint16_t& s : a.stateIds)
            s = 0xFFFF;
        for (size_t i = 0; i < bestLen; ++i)
            a.stateIds[i] = (uint16_t)nums[bestAt + i];
        a.nState = (int16_t)bestLen;
        // Word bounds the slot kept must still fall inside the new states.
        while (a.nWordBound > 0 && a.wordBounds[a.nWordBound - 1] >= a.nState)
            --a.nWordBound;
        // A missing number sets 0 and does not keep the former value.
        a.nCM = fields.size() >= 2 ? strtol16(fields[1]) : 0;
        if (fields.size() >= 3) {
            // Each slot has its own text place, one further on because place 0 is "-".
            a.keywordIndex = (int16_t)(target + 1);
            copy_text(texts[target + 1], fields[2]);
        } else {
            a.keywordIndex = 0;
        }
        ++count;
    }
    // Reached only when all lines were accepted; records and texts go back together so that the
    // indexes fit.
    std::memcpy(net->pArcs, arcs, sizeof arcs);
    std::memcpy(net->pSymbols, texts, sizeof texts);
    net->nUpdateCount = count;
    // The count runs on past the slots, but the net never reports more records than it has room
    // for.
    net->nArcNum = std::min<int32_t>(count, kSpeechSlots);
    net->nSymbolNum = net->nArcNum + 1;
    return 0;
}

// Writes a record in the form load_keyed reads, with the CRC last because checksum_by_crc expects
// it there.
std::string keyword_line(const KeyWord_Arc& a, const char* text)
{
    std::string line;
    int bound = 0;
    for (int k = 0; k < a.nState; ++k) {
        // A bound is written as -1 in front of its word's first state: states 5, 6, 7 with bounds
        // 0 and 2 give "-1 5 6 -1 7 ".
        if (bound < a.nWordBound && a.wordBounds[bound] == k) {
            line += "-1 ";
            ++bound;
        }
        // Ids above 32767 come out negative, as 65530 becomes -6; the unsigned cast in numbers
        // turns them back.
        line += std::to_string((int16_t)a.stateIds[k]) + " ";
    }
    line += ",\"CM\":" + std::to_string(a.nCM);
    if (a.nSubCM != 0) {
        line += ",\"subCM\":";
        for (int i = 0; i < a.nSubCM && i < kMaxSubCM; ++i)
            line += std::to_string(a.subCM[i].word) + " " + std::to_string(a.subCM[i].threshold) + ";";
    }
    line += ",\"Keyword\":";
    line += text;
    line += ",\"ID\":" + std::to_string(a.nID);
    line += a.bAbsord ? ",\"bAbsord\": 1" : ",\"bAbsord\": 0";
    // The right side is computed before anything is appended, so the CRC covers exactly the bytes
    // before its own comma.
    line += ",\"CRC\":" + std::to_string(crc16_xmodem(line.data(), line.size())) + "\n";
    return line;
}

// With a null buffer it only reports the size to provide, text length plus one. With a buffer it
// reports the text length itself, which is also set when the buffer turns out too small.
int ResLoader_KeyWord::save(IRes* res, void* buf, uint64_t bufLen, uint32_t* outLen)
{
    FuncTraceScope trace("save");
    GeneralResourceLink* link = as_link(res);
    if (!link) {
        WKX_LOG(ERROR) << "save" << " | resource link should not be NULL"
                       << WKX_ERR_RET(RES_MGR_ERROR_INVALID_PARA_VALUE);
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    }
    KeywordNet* net = static_cast<KeywordNet*>(link->pResObj_);
    if (!net) {
        WKX_LOG(ERROR) << "save" << " | pFillerNet should not be NULL" << WKX_ERR_RET(RES_MGR_ERROR_INVALID_PARA_VALUE);
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    }
    std::string text;
    for (int r = 0; r < net->nArcNum; ++r) {
        const KeyWord_Arc& a = net->pArcs[r];
        const bool known = a.keywordIndex >= 0 && a.keywordIndex < net->nSymbolNum;
        text += keyword_line(a, known ? net->pSymbols[a.keywordIndex] : "");
    }
    const uint32_t L = (uint32_t)text.size();
    if (outLen)
        *outLen = L;
    if (!buf) {
        if (outLen)
            *outLen = L + 1;
        return 0;
    }
    // The buffer must be larger than the text, which matches the size reported for a null buffer.
    if (bufLen <= L) {
        WKX_LOG(ERROR) << "save" << " | Input buffer length is not enough." << WKX_ERR_RET(RES_MGR_ERROR_BUFFER_SMALL);
        return RES_MGR_ERROR_BUFFER_SMALL;
    }
    // Substitution comes last, so the CRCs are taken over plain text, which is also what load_net
    // checks.
    substitute(kWkxSaveTable, text.data(), L, static_cast<char*>(buf));
    return 0;
}

} // namespace WKX
