// The common form of every module's parameter block: typed fields in list
// order, filled from one section of the configuration file and read and
// changed by name through text. A block class is CfgTemplate<List>, the List
// made by WKX_CFG_LIST from one of the field lists of WkxParamIndex.h.
#pragma once

#include "WkxParamIndex.h"
#include "wkx_ini.h"
#include "wkx_log.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

// Tells the code at run time which type lies behind the untyped pointer from field(); each
// static_cast in this class depends on it.
enum class WkxFieldKind : uint8_t { Int, Bool, Float, Text };

// The kind word of a field list is pasted onto WKX_FT_ to give the C++ type, so each kind needs an
// entry here, one in the enum and a case in every switch below.
#define WKX_FT_Int int32_t
#define WKX_FT_Bool bool
#define WKX_FT_Float float
#define WKX_FT_Text std::string
// Turns one list entry into a member with its default and a getter: (rate, Int, 5) gives int32_t
// rate_ = 5 and get_rate(). The getter returns a reference, so a later change of the field shows
// through it.
#define WKX_CFG_MEMBER(name, kind, def)                                                      \
    WKX_FT_##kind name##_ = def;                                                              \
    const WKX_FT_##kind& get_##name() const { return name##_; }
// Addresses, names and kinds are expanded from the same list, so index i means the same field in
// all three arrays. Adding or moving a field in the list keeps them in step.
#define WKX_CFG_ADDR(name, kind, def) &name##_,
#define WKX_CFG_NAME(name, kind, def) #name,
#define WKX_CFG_KIND(name, kind, def) WkxFieldKind::kind,

// LIST: the name of the list type; FIELDS: the field list; SECTION: the ini section;
// BOOLWORDS: a read-back gives bools as "true"/"false" (else 0/1).
#define WKX_CFG_LIST(LIST, FIELDS, SECTION, BOOLWORDS)                                        \
    struct LIST {                                                                             \
        struct Fields {                                                                       \
            FIELDS(WKX_CFG_MEMBER)                                                            \
            void* field(int i)                                                                \
            {                                                                                 \
                void* const a[] = {FIELDS(WKX_CFG_ADDR)};                                     \
                return a[i];                                                                  \
            }                                                                                 \
        };                                                                                    \
        static constexpr const char* names[] = {FIELDS(WKX_CFG_NAME)};                        \
        static constexpr WkxFieldKind kinds[] = {FIELDS(WKX_CFG_KIND)};                       \
        static constexpr int count = (int)(sizeof(names) / sizeof(names[0]));                 \
        static constexpr const char* section = SECTION;                                       \
        static constexpr bool boolWords = BOOLWORDS;                                          \
    }

// Inherits the fields and adds access by name. The first and last entries of a list are sentinels:
// they take an index but cannot be read or set by name. Nothing here locks, so callers that change
// a block while others read it must arrange that themselves.
template <class List>
class CfgTemplate : public List::Fields {
public:
    // One block exists for each List type, built with the defaults on first use.
    static CfgTemplate& instance()
    {
        static CfgTemplate block;
        return block;
    }

    // Fills the block from its section; a null path means "./wkx_g.cfg".
    void init(const char* cfgPath)
    {
        const char* path = cfgPath ? cfgPath : "./wkx_g.cfg";
        {
            // Opened only to see whether the file is there; without it the block keeps its present
            // values and init() just logs and returns.
            std::ifstream probe(path, std::ios::binary);
            if (!probe.is_open()) {
                WKX_LOG(INFO) << "init" << " | Couldn't find cfg_file " << path;
                return;
            }
        }
        const IniPairs pairs = ini_read_section(path, List::section);
        for (const auto& p : pairs) {
            // An unknown key is reported but does not stop the load. The search ends before the
            // last entry, so the closing sentinel's name counts as unknown.
            if (find(p.first.c_str(), 0, List::count - 1) < 0)
                std::printf("%s | para not suitable for normal operation, param = %s\n", "init", p.first.c_str());
        }
        std::fflush(stdout);
        for (int i = 0; i < List::count; ++i) {
            void* f = this->field(i);
            switch (List::kinds[i]) {
            case WkxFieldKind::Int:
                ini_get_int(pairs, List::names[i], static_cast<int32_t*>(f));
                break;
            case WkxFieldKind::Bool:
                ini_get_bool(pairs, List::names[i], static_cast<bool*>(f));
                break;
            case WkxFieldKind::Float:
                ini_get_float(pairs, List::names[i], static_cast<float*>(f));
                break;
            case WkxFieldKind::Text:
                // A missing or empty text value leaves the field as it was, so a file cannot blank
                // a default this way; set_para_value() can. Quotation marks are trimmed from a
                // copy, which leaves the pairs unchanged.
                if (const auto* kv = ini_find_key(pairs, List::names[i])) {
                    if (!kv->second.empty()) {
                        std::string v = kv->second;
                        str_trim(v, "\"");
                        *static_cast<std::string*>(f) = v;
                    }
                }
                break;
            }
        }
    }

