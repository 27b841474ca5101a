// The wake-up engine's network builders on bodies as the model loaders hand
// them on, past the file's fingerprint and compression (which a hostile file
// carries valid anyway): the first byte picks the CNN builders (an image from
// its section head on), the DNN builders (a 128-entry table and its data) or
// the decoder-confidence builders. A network built is freed; ASan finds any
// write past its block.
#include "CNNMemRes.h"
#include "DecConfidence.h"
#include "ResLoader_WkxMlp.h"
#include "WkxMemResBase.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t* body = data + 1;
    const uint64_t len = size - 1;
    std::unique_ptr<WKX::WkxMemResBase> net;
    switch (data[0] % 3) {
    case 0:
        net.reset(WKX::generate_res_cnn(body, len));
        break;
    case 1:
        net.reset(WKX::generate_res_dnn(nullptr, body, len));
        break;
    default:
        net.reset(WKX::generate_dnn_decConfidence_res(nullptr, body, len));
        break;
    }
    if (net && !net->block)
        std::abort(); // a built network owns its block
    return 0;
}
