#include "SpeexCodec.h"

#include "SpeexDec.h"
#include "SpeexEnc.h"

namespace {

SpeexEncHandle* enc(void* h) { return static_cast<SpeexEncHandle*>(h); }
SpeexDecHandle* dec(void* h) { return static_cast<SpeexDecHandle*>(h); }

} // namespace

SpeexCodec::SpeexCodec() = default;

SpeexCodec::~SpeexCodec()
{
    speexEncoderDestroy(enc(encoderHandle));
    speexDecoderDestroy(dec(decoderHandle));
}

int SpeexCodec::initEncoder(int mode)
{
    if (encoderHandle)
        return 0;
    encoderMode = mode;
    SpeexEncHandle* h = nullptr;
    const int rc = speexEncoderCreate(&h, mode);
    encoderHandle = h;
    return rc;
}

int SpeexCodec::encode(const char* pcm, int bytes, char* out, int* length, int setting)
{
    return speexEncode(enc(encoderHandle), pcm, bytes, out, length, setting);
}

int SpeexCodec::destroyEncoder()
{
    const int rc = speexEncoderDestroy(enc(encoderHandle));
    encoderHandle = nullptr;
    return rc;
}

int SpeexCodec::initDecoder(int mode)
{
    if (decoderHandle)
        return 0;
    decoderMode = mode;
    SpeexDecHandle* h = nullptr;
    const int rc = speexDecoderCreate(&h, mode);
    decoderHandle = h;
    return rc;
}

int SpeexCodec::decode(const char* data, int bytes, char* out, int* length)
{
    return speexDecode(dec(decoderHandle), data, bytes, out, length);
}

int SpeexCodec::destroyDecoder()
{
    const int rc = speexDecoderDestroy(dec(decoderHandle));
    decoderHandle = nullptr;
    return rc;
}
