#ifndef NAXO_CODEC_OPUSCODEC_H
#define NAXO_CODEC_OPUSCODEC_H

#include "AudioCodec.h"

class OpusCodec : public AudioCodec {
public:
    OpusCodec();

    int initEncoder(int mode) override;
    int encode(const char* pcm, int bytes, char* out, int* length, int setting) override;
    int destroyEncoder() override;
    int initDecoder(int mode) override;
    int decode(const char* data, int bytes, char* out, int* length) override;
    int destroyDecoder() override;

protected:
    ~OpusCodec() override;
};

#endif
