// The decoder module's parameter block (section [dec]).
#pragma once

#include "CfgTemplate.h"

WKX_CFG_SPEC(DecCfgSpec, WKX_DEC_FIELDS, "dec", true);
typedef CfgTemplate<DecCfgSpec> DecCfg;
