/*
 * Expands a key into round keys, collects input in a 16-byte holding buffer and passes full blocks
 * to a table-driven block cipher through the chosen mode. A message takes aes_setup, then
 * aes_reset, then aes_update as often as needed, then one aes_final; another message under the
 * same key starts again at aes_reset. The context carries the chain value and the held bytes from
 * call to call, so one context serves one message at a time. The lookup tables are shared by the
 * whole process and are read-only once built.
 */
#include "aes_core.h"

#include "AesEncDecInst.h"

#include <cstring>
#include <mutex>

namespace {

struct Tables {
    uint8_t sbox[256];
    uint8_t isbox[256];
    uint32_t te[4][256];
    uint32_t td[4][256];
};

// Doubling in the field: a bit shifted out of the top is folded back as 0x1B, so 0x57 gives 0xAE
// and 0x80 gives 0x1B.
uint8_t xtime(uint8_t a) { return (uint8_t)((a << 1) ^ ((a & 0x80) ? 0x1B : 0)); }

// Shift-and-add product without carries: each set bit of b adds the matching doubling of a. For
// 0x57 times 0x13, bits 0, 1 and 4 give 0x57 ^ 0xAE ^ 0x07 = 0xFE.
uint8_t gmul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    while (b) {
        if (b & 1)
            r ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return r;
}

uint32_t rotr8(uint32_t x) { return (x >> 8) | (x << 24); }

Tables g_tables;
std::once_flag g_once;

// The tables come from the field arithmetic modulo 0x11B, once per process.
void build_tables()
{
    Tables& t = g_tables;
    uint8_t inv[256] = {0};
    // Zero has no inverse, so the search starts at 1 and inv[0] keeps its 0; the step below then
    // maps it to 0x63.
    for (int a = 1; a < 256; ++a)
        for (int b = 1; b < 256; ++b)
            if (gmul((uint8_t)a, (uint8_t)b) == 1) {
                inv[a] = (uint8_t)b;
                break;
            }
    for (int i = 0; i < 256; ++i) {
        uint8_t b = inv[i], s = b;
        // The inverse is XORed with its four left rotations and then with 0x63. For i = 1 that is
        // 0x01 ^ 0x02 ^ 0x04 ^ 0x08 ^ 0x10 = 0x1F, and 0x1F ^ 0x63 = 0x7C.
        for (int k = 0; k < 4; ++k) {
            b = (uint8_t)((b << 1) | (b >> 7));
            s ^= b;
        }
        s ^= 0x63;
        t.sbox[i] = s;
        t.isbox[s] = (uint8_t)i;
    }
    // This needs its own loop: isbox is filled in S-box order, so it is complete only after the
    // loop above has ended.
    for (int i = 0; i < 256; ++i) {
        const uint8_t s = t.sbox[i];
        const uint32_t e = ((uint32_t)gmul(s, 2) << 24) | ((uint32_t)s << 16) | ((uint32_t)s << 8) | gmul(s, 3);
        const uint8_t v = t.isbox[i];
        const uint32_t d = ((uint32_t)gmul(v, 14) << 24) | ((uint32_t)gmul(v, 9) << 16) |
                           ((uint32_t)gmul(v, 13) << 8) | gmul(v, 11);
        t.te[0][i] = e;
        t.td[0][i] = d;
        // Tables 1 to 3 are the first one rotated a byte further each time, one for each row of
        // the state, so a whole column costs four lookups and XORs.
        for (int k = 1; k < 4; ++k) {
            t.te[k][i] = rotr8(t.te[k - 1][i]);
            t.td[k][i] = rotr8(t.td[k - 1][i]);
        }
    }
}

const Tables& tables()
{
    // Threads that arrive during the first build wait here until it is finished, so none reads a
    // half-filled table.
    std::call_once(g_once, build_tables);
    return g_tables;
}

uint32_t load_be(const uint8_t* p) { return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3]; }

