// The engine's process-wide parameter block (section [wkx]): every typed
// parameter of every module, in index order; bools read back as 0 or 1.
#pragma once

#include "CfgTemplate.h"

WKX_CFG_LIST(WkxCfgList, WKX_ALL_FIELDS, "wkx", false);
typedef CfgTemplate<WkxCfgList> WkxCfg;
static_assert(WkxCfgList::count == 78, "entries 0 to 77");
