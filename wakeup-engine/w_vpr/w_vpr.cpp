// The voiceprint module's start and end: the process-wide [vpr] block.
#include "VprCfg.h"
#include "wkx_testhook.h"
#include "wkx_vpr_api.h"

int wWkxVprInitialize(const char* cfgPath)
{
    WKX::FuncTraceScope trace("wWkxVprInitialize");
    // A nonzero answer from the test hook ends the call before the process-wide block is read from
    // cfgPath.
    if (const int fault = wkx_test_init_fault("vpr", 90001))
        return fault;
    VprCfg& block = VprCfg::instance();
    block.init(cfgPath);
    WKX_LOG(INFO) << "wWkxVprInitialize" << " | param: " << block.to_string();
    return 0;
}

// Leaves the configuration block as it is and answers 0.
int wWkxVprUninitialize()
{
    WKX::FuncTraceScope trace("wWkxVprUninitialize");
    return 0;
}
