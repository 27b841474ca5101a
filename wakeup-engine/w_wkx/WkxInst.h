// The wake-up instance as far as the manager needs it until the instance
// itself is built: it exists, and refuses what it cannot do yet.
#pragma once

#include "WkxInterface.h"

namespace WKX {

class WkxInst : public WkxInstBase {
public:
    WkxInst();
    ~WkxInst() override;
    int wWkxSetParameter(const char* szParam, const char* szValue) override;
    int wWkxGetParameter(const char* szParam, char* szValue, int nLen) override;
    int wWkxGetResult(const char* szRltType, char* pRlt, int nLen, int* pnRltLen) override;
    int wWkxRegisterCallBacks(const char* szFuncType, WkxCallBack pFunc, void* pUserParam) override;
    int wWkxUnRegisterCallBacks(const char* szFuncType) override;
    int wWkxStart(const ResSet* resSet, int nRes) override;
    int wWkxStop() override;
    int wWkxWrite(const void* samples, int nBytes, int status) override;
};

} // namespace WKX
