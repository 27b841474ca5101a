// The resource manager's parameter block (section [res]).
#pragma once

#include "CfgTemplate.h"

WKX_CFG_SPEC(ResCfgSpec, WKX_RES_FIELDS, "res", true);
typedef CfgTemplate<ResCfgSpec> ResCfg;
