// Text frames of the cloud synthesis socket through TtsSocketServer's frame handler.
#include "fuzzsupport.h"
#include "ttssocketserver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::feedFrames<TtsSocketServer>(data, size, QStringLiteral("fuzz"), nullptr);
    return 0;
}
