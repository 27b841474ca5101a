// Result texts written straight into a caller's buffer, cut at a limit.
#pragma once

#include <cstdint>
#include <cstdio>

namespace WKX {

class TextOut {
public:
    // A buffer of `len` bytes taking at most `cap` characters and the NUL
    // after them; one of no bytes takes nothing.
    TextOut(char* buf, int len, int cap) : buf_(len > 0 ? buf : nullptr), cap_(len > 0 && cap > 0 ? cap : 0) {}

    void ch(char c)
    {
        if (pos_ < cap_)
            buf_[pos_++] = c;
    }
    void str(const char* s)
    {
        while (*s && pos_ < cap_)
            buf_[pos_++] = *s++;
    }
    void num(int32_t v)
    {
        char t[16];
        std::snprintf(t, sizeof t, "%d", (int)v);
        str(t);
    }
    // A text value between quotes. The sid comes from the host and keyword
    // texts from host phrases: quotes, backslashes and control characters are
    // escaped so the result stays one JSON value; other bytes (GBK) pass.
    void quoted(const char* s)
    {
        ch('"');
        for (; s && *s; ++s) {
            const unsigned char c = (unsigned char)*s;
            if (c == '"' || c == '\\') {
                ch('\\');
                ch((char)c);
            } else if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                const char* named = c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t"
                                    : c == '\b' ? "\\b" : c == '\f' ? "\\f" : nullptr;
                if (named) {
                    str(named);
                } else {
                    str("\\u00");
                    ch(hex[c >> 4]);
                    ch(hex[c & 15]);
                }
            } else {
                ch((char)c);
            }
        }
        ch('"');
    }
    // "key": between quotes with its colon.
    void key(const char* k, bool first = false)
    {
        if (!first)
            ch(',');
        ch('"');
        str(k);
        str("\":");
    }
    // ,"key":number
    void field(const char* k, int32_t v)
    {
        key(k);
        num(v);
    }
    int end()
    {
        if (buf_)
            buf_[pos_] = 0;
        return pos_;
    }

private:
    char* buf_;
    int cap_;
    int pos_ = 0;
};

} // namespace WKX
