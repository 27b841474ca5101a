// The decoder module: its manager, its instances and its set-up.
#pragma once

#include "wkx_types.h"

enum {
    WDEC_ERROR_ALREADY_START = 30002,
    WDEC_ERROR_INVALID_PARA = 30003,
    WDEC_ERROR_INVALID_RES = 30004,
    WDEC_ERROR_NULL_HANDLE = 30005,
    WDEC_ERROR_BUFFER_SMALL = 30006,
    WDEC_ERROR_NO_RESULT = 30007,
};

enum DecCallBackResultType { DEC_RESULT_WARMUP = 0, DEC_RESULT_WAKEUP = 1, DEC_RESULT_LOG_PCM = 2, DEC_RESULT_PRE_WAKEUP = 3 };

// The wake-up instance calls these by slot position: keep the order.
class DecInst {
public:
    // Must stay virtual, because wDecDestroy deletes instances through this base type.
    virtual ~DecInst() {}
    virtual int wDecStart(const WkxResItem* list, int n) = 0;
    virtual int wDecStop() = 0;
    virtual int wDecSetParameter(const char* name, const char* value) = 0;
    virtual int wDecGetParameter(const char* name, char* value, int len) = 0;
    virtual int decode_single_frame(const short* scores, int flag) = 0;
    virtual int wDecGetCallBackResult(int frame, int type, char* text, int len) = 0;
    virtual int decode_single_frame() = 0;
    virtual int wDecReset(int flag) = 0;
    virtual int wDecGetDecState(char* text, int len) = 0;
};

class DecInterface {
public:
    virtual int wDecCreate(DecInst** out) = 0;
    virtual int wDecDestroy(DecInst* inst) = 0;
    // Stands after the two calls, so moving it would shift their slots. It is virtual because
    // wWkxDecUninitialize deletes the manager through this type.
    virtual ~DecInterface() {}
};

// Call this before creating instances: each one copies the shared parameter block when it is
// constructed, and this is the call that loads that block from cfgPath. On success the caller owns
// the manager and gives it back through wWkxDecUninitialize.
int wWkxDecInitialize(DecInterface** out, const char* cfgPath);
int wWkxDecUninitialize(DecInterface* mgr);
