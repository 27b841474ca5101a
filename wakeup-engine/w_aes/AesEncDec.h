// The one cipher object. Its two keys are settings given to it: the library
// carries none, so encode and decode refuse until a creator sets them.
#pragma once

#include "AesEncDecInst.h"
#include "aes_core.h"

namespace WKX {

class AesEncDec : public AesEncDecInst {
public:
    AesEncDec();
    AesEncDec(int mode, int padding);
    ~AesEncDec() override;
    int aes_encode(const uint8_t* src, int32_t srcLen, uint8_t* out, uint32_t* outLen) override;
    int aes_decode(const uint8_t* in, uint8_t* out, uint32_t* outLen) override;
    void xor_encode(uint8_t* buf, int32_t len) override;

    // The AES-128 key (16 bytes) and the XOR key (8 bytes); null leaves one unset.
    void set_keys(const uint8_t* aesKey, const uint8_t* xorKey);

private:
    // Reset, update and final into out, each failure logged in its direction's words.
    int run(bool encode, const uint8_t* in, uint32_t n, uint8_t* out, uint32_t* written);

    AesContext* ctx_;
    int32_t mode_;
    int32_t padding_;
    bool hasAesKey_ = false;
    bool hasXorKey_ = false;
    uint8_t aesKey_[16] = {0};
    uint8_t xorKey_[8] = {0};
};

} // namespace WKX
