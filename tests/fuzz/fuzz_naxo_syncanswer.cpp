// A data synchronisation answer: the first byte picks the HTTP status, the
// rest is the body the synchroniser reads its result code from.
#include "DataSyncher.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const int statuses[] = {200, 500, 404, 0};
    const int status = statuses[data[0] % 4];
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    volatile int code = DataSyncher::answerCode(status, body);
    (void)code;
    return 0;
}
