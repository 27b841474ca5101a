// Text frames of the cloud dictation socket through IatSocketServer's frame handler.
#include "fuzzsupport.h"
#include "iatsocketserver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::feedFrames<IatSocketServer>(data, size, nullptr);
    return 0;
}
