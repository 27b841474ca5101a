// One answer frame of a private-cloud speech server.
#include "fuzzsupport.h"
#include "privateanswer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    parsePrivateAnswer(Fuzz::bytes(data, size));
    return 0;
}
