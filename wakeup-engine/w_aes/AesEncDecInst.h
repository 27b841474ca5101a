// The engine's cipher object: AES in four modes with optional PKCS#7 padding
// over a length-framed buffer, and a repeating-key XOR.
#pragma once

#include <cstdint>

enum {
    WAES_ERROR_INVALID_PARA_VALUE = 70003,
    WAES_ERROR_CREATE = 70006,
    WAES_ERROR_NOT_BLOCKS = 70008,
    WAES_ERROR_MODE = 70009,
    WAES_ERROR_PADDING = 70010,
    WAES_ERROR_PARTIAL_BLOCK = 70011,
    WAES_ERROR_KEY = 70012,
};

class AesEncDecInst {
public:
    virtual ~AesEncDecInst() {}
    virtual int aes_encode(const uint8_t* src, int32_t srcLen, uint8_t* out, uint32_t* outLen) = 0;
    virtual int aes_decode(const uint8_t* in, uint8_t* out, uint32_t* outLen) = 0;
    virtual void xor_encode(uint8_t* buf, int32_t len) = 0;
};

int wAesCreateInst(AesEncDecInst** out);
int wAesDestroyInst(AesEncDecInst* inst);
