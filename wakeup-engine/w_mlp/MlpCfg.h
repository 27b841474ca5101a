// The network module's parameter block (section [mlp]).
#pragma once

#include "CfgTemplate.h"

WKX_CFG_LIST(MlpCfgList, WKX_MLP_FIELDS, "mlp", true);
typedef CfgTemplate<MlpCfgList> MlpCfg;
