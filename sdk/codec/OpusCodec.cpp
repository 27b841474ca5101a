#include "OpusCodec.h"

#include "OpusDec.h"
#include "OpusEnc.h"

namespace {

OpusEncHandle* enc(void* h) { return static_cast<OpusEncHandle*>(h); }
OpusDecHandle* dec(void* h) { return static_cast<OpusDecHandle*>(h); }

} // namespace

OpusCodec::OpusCodec() = default;

OpusCodec::~OpusCodec()
{
    opusEncoderDestroy(enc(encoderHandle));
    opusDecoderDestroy(dec(decoderHandle));
}

int OpusCodec::initEncoder(int mode)
{
    if (encoderHandle)
        return 0;
    encoderMode = mode;
    OpusEncHandle* h = nullptr;
    const int rc = opusEncoderCreate(&h, mode);
    encoderHandle = h;
    return rc;
}

int OpusCodec::encode(const char* pcm, int bytes, char* out, int* length, int setting)
{
    return opusEncode(enc(encoderHandle), pcm, bytes, out, length, setting, true);
}

int OpusCodec::destroyEncoder()
{
    const int rc = opusEncoderDestroy(enc(encoderHandle));
    encoderHandle = nullptr;
    return rc;
}

int OpusCodec::initDecoder(int mode)
{
    if (decoderHandle)
        return 0;
    decoderMode = mode;
    OpusDecHandle* h = nullptr;
    const int rc = opusDecoderCreate(&h, mode);
    decoderHandle = h;
    return rc;
}

int OpusCodec::decode(const char* data, int bytes, char* out, int* length)
{
    return opusDecode(dec(decoderHandle), data, bytes, out, length);
}

int OpusCodec::destroyDecoder()
{
    const int rc = opusDecoderDestroy(dec(decoderHandle));
    decoderHandle = nullptr;
    return rc;
}
