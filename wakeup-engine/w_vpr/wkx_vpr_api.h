// The voiceprint module's entry points (WkxVprFuncTable).
#pragma once

#include "wkx_types.h"

enum {
    WVPR_ERROR_ALREADY_START = 90002,
    WVPR_ERROR_NOT_START = 90003,
    WVPR_ERROR_INVALID_PARA = 90004,
    WVPR_ERROR_INVALID_PARA_VALUE = 90005,
    WVPR_ERROR_NULL_HANDLE = 90006,
    WVPR_ERROR_BUFFER_TOO_SMALL = 90007,
    WVPR_ERROR_RES_INVALID = 90008,   // a model missing, of another kind or of a shape it cannot run
    WVPR_ERROR_INVALID_RES = WVPR_ERROR_RES_INVALID,
    WVPR_ERROR_INVALID_DEC_RESULT = 90009,
    WVPR_ERROR_RES_UNMATCHED = 90010, // keyword states against the model's Gaussians
    WVPR_ERROR_INVERT = 90012,        // the precision matrix is not positive definite
    WVPR_ERROR_FEA_EMPTY = 90013,     // an empty span
};

int wWkxVprInitialize(const char* cfgPath);
int wWkxVprUninitialize();
int wWkxVprCreateInst(void** out);
int wWkxVprDestroyInst(void* h);
int wWkxVprSetParameter(void* h, const char* name, const char* value);
int wWkxVprGetParameter(void* h, const char* name, char* value, int len);
int wWkxVprStart(void* h, const WkxResItem* list, int n);
int wWkxVprStop(void* h);
int wWkxVprPush(void* h, const float* fbFrame, const short* mlpFrame);
int wWkxVprFeatureRead(void* h, char* text, int cap, int* len);
int wWkxVprFlush(void* h, const char* wakeUpText);
int wWkxVprReset(void* h);
int wWkxVprGetResult(void* h, char* text, int len);
