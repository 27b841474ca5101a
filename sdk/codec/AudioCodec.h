#ifndef NAXO_CODEC_AUDIOCODEC_H
#define NAXO_CODEC_AUDIOCODEC_H

#include <utils/RefBase.h>

// A speech codec: PCM to a framed compressed stream and back. length is the
// buffer's capacity on entry and the bytes written on return.
class AudioCodec : public android::RefBase {
public:
    AudioCodec();

    virtual int initEncoder(int mode) = 0;
    virtual int encode(const char* pcm, int bytes, char* out, int* length, int setting) = 0;
    virtual int destroyEncoder() = 0;
    virtual int initDecoder(int mode) = 0;
    virtual int decode(const char* data, int bytes, char* out, int* length) = 0;
    virtual int destroyDecoder() = 0;

protected:
    ~AudioCodec() override;

    int encoderMode;
    int decoderMode;
    void* encoderHandle;
    void* decoderHandle;
};

#endif
