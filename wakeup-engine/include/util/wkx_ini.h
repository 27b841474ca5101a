// The reader of the engine's ini-style configuration file, the text parsers
// every parameter block shares, and the small path and text utilities.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

typedef std::vector<std::pair<std::string, std::string>> IniPairs;

// Pairs of one section, in file order; empty when the file cannot be opened
// or has no such section. Section names compare without regard to case.
IniPairs ini_read_section(const char* path, const char* section);
// The first pair whose key equals the key ignoring case, or null.
const std::pair<std::string, std::string>* ini_find_key(const IniPairs& pairs, const char* key);
// -1 when the key is absent; else 0: an empty value leaves the field, one
// that does not parse stores 0 (false, 0.0).
int ini_get_int(const IniPairs& pairs, const char* key, int32_t* out);
int ini_get_bool(const IniPairs& pairs, const char* key, bool* out);
int ini_get_float(const IniPairs& pairs, const char* key, float* out);

// Exact parsers of parameter texts; false leaves the output alone.
bool wkx_parse_int(const char* text, int32_t* out);
bool wkx_parse_bool(const char* text, bool* out);
bool wkx_parse_float(const char* text, float* out);

// Trims control characters and the bytes of the set from both ends, in
// place; a two-byte character is never cut. Returns the new length.
int str_trim(std::string& text, const char* set);
// Backslashes and slashes become the separator, repeated ones collapse; an
// existing directory gets a trailing separator.
std::string normalize_path(const char* path, char sep);
// The relative path appended to the base directory (both under 260 chars).
std::string path_join(const char* base, const char* rel, char sep);
// ini_read_section, joining a relative path that cannot be opened to the base.
int cfg_read_section(IniPairs& out, const char* path, const char* section, const char* baseDir);
