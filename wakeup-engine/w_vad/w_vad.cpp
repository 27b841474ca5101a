// The VAD module: its block, its module state and the checks in front of
// each instance call.
#include "w_vad_def.h"
#include "wkx_testhook.h"
#include "wkx_vad_api.h"

#include <atomic>
#include <cstring>
#include <new>

using WKX::FuncTraceScope;
using WKX::VadInst;

namespace {

// Holds 1 from the end of a successful initialize until uninitialize, otherwise 0.
std::atomic<int> g_bInit{0};

// A bare cast with no check: callers must have ruled out null first, and the handle must come from
// wWkxVadCreateInst.
VadInst* inst(void* h) { return static_cast<VadInst*>(h); }

// The count ring holds 40 frames: a gap of 40 or more would read totals the
// ring no longer has.
bool end_gap_valid(int32_t gap) { return gap >= 1 && gap <= 39; }

// The null-handle line of the instance calls.
bool null_inst(void* h, const char* fn)
{
    // True means the error is already logged and the caller has to return at once; not_init below
    // works the same way.
    if (h)
        return false;
    WKX_LOG(ERROR) << fn << " |wVadInst is NULL" << WKX_ERR_RET(WVAD_ERROR_NULL_HANDLE);
    return true;
}

// The checks in front of both parameter calls.
int param_args(void* h, const char* name, const void* value)
{
    // The handle is tested before the two pointers, so a call with several nulls reports the
    // handle. A result of 0 means go on.
    if (!h) {
        WKX_LOG_NULL_HANDLE("wVadInst", "WVAD_ERROR_INVALID_HANDLE", WVAD_ERROR_INVALID_HANDLE);
        return WVAD_ERROR_INVALID_HANDLE;
    }
    if (!name || !value) {
        // If name is set, value must be the null one, which is how the log picks the word.
        WKX_LOG_NULL_PARA(name ? "value" : "param", "WVAD_ERROR_INVALID_PARA_VALUE", WVAD_ERROR_INVALID_PARA_VALUE);
        return WVAD_ERROR_INVALID_PARA_VALUE;
    }
    return 0;
}

// Only write and read look at the module state.
bool not_init()
{
    if (g_bInit.load(std::memory_order_relaxed))
        return false;
    WKX_LOG(ERROR) << "Engine hasn't init. " << "WVAD_ERROR_NOT_INIT" << "=" << WVAD_ERROR_NOT_INIT;
    return true;
}

} // namespace

// Fills the shared parameter block from which instances take their parameters. A second call
// without an uninitialize in between is refused before it touches the block.
int wWkxVadInitialize(const char* cfgPath)
{
    FuncTraceScope trace("wWkxVadInitialize");
    if (g_bInit.load()) {
        WKX_LOG(ERROR) << "WVADAPI wVadInitialize | g_bInit != Null" << WKX_ERR_RET(WVAD_ERROR_ALREADY_INIT);
        return WVAD_ERROR_ALREADY_INIT;
    }
    // A non-zero result from the test hook ends the call with the flag still 0, so a later
    // initialize can run.
    if (const int fault = wkx_test_init_fault("vad", 40001))
        return fault;
    VadCfg& block = VadCfg::instance();
    block.init(cfgPath);
    // An unusable gap does not fail the call: 0 or 40 is logged and replaced by 30, while 1 and 39
    // are kept.
    if (!end_gap_valid(block.get_wvad_param_nEndGap())) {
        WKX_LOG(ERROR) << "wWkxVadInitialize" << " | wvad_param_nEndGap = " << block.get_wvad_param_nEndGap()
                       << " must lie in 1 to 39, kept at 30";
        block.set_para_value("wvad_param_nEndGap", "30");
    }
    // Set after the block is filled and corrected, so the flag does not announce a half-read
    // configuration.
    g_bInit.store(1);
    WKX_LOG(INFO) << "wWkxVadInitialize" << " | param: " << block.to_string();
    return 0;
}

// Clears just the flag. Instances stay allocated and must still be destroyed, but write and read
// refuse them until the next initialize. Calling it without an initialize also returns 0.
int wWkxVadUninitialize()
{
    FuncTraceScope trace("wWkxVadUninitialize");
    g_bInit.store(0);
    return 0;
}

