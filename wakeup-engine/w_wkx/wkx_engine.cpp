/*
 * Brings the engine up for its first user and takes it down after its last. engine_initialize()
 * reads the settings, fills each function table and starts the part behind it, pushing an undo
 * step each time, so an early return rolls back what was started. Later calls get the same manager
 * and only raise the count. engine_uninitialize() lowers the count and tears down at zero. Both
 * run wholly under the engine lock once their arguments or log line are dealt with.
 */
#include "wkx_engine.h"

#include "AutoClean.h"
#include "WkxCfg.h"
#include "WkxFuncTables.h"
#include "WkxInterfaceImp.h"
#include "wkx_log.h"
#include "wkx_mutex.h"

#include <cstdint>
#include <fstream>
#include <new>
#include <thread>

namespace WKX {

namespace {

// A function-local static is built on first use, in a thread-safe way, so the lock works even for
// a call made during static initialisation. Being recursive, it lets the thread that holds it
// enter again.
RecursiveMutex& engine_lock()
{
    static RecursiveMutex m;
    return m;
}

Mutex& refcount_lock()
{
    static Mutex m;
    return m;
}

uint32_t g_refCount = 0;
std::thread::id g_mainThread;

void increase_refcount()
{
    FuncTraceScope trace("increase_refcount");
    ScopedLock<Mutex> guard(refcount_lock());
    ++g_refCount;
}

// Returns the value read under the lock, so the caller decides on its own result. The count stops
// at zero and does not wrap.
uint32_t decrease_refcount()
{
    FuncTraceScope trace("decrease_refcount");
    ScopedLock<Mutex> guard(refcount_lock());
    if (g_refCount > 0)
        --g_refCount;
    return g_refCount;
}

bool readable(const char* path)
{
    std::ifstream f(path, std::ios::binary);
    return f.is_open();
}

// A path that cannot be opened leaves logging as it is, while a null path goes on to set it up.
// Logging already set up in the process is kept.
void setup_logging(const char* cfgPath)
{
    if (cfgPath && !readable(cfgPath))
        return;
    if (google::log_is_setup()) {
        WKX_LOG(INFO) << "wWkxInitialize | sglog_inst has been created!!";
        return;
    }
    g_mainThread = std::this_thread::get_id();
    if (google::log_setup(WkxLogConfig::instance()))
        WKX_LOG(INFO) << "wWkxInitialize | sglog_open succeed!";
    else
        WKX_LOG(INFO) << "wWkxInitialize | sglog_inst has been created!!";
}

} // namespace

// Once the pointer check is passed, a failed call leaves *ppWkxMgr null.
int engine_initialize(WkxInterface** ppWkxMgr, const char* cfgPath)
{
    FuncTraceScope trace("wWkxInitialize");
    if (!ppWkxMgr) {
        WKX_LOG_NULL_HANDLE("ppWkxMgr", "WWKX_ERROR_NULL_HANDLE", WWKX_ERROR_NULL_HANDLE);
        return WWKX_ERROR_NULL_HANDLE;
    }
    *ppWkxMgr = nullptr;
    // The rollback stack ends before the lock is released.
    ScopedLock<RecursiveMutex> guard(engine_lock());
    spWkx::AutoClean clean;

    // The engine is already running: this cfgPath is not read, and the caller owes one
    // engine_uninitialize() of its own.
    if (pGlobalWkxMgr) {
        WKX_LOG(INFO) << "wWkxInitialize" << " | sglog_inst has been created!";
        *ppWkxMgr = pGlobalWkxMgr;
        increase_refcount();
        WKX_LOG(INFO) << "wWkxInitialize" << " | Success, param: " << WkxCfg::instance().to_string();
        return 0;
    }

    WkxCfg::instance().init(cfgPath);
    // Must come before setup_logging(), which hands these settings to the log library.
    WkxLogConfig::instance().read(cfgPath ? cfgPath : "./wkx_g.cfg");
    setup_logging(cfgPath);

    fill_fea_table();
    int ret = gFeaFuncTable.wWkxFeaInitialize(cfgPath);
    // Pushed before ret is looked at, so a failed initialise is followed by its uninitialise as
    // well. The Vad, Vpr and Dec steps do the same.
    clean.push(new spWkx::AutoClean::Destroy0(gFeaFuncTable.wWkxFeaUninitialize));
    if (ret != 0) {
        WKX_LOG(ERROR) << " |wFeaInitialize err ret = " << ret << WKX_ERR_RET(ret);
        return ret;
    }

    fill_res_table();
    pGlobalResMgr = gResMgrFuncTable.createResMgr(cfgPath);
    clean.push(new spWkx::AutoClean::Destroy<IRes_mgr>(pGlobalResMgr, gResMgrFuncTable.destroyResMgr));
    if (!pGlobalResMgr) {
        WKX_LOG(ERROR) << " |createResMgr err " << WKX_ERR_RET(WWKX_ERROR_NULL_HANDLE);
        return WWKX_ERROR_NULL_HANDLE;
    }
    // Whatever fails from here on destroys the manager: forget it with it.
    struct ForgetResMgr : spWkx::AutoClean::Destroy_I {
        ~ForgetResMgr() override
        {
            if (!dismissed)
                pGlobalResMgr = nullptr;
        }
        // A dismissed entry leaves pGlobalResMgr alone, so a completed start-up keeps its manager.
        void dismiss() override { dismissed = true; }
        bool dismissed = false;
    };
    clean.push(new ForgetResMgr);

    fill_vad_table();
    ret = gVadFuncTable.wWkxVadInitialize(cfgPath);
    clean.push(new spWkx::AutoClean::Destroy0(gVadFuncTable.wWkxVadUninitialize));
    // The part's own code goes to the log only; callers get WWKX_ERROR_NULL_HANDLE, as they do for
    // Dec, while Fea and Vpr codes are passed through.
    if (ret != 0) {
        WKX_LOG(ERROR) << " |wVadInitialize err ret = " << ret << WKX_ERR_RET(WWKX_ERROR_NULL_HANDLE);
        return WWKX_ERROR_NULL_HANDLE;
    }

    fill_vpr_table();
    ret = gVprFuncTable.wWkxVprInitialize(cfgPath);
    clean.push(new spWkx::AutoClean::Destroy0(gVprFuncTable.wWkxVprUninitialize));
    if (ret != 0) {
        WKX_LOG(ERROR) << " |wVprInitialize err ret = " << ret << WKX_ERR_RET(ret);
        return ret;
    }

    fill_dec_table();
    // Cleared so that the undo step is not given an old pointer if the call sets none.
    gDecFuncTable.pDecInterface = nullptr;
    ret = gDecFuncTable.wWkxDecInitialize(&gDecFuncTable.pDecInterface, cfgPath);
    clean.push(new spWkx::AutoClean::Destroy<DecInterface>(gDecFuncTable.pDecInterface,
                                                           gDecFuncTable.wWkxDecUninitialize));
    if (ret != 0) {
        WKX_LOG(ERROR) << " |wDecInitialize err " << WKX_ERR_RET(WWKX_ERROR_NULL_HANDLE);
        return WWKX_ERROR_NULL_HANDLE;
    }

    fill_aes_table();
    // The nothrow form gives null instead of an exception; returning then rolls back all the parts
    // above.
    WkxInterfaceImp* mgr = new (std::nothrow) WkxInterfaceImp;
    if (!mgr)
        return WWKX_ERROR_NULL_HANDLE;
    // Published only now, with all parts up. The commit comes last, since until then leaving the
    // function would undo the start-up.
    pGlobalWkxMgr = mgr;
    increase_refcount();
    *ppWkxMgr = mgr;
    clean.commit();

    WKX_LOG(INFO) << "wWkxInitialize" << " | Success, param: " << WkxCfg::instance().to_string();
    return 0;
}

int engine_uninitialize(WkxInterface* pWkxMgr)
{
    WKX_LOG(INFO) << "wWkxUninitialize" << " | enter";
    ScopedLock<RecursiveMutex> guard(engine_lock());
    // Compared under the lock: another thread may be tearing the manager down.
    if (!pWkxMgr || pWkxMgr != pGlobalWkxMgr) {
        WKX_LOG(ERROR) << "wWkxUninitialize" << " | pWkxMgr = " << (const void*)pWkxMgr << " is not valid "
                       << WKX_ERR_RET(WWKX_ERROR_NULL_HANDLE);
        return WWKX_ERROR_NULL_HANDLE;
    }
    // Other users remain, so the engine keeps running and this call succeeds.
    if (decrease_refcount() > 0)
        return 0;

    // The manager goes before the parts it serves from. After that, the first part to report an
    // error ends the sequence with its code.
    delete pGlobalWkxMgr;
    pGlobalWkxMgr = nullptr;

    int ret = gDecFuncTable.wWkxDecUninitialize(gDecFuncTable.pDecInterface);
    gDecFuncTable.pDecInterface = nullptr;
    if (ret != 0) {
        WKX_LOG(ERROR) << " | wDecUninitialize ret = " << ret << WKX_ERR_RET(ret);
        return ret;
    }
    if ((ret = gVprFuncTable.wWkxVprUninitialize()) != 0) {
        WKX_LOG(ERROR) << " | wVprUninitialize ret = " << ret << WKX_ERR_RET(ret);
        return ret;
    }
    if ((ret = gVadFuncTable.wWkxVadUninitialize()) != 0) {
        WKX_LOG(ERROR) << " | wVadUnitialize ret = " << ret << WKX_ERR_RET(ret);
        return ret;
    }
    if ((ret = gFeaFuncTable.wWkxFeaUninitialize()) != 0) {
        WKX_LOG(ERROR) << " | wFeaUninitialize ret = " << ret << WKX_ERR_RET(ret);
        return ret;
    }
    // Destroyed after all the other parts, although it was created second. The pointer is cleared
    // before the code is checked, so it is forgotten either way.
    ret = gResMgrFuncTable.destroyResMgr(pGlobalResMgr);
    pGlobalResMgr = nullptr;
    if (ret != 0) {
        WKX_LOG(ERROR) << " | destroyResMgr_ ret = " << ret << WKX_ERR_RET(ret);
        return ret;
    }
    WKX_LOG(INFO) << "wWkxUninitialize" << " | leave";
    // Closed last, so that the messages above still reach the log.
    google::log_shutdown();
    return 0;
}

} // namespace WKX
