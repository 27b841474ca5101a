#ifndef NAXO_CODEC_SPEEXCODEC_H
#define NAXO_CODEC_SPEEXCODEC_H

#include "GlueCodec.h"
#include "SpeexDec.h"
#include "SpeexEnc.h"

// The Speex glue as the codec interface: frames with 1-byte lengths; the
// mode is the wideband flag, the setting the quality.
struct SpeexGlue {
    using EncHandle = SpeexEncHandle;
    using DecHandle = SpeexDecHandle;
    static int createEncoder(EncHandle** h, int mode) { return speexEncoderCreate(h, mode); }
    static int destroyEncoder(EncHandle* h) { return speexEncoderDestroy(h); }
    static int encode(EncHandle* h, const char* pcm, int bytes, char* out, int* length, int quality)
    {
        return speexEncode(h, pcm, bytes, out, length, quality);
    }
    static int createDecoder(DecHandle** h, int mode) { return speexDecoderCreate(h, mode); }
    static int destroyDecoder(DecHandle* h) { return speexDecoderDestroy(h); }
    static int decode(DecHandle* h, const char* data, int bytes, char* out, int* length)
    {
        return speexDecode(h, data, bytes, out, length);
    }
};

class SpeexCodec : public GlueCodec<SpeexGlue> {
protected:
    ~SpeexCodec() override;
};

#endif
