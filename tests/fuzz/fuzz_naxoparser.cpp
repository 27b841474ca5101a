// One dialogue result of the cloud through NaxoParser.
#include "fuzzsupport.h"
#include "naxoparser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    NaxoParser parser;
    parser.parse(QString::fromUtf8(Fuzz::bytes(data, size)));
    return 0;
}
