#pragma once

#include <QtGlobal>

// The library is built with hidden visibility: only what carries this mark
// (the manager, the ability interfaces and their implementations) is exported.
#if defined(TESSEL_ABILITY_LIBRARY)
#define TESSEL_ABILITY_EXPORT Q_DECL_EXPORT
#else
#define TESSEL_ABILITY_EXPORT Q_DECL_IMPORT
#endif
