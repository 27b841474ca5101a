/*
 * Builds a net file as a zeroed head followed by the unit lines, enciphered so that the loading
 * table restores them; the MD5 in the head covers the enciphered body, so the substitution must
 * come first.
 */
#include "ResLoader_Filler.h"
#include "ResWriter.h"
#include "res_text.h"
#include "wkx_subst_tables.h"

#include <cstring>

namespace WKX {

std::string write_filler(const std::string& unitLines)
{
    std::string file(kNetHeadSize, '\0');
    std::memcpy(&file[0], "sarnova", 8);
    std::string body(unitLines.size(), '\0');
    uint8_t inverse[256];
    wkx_invert_table(kWkxLoadTable, inverse);
    substitute(inverse, unitLines.data(), unitLines.size(), &body[0]);
    const std::string md5 = md5_hex(body.data(), body.size());
    std::memcpy(&file[kNetMd5Offset], md5.c_str(), 33);
    return file + body;
}

} // namespace WKX
