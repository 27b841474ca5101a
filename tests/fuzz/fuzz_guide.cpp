// The guide texts "guide.json" through GuideFile::parse.
#include "fuzzsupport.h"
#include "guidefile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    GuideFile::parse(Fuzz::bytes(data, size));
    return 0;
}
