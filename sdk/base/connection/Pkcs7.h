#ifndef NAXO_CONNECTION_PKCS7_H
#define NAXO_CONNECTION_PKCS7_H

#include <string>

// The text without its PKCS#7 padding; unchanged when the padding is not valid
// (length not a multiple of 16, last byte 0 or above 16, bytes that differ).
std::string stripPkcs7(const std::string& text);
// The number of padding bytes stripPkcs7 removes (0 when it removes none).
size_t pkcs7PaddingLength(const std::string& text);

#endif
