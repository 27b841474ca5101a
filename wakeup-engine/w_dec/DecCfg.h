// The decoder module's parameter block (section [dec]).
#pragma once

#include "CfgTemplate.h"

WKX_CFG_LIST(DecCfgList, WKX_DEC_FIELDS, "dec", true);
typedef CfgTemplate<DecCfgList> DecCfg;
