// The log service's answer body as the upload reads it: accepted only when
// it is a JSON object whose "rsp" object has "code".
#include "SessLogSender.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string answer(reinterpret_cast<const char*>(data), size);
    volatile int code = SessLogSender::handleReceive(answer);
    (void)code;
    return 0;
}
