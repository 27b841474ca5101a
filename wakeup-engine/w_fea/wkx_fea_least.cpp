// The feature module as far as the engine's start-up and parameters need it:
// the process-wide block and instances that take audio and yield no frames
// until the front end is built.
#include "FeaCfg.h"
#include "MlpCfg.h"
#include "wkx_fea_api.h"
#include "wkx_testhook.h"

#include <cstring>
#include <new>
#include <string>

namespace {

struct FeaLeastInst {
    // A copy taken when the instance is made, so later changes to the process-wide block do not
    // reach it until wWkxFeaStop copies again.
    FeaCfg cfg = FeaCfg::instance();
    bool started = false;
};

FeaLeastInst* inst(void* h) { return static_cast<FeaLeastInst*>(h); }

int get_from(FeaCfg& cfg, const char* name, char* value, int len)
{
    char text[64];
    if (!cfg.get_para_value(name, text, sizeof text))
        return WFEA_ERROR_GET_REFUSED;
    // Compared in 64 bits with the sign kept, so a zero or negative len counts as too small
    // instead of wrapping to a large size.
    if ((int64_t)std::strlen(text) + 1 > (int64_t)len)
        return WFEA_ERROR_BUFFER_SMALL;
    std::memcpy(value, text, std::strlen(text) + 1);
    return 0;
}

} // namespace

int wWkxFeaInitialize(const char* cfgPath)
{
    WKX::FuncTraceScope trace("wWkxFeaInitialize");
    int ret = wWkxMLPInitialize(cfgPath);
    if (ret != 0)
        return ret;
    // A non-zero result of the test hook ends the start-up before cfgPath reaches FeaCfg.
    if ((ret = wkx_test_init_fault("fea", 20001)) != 0)
        return ret;
    FeaCfg::instance().init(cfgPath);
    WKX_LOG(INFO) << "wWkxFeaInitialize" << " | param: " << FeaCfg::instance().to_string();
    return 0;
}

int wWkxFeaUninitialize()
{
    WKX::FuncTraceScope trace("wWkxFeaUninitialize");
    return wWkxMLPUninitialize();
}

int wWkxFeaSetParam(const char* name, const char* value)
{
    if (!name)
        return WFEA_ERROR_INVALID_PARA;
    if (!value)
        return WFEA_ERROR_INVALID_PARA_VALUE;
    return FeaCfg::instance().set_para_value(name, value) ? 0 : WFEA_ERROR_SET_REFUSED;
}

int wWkxFeaGetParam(const char* name, char* value, int len)
{
    if (!name)
        return WFEA_ERROR_INVALID_PARA;
    if (!value)
        return WFEA_ERROR_INVALID_PARA_VALUE;
    return get_from(FeaCfg::instance(), name, value, len);
}

int wWkxFeaCreateInst(void** out)
{
    if (!out)
        return WFEA_ERROR_NULL_HANDLE;
    *out = new (std::nothrow) FeaLeastInst;
    // When the allocation fails, *out is null and the null-handle code is returned; no exception
    // reports it.
    return *out ? 0 : WFEA_ERROR_NULL_HANDLE;
}

int wWkxFeaDestroyInst(void* h)
{
    if (!h)
        return WFEA_ERROR_NULL_HANDLE;
    delete inst(h);
    return 0;
}

int wWkxFeaSetParameter(void* h, const char* name, const char* value)
{
    if (!h)
        return WFEA_ERROR_NULL_HANDLE;
    if (!name)
        return WFEA_ERROR_INVALID_PARA;
    if (!value)
        return WFEA_ERROR_INVALID_PARA_VALUE;
    // Tested after the arguments, so a null name or value is reported as such even on a started
    // instance.
    if (inst(h)->started)
        return WFEA_ERROR_ALREADY_START;
    return inst(h)->cfg.set_para_value(name, value) ? 0 : WFEA_ERROR_INVALID_PARA;
}

int wWkxFeaGetParameter(void* h, const char* name, char* value, int len)
{
    if (!h)
        return WFEA_ERROR_NULL_HANDLE;
    if (!name)
        return WFEA_ERROR_INVALID_PARA;
    if (!value)
        return WFEA_ERROR_INVALID_PARA_VALUE;
    const int ret = get_from(inst(h)->cfg, name, value, len);
    // A name that FeaCfg refuses becomes WFEA_ERROR_INVALID_PARA for an instance, while a short
    // buffer keeps its own code.
    return ret == WFEA_ERROR_GET_REFUSED ? WFEA_ERROR_INVALID_PARA : ret;
}

int wWkxFeaStart(void* h, const WkxResItem* list, int)
{
    if (!h)
        return WFEA_ERROR_NULL_HANDLE;
    // The list must not be null, though neither its items nor its count are read.
    if (!list)
        return WFEA_ERROR_INVALID_PARA_VALUE;
    if (inst(h)->started)
        return WFEA_ERROR_ALREADY_START;
    inst(h)->started = true;
    return 0;
}

int wWkxFeaStop(void* h)
{
    if (!h)
        return WFEA_ERROR_NULL_HANDLE;
    if (!inst(h)->started)
        return WFEA_ERROR_ALREADY_START;
    inst(h)->started = false;
    // Parameters set on this instance last for one run: stopping puts the current process-wide
    // values in their place.
    inst(h)->cfg = FeaCfg::instance();
    return 0;
}

int wWkxFeaAudioWrite(void* h, const short* samples, int)
{
    // The samples are checked before the handle, so with both null the result is
    // WFEA_ERROR_INVALID_PARA.
    if (!samples)
        return WFEA_ERROR_INVALID_PARA;
    if (!h)
        return WFEA_ERROR_NULL_HANDLE;
    return 0;
}

// Zero frames, with nothing written through the pointer, so a caller must not use it afterwards.
int wWkxFeaFeatureRead(void*, const short**, int) { return 0; }

int wWkxFeaReadFrontFea(void*, const float**, const char*) { return 0; }

int wWkxFeaFlush(void* h) { return h ? 0 : WFEA_ERROR_NULL_HANDLE; }

int wWkxFeaReset(void* h) { return h ? 0 : WFEA_ERROR_NULL_HANDLE; }
