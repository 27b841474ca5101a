// Writers of the engine's resource formats, one per loader: what tests, fuzz
// seeds, the resource-set maker and wkx-mkres write resources with.
#pragma once

#include <cstdint>
#include <string>

namespace WKX {

// A filler net file from unit lines ("ids,value,name"): head, body MD5,
// body through the loading table's inverse.
std::string write_filler(const std::string& unitLines);
// A keyword net from keyword lines: key-form lines without "CRC" get one
// appended, plain lines of three fields get their checksum field; then every
// byte through the saving table. Lines that already carry a checksum stay.
std::string write_keyword(const std::string& keywordLines);
// One keyword line's checksum made, as write_keyword does (no cipher).
std::string checksum_keyword_line(const std::string& line);
// The four substitution tables, one per line, 512 hex digits each.
std::string tables_text();

} // namespace WKX
