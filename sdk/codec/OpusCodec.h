/*
 * Binds the Opus encoder and decoder functions to the generic codec class, which supplies all the
 * behaviour of OpusCodec apart from its destructor.
 */
#ifndef NAXO_CODEC_OPUSCODEC_H
#define NAXO_CODEC_OPUSCODEC_H

#include "GlueCodec.h"
#include "OpusDec.h"
#include "OpusEnc.h"

// The Opus glue as the codec interface: framed packets with 2-byte lengths.
struct OpusGlue {
    using EncHandle = OpusEncHandle;
    using DecHandle = OpusDecHandle;
    static int createEncoder(EncHandle** h, int mode) { return opusEncoderCreate(h, mode); }
    static int destroyEncoder(EncHandle* h) { return opusEncoderDestroy(h); }
    // The codec interface's general setting argument is the bit rate here.
    static int encode(EncHandle* h, const char* pcm, int bytes, char* out, int* length, int bitRate)
    {
        return opusEncode(h, pcm, bytes, out, length, bitRate, true);
    }
    // The mode also fixes the input format, framed packets or Ogg, so decode() needs no argument
    // for it.
    static int createDecoder(DecHandle** h, int mode) { return opusDecoderCreate(h, mode); }
    static int destroyDecoder(DecHandle* h) { return opusDecoderDestroy(h); }
    static int decode(DecHandle* h, const char* data, int bytes, char* out, int* length)
    {
        return opusDecode(h, data, bytes, out, length);
    }
};

class OpusCodec : public GlueCodec<OpusGlue> {
protected:
    ~OpusCodec() override;
};

#endif
