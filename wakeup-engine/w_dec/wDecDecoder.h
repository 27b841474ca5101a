// The decoder instance: one filler decoder and the keyword decoders, driven
// frame by frame by the wake-up instance; and the module's manager.
#pragma once

#include "DecCfg.h"
#include "DecInterface.h"
#include "FillerDecoderBase.h"
#include "KeyWordDecoderBase.h"

namespace WKX {

class wDecDecoder : public DecInst {
public:
    wDecDecoder();
    // The override shows that the base destructor is virtual, so deleting an instance through a
    // DecInst pointer runs this destructor.
    ~wDecDecoder() override;
    // Copying is disabled because the instance holds raw decoder pointers; a member-wise copy
    // would leave two instances sharing the same decoders.
    wDecDecoder(const wDecDecoder&) = delete;
    wDecDecoder& operator=(const wDecDecoder&) = delete;

    int wDecStart(const WkxResItem* items, int n) override;
    int wDecStop() override;
    int wDecSetParameter(const char* name, const char* value) override;
    int wDecGetParameter(const char* name, char* value, int len) override;
    int decode_single_frame(const short* scores, int flag) override;
    int wDecGetCallBackResult(int frame, int type, char* buf, int len) override;
    int decode_single_frame() override;
    int wDecReset(int flag) override;
    int wDecGetDecState(char* buf, int len) override;

    FillerDecoderBase* pFillerDecoder = nullptr;
    KeyWordDecoderBase* pKeyWordDecoder = nullptr;
    KeyWordDecoderBase* pKeyWordLinesDecoder = nullptr;
    KeyWordDecoderBase* pKeyWordNoneDecoder = nullptr;
    DecCfg* pCfg = nullptr;
    // Unlike the fields around it, this buffer has no initialiser here, so it must be written
    // before it is read as a string.
    char szSid[1024];
    int32_t bStarted = 0;
    int32_t bFlushed = 0;
    int32_t nFrameSinceReset = 0;

private:
    void frame_step(const short* scores, int flag);
};

class wDecInterfaceMgr : public DecInterface {
public:
    // The new instance is handed out through its DecInst interface, the same type that wDecDestroy
    // takes back.
    int wDecCreate(DecInst** out) override;
    int wDecDestroy(DecInst* inst) override;
};

} // namespace WKX
