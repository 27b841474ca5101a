// The cipher: FIPS-197 and SP 800-38A vectors, OpenSSL's EVP in the four
// modes, the framing and the refusals.
#include "AesEncDec.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using WKX::AesEncDec;

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes unhex(const std::string& h)
{
    Bytes out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back((uint8_t)std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

const uint8_t kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                          0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
const uint8_t kXor[8] = {1, 2, 4, 8, 16, 32, 64, 128};

// Asks for the size with a null output, then encodes into a buffer of that size. A refusal at
// either call gives an empty result and leaves its code in ret.
Bytes encode(AesEncDec& a, const Bytes& src, int* ret = nullptr)
{
    uint32_t need = 0;
    int r = a.aes_encode(src.data(), (int32_t)src.size(), nullptr, &need);
    // At least one byte, so that data() is not null and the second call is not taken for another
    // size query.
    Bytes out(need ? need : 1);
    uint32_t len = 0;
    if (r == 0)
        r = a.aes_encode(src.data(), (int32_t)src.size(), out.data(), &len);
    if (ret)
        *ret = r;
    out.resize(r == 0 ? len : 0);
    return out;
}

// No length is passed, because aes_decode takes it from the four-byte header; framed must
// therefore hold as many bytes as its header says.
Bytes decode(AesEncDec& a, const Bytes& framed, int* ret = nullptr)
{
    uint32_t need = 0;
    int r = a.aes_decode(framed.data(), nullptr, &need);
    Bytes out(r == 0 ? need : 1);
    uint32_t len = 0;
    if (r == 0)
        r = a.aes_decode(framed.data(), out.data(), &len);
    if (ret)
        *ret = r;
    out.resize(r == 0 ? len : 0);
    return out;
}

// The little-endian length counts its own four bytes: 16 cipher bytes give the header 20, 0, 0, 0.
Bytes frame(const Bytes& cipher)
{
    const uint32_t total = (uint32_t)cipher.size() + 4;
    Bytes out = {(uint8_t)total, (uint8_t)(total >> 8), (uint8_t)(total >> 16), (uint8_t)(total >> 24)};
    out.insert(out.end(), cipher.begin(), cipher.end());
    return out;
}

// Reference ciphertext under the same kKey. The 32 spare bytes leave room for the padding block
// that Final may add, and n + f is the true length, since Update can hold back an incomplete
// block.
Bytes evp(const EVP_CIPHER* c, const Bytes& src, bool pad)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const uint8_t iv[16] = {0};
    EVP_EncryptInit_ex(ctx, c, nullptr, kKey, iv);
    EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0);
    Bytes out(src.size() + 32);
    int n = 0, f = 0;
    EVP_EncryptUpdate(ctx, out.data(), &n, src.data(), (int)src.size());
    EVP_EncryptFinal_ex(ctx, out.data() + n, &f);
    EVP_CIPHER_CTX_free(ctx);
    out.resize((size_t)(n + f));
    return out;
}

} // namespace

TEST(WkxAes, BlocksMatchFips197AppendixC)
{
    struct Case {
        const char *key, *cipher;
    } cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
    };
    const Bytes plain = unhex("00112233445566778899aabbccddeeff");
    for (const Case& c : cases) {
        const Bytes key = unhex(c.key);
        AesContext enc, dec;
        // The last argument picks the direction of the key schedule, so encryption and decryption
        // need a context each.
        ASSERT_EQ(aes_setup(&enc, key.data(), (uint32_t)key.size(), AES_MODE_ECB, AES_PAD_NONE, nullptr, false), 0);
        ASSERT_EQ(aes_setup(&dec, key.data(), (uint32_t)key.size(), AES_MODE_ECB, AES_PAD_NONE, nullptr, true), 0);
        uint8_t out[16], back[16];
        aes_encrypt_block(enc.rk, enc.nk, plain.data(), out);
        EXPECT_EQ(Bytes(out, out + 16), unhex(c.cipher)) << key.size();
        aes_decrypt_block(dec.rk, dec.nk, out, back);
        EXPECT_EQ(Bytes(back, back + 16), plain);
    }
}

