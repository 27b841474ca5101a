// The up channel's upgrade answer (the bytes up to the blank line) checked
// against a fixed key.
#include "WSConnection.h"

#include <Poco/Exception.h>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string answer(reinterpret_cast<const char*>(data), size);
    try {
        WSConnection::checkUpgradeAnswer(answer, "dGhlIHNhbXBsZSBub25jZQ==");
    } catch (const Poco::Exception&) {
    }
    return 0;
}
