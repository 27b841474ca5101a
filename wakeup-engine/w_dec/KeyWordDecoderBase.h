// The interface the decoder instance drives a keyword decoder through, and
// the keyword decoder of filler-sequence mode, which decodes nothing.
#pragma once

#include "DecCfg.h"
#include "FillerDecoderBase.h"
#include "wkx_types.h"

#include <cstdint>
#include <string>

namespace WKX {

class KeyWordDecoderBase {
public:
    // The configuration is kept as a pointer and is not freed here, so it must outlive the
    // decoder. Changes made to it later are visible through pCfg.
    explicit KeyWordDecoderBase(DecCfg* cfg) : pCfg(cfg) {}
    virtual ~KeyWordDecoderBase() {}
    virtual int get_is_wakeup(int frame, char* buf, int len, int bFlushed) = 0;
    virtual int get_warmup(int frame, char* buf, int len, int bFlushed) = 0;
    virtual int get_log_pcm(int frame, char* buf, int len, int bFlushed) = 0;
    virtual int get_pre_wakeup(int frame, char* buf, int len, int bFlushed) = 0;
    virtual int need_reset() = 0;
    virtual std::string get_keyword_score() = 0;
    virtual int start_imp(const WkxResItem* items, int n) = 0;
    virtual int stop_imp() = 0;
    virtual int reset() = 0;
    virtual int decode_frame(const int16_t* scores, int flag, FillerResultInfoBase* fillerInfo) = 0;

    DecCfg* pCfg;
    const char* pSid = nullptr;
    int32_t nFrameDecoded = 0;
    // Also the row length of the confidence ring in KeyWordLinesDecoder, so the two have to agree.
    int32_t nFillerUnitNum = 0;
    int32_t nFillerScore = 0;
};

// Lets the decoder instance make the same calls in every mode without testing for a missing
// keyword decoder. All answers are neutral, and no member of the base changes.
class KeyWordNoneDecoder : public KeyWordDecoderBase {
public:
    using KeyWordDecoderBase::KeyWordDecoderBase;
    // A return of 0 leaves buf unwritten, so the caller must not read text from it; the next three
    // queries behave alike.
    int get_is_wakeup(int, char*, int, int) override { return 0; }
    int get_warmup(int, char*, int, int) override { return 0; }
    int get_log_pcm(int, char*, int, int) override { return 0; }
    int get_pre_wakeup(int, char*, int, int) override { return 0; }
    int need_reset() override { return 0; }
    std::string get_keyword_score() override { return std::string(); }
    int start_imp(const WkxResItem*, int) override { return 0; }
    int stop_imp() override { return 0; }
    int reset() override { return 0; }
    // The scores and filler result are not read, so null is accepted, and nFrameDecoded does not
    // advance.
    int decode_frame(const int16_t*, int, FillerResultInfoBase*) override { return 0; }
};

} // namespace WKX
