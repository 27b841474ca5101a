#ifndef NAXO_NAXODIRECTORY_H
#define NAXO_NAXODIRECTORY_H

#include <string>

// The SDK's working directory ("NAXO/" until set), the base of the default
// log and data-log directories.
class NAXODirectory {
public:
    static std::string get();
    // The text as given, no "/" added; false for an empty one.
    static bool set(const std::string& dir);
    // Stays valid until the next successful set.
    static const char* c_str();
};

#endif
