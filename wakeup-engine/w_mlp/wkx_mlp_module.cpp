/*
 * Loads the process-wide parameter block at initialization, unless the test hook supplies a fault
 * code to return first.
 */
#include "MlpCfg.h"
#include "wkx_testhook.h"

int wWkxMLPInitialize(const char* cfgPath)
{
    WKX::FuncTraceScope trace("wWkxMLPInitialize");
    if (const int fault = wkx_test_init_fault("mlp", 50001))
        return fault;
    MlpCfg::instance().init(cfgPath);
    return 0;
}

int wWkxMLPUninitialize()
{
    WKX::FuncTraceScope trace("wWkxMLPUninitialize");
    return 0;
}
