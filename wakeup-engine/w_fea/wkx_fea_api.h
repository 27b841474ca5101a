// The feature-and-network module's entry points, which the engine reaches
// through WkxFeaFuncTable.
#pragma once

#include "w_mlp.h"
#include "wkx_types.h"

enum {
    // wWkxFeaStart gives this on a second start, and wWkxFeaStop gives it when the instance is not
    // started.
    WFEA_ERROR_ALREADY_START = 20002,
    WFEA_ERROR_INVALID_PARA = 20003,
    WFEA_ERROR_INVALID_PARA_VALUE = 20004,
    WFEA_ERROR_NULL_HANDLE = 20005,
    WFEA_ERROR_BUFFER_SMALL = 20006,
    // The process-wide setter's refusal; the instance setter reports WFEA_ERROR_INVALID_PARA
    // instead.
    WFEA_ERROR_SET_REFUSED = 20007,
    WFEA_ERROR_GET_REFUSED = 20008,
};

// Brings up the acoustic-model module first and passes its error code on unchanged, so a result
// need not be one of the codes above.
int wWkxFeaInitialize(const char* cfgPath);
int wWkxFeaUninitialize();
int wWkxFeaSetParam(const char* name, const char* value);
int wWkxFeaGetParam(const char* name, char* value, int len);
int wWkxFeaCreateInst(void** out);
int wWkxFeaDestroyInst(void* h);
// Accepted only while the instance is not started.
int wWkxFeaSetParameter(void* h, const char* name, const char* value);
// len counts the terminating zero: a five-character value needs 6, and a smaller buffer is left
// untouched.
int wWkxFeaGetParameter(void* h, const char* name, char* value, int len);
int wWkxFeaStart(void* h, const WkxResItem* list, int n);
int wWkxFeaStop(void* h);
int wWkxFeaAudioWrite(void* h, const short* samples, int nBytes);
int wWkxFeaFeatureRead(void* h, const short** frames, int max);
int wWkxFeaReadFrontFea(void* h, const float** frame, const char* name);
int wWkxFeaFlush(void* h);
int wWkxFeaReset(void* h);

// The acoustic-model module's functions as the feature module's
// initialisation lists them; only wWkxFeaUninitialize calls through it.
struct WkxMlpFuncTable {
    int (*wWkxMLPInitialize)(const char*);
    int (*wWkxMLPUninitialize)();
    int (*wWkxMLPStart)(void*, const MlpResEntry*, int);
    int (*wWkxMLPStop)(void*);
    int (*wWkxMLPCreate)(void**);
    void (*wWkxMLPDestroy)(void*);
    int (*wWkxMLPParameterSet)(void*, const char*, const char*);
    int (*wWkxMLPParameterGet)(void*, const char*, char*, int);
    int (*wWkxMLPwrite)(void*, const int32_t*);
    int (*wWkxMLPFlushTask)(void*);
    int (*wWkxMLPReadMlpFea)(void*, const int16_t**, int);
    void (*wWkxMLPReset)(void*);
};
extern WkxMlpFuncTable gMlpFuncTable;