TEST(WkxAes, EcbMatchesSp80038aF11)
{
    const Bytes plain = unhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                              "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const Bytes want = unhex("3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
                             "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4");
    AesEncDec a(AES_MODE_ECB, AES_PAD_NONE);
    a.set_keys(kKey, nullptr);
    EXPECT_EQ(encode(a, plain), frame(want));
    EXPECT_EQ(decode(a, frame(want)), plain);
}

TEST(WkxAes, FourModesMatchOpenSslAndRoundTrip)
{
    // padded tells whether PKCS#7 applies. OFB and CFB get the same padding argument below but
    // must ignore it and keep the length.
    struct Mode {
        int mode;
        const EVP_CIPHER* (*evp)();
        bool padded;
    } modes[] = {{AES_MODE_ECB, EVP_aes_128_ecb, true},
                 {AES_MODE_CBC, EVP_aes_128_cbc, true},
                 {AES_MODE_OFB, EVP_aes_128_ofb, false},
                 {AES_MODE_CFB, EVP_aes_128_cfb128, false}};
    std::mt19937 rng(3);
    for (const Mode& m : modes) {
        // Lengths on both sides of one and two blocks, since a multiple of 16 gains a whole
        // padding block: 16 becomes 32, while 15 becomes 16.
        for (size_t len : {1u, 15u, 16u, 17u, 31u, 32u, 100u, 1000u}) {
            Bytes src(len);
            for (auto& b : src)
                b = (uint8_t)rng();
            AesEncDec a(m.mode, AES_PAD_PKCS7);
            a.set_keys(kKey, nullptr);
            const Bytes framed = encode(a, src);
            EXPECT_EQ(framed, frame(evp(m.evp(), src, m.padded))) << m.mode << " " << len;
            if (!m.padded) {
                EXPECT_EQ(framed.size(), len + 4) << "a stream mode keeps the length";
            }
            EXPECT_EQ(decode(a, framed), src) << m.mode << " " << len;
        }
    }
}

