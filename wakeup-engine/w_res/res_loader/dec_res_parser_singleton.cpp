/*
 * Translates resource-type names to numbers through one process-wide map guarded by a mutex. The
 * map is a static inside a function, so it is built on first use. A lookup that finds it empty,
 * before init or after clear, fills it again, so the calls need no order.
 */
#include "dec_res_parser_singleton.h"

#include "wkx_log.h"
#include "wkx_mutex.h"

#include <map>

namespace WKX {

namespace {
struct TypeMap {
    Mutex lock;
    std::map<std::string, int> map;
};
TypeMap& type_map()
{
    static TypeMap m;
    return m;
}
void fill(std::map<std::string, int>& m)
{
    m = {{"WKX_MAP", 0},     {"WKX_FILLER", 1}, {"WKX_KEYWORD", 2}, {"WKX_SPEECH", 3},
         {"WKX_CONTENT", 4}, {"WFST_NET", 5},   {"RES_MAP", 6},     {"WKX_UNDEFINE", 7}};
}
} // namespace

void dec_res_type_map_init()
{
    ScopedLock<Mutex> guard(type_map().lock);
    fill(type_map().map);
}

void dec_res_type_map_clear()
{
    ScopedLock<Mutex> guard(type_map().lock);
    type_map().map.clear();
}

int parser(const std::string& name)
{
    {
        ScopedLock<Mutex> guard(type_map().lock);
        std::map<std::string, int>& m = type_map().map;
        if (m.empty())
            fill(m); // created on first use
        const auto it = m.find(name);
        if (it != m.end())
            return it->second;
    }
    // The guard's block has ended, so the log is written without holding the map's lock.
    WKX_LOG(ERROR) << "parser|parser undefine ResType " << name << WKX_ERR_RET(WKX_UNDEFINE);
    return WKX_UNDEFINE;
}

} // namespace WKX
