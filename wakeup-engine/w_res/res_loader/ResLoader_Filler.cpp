#include "ResLoader_Filler.h"

#include "res_helpers.h"
#include "res_text.h"
#include "wkx_ini.h"
#include "wkx_log.h"
#include "wkx_subst_tables.h"

#include <cstring>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace WKX {

namespace {

const char kMagic[8] = {'s', 'a', 'r', 'n', 'o', 'v', 'a', '\0'};

// The net's names in order of first appearance, "-" first; a name (at most
// 7 bytes) is found by its bytes and length packed into one word, in an
// open-addressed table (every net line looks one up).
class Symbols {
public:
    Symbols() : slots_(64, Slot{0, 0}) { index("-", 1); }
    uint16_t index(const char* p, size_t n)
    {
        n = std::min<size_t>(n, 7);
        uint64_t k = (uint64_t)(n + 1) << 56; // never 0: 0 marks a free slot
        std::memcpy(&k, p, n);                // little-endian: the length byte stays on top
        for (size_t i = hash(k);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i].key == k)
                return slots_[i].index;
            if (slots_[i].key == 0) {
                const uint16_t idx = (uint16_t)names_.size();
                names_.emplace_back(p, n);
                slots_[i] = Slot{k, idx};
                if (names_.size() * 2 > slots_.size())
                    grow();
                return idx;
            }
        }
    }
    const std::vector<std::string>& names() const { return names_; }

private:
    struct Slot {
        uint64_t key;
        uint16_t index;
    };
    size_t hash(uint64_t k) const { return (size_t)((k * 0x9E3779B97F4A7C15ull) >> 40) & (slots_.size() - 1); }
    void grow()
    {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(old.size() * 2, Slot{0, 0});
        for (const Slot& s : old)
            if (s.key) {
                size_t i = hash(s.key);
                while (slots_[i].key)
                    i = (i + 1) & (slots_.size() - 1);
                slots_[i] = s;
            }
    }
    std::vector<Slot> slots_;
    std::vector<std::string> names_;
};

void add_id(Filler_Arc& u, const char* b, const char* e)
{
    if (u.nStateNum < 2)
        u.stateId[u.nStateNum++] = (uint16_t)dec16(b, e);
}

// A line of printable ASCII bytes: trimmed of blanks, split at commas and
// its first field at blanks, all in place. 0: a unit; 1: blank; -1: commas
// only; 2: the line needs the general reading.
int fast_unit(const char* b, const char* e, Filler_Arc& u, Symbols& symbols)
{
    for (const char* p = b; p < e; ++p)
        if ((unsigned char)*p < 0x20 || (unsigned char)*p >= 0x80)
            return 2;
    while (b < e && *b == ' ')
        ++b;
    while (e > b && e[-1] == ' ')
        --e;
    if (b == e)
        return 1;
    const char* f[3][2];
    int n = 0;
    for (const char* p = b; p < e && n < 3;) {
        const char* q = p;
        while (q < e && *q != ',')
            ++q;
        if (q > p) {
            f[n][0] = p;
            f[n][1] = q;
            ++n;
        }
        p = q + 1;
    }
    if (n == 0)
        return -1;
    u.stateId[0] = u.stateId[1] = 0xFFFF;
    u.nStateNum = 0;
    for (const char* p = f[0][0]; p < f[0][1];) {
        const char* q = p;
        while (q < f[0][1] && *q != ' ')
            ++q;
        if (q > p)
            add_id(u, p, q);
        p = q + 1;
    }
    u.nValue = n > 1 ? dec16(f[1][0], f[1][1]) : 0;
    u.nSymbolId = n > 2 ? symbols.index(f[2][0], (size_t)(f[2][1] - f[2][0])) : 0;
    return 0;
}

// The general reading of one line (GBK or UTF-8 bytes, control characters).
int general_unit(std::string line, Filler_Arc& u, Symbols& symbols)
{
    str_trim(line, " ");
    const std::vector<std::string> fields = split_text(line, ",");
    if (fields.empty())
        return str_trim(line, " ") == 0 ? 1 : -1;
    u.stateId[0] = u.stateId[1] = 0xFFFF;
    u.nStateNum = 0;
    std::vector<std::string> ids;
    str_split(fields[0], ids, " ");
    for (const std::string& id : ids)
        add_id(u, id.data(), id.data() + id.size());
    u.nValue = fields.size() > 1 ? dec16(fields[1]) : 0;
    u.nSymbolId = fields.size() > 2 ? symbols.index(fields[2].data(), fields[2].size()) : 0;
    return 0;
}

