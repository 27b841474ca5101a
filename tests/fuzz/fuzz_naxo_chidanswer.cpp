// The registration service's answer: the first byte picks the HTTP status,
// the rest is the body.
#include "ChidAnswer.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const int status = data[0] < 200 ? 200 : 500;
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    ChidAnswer answer;
    if (parseChidAnswer(status, body, answer) && answer.ret == 0) {
        volatile size_t n = answer.chid.size() + answer.uid.size() + answer.err.size();
        (void)n;
    }
    return 0;
}