    // Sets one field from text; a text that does not convert is refused and
    // the field keeps its value.
    bool set_para_value(const char* name, const char* value)
    {
        // Unknown names and sentinels come back as -1 and are already logged, so a plain false is
        // enough here.
        const int i = accepted(name, "set_para_value");
        if (i < 0 || !value)
            return false;
        void* f = this->field(i);
        switch (List::kinds[i]) {
        case WkxFieldKind::Int:
            return wkx_parse_int(value, static_cast<int32_t*>(f));
        case WkxFieldKind::Bool:
            return wkx_parse_bool(value, static_cast<bool*>(f));
        case WkxFieldKind::Float:
            return wkx_parse_float(value, static_cast<float*>(f));
        // Text is taken as given, without trimming quotation marks as init() does.
        case WkxFieldKind::Text:
            *static_cast<std::string*>(f) = value;
            return true;
        }
        return false;
    }

    // Writes one field as NUL-terminated text; a buffer too short is refused
    // and left untouched.
    bool get_para_value(const char* name, char* buf, int64_t len)
    {
        const int i = accepted(name, "get_para_value");
        if (i < 0 || !buf)
            return false;
        const std::string text = format(i);
        // The terminator counts as well: "true" needs a buffer of 5, and 4 is refused. The signed
        // comparison also makes a negative length fail.
        if ((int64_t)text.size() + 1 > len) {
            WKX_LOG(ERROR) << "get_para_value" << " | err, param = " << name << ", need buff = " << text.size() + 1
                           << " ERROR: ret = " << "0";
            return false;
        }
        std::memcpy(buf, text.c_str(), text.size() + 1);
        return true;
    }

    // True for a typed name between the two sentinels.
    static bool has_para(const char* name) { return find(name, 1, List::count - 1) > 0; }

    // name:value, for every field, each followed by a comma.
    std::string to_string()
    {
        // Includes the sentinels and is meant for reading as a whole: bools appear as 1 or 0
        // whatever boolWords says, and floats have the stream's default six digits, fewer than
        // format() gives.
        std::ostringstream os;
        for (int i = 0; i < List::count; ++i) {
            os << List::names[i] << ":";
            void* f = this->field(i);
            switch (List::kinds[i]) {
            case WkxFieldKind::Int:
                os << *static_cast<int32_t*>(f);
                break;
            case WkxFieldKind::Bool:
                os << (*static_cast<bool*>(f) ? 1 : 0);
                break;
            case WkxFieldKind::Float:
                os << *static_cast<float*>(f);
                break;
            case WkxFieldKind::Text:
                os << *static_cast<std::string*>(f);
                break;
            }
            os << ",";
        }
        return os.str();
    }

private:
    // Searches the half-open range from..to, so passing count - 1 leaves out the last entry.
    // Comparison is exact, and a null name is simply not found.
    static int find(const char* name, int from, int to)
    {
        if (!name)
            return -1;
        for (int i = from; i < to; ++i)
            if (std::strcmp(List::names[i], name) == 0)
                return i;
        return -1;
    }

    // Between the two sentinels, exact comparison.
    static int accepted(const char* name, const char* op)
    {
        // The search starts at 0, so the opening sentinel is found as index 0 and refused together
        // with -1. Valid results are therefore 1 to count - 2.
        const int i = find(name, 0, List::count - 1);
        if (i <= 0) {
            WKX_LOG(INFO) << op << " | para not suitable for normal operation, param = " << (name ? name : "(null)");
            return -1;
        }
        return i;
    }

    std::string format(int i)
    {
        void* f = this->field(i);
        char buf[64];
        switch (List::kinds[i]) {
        case WkxFieldKind::Int:
            std::snprintf(buf, sizeof buf, "%d", (int)*static_cast<int32_t*>(f));
            return buf;
        case WkxFieldKind::Bool:
            if (List::boolWords)
                return *static_cast<bool*>(f) ? "true" : "false";
            return *static_cast<bool*>(f) ? "1" : "0";
        case WkxFieldKind::Float:
            // Nine significant digits are enough to restore any float exactly when parsed again;
            // 0.1f is written as 0.100000001.
            std::snprintf(buf, sizeof buf, "%.*g", 9, (double)*static_cast<float*>(f));
            return buf;
        case WkxFieldKind::Text:
            return *static_cast<std::string*>(f);
        }
        return std::string();
    }
};