void store_be(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

uint32_t sub_word(const Tables& t, uint32_t w)
{
    return ((uint32_t)t.sbox[w >> 24] << 24) | ((uint32_t)t.sbox[(w >> 16) & 255] << 16) |
           ((uint32_t)t.sbox[(w >> 8) & 255] << 8) | t.sbox[w & 255];
}

// Writes 4 * (nk + 7) words: 44, 52 or 60 for nk of 4, 6 or 8. The last case fills AesContext::rk
// exactly.
void expand_key(const uint8_t* key, uint32_t nk, uint32_t* rk)
{
    const Tables& t = tables();
    const uint32_t total = 4 * (nk + 7);
    for (uint32_t i = 0; i < nk; ++i)
        rk[i] = load_be(key + 4 * i);
    uint8_t rcon = 1;
    for (uint32_t i = nk; i < total; ++i) {
        uint32_t w = rk[i - 1];
        if (i % nk == 0) {
            // The word is rotated by one byte before substitution, and the round constant goes
            // into the top byte only. With nk = 4 the constant passes 0x80 and continues with 0x1B
            // and 0x36, which is why it is doubled with xtime.
            w = sub_word(t, (w << 8) | (w >> 24)) ^ ((uint32_t)rcon << 24);
            rcon = xtime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            // Reached only with nk = 8, where the middle of each group gets an extra substitution
            // without rotation or constant.
            w = sub_word(t, w);
        }
        rk[i] = rk[i - nk] ^ w;
    }
}

// The equivalent inverse cipher: round keys reversed, InvMixColumns on the inner ones.
void invert_key(uint32_t nk, uint32_t* rk)
{
    const Tables& t = tables();
    const uint32_t nr = nk + 6;
    // Whole rounds trade places while the four words inside a round keep their order. The middle
    // round stays where it is.
    for (uint32_t i = 0, j = 4 * nr; i < j; i += 4, j -= 4)
        for (int k = 0; k < 4; ++k) {
            const uint32_t tmp = rk[i + k];
            rk[i + k] = rk[j + k];
            rk[j + k] = tmp;
        }
    // The td tables undo the S-box as well as mixing, so each byte goes through sbox first to
    // cancel that and leave the mixing alone. The first and last round keys are left out because
    // those rounds do no mixing.
    for (uint32_t i = 4; i < 4 * nr; ++i) {
        const uint32_t w = rk[i];
        rk[i] = t.td[0][t.sbox[w >> 24]] ^ t.td[1][t.sbox[(w >> 16) & 255]] ^ t.td[2][t.sbox[(w >> 8) & 255]] ^
                t.td[3][t.sbox[w & 255]];
    }
}

void xor16(uint8_t* out, const uint8_t* a, const uint8_t* b)
{
    for (int i = 0; i < 16; ++i)
        out[i] = (uint8_t)(a[i] ^ b[i]);
}

// One block in the context's mode.
void process_block(AesContext* c, const uint8_t* in, uint8_t* out)
{
    uint8_t tmp[16];
    switch (c->mode) {
    case AES_MODE_ECB:
        if (c->decrypt)
            aes_decrypt_block(c->rk, c->nk, in, out);
        else
            aes_encrypt_block(c->rk, c->nk, in, out);
        break;
    case AES_MODE_CBC:
        if (c->decrypt) {
            // The next block is chained to this ciphertext, so it is saved before out is written.
            std::memcpy(tmp, in, 16);
            aes_decrypt_block(c->rk, c->nk, in, out);
            xor16(out, out, c->chain);
            std::memcpy(c->chain, tmp, 16);
        } else {
            xor16(tmp, in, c->chain);
            aes_encrypt_block(c->rk, c->nk, tmp, out);
            std::memcpy(c->chain, out, 16);
        }
        break;
    case AES_MODE_OFB:
        // The chain is encrypted in place, which works because crypt_block loads the whole input
        // before it stores anything.
        aes_encrypt_block(c->rk, c->nk, c->chain, c->chain);
        xor16(out, in, c->chain);
        break;
    case AES_MODE_CFB:
        std::memcpy(tmp, in, 16);
        aes_encrypt_block(c->rk, c->nk, c->chain, c->chain);
        xor16(out, in, c->chain);
        // The chain must receive ciphertext in both directions: that is the saved input when
        // decrypting and the fresh output when encrypting.
        std::memcpy(c->chain, c->decrypt ? tmp : out, 16);
        break;
    }
}

} // namespace