TEST(WkxAes, FramingAndRefusals)
{
    AesEncDec a; // ECB, PKCS#7
    int ret = 0;
    EXPECT_TRUE(encode(a, Bytes(5, 1), &ret).empty());
    EXPECT_EQ(ret, WAES_ERROR_KEY) << "the library carries no key";
    EXPECT_TRUE(decode(a, frame(Bytes(16)), &ret).empty());
    EXPECT_EQ(ret, WAES_ERROR_KEY);
    a.set_keys(kKey, kXor);

    // 1 byte is padded to 16 and 16 bytes to 32; with the header that is 20 and 36.
    EXPECT_EQ(encode(a, Bytes(1, 7)).size(), 20u);
    const Bytes sixteen = encode(a, Bytes(16, 7));
    ASSERT_EQ(sixteen.size(), 36u);
    // Same key without padding: raw shows the padding bytes that a adds, and further down encrypts
    // blocks whose padding a must reject.
    AesEncDec raw(AES_MODE_ECB, AES_PAD_NONE);
    raw.set_keys(kKey, nullptr);
    // Skips the header and the first block, 4 + 16 bytes. ECB does not chain blocks, so the second
    // one decodes alone.
    EXPECT_EQ(decode(raw, frame(Bytes(sixteen.begin() + 20, sixteen.end()))), Bytes(16, 16))
        << "a full block of sixteen 16s";
    uint32_t need = 0;
    const Bytes hundred(100, 1);
    // The size query gives a capacity, not the exact length: 100 bytes pad to 112 and frame to
    // 116, below the 136 reported. Callers have to take the length from the second call, as encode
    // does.
    EXPECT_EQ(a.aes_encode(hundred.data(), 100, nullptr, &need), 0);
    EXPECT_EQ(need, 136u);

    EXPECT_EQ(encode(raw, Bytes(17, 1), &ret).size(), 0u);
    EXPECT_EQ(ret, WAES_ERROR_NOT_BLOCKS);
    EXPECT_EQ(encode(raw, Bytes(32, 1)).size(), 36u);

    // Blocks whose padding is malformed: last byte 0, above 16, or unequal bytes.
    for (Bytes block : {Bytes(16, 0), Bytes(16, 17), Bytes{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 9, 3, 3}}) {
        // a would append valid padding, so raw encrypts the block as it stands; a then decodes it
        // with the same key and meets the bad ending.
        const Bytes cipher = encode(raw, block);
        decode(a, cipher, &ret);
        EXPECT_EQ(ret, WAES_ERROR_PADDING);
    }
    decode(a, frame(Bytes(20, 3)), &ret);
    EXPECT_EQ(ret, WAES_ERROR_PARTIAL_BLOCK);
    // A total of 3 is less than the header itself; 4 is the smallest valid total and means no
    // cipher bytes.
    const Bytes tooShort = {3, 0, 0, 0};
    EXPECT_EQ(a.aes_decode(tooShort.data(), nullptr, &need), WAES_ERROR_INVALID_PARA_VALUE);
    EXPECT_EQ(decode(a, frame(Bytes())), Bytes()) << "an empty frame decodes to nothing";

    // The constructor accepts an unknown mode or padding; the refusal comes from the encode call,
    // with the same code for both.
    AesEncDec five(5, AES_PAD_PKCS7);
    five.set_keys(kKey, nullptr);
    encode(five, Bytes(3, 1), &ret);
    EXPECT_EQ(ret, WAES_ERROR_MODE);
    AesEncDec badPad(AES_MODE_CBC, 3);
    badPad.set_keys(kKey, nullptr);
    encode(badPad, Bytes(3, 1), &ret);
    EXPECT_EQ(ret, WAES_ERROR_MODE);

    EXPECT_EQ(a.aes_encode(nullptr, 4, nullptr, &need), WAES_ERROR_INVALID_PARA_VALUE);
    EXPECT_EQ(a.aes_encode(hundred.data(), 0, nullptr, &need), WAES_ERROR_INVALID_PARA_VALUE);
    EXPECT_EQ(a.aes_decode(nullptr, nullptr, &need), WAES_ERROR_INVALID_PARA_VALUE);

    // In place is refused once a block is produced.
    AesContext ctx;
    ASSERT_EQ(aes_setup(&ctx, kKey, 16, AES_MODE_ECB, AES_PAD_NONE, nullptr, false), 0);
    aes_reset(&ctx);
    uint8_t buf[32] = {0};
    uint32_t n = 0;
    EXPECT_EQ(aes_update(&ctx, buf, 32, buf, &n), WAES_ERROR_MODE);
    EXPECT_EQ(aes_setup(&ctx, kKey, 15, AES_MODE_ECB, AES_PAD_NONE, nullptr, false), WAES_ERROR_KEY);

    uint8_t x[10] = {0};
    // The 8-byte key repeats, so bytes 8 and 9 get 1 and 2 again. Each call starts at the first
    // key byte; if the position carried over, the second call would not bring back zeros.
    a.xor_encode(x, 10);
    EXPECT_EQ(Bytes(x, x + 10), (Bytes{1, 2, 4, 8, 16, 32, 64, 128, 1, 2}));
    a.xor_encode(x, 10);
    EXPECT_EQ(Bytes(x, x + 10), Bytes(10, 0));
    a.xor_encode(x, 0);
    a.xor_encode(nullptr, 10);

    AesEncDecInst* inst = nullptr;
    EXPECT_EQ(wAesCreateInst(&inst), 0);
    EXPECT_EQ(wAesDestroyInst(inst), 0);
    EXPECT_EQ(wAesDestroyInst(nullptr), 0);
    EXPECT_EQ(wAesCreateInst(nullptr), WAES_ERROR_CREATE);
}
