// The module entry tables: the only way the engine calls its modules. They
// are filled by wWkxInitialize before each module starts.
#pragma once

#include "AesEncDecInst.h"
#include "DecInterface.h"
#include "IRes_mgr.h"
#include "wkx_vad_api.h"
#include "wkx_types.h"

// fill_fea_table fills these by position. Neighbours with equal signatures, such as wWkxFeaFlush
// and wWkxFeaReset, could change places without a compile error, so keep both orders in step.
struct WkxFeaFuncTable {
    int (*wWkxFeaInitialize)(const char*);
    int (*wWkxFeaUninitialize)();
    int (*wWkxFeaCreateInst)(void**);
    int (*wWkxFeaDestroyInst)(void*);
    int (*wWkxFeaSetParameter)(void*, const char*, const char*);
    int (*wWkxFeaGetParameter)(void*, const char*, char*, int);
    int (*wWkxFeaStart)(void*, const WkxResItem*, int);
    int (*wWkxFeaStop)(void*);
    int (*wWkxFeaAudioWrite)(void*, const short*, int);
    // The return value is the number of rows read; WkxInst::push goes on reading until it is 0 or
    // less.
    int (*wWkxFeaFeatureRead)(void*, const short**, int);
    // Nonzero means a frame of the named kind was read, 0 that none is ready, so it is no error
    // code.
    int (*wWkxFeaReadFrontFea)(void*, const float**, const char*);
    int (*wWkxFeaFlush)(void*);
    int (*wWkxFeaReset)(void*);
    int (*wWkxFeaSetParam)(const char*, const char*);
    int (*wWkxFeaGetParam)(const char*, char*, int);
};

struct WkxResMgrFuncTable {
    IRes_mgr* (*createResMgr)(const char*);
    int (*destroyResMgr)(IRes_mgr*);
};

struct WkxVadFuncTable {
    int (*wWkxVadInitialize)(const char*);
    int (*wWkxVadUninitialize)();
    int (*wWkxVadCreateInst)(void**);
    int (*wWkxVadDestroyInst)(void*);
    int (*wWkxVadSetParameter)(void*, const char*, const char*);
    int (*wWkxVadGetParameter)(void*, const char*, char*, int);
    int (*wWkxVadStart)(void*);
    int (*wWkxVadStop)(void*);
    int (*wWkxVadWrite)(void*, const short*, int);
    int (*wWkxVadFlush)(void*);
    // WkxInst takes status 1 as the begin of speech, 2 as more of it and 3 as its end, and stops
    // reading at any other value.
    int (*wWkxVadRead)(void*, char*, int, int*, WkxVadStatus*);
};

struct WkxVprFuncTable {
    int (*wWkxVprInitialize)(const char*);
    int (*wWkxVprUninitialize)();
    int (*wWkxVprCreateInst)(void**);
    int (*wWkxVprDestroyInst)(void*);
    int (*wWkxVprSetParameter)(void*, const char*, const char*);
    int (*wWkxVprGetParameter)(void*, const char*, char*, int);
    int (*wWkxVprStart)(void*, const WkxResItem*, int);
    int (*wWkxVprStop)(void*);
    int (*wWkxVprPush)(void*, const float*, const short*);
    int (*wWkxVprFeatureRead)(void*, char*, int, int*);
    int (*wWkxVprFlush)(void*, const char*);
    int (*wWkxVprReset)(void*);
    // The engine reads nonzero as a result being there and 0 as none, the reverse of the status
    // codes most entries return.
    int (*wWkxVprGetResult)(void*, char*, int);
};

struct WkxDecFuncTable {
    int (*wWkxDecInitialize)(DecInterface**, const char*);
    int (*wWkxDecUninitialize)(DecInterface*);
    // WkxInst::init creates its decoder from this interface and answers WWKX_ERROR_NOT_INIT while
    // it is null.
    DecInterface* pDecInterface;
};

struct WkxAesFuncTable {
    int (*wAesCreateInst)(AesEncDecInst**);
    int (*wAesDestroyInst)(AesEncDecInst*);
};

namespace WKX {

extern WkxFeaFuncTable gFeaFuncTable;
extern WkxResMgrFuncTable gResMgrFuncTable;
extern WkxVadFuncTable gVadFuncTable;
extern WkxVprFuncTable gVprFuncTable;
extern WkxDecFuncTable gDecFuncTable;
extern WkxAesFuncTable gAesFuncTable;
// Shared by the instances: each WkxInst passes it to its own WkxResParser.
extern IRes_mgr* pGlobalResMgr;

// Each fills its table with the module's functions.
void fill_fea_table();
void fill_res_table();
void fill_vad_table();
void fill_vpr_table();
void fill_dec_table();
void fill_aes_table();

} // namespace WKX
