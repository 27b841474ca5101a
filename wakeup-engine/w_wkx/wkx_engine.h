// Start-up and tear-down of the whole engine behind the two exports.
#pragma once

#include "WkxInterface.h"

namespace WKX {
int engine_initialize(WkxInterface** ppWkxMgr, const char* cfgPath);
int engine_uninitialize(WkxInterface* pWkxMgr);
} // namespace WKX