// Works before initialize too, since the flag is not consulted. The caller owns the handle and
// gives it back through wWkxVadDestroyInst; if memory runs out, *out is null and an error is
// returned.
int wWkxVadCreateInst(void** out)
{
    FuncTraceScope trace("wWkxVadCreateInst");
    if (!out) {
        WKX_LOG_NULL_HANDLE("wVadInst", "WVAD_ERROR_INVALID_HANDLE", WVAD_ERROR_INVALID_HANDLE);
        return WVAD_ERROR_INVALID_HANDLE;
    }
    *out = new (std::nothrow) VadInst;
    return *out ? 0 : WVAD_ERROR_INVALID_HANDLE;
}

int wWkxVadDestroyInst(void* h)
{
    FuncTraceScope trace("wWkxVadDestroyInst");
    if (null_inst(h, "wWkxVadDestroyInst"))
        return WVAD_ERROR_NULL_HANDLE;
    // The handle is dead from here on. An output file still open is closed by the destructor, but
    // the debug line that stop writes is not produced.
    delete inst(h);
    return 0;
}

int wWkxVadSetParameter(void* h, const char* name, const char* value)
{
    FuncTraceScope trace("wWkxVadSetParameter");
    if (const int ret = param_args(h, name, value))
        return ret;
    VadCfg& p = inst(h)->params();
    // Names known to the block are settled inside this branch. The instance's own names, such as
    // wvad_param_sid, are compared one by one further down.
    if (VadCfg::has_para(name)) {
        // A value that does not convert, or a gap the rings cannot hold, is
        // refused and the field keeps its value.
        if (std::strcmp(name, "wvad_param_nEndGap") == 0) {
            // The text is converted in a throwaway block first, so a gap such as "40" is refused
            // before it can reach the instance.
            VadCfg probe;
            if (!probe.set_para_value(name, value) || !end_gap_valid(probe.get_wvad_param_nEndGap())) {
                WKX_LOG(ERROR) << "wWkxVadSetParameter" << " | invalid value , param = " << name << ", value = "
                               << value << WKX_ERR_RET(WVAD_ERROR_INVALID_PARA_VALUE);
                return WVAD_ERROR_INVALID_PARA_VALUE;
            }
        }
        if (!p.set_para_value(name, value)) {
            WKX_LOG(ERROR) << "wWkxVadSetParameter" << " | invalid value , param = " << name << ", value = " << value
                           << WKX_ERR_RET(WVAD_ERROR_INVALID_PARA_VALUE);
            return WVAD_ERROR_INVALID_PARA_VALUE;
        }
        return 0;
    }
    WKX_LOG(INFO) << "set_para_value" << " | para not suitable for normal operation, param = " << name;
    if (std::strcmp(name, "wvad_param_special_none") == 0) {
        WKX_LOG(ERROR) << "wWkxVadSetParameter" << " | invalid para , param = " << name << ", value = " << value;
        return WVAD_ERROR_INVALID_PARA;
    }
    if (std::strcmp(name, "wvad_param_sid") == 0) {
        // Longer ids are cut to fit. strncpy adds no NUL when it fills the space, so the last byte
        // is set by hand.
        std::strncpy(inst(h)->sid_, value, sizeof inst(h)->sid_ - 1);
        inst(h)->sid_[sizeof inst(h)->sid_ - 1] = '\0';
        return 0;
    }
    WKX_LOG(ERROR) << "wWkxVadSetParameter" << " | invalid param , param = " << name << ", value = " << value
                   << WKX_ERR_RET(WVAD_ERROR_INVALID_PARA);
    return WVAD_ERROR_INVALID_PARA;
}

int wWkxVadGetParameter(void* h, const char* name, char* value, int len)
{
    FuncTraceScope trace("wWkxVadGetParameter");
    if (const int ret = param_args(h, name, value))
        return ret;
    // get_para_value logs the two ways a name falls through.
    if (inst(h)->params().get_para_value(name, value, len))
        return 0;
    if (std::strcmp(name, "wvad_param_sid") == 0) {
        // The terminating NUL counts, so the id "abc" needs 4 bytes. Comparing as signed 64-bit
        // values makes a negative len fail instead of turning into a huge size.
        const size_t need = std::strlen(inst(h)->sid_) + 1;
        if ((int64_t)len < (int64_t)need) {
            WKX_LOG(ERROR) << "wWkxVadGetParameter" << " | err, param = " << name << ", need buff = " << need
                           << WKX_ERR_RET(WVAD_ERROR_BUFFER_TOO_SMALL);
            return WVAD_ERROR_BUFFER_TOO_SMALL;
        }
        std::memcpy(value, inst(h)->sid_, need);
        return 0;
    }
    if (std::strcmp(name, "wvad_param_special_none") == 0) {
        WKX_LOG(ERROR) << "wWkxVadGetParameter" << " | invalid para , param = " << name;
        // This name has no value to return, so the error depends on len alone: below 1 it is the
        // buffer error.
        return len < 1 ? WVAD_ERROR_BUFFER_TOO_SMALL : WVAD_ERROR_INVALID_PARA;
    }
    WKX_LOG(ERROR) << "wWkxVadGetParameter" << " | invalid para , param = " << name
                   << WKX_ERR_RET(WVAD_ERROR_INVALID_PARA);
    return WVAD_ERROR_INVALID_PARA;
}

