// The result text the speech SDK hands the wake-up callback.
#include "fuzzsupport.h"
#include "wakeupresult.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The SDK's text ends at its NUL.
    const QByteArray text = Fuzz::bytes(data, size);
    wakeupScoreAccepted(text.constData(), 2000);
    return 0;
}
