// The acoustic-model module's functions, which the feature instance calls
// directly and the feature module lists in WkxMlpFuncTable.
#pragma once

#include "w_mlp_frame.h"

#include <cstdint>

enum {
    WMLP_ERROR_INVALID_PARA = 50002,
    WMLP_ERROR_INVALID_PARA_VALUE = 50003,
    WMLP_ERROR_INVALID_HANDLE = 50004,
    WMLP_ERROR_BUFFER_SMALL = 50005,
};

// One resource entry of the instance: the network object and its id.
struct MlpResEntry {
    const void* pRes;
    int32_t nId;
};

int wWkxMLPInitialize(const char* cfgPath);
int wWkxMLPUninitialize();
int wWkxMLPCreate(void** phHandle);
void wWkxMLPDestroy(void* mlpHandle);
int wWkxMLPStart(void* mlpHandle, const MlpResEntry* pResSet, int nResCount);
int wWkxMLPStop(void* mlpHandle);
void wWkxMLPReset(void* mlpHandle);
int wWkxMLPParameterSet(void* phHandle, const char* para, const char* value);
int wWkxMLPParameterGet(void* phHandle, const char* para, char* value, int len);
int wWkxMLPwrite(void* mlpHandle, const int32_t* in);
int wWkxMLPReadMlpFea(void* mlpHandle, const int16_t** rows, int capacity);
int wWkxMLPFlushTask(void* mlpHandle);
