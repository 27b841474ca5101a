// The voiceprint parameter block (section [vpr]). One process-wide block,
// loaded by wWkxVprInitialize; every instance and extractor works on a copy
// refilled from it. The feature kind, PLDA and CMN are read from the
// process-wide block wherever they steer a step, never from a copy.
#pragma once

#include "CfgTemplate.h"

WKX_CFG_LIST(VprCfgList, WKX_VPR_FIELDS, "vpr", false);
typedef CfgTemplate<VprCfgList> VprCfg;

namespace WKX {

// The process-wide block.
inline const VprCfg& vpr_module_cfg() { return VprCfg::instance(); }

// Copies the process-wide values over an instance's or extractor's copy.
inline void vpr_refill(VprCfg* copy)
{
    if (copy)
        *copy = VprCfg::instance();
}

// The feature kind (wvpr_param_nIvectorType) as the process-wide block holds it.
inline int32_t vpr_feature_kind() { return VprCfg::instance().get_wvpr_param_nIvectorType(); }

} // namespace WKX
