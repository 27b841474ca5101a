/*
 * Holds the process's one set of module function tables and the fill functions that enter each
 * module's functions in them. As globals the tables start zeroed, so an entry is null until its
 * fill has run. The brace lists match the structs' members by position, so their order must follow
 * the header.
 */
#include "WkxFuncTables.h"

#include "wkx_fea_api.h"
#include "wkx_vpr_api.h"

namespace WKX {

WkxFeaFuncTable gFeaFuncTable;
WkxResMgrFuncTable gResMgrFuncTable;
WkxVadFuncTable gVadFuncTable;
WkxVprFuncTable gVprFuncTable;
WkxDecFuncTable gDecFuncTable;
WkxAesFuncTable gAesFuncTable;
IRes_mgr* pGlobalResMgr = nullptr;

void fill_fea_table()
{
    gFeaFuncTable = {wWkxFeaInitialize, wWkxFeaUninitialize, wWkxFeaCreateInst, wWkxFeaDestroyInst,
                     wWkxFeaSetParameter, wWkxFeaGetParameter, wWkxFeaStart, wWkxFeaStop, wWkxFeaAudioWrite,
                     wWkxFeaFeatureRead, wWkxFeaReadFrontFea, wWkxFeaFlush, wWkxFeaReset, wWkxFeaSetParam,
                     wWkxFeaGetParam};
}

void fill_res_table() { gResMgrFuncTable = {createResMgr, destroyResMgr}; }

void fill_vad_table()
{
    gVadFuncTable = {wWkxVadInitialize, wWkxVadUninitialize, wWkxVadCreateInst, wWkxVadDestroyInst,
                     wWkxVadSetParameter, wWkxVadGetParameter, wWkxVadStart, wWkxVadStop, wWkxVadWrite,
                     wWkxVadFlush, wWkxVadRead};
}

void fill_vpr_table()
{
    gVprFuncTable = {wWkxVprInitialize, wWkxVprUninitialize, wWkxVprCreateInst, wWkxVprDestroyInst,
                     wWkxVprSetParameter, wWkxVprGetParameter, wWkxVprStart, wWkxVprStop, wWkxVprPush,
                     wWkxVprFeatureRead, wWkxVprFlush, wWkxVprReset, wWkxVprGetResult};
}

// Assigned member by member because a brace list of two entries would also set pDecInterface to
// null; a repeated fill keeps the interface already there.
void fill_dec_table()
{
    gDecFuncTable.wWkxDecInitialize = wWkxDecInitialize;
    gDecFuncTable.wWkxDecUninitialize = wWkxDecUninitialize;
}

void fill_aes_table() { gAesFuncTable = {wAesCreateInst, wAesDestroyInst}; }

} // namespace WKX