namespace {

// One block: encryption with the forward tables, decryption (the equivalent
// inverse cipher) with the inverse ones, whose columns come in the other order.
template <bool Decrypt>
void crypt_block(const uint32_t* rk, uint32_t nk, const uint8_t in[16], uint8_t out[16])
{
    const Tables& t = tables();
    const uint32_t (*T)[256] = Decrypt ? t.td : t.te;
    const uint8_t* S = Decrypt ? t.isbox : t.sbox;
    // The offsets pick the column each row's byte comes from after the row shift: c+1, c+2, c+3
    // forwards and c+3, c+2, c+1 backwards.
    constexpr int o1 = Decrypt ? 3 : 1, o3 = Decrypt ? 1 : 3;
    const uint32_t nr = nk + 6;
    uint32_t s[4], n[4];
    for (int c = 0; c < 4; ++c)
        s[c] = load_be(in + 4 * c) ^ rk[c];
    for (uint32_t r = 1; r < nr; ++r) {
        const uint32_t* k = rk + 4 * r;
        for (int c = 0; c < 4; ++c)
            n[c] = T[0][s[c] >> 24] ^ T[1][(s[(c + o1) & 3] >> 16) & 255] ^ T[2][(s[(c + 2) & 3] >> 8) & 255] ^
                   T[3][s[(c + o3) & 3] & 255] ^ k[c];
        for (int c = 0; c < 4; ++c)
            s[c] = n[c];
    }
    // The last round has no column mixing, so it reads the plain byte tables.
    const uint32_t* k = rk + 4 * nr;
    for (int c = 0; c < 4; ++c) {
        const uint32_t w = ((uint32_t)S[s[c] >> 24] << 24) | ((uint32_t)S[(s[(c + o1) & 3] >> 16) & 255] << 16) |
                           ((uint32_t)S[(s[(c + 2) & 3] >> 8) & 255] << 8) | S[s[(c + o3) & 3] & 255];
        store_be(out + 4 * c, w ^ k[c]);
    }
}

} // namespace

void aes_encrypt_block(const uint32_t* rk, uint32_t nk, const uint8_t in[16], uint8_t out[16])
{
    crypt_block<false>(rk, nk, in, out);
}

// rk must already have gone through invert_key; a schedule straight from expand_key gives wrong
// output.
void aes_decrypt_block(const uint32_t* rk, uint32_t nk, const uint8_t in[16], uint8_t out[16])
{
    crypt_block<true>(rk, nk, in, out);
}

int aes_setup(AesContext* ctx, const uint8_t* key, uint32_t keyLen, int mode, int padding, const uint8_t iv[16],
              bool decrypt)
{
    // Both checks come before the memset, so a refused call leaves the context as it was. The
    // padding value is not checked here; aes_final does that for the block modes.
    if (mode < AES_MODE_ECB || mode > AES_MODE_CFB)
        return WAES_ERROR_MODE;
    if (!key || (keyLen != 16 && keyLen != 24 && keyLen != 32))
        return WAES_ERROR_KEY;
    // Clearing first means a null iv acts as sixteen zero bytes.
    std::memset(ctx, 0, sizeof *ctx);
    ctx->mode = mode;
    ctx->padding = padding;
    if (iv)
        std::memcpy(ctx->iv, iv, 16);
    ctx->nk = keyLen / 4;
    ctx->decrypt = decrypt;
    expand_key(key, ctx->nk, ctx->rk);
    // The stream modes run the forward cipher both ways.
    if (decrypt && (mode == AES_MODE_ECB || mode == AES_MODE_CBC))
        invert_key(ctx->nk, ctx->rk);
    return 0;
}

