// Text helpers of the net loaders and writers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace WKX {

// Splits at every byte of delims; a byte of 0x80 or above starts a
// three-byte character that never splits. Empty pieces are dropped.
std::vector<std::string> split_text(const std::string& text, const char* delims);
// The low 16 bits of a whole decimal number with optional sign; 0 otherwise.
int16_t dec16(const char* begin, const char* end);
inline int16_t dec16(const std::string& text) { return dec16(text.data(), text.data() + text.size()); }
// strtol's reading (leading blanks, stops at the first non-digit), low 16 bits.
int16_t strtol16(const std::string& text);
// CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection, no final xor).
uint16_t crc16_xmodem(const void* data, size_t len);
// Every byte through a 256-entry table.
void substitute(const uint8_t table[256], const void* in, size_t len, char* out);
// The same, counting the output bytes equal to byte. portable: the plain
// loop even where the processor has byte permutes.
size_t substitute_count(const uint8_t table[256], const void* in, size_t len, char* out, char byte,
                        bool portable = false);

} // namespace WKX
