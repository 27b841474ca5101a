#ifndef NAXO_CONNECTION_RANDOMKEY_H
#define NAXO_CONNECTION_RANDOMKEY_H

#include <string>

// A fresh 16-character key (digits, letters, underscore) from the CTR-DRBG;
// safe to call from any thread.
std::string genRandomKey();

#endif
