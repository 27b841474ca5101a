#include "ResLoader_Filler.h"

#include "res_helpers.h"
#include "res_text.h"
#include "wkx_ini.h"
#include "wkx_log.h"
#include "wkx_subst_tables.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace WKX {

namespace {
const char kMagic[8] = {'s', 'a', 'r', 'n', 'o', 'v', 'a', '\0'};
}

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
        WKX_LOG(ERROR) << "load_res |resource link should not be NULL"
                       << WKX_ERR_RET(RES_MGR_ERROR_INVALID_PARA_VALUE);
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    }
    std::string text(len - kNetHeadSize, '\0');
    substitute(kWkxLoadTable, bytes + kNetHeadSize, text.size(), &text[0]);

    std::vector<Filler_Arc> units;
    std::vector<std::string> symbols{"-"};
    for (std::string line : split_text(text, "\n")) {
        str_trim(line, " ");
        const std::vector<std::string> fields = split_text(line, ",");
        if (fields.empty()) {
            std::string rest = line;
            if (str_trim(rest, " ") == 0)
                continue;
            WKX_LOG(ERROR) << "load_res | Res is breaken ,type:" << link->resSet_.szResType_
                           << " id=" << link->resSet_.nResID_ << WKX_ERR_RET(RES_MGR_ERROR_FILE);
            return RES_MGR_ERROR_FILE;
        }
        Filler_Arc u;
        u.stateId[0] = u.stateId[1] = 0xFFFF;
        u.nStateNum = 0;
        std::vector<std::string> ids;
        str_split(fields[0], ids, " ");
        for (const std::string& id : ids)
            if (u.nStateNum < 2)
                u.stateId[u.nStateNum++] = (uint16_t)dec16(id);
        u.nValue = fields.size() > 1 ? dec16(fields[1]) : 0;
        u.nSymbolId = 0;
        if (fields.size() > 2) {
            const std::string name = fields[2].substr(0, 7);
            size_t idx = 0;
            while (idx < symbols.size() && symbols[idx] != name)
                ++idx;
            if (idx == symbols.size())
                symbols.push_back(name);
            u.nSymbolId = (uint16_t)idx;
        }
        units.push_back(u);
    }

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
