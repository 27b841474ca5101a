/*
 * Adds checksums to keyword lines, enciphers the joined text and can dump the substitution tables
 * as hex. The checksum is taken over the plain line before the substitution, so a reader has to
 * decipher first.
 */
#include "ResWriter.h"
#include "res_text.h"
#include "wkx_subst_tables.h"

#include <cstdio>

namespace WKX {

std::string checksum_keyword_line(const std::string& line)
{
    if (line.empty())
        return line;
    const bool keyed = line.find(':') != std::string::npos;
    if (keyed) {
        if (line.find("CRC") != std::string::npos)
            return line;
        return line + ",\"CRC\":" + std::to_string(crc16_xmodem(line.data(), line.size()));
    }
    // Three fields mean the checksum is still absent; a line with four is returned as it is.
    if (split_text(line, ",").size() != 3)
        return line;
    // This form stores the checksum as a signed number: 0xFFFF is written as -1.
    return line + "," + std::to_string((int16_t)crc16_xmodem(line.data(), line.size()));
}

std::string write_keyword(const std::string& keywordLines)
{
    std::string text;
    size_t at = 0;
    // A last line without a newline sets at to size + 1, which ends the loop.
    while (at <= keywordLines.size()) {
        size_t end = keywordLines.find('\n', at);
        if (end == std::string::npos)
            end = keywordLines.size();
        const std::string line = keywordLines.substr(at, end - at);
        if (!line.empty())
            text += checksum_keyword_line(line) + "\n";
        at = end + 1;
    }
    std::string out(text.size(), '\0');
    substitute(kWkxSaveTable, text.data(), text.size(), &out[0]);
    return out;
}

std::string tables_text()
{
    std::string out;
    for (const uint8_t* t : {kWkxLoadTable, kWkxSaveTable, kWkxWfstTable, kWkxModelTable}) {
        char hex[3];
        for (int i = 0; i < 256; ++i) {
            std::snprintf(hex, sizeof hex, "%02x", t[i]);
            out += hex;
        }
        out += "\n";
    }
    return out;
}

} // namespace WKX
