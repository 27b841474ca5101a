// Small text and path routines of the engine.
#pragma once

#include <string>

// The text as a decimal integer with optional sign; 0 for anything else.
int str_to_int(const char* text);
// The file name without directory and last extension; empty without "/" or ".".
std::string path_file_stem(const char* path);
// Creates the missing directories of the path (mode 0755): 0, the negated
// low byte of existsCode for an existing directory, -1 for a refused path,
// or the system error number.
int create_directories(const char* path, int existsCode, bool recursive);
