#include "WkxInst.h"

#include "wkx_log.h"

namespace WKX {

WkxInst::WkxInst() { FuncTraceScope trace("WkxInst"); }
WkxInst::~WkxInst() { FuncTraceScope trace("~WkxInst"); }
int WkxInst::wWkxSetParameter(const char*, const char*) { return WWKX_ERROR_INVALID_PARA; }
int WkxInst::wWkxGetParameter(const char*, char*, int) { return WWKX_ERROR_INVALID_PARA; }
int WkxInst::wWkxGetResult(const char*, char*, int, int*) { return WWKX_ERROR_INVALID_PARA; }
int WkxInst::wWkxRegisterCallBacks(const char*, WkxCallBack, void*) { return WWKX_ERROR_INVALID_PARA; }
int WkxInst::wWkxUnRegisterCallBacks(const char*) { return WWKX_ERROR_INVALID_PARA; }
int WkxInst::wWkxStart(const ResSet*, int) { return WWKX_ERROR_INVALID_PARA; }
int WkxInst::wWkxStop() { return WWKX_ERROR_INVALID_PARA; }
int WkxInst::wWkxWrite(const void*, int, int) { return WWKX_ERROR_INVALID_PARA; }

} // namespace WKX