// The next line end of the text under the three-byte rule of its splitter.
const char* line_end(const char* p, const char* end)
{
    for (;;) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', (size_t)(end - p)));
        if (!nl)
            return end;
        // A line feed within the two bytes after a byte from 0x80 belongs to it.
        const char* back = nl;
        bool inside = false;
        for (const char* q = p; q < nl;) {
            if ((unsigned char)*q >= 0x80) {
                if (q + 3 > nl) {
                    inside = true;
                    back = q + 3;
                    break;
                }
                q += 3;
            } else {
                ++q;
            }
        }
        if (!inside)
            return nl;
        p = back;
        if (p >= end)
            return end;
    }
}

} // namespace

int ResLoader_Filler::load_imp(IRes** plink, const void* data, uint64_t len, const ResSet* set, IRes**, int32_t,
                               int32_t)
{
    const char* type = set ? set->szResType_ : "";
    if (!plink || !*plink || len == 0 || !data) {
        WKX_LOG(ERROR) << "resType " << type << " is NULL" << WKX_ERR_RET(RES_MGR_ERROR_INVALID_PARA_VALUE);
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    }
    const char* bytes = static_cast<const char*>(data);
    if (len < kNetHeadSize || std::memcmp(bytes, kMagic, 8) != 0) {
        WKX_LOG(ERROR) << "load_res | Res " << type << " is InValid" << WKX_ERR_RET(RES_MGR_ERROR_INVALID_DATA);
        return RES_MGR_ERROR_INVALID_DATA;
    }
    const std::string md5 = md5_hex(bytes + kNetHeadSize, len - kNetHeadSize);
    if (md5 != std::string(bytes + kNetMd5Offset, strnlen(bytes + kNetMd5Offset, 33))) {
        WKX_LOG(ERROR) << "load_res | Res " << type << " is Destroyed" << WKX_ERR_RET(RES_MGR_ERROR_INVALID_DATA);
        return RES_MGR_ERROR_INVALID_DATA;
    }
    GeneralResourceLink* link = as_link(*plink);
    if (!link) {
        WKX_LOG(ERROR) << "load_res |resource link should not be NULL ERROR: ret = 60005";
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    }
    std::string text(len - kNetHeadSize, '\0');
    substitute(kWkxLoadTable, bytes + kNetHeadSize, text.size(), &text[0]);

    std::vector<Filler_Arc> units;
    units.reserve(text.size() / 16);
    Symbols symbolTable;
    const char* const end = text.data() + text.size();
    for (const char* p = text.data(); p < end;) {
        const char* e = line_end(p, end);
        Filler_Arc u;
        int r = e > p ? fast_unit(p, e, u, symbolTable) : 1;
        if (r == 2)
            r = general_unit(std::string(p, e), u, symbolTable);
        if (r < 0) {
            WKX_LOG(ERROR) << "load_res | Res is breaken ,type:" << link->resSet_.szResType_
                           << " id=" << link->resSet_.nResID_ << WKX_ERR_RET(RES_MGR_ERROR_FILE);
            return RES_MGR_ERROR_FILE;
        }
        if (r == 0)
            units.push_back(u);
        p = e + 1;
    }
    const std::vector<std::string>& symbols = symbolTable.names();

    std::unique_ptr<FillerNet> net(new (std::nothrow) FillerNet);
    if (!net)
        return RES_MGR_ERROR_INVALID_DATA;
    net->pArcs = new (std::nothrow) Filler_Arc[units.size() ? units.size() : 1];
    net->pSymbols = new (std::nothrow) char[symbols.size()][8];
    if (!net->pArcs || !net->pSymbols)
        return RES_MGR_ERROR_INVALID_DATA;
    std::copy(units.begin(), units.end(), net->pArcs);
    for (size_t i = 0; i < symbols.size(); ++i) {
        std::memset(net->pSymbols[i], 0, 8);
        std::memcpy(net->pSymbols[i], symbols[i].data(), std::min<size_t>(7, symbols[i].size()));
    }
    net->nArcNum = (int32_t)units.size();
    net->nSymbolNum = (int32_t)symbols.size();
    link->pResObj_ = net.release();
    return 0;
}

int ResLoader_Filler::set_parameter(IRes* link, const char* param, const char* value)
{
    return check_param_args(link, param, value);
}

int ResLoader_Filler::get_parameter(IRes* link, const char* param, char* value, uint32_t)
{
    return check_param_args(link, param, value);
}

void ResLoader_Filler::unload(IRes* res)
{
    GeneralResourceLink* link = as_link(res);
    if (!link) {
        WKX_LOG(ERROR) << "unload | resource link should not be NULL";
        return;
    }
    delete static_cast<FillerNet*>(link->pResObj_);
    delete link;
}

} // namespace WKX
