#ifndef NAXO_CODEC_SPEEXCODEC_H
#define NAXO_CODEC_SPEEXCODEC_H

#include "AudioCodec.h"

class SpeexCodec : public AudioCodec {
public:
    SpeexCodec();

    int initEncoder(int mode) override;
    int encode(const char* pcm, int bytes, char* out, int* length, int setting) override;
    int destroyEncoder() override;
    int initDecoder(int mode) override;
    int decode(const char* data, int bytes, char* out, int* length) override;
    int destroyDecoder() override;

protected:
    ~SpeexCodec() override;
};

#endif
