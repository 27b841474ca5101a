/*
 * Checks and removes PKCS#7 padding; stripPkcs7 relies on a length of 0 for invalid padding to
 * return the text whole.
 */
#include "Pkcs7.h"

size_t pkcs7PaddingLength(const std::string& text)
{
    if (text.empty() || text.size() % 16 != 0)
        return 0;
    const unsigned n = static_cast<unsigned char>(text.back());
    if (n < 1 || n > 16)
        return 0;
    for (size_t i = text.size() - n; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) != n)
            return 0;
    return n;
}

std::string stripPkcs7(const std::string& text)
{
    return text.substr(0, text.size() - pkcs7PaddingLength(text));
}
