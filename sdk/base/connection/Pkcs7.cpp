#include "Pkcs7.h"

std::string stripPkcs7(const std::string& text)
{
    if (text.empty() || text.size() % 16 != 0)
        return text;
    const unsigned n = static_cast<unsigned char>(text.back());
    if (n < 1 || n > 16)
        return text;
    for (size_t i = text.size() - n; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) != n)
            return text;
    return text.substr(0, text.size() - n);
}
