/*
 * Deletes the event first; the reference to the bundle's holder is dropped after the destructor
 * body.
 */
#include "NAXOEventHolder.h"

namespace naxo {

NAXOEventHolder::~NAXOEventHolder()
{
    delete mEvent;
}

} // namespace naxo
