/*
 * Releases the buffer before the delete, which alone would leave its reference held.
 */
#include "NAXOMessageHolder.h"

namespace naxo {

NAXOMessageHolder::~NAXOMessageHolder()
{
    if (mMessage != nullptr) {
        mMessage->releaseData();
        delete mMessage;
    }
}

} // namespace naxo