void aes_reset(AesContext* ctx)
{
    // Setting the count to zero is enough to drop held bytes from an earlier message, since
    // nothing reads beyond the count.
    ctx->count = 0;
    if (ctx->mode != AES_MODE_ECB)
        std::memcpy(ctx->chain, ctx->iv, 16);
}

int aes_update(AesContext* ctx, const uint8_t* in, uint32_t n, uint8_t* out, uint32_t* outLen)
{
    uint32_t written = 0;
    const uint8_t* const inStart = in;
    while (n > 0) {
        // With 10 bytes held and 20 arriving, 6 complete the block and 14 stay held. When
        // decryption enters with a full block held, take is 0 and that block is processed before
        // more input is copied.
        const uint32_t take = n < 16 - ctx->count ? n : 16 - ctx->count;
        std::memcpy(ctx->held + ctx->count, in, take);
        ctx->count += take;
        in += take;
        n -= take;
        // Decryption keeps the last full block back for the final step.
        if (ctx->count == 16 && (!ctx->decrypt || n > 0)) {
            // With bytes already held, a 16-byte write at the input's address would overwrite
            // input not yet read. The return comes before any output and leaves outLen unset.
            if (out == inStart)
                return WAES_ERROR_MODE;
            process_block(ctx, ctx->held, out + written);
            written += 16;
            ctx->count = 0;
        }
    }
    *outLen = written;
    return 0;
}

int aes_final(AesContext* ctx, uint8_t* out, uint32_t* outLen)
{
    *outLen = 0;
    // The stream modes ignore the padding setting: the tail is XORed with as much keystream as it
    // needs, so output is as long as input.
    if (ctx->mode == AES_MODE_OFB || ctx->mode == AES_MODE_CFB) {
        if (ctx->count == 0)
            return 0;
        uint8_t ks[16];
        aes_encrypt_block(ctx->rk, ctx->nk, ctx->chain, ks);
        for (uint32_t i = 0; i < ctx->count; ++i)
            out[i] = (uint8_t)(ctx->held[i] ^ ks[i]);
        *outLen = ctx->count;
        ctx->count = 0;
        return 0;
    }
    if (!ctx->decrypt) {
        if (ctx->padding == AES_PAD_NONE) {
            if (ctx->count != 0)
                return WAES_ERROR_NOT_BLOCKS;
            return 0;
        }
        if (ctx->padding != AES_PAD_PKCS7)
            return WAES_ERROR_MODE;
        // Encryption never arrives here with a full block, so pad runs from 1 to 16. 13 held bytes
        // get three bytes of 3, and an exact multiple of 16 gets a whole extra block.
        const uint8_t pad = (uint8_t)(16 - ctx->count);
        std::memset(ctx->held + ctx->count, pad, pad);
        process_block(ctx, ctx->held, out);
        *outLen = 16;
        ctx->count = 0;
        return 0;
    }
    if (ctx->count == 0)
        return 0;
    if (ctx->count != 16)
        return WAES_ERROR_PARTIAL_BLOCK;
    if (ctx->padding != AES_PAD_NONE && ctx->padding != AES_PAD_PKCS7)
        return WAES_ERROR_MODE;
    // The block is decrypted into a local buffer so that a failed padding check leaves out
    // untouched.
    uint8_t block[16];
    process_block(ctx, ctx->held, block);
    ctx->count = 0;
    uint32_t keep = 16;
    if (ctx->padding == AES_PAD_PKCS7) {
        // A final byte of 3 requires bytes 13 to 15 to be 3 and keeps 13 bytes; a value of 16
        // keeps none.
        const uint8_t n = block[15];
        if (n < 1 || n > 16)
            return WAES_ERROR_PADDING;
        for (int i = 16 - n; i < 16; ++i)
            if (block[i] != n)
                return WAES_ERROR_PADDING;
        keep = 16u - n;
    }
    std::memcpy(out, block, keep);
    *outLen = keep;
    return 0;
}
