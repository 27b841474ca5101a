/*
 * Implements the codec interface once for any glue type, keeping the handles as untyped pointers
 * in the base class and casting them back for each call. Encoder and decoder are independent, each
 * going from init through use to destroy. Handles are passed on even when null, so the glue's
 * functions have to cope with that.
 */
#ifndef NAXO_CODEC_GLUECODEC_H
#define NAXO_CODEC_GLUECODEC_H

#include "AudioCodec.h"

// An AudioCodec whose operations map one to one onto a codec glue's handle
// functions (Glue: EncHandle, DecHandle and their create, destroy, encode and
// decode functions). Each destroy also forgets the handle.
template <typename Glue>
class GlueCodec : public AudioCodec {
public:
    int initEncoder(int mode) override
    {
        // An existing encoder is kept along with its old mode; changing the mode takes a
        // destroyEncoder() first.
        if (encoderHandle)
            return 0;
        encoderMode = mode;
        typename Glue::EncHandle* h = nullptr;
        const int rc = Glue::createEncoder(&h, mode);
        encoderHandle = h;
        return rc;
    }
    int encode(const char* pcm, int bytes, char* out, int* length, int setting) override
    {
        return Glue::encode(enc(), pcm, bytes, out, length, setting);
    }
    int destroyEncoder() override
    {
        const int rc = Glue::destroyEncoder(enc());
        // Without this the destructor would release the same handle again.
        encoderHandle = nullptr;
        return rc;
    }
    int initDecoder(int mode) override
    {
        if (decoderHandle)
            return 0;
        decoderMode = mode;
        typename Glue::DecHandle* h = nullptr;
        const int rc = Glue::createDecoder(&h, mode);
        // The Opus glue leaves h null on failure, so a later initDecoder() can try again.
        decoderHandle = h;
        return rc;
    }
    int decode(const char* data, int bytes, char* out, int* length) override
    {
        return Glue::decode(dec(), data, bytes, out, length);
    }
    int destroyDecoder() override
    {
        const int rc = Glue::destroyDecoder(dec());
        decoderHandle = nullptr;
        return rc;
    }

protected:
    ~GlueCodec() override
    {
        Glue::destroyEncoder(enc());
        Glue::destroyDecoder(dec());
    }

private:
    typename Glue::EncHandle* enc() const { return static_cast<typename Glue::EncHandle*>(encoderHandle); }
    typename Glue::DecHandle* dec() const { return static_cast<typename Glue::DecHandle*>(decoderHandle); }
};

#endif
