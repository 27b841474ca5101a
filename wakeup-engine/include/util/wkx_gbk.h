// Text between UTF-8, UTF-16 and the GBK code page, by binary search over
// the engine's two tables. Characters without a mapping disappear.
#pragma once

#include <cstdint>
#include <string>

std::string gbk_to_utf8(const char* gbk);
std::string utf8_to_gbk(const char* utf8);

int gbk_to_utf16(const uint8_t* gbk, int nBytes, uint16_t* out, int capUnits);
int utf16_to_gbk(const uint16_t* units, int nUnits, uint8_t* out, int capBytes);
int utf8_to_utf16(const char* utf8, uint16_t* out, int capUnits);
int utf16_to_utf8(const uint16_t* units, char* out);
uint16_t gbk_char_to_utf16(uint16_t code);
uint16_t utf16_char_to_gbk(uint16_t unit);
int utf8_char_to_utf16(const uint8_t* seq, uint16_t* unit);
int utf16_char_to_utf8(uint16_t unit, char* out);
