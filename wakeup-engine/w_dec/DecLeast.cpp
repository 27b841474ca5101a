// The decoder module until the decoders are built: the [dec] block, and
// instances that keep their own copy of it and decode nothing.
#include "DecCfg.h"
#include "DecInterface.h"
#include "wkx_testhook.h"

#include <cstring>
#include <new>

namespace {

class DecLeastInst : public DecInst {
public:
    // Refuses whatever list it is given, so a start on this instance cannot succeed.
    int wDecStart(const WkxResItem*, int) override { return WDEC_ERROR_INVALID_RES; }
    int wDecStop() override
    {
        // Copies the shared block again, which discards everything set through wDecSetParameter on
        // this instance.
        cfg_ = DecCfg::instance();
        return 0;
    }
    int wDecSetParameter(const char* name, const char* value) override
    {
        if (!name || !value)
            return WDEC_ERROR_INVALID_PARA;
        return cfg_.set_para_value(name, value) ? 0 : WDEC_ERROR_INVALID_PARA;
    }
    int wDecGetParameter(const char* name, char* value, int len) override
    {
        // A null argument gives the null-handle code here, whereas the setter answers it with the
        // invalid-parameter code.
        if (!name || !value)
            return WDEC_ERROR_NULL_HANDLE;
        return cfg_.get_para_value(name, value, len) ? 0 : WDEC_ERROR_INVALID_PARA;
    }
    int decode_single_frame(const short*, int) override { return 0; }
    int decode_single_frame() override { return 0; }
    int wDecGetCallBackResult(int, int type, char*, int) override
    {
        // An unknown type is only logged; the result is 0 either way and the text buffer is not
        // written.
        if (type < 0 || type > 3)
            WKX_LOG(ERROR) << "CallBack Type Error, type = " << type;
        return 0;
    }
    int wDecReset(int) override { return 0; }
    // The answer depends only on whether a buffer was passed: the length is ignored and nothing is
    // written.
    int wDecGetDecState(char* text, int) override { return text ? WDEC_ERROR_BUFFER_SMALL : WDEC_ERROR_NO_RESULT; }

private:
    // A snapshot taken at construction, so later changes to the shared block reach this instance
    // only through wDecStop.
    DecCfg cfg_ = DecCfg::instance();
};

class DecLeastManager : public DecInterface {
public:
    int wDecCreate(DecInst** out) override
    {
        if (!out)
            return WDEC_ERROR_INVALID_PARA;
        *out = new (std::nothrow) DecLeastInst;
        return *out ? 0 : WDEC_ERROR_NULL_HANDLE;
    }
    int wDecDestroy(DecInst* inst) override
    {
        delete inst;
        return 0;
    }
};

} // namespace

int wWkxDecInitialize(DecInterface** out, const char* cfgPath)
{
    WKX::FuncTraceScope trace("wWkxDecInitialize");
    if (!out)
        return WDEC_ERROR_INVALID_PARA;
    // Runs before the parameters are loaded, so a nonzero result leaves both the shared block and
    // out unchanged.
    if (const int fault = wkx_test_init_fault("dec", 30001))
        return fault;
    DecCfg::instance().init(cfgPath);
    *out = new (std::nothrow) DecLeastManager;
    if (!*out)
        return WDEC_ERROR_NULL_HANDLE;
    WKX_LOG(INFO) << "wWkxDecInitialize" << " | Success, param:" << DecCfg::instance().to_string();
    return 0;
}

int wWkxDecUninitialize(DecInterface* mgr)
{
    WKX::FuncTraceScope trace("wWkxDecUninitialize");
    // Frees the manager alone. The shared parameter block stays loaded, and instances still alive
    // must go through wDecDestroy before this call.
    delete mgr;
    return 0;
}
