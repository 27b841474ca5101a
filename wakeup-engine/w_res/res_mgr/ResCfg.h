// The resource manager's parameter block (section [res]).
#pragma once

#include "CfgTemplate.h"

WKX_CFG_LIST(ResCfgList, WKX_RES_FIELDS, "res", true);
typedef CfgTemplate<ResCfgList> ResCfg;
