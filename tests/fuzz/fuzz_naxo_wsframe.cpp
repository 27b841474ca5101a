// A byte stream of server frames read by WSFrameHelper, cut anywhere: the
// first byte picks the piece lengths, the rest is the stream; every complete
// frame is checked to lie inside the buffer and the reader starts over.
#include "WSFrameHelper.h"

#include <Poco/Exception.h>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const unsigned step = 1u + data[0] % 23u;
    const uint8_t* stream = data + 1;
    const size_t length = size - 1;
    static std::vector<char> buffer(4096);
    android::sp<WSFrameHelper> helper = new WSFrameHelper(buffer.data(), int(buffer.size()));
    size_t pos = 0;
    unsigned turn = 0;
    WSFrameHelper::RawRead read = [&](char* out, int len) -> int {
        if (pos >= length) {
            return 0;
        }
        if (++turn % 3 == 0) {
            return -1; // nothing there yet
        }
        size_t n = std::min<size_t>(size_t(len), std::min<size_t>(step + turn % 5, length - pos));
        memcpy(out, stream + pos, n);
        pos += n;
        return int(n);
    };
    try {
        for (int rounds = 0; rounds < 100000; ++rounds) {
            const int rc = helper->readFrame(read);
            if (rc == 0) {
                break;
            }
            if (helper->isComplete()) {
                const int payload = helper->getPayloadLength();
                if (payload < 0 || payload > int(buffer.size())) {
                    __builtin_trap();
                }
                volatile char sink = payload > 0 ? *helper->payloadAt(payload - 1) : 0;
                (void)sink;
                helper->reset();
            }
        }
    } catch (const Poco::Exception&) {
        // A payload longer than the buffer.
    }
    return 0;
}
