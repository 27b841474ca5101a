#include "vpr_wakeup_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace WKX {

namespace {

// Bytes of the UTF-8 sequence at p, or 0 when none starts there.
size_t utf8_len(const unsigned char* p)
{
    const unsigned char c = p[0];
    size_t n = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3
               : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
    for (size_t i = 1; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    return n;
}

bool is_utf8(const unsigned char* p)
{
    while (*p) {
        const size_t n = utf8_len(p);
        if (n == 0)
            return false;
        p += n;
    }
    return true;
}

bool is_separator(unsigned char c) { return c == ',' || c == '"' || c == ':'; }

int32_t leading_int(const std::string& s)
{
    // Optional blanks, sign and digits; 0 without digits. Saturates rather
    // than overflowing.
    long long v = std::strtoll(s.c_str(), nullptr, 10);
    if (v > INT32_MAX)
        v = INT32_MAX;
    if (v < INT32_MIN)
        v = INT32_MIN;
    return (int32_t)v;
}

} // namespace

void vpr_parse_wakeup_text(const char* text, VprWakeupFields* out)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const bool utf8 = is_utf8(p);
    std::vector<std::string> tokens;
    std::string cur;
    while (*p) {
        size_t n = 1;
        if (*p >= 0x80) {
            if (utf8)
                n = utf8_len(p);
            // A GBK trail byte is never a separator: one here belongs to
            // the text (a UTF-8 keyword beside a GBK sid, or a stray byte).
            else if (*p <= 0xFE && p[1] != 0 && !is_separator(p[1]))
                n = 2;
        }
        if (n == 1 && is_separator(*p)) {
            if (!cur.empty())
                tokens.push_back(cur);
            cur.clear();
        } else {
            cur.append(reinterpret_cast<const char*>(p), n);
        }
        p += n;
    }
    if (!cur.empty())
        tokens.push_back(cur);

    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        const bool named = t == "keyword" || t == "istart" || t == "iduration";
        if (!named || i + 1 >= tokens.size())
            continue;
        const std::string& v = tokens[++i];
        if (t == "keyword")
            out->keyword = v;
        else if (t == "istart")
            out->iStart = leading_int(v);
        else
            out->iDuration = leading_int(v);
    }
}

} // namespace WKX
