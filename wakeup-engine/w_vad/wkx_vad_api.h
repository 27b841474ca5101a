// The voice-activity module's entry points (WkxVadFuncTable).
#pragma once

#include <cstdint>

enum {
    WVAD_ERROR_ALREADY_INIT = 40002,
    WVAD_ERROR_NOT_INIT = 40003,
    WVAD_ERROR_ALREADY_START = 40004,
    WVAD_ERROR_NOT_START = 40005,
    WVAD_ERROR_INVALID_PARA = 40006,
    WVAD_ERROR_INVALID_PARA_VALUE = 40007,
    WVAD_ERROR_NULL_HANDLE = 40008,
    WVAD_ERROR_INVALID_HANDLE = 40009,
    WVAD_ERROR_BUFFER_TOO_SMALL = 40010,
};

// What a read reports: the begin frame and the state (0 nothing more, 1
// speech begins, 2 continues, 3 ends, 4 flushed without speech).
struct WkxVadStatus {
    int32_t nBeginFrame;
    int32_t nStatus;
};

int wWkxVadInitialize(const char* cfgPath);
int wWkxVadUninitialize();
int wWkxVadCreateInst(void** out);
int wWkxVadDestroyInst(void* h);
int wWkxVadSetParameter(void* h, const char* name, const char* value);
int wWkxVadGetParameter(void* h, const char* name, char* value, int len);
int wWkxVadStart(void* h);
int wWkxVadStop(void* h);
int wWkxVadWrite(void* h, const short* samples, int nBytes);
int wWkxVadFlush(void* h);
int wWkxVadRead(void* h, char* buf, int bufLen, int* outLen, WkxVadStatus* status);
