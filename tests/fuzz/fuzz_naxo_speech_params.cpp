// Parameter sets as CMD_SET_PARAMS hands them to a started speech module:
// the text is merged into the store, then the module applies it on its own
// thread (the units' parameter updates and resets, the engine-type switch),
// and a few blocks are written through the chain. Keys naming files or
// libraries are pinned, so that an input never opens a path of its own, and
// so is the wake-up mode ("wkx", passing audio on): each switch of it begins
// a library session with a thread of its own, which the per-input leak check
// cannot tell from a leak (the switches are in tst_naxo_speech_module).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "AudioBlock.h"
#include "IatUnit.h"
#include "LoopBarrier.h"
#include "NAXOSpeechModule.h"
#include "ParamsManager.h"
#include "VadUnit.h"
#include "WkxUnit.h"

namespace {

void pinPaths()
{
    ParamsManager::setString("wkx", "zsr_lib_path", ZSR_LIBRARY);
    ParamsManager::setString("wkx", "res_path", "");
    ParamsManager::setString("vad", "res_path", "");
    ParamsManager::setString("asr", "res_path", "");
    ParamsManager::setString("speech", "wakeup_mode", "wkx");
}

naxo::NAXOSpeechModule& startedModule()
{
    static android::sp<naxo::NAXOSpeechModule> module = [] {
        ParamsManager::parse("{}");
        pinPaths();
        android::sp<naxo::NAXOSpeechModule> m = new naxo::NAXOSpeechModule(nullptr);
        m->start();
        m->sendMessage(LooperMessage(1));
        m->sendMessage(LooperMessage(16));
        return m;
    }();
    return *module;
}

void settle(naxo::NAXOSpeechModule& module)
{
    Barrier::pass(module.getLooper());
    if (android::sp<naxo::WkxUnit> wkx = module.getWkxUnit()) {
        Barrier::pass(wkx->getLooper());
    }
    if (android::sp<naxo::VadUnit> vad = module.getVadUnit()) {
        Barrier::pass(vad->getLooper());
    }
    if (android::sp<naxo::IatUnit> iat = module.getIatUnit()) {
        Barrier::pass(iat->getLooper());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    naxo::NAXOSpeechModule& module = startedModule();
    const std::string text(reinterpret_cast<const char*>(data), size);
    ParamsManager::parse(text);
    pinPaths();
    module.sendMessage(LooperMessage(13));
    settle(module);
    Json::Value params(Json::objectValue);
    params["data_encoding"] = "raw";
    for (int status : {0, 0, 2}) {
        naxo::Buffer* buffer = naxo::Buffer::alloc(1280);
        std::memset(buffer->data(), status + 1, 1280);
        module.writeAudio("sdk", buffer, params, status, 0, 0);
        buffer->release(0);
    }
    settle(module);
    return 0;
}