int wWkxVadStart(void* h)
{
    FuncTraceScope trace("wWkxVadStart");
    if (null_inst(h, "wWkxVadStart"))
        return WVAD_ERROR_NULL_HANDLE;
    // Refusing a second start protects the running session, because start() resets its counters
    // and segment.
    if (inst(h)->started()) {
        WKX_LOG(ERROR) << "wWkxVadStart" << " |start Error ,already start" << WKX_ERR_RET(WVAD_ERROR_ALREADY_START);
        return WVAD_ERROR_ALREADY_START;
    }
    inst(h)->start();
    return 0;
}

int wWkxVadStop(void* h)
{
    FuncTraceScope trace("wWkxVadStop");
    if (null_inst(h, "wWkxVadStop"))
        return WVAD_ERROR_NULL_HANDLE;
    // Without this test, a stop on an idle instance would still reload its parameters from the
    // shared block.
    if (!inst(h)->started()) {
        WKX_LOG(ERROR) << "wWkxVadStop" << WKX_ERR_RET(WVAD_ERROR_NOT_START);
        return WVAD_ERROR_NOT_START;
    }
    inst(h)->stop();
    return 0;
}

int wWkxVadWrite(void* h, const short* samples, int nBytes)
{
    // Null samples are reported before the module state, and the module state before a null
    // handle. A caller that sees one error may therefore meet the next after mending it.
    if (!samples) {
        WKX_LOG_NULL_PARA("samples", "WVAD_ERROR_INVALID_PARA", WVAD_ERROR_INVALID_PARA);
        return WVAD_ERROR_INVALID_PARA;
    }
    if (not_init())
        return WVAD_ERROR_NOT_INIT;
    if (!h) {
        WKX_LOG(ERROR) << "wWkxVadWrite" << " | wVadInst = Null" << WKX_ERR_RET(WVAD_ERROR_NULL_HANDLE);
        return WVAD_ERROR_NULL_HANDLE;
    }
    // nBytes counts bytes, not samples; two bytes make one sample, and an odd last byte is
    // ignored.
    inst(h)->write(samples, nBytes);
    return 0;
}

int wWkxVadFlush(void* h)
{
    FuncTraceScope trace("wWkxVadFlush");
    if (null_inst(h, "wWkxVadFlush"))
        return WVAD_ERROR_NULL_HANDLE;
    // Marks the end of the audio without judging it. The caller goes on reading until the status
    // reports the end.
    inst(h)->flush();
    return 0;
}

int wWkxVadRead(void* h, char* buf, int bufLen, int* outLen, WkxVadStatus* status)
{
    FuncTraceScope trace("wWkxVadRead");
    if (not_init())
        return WVAD_ERROR_NOT_INIT;
    if (!h) {
        WKX_LOG(ERROR) << "wWkxVadRead" << " | wVadInst = Null" << WKX_ERR_RET(WVAD_ERROR_NULL_HANDLE);
        return WVAD_ERROR_NULL_HANDLE;
    }
    // The pointers are checked but bufLen is not: with 320 bytes or less no frame is copied, so
    // callers should pass at least 321.
    if (!buf) {
        WKX_LOG_NULL_PARA("samples", "WVAD_ERROR_INVALID_PARA", WVAD_ERROR_INVALID_PARA);
        return WVAD_ERROR_INVALID_PARA;
    }
    if (!outLen || !status) {
        WKX_LOG_NULL_PARA(outLen ? "status" : "outLen", "WVAD_ERROR_INVALID_PARA", WVAD_ERROR_INVALID_PARA);
        return WVAD_ERROR_INVALID_PARA;
    }
    inst(h)->read(buf, bufLen, outLen, status);
    return 0;
}
