// AES (FIPS-197) by table lookups, and the working context of the four modes
// (ECB, CBC, OFB and CFB with 128-bit segments) with optional PKCS#7 padding.
#pragma once

#include <cstdint>

enum { AES_MODE_ECB = 1, AES_MODE_CBC = 2, AES_MODE_OFB = 3, AES_MODE_CFB = 4 };
enum { AES_PAD_NONE = 1, AES_PAD_PKCS7 = 2 };

struct AesContext {
    int32_t mode;
    int32_t padding;
    uint8_t iv[16];
    uint8_t chain[16];
    uint8_t held[16];
    uint32_t count;
    uint32_t nk;
    uint32_t rk[60];
    bool decrypt;
};

// Key expansion (16, 24 or 32 bytes: 70012 otherwise); an unknown mode: 70009.
int aes_setup(AesContext* ctx, const uint8_t* key, uint32_t keyLen, int mode, int padding, const uint8_t iv[16],
              bool decrypt);
void aes_reset(AesContext* ctx);
// Appends n bytes and writes the whole blocks that are ready.
int aes_update(AesContext* ctx, const uint8_t* in, uint32_t n, uint8_t* out, uint32_t* outLen);
// Pads (or checks and strips the padding) and writes the rest.
int aes_final(AesContext* ctx, uint8_t* out, uint32_t* outLen);

// One block with an expanded key of nk words.
void aes_encrypt_block(const uint32_t* rk, uint32_t nk, const uint8_t in[16], uint8_t out[16]);
void aes_decrypt_block(const uint32_t* rk, uint32_t nk, const uint8_t in[16], uint8_t out[16]);
