// The feature module's parameter block (section [fea], the network names
// nested inside it).
#pragma once

#include "CfgTemplate.h"

WKX_CFG_LIST(FeaCfgList, WKX_FEA_FIELDS, "fea", true);
typedef CfgTemplate<FeaCfgList> FeaCfg;
