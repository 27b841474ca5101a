// Types the host and every engine module share.
#pragma once

#include <cstdint>

// The host's resource key: id, then a NUL-terminated category name of at
// most 15 characters. The layout is the host's.
struct ResSet {
    int32_t nResID_;
    char szResType_[16];
};
static_assert(sizeof(ResSet) == 20, "ResSet is the host's 20-byte key");

// One resource handed to a module's start: the loaded data object, its
// category (or a label such as "MLP_DNN") and its id.
struct WkxResItem {
    void* pData;
    char strType[16];
    int32_t nId;
};

// A host callback: the user parameter and the result text.
typedef int (*WkxCallBack)(void* pUserParam, const char* pResult);

// Engine and instance result codes.
enum {
    WWKX_ERROR_NOT_INIT = 10002,
    WWKX_ERROR_INVALID_PARA = 10006,
    WWKX_ERROR_INVALID_PARA_VALUE = 10007,
    WWKX_ERROR_NULL_HANDLE = 10008,
    WWKX_ERROR_NO_RESULT = 10013, // an enrolment run wrote no result text
    WWKX_ERROR_RES_UPDATE_TYPE = 10014,
};
