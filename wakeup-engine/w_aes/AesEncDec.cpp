/*
 * Turns byte strings into frames, a four-byte little-endian total length followed by AES output,
 * and back again; a separate XOR pass works on buffers in place. Keys have to be set before
 * encoding or decoding. Both directions check their arguments, set up the shared context afresh
 * with the stored mode and padding, then go through one common routine. The C functions at the end
 * create and destroy instances for callers.
 */
#include "AesEncDec.h"

#include "wkx_log.h"

#include <cstring>
#include <new>

namespace WKX {

namespace {
const uint8_t kZeroIv[16] = {0};

// Byte by byte, so the layout depends on neither host byte order nor alignment: 36 is stored as 24
// 00 00 00 in hex.
void put_le32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}

uint32_t get_le32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
} // namespace

AesEncDec::AesEncDec() : AesEncDec(AES_MODE_ECB, AES_PAD_PKCS7) {}

AesEncDec::AesEncDec(int mode, int padding) : ctx_(new AesContext()), mode_(mode), padding_(padding) {}

AesEncDec::~AesEncDec() { delete ctx_; }

// A null pointer leaves that key as it was, so either key can be set or replaced alone.
void AesEncDec::set_keys(const uint8_t* aesKey, const uint8_t* xorKey)
{
    if (aesKey) {
        std::memcpy(aesKey_, aesKey, sizeof aesKey_);
        hasAesKey_ = true;
    }
    if (xorKey) {
        std::memcpy(xorKey_, xorKey, sizeof xorKey_);
        hasXorKey_ = true;
    }
}

int AesEncDec::aes_encode(const uint8_t* src, int32_t srcLen, uint8_t* out, uint32_t* outLen)
{
    if (!src || !outLen) {
        WKX_LOG_NULL_PARA(src ? "outLen" : "srcString", "WAES_ERROR_INVALID_PARA_VALUE", WAES_ERROR_INVALID_PARA_VALUE);
        return WAES_ERROR_INVALID_PARA_VALUE;
    }
    if (srcLen < 1) {
        WKX_LOG(ERROR) << "aes_encode" << " | encode srclen = " << srcLen << WKX_ERR_RET(WAES_ERROR_INVALID_PARA_VALUE);
        return WAES_ERROR_INVALID_PARA_VALUE;
    }
    int ret = hasAesKey_ ? aes_setup(ctx_, aesKey_, 16, mode_, padding_, kZeroIv, false) : (int)WAES_ERROR_KEY;
    if (ret != 0) {
        WKX_LOG(ERROR) << "aes_encode" << "init ret = " << ret << WKX_ERR_RET(ret);
        return ret;
    }
    // Size query: an upper bound, not the exact length. For 20 bytes it gives 16 + 40 = 56, while
    // the PKCS7 frame takes 4 + 32 = 36. A missing key has already been reported by now.
    if (!out) {
        *outLen = (uint32_t)(srcLen / 16 * 16) + 40;
        return 0;
    }
    uint32_t written = 0;
    // The first four bytes stay free for the length, which is known only after this succeeds.
    if ((ret = run(true, src, (uint32_t)srcLen, out + 4, &written)) != 0)
        return ret;
    const uint32_t total = 4 + written;
    put_le32(out, total);
    *outLen = total;
    return 0;
}

// The input length comes only from the frame's header, so the caller must make sure that many
// bytes are readable.
int AesEncDec::aes_decode(const uint8_t* in, uint8_t* out, uint32_t* outLen)
{
    if (!in || !outLen) {
        WKX_LOG_NULL_PARA(in ? "outLen" : "srcString", "WAES_ERROR_INVALID_PARA_VALUE", WAES_ERROR_INVALID_PARA_VALUE);
        return WAES_ERROR_INVALID_PARA_VALUE;
    }
    const uint32_t total = get_le32(in);
    // The frame counts its own four bytes: less cannot be a frame.
    if (total < 4) {
        WKX_LOG(ERROR) << "aes_decode" << " | decode total = " << total << WKX_ERR_RET(WAES_ERROR_INVALID_PARA_VALUE);
        return WAES_ERROR_INVALID_PARA_VALUE;
    }
    int ret = hasAesKey_ ? aes_setup(ctx_, aesKey_, 16, mode_, padding_, kZeroIv, true) : (int)WAES_ERROR_KEY;
    if (ret != 0) {
        WKX_LOG(ERROR) << "aes_decode" << "init ret = " << ret << WKX_ERR_RET(ret);
        return ret;
    }
    // Size query: a frame of 36 gives 34, room enough for the unpadded text.
    if (!out) {
        *outLen = total - 4 + 2;
        return 0;
    }
    return run(false, in + 4, total - 4, out, outLen);
}

// Needs aes_setup first, for the same direction. The final block goes right after what the update
// wrote, and written is set only on success.
int AesEncDec::run(bool encode, const uint8_t* in, uint32_t n, uint8_t* out, uint32_t* written)
{
    const char* step = encode ? "AESEncode" : "AESDecode";
    aes_reset(ctx_);
    uint32_t u = 0, f = 0;
    int ret = aes_update(ctx_, in, n, out, &u);
    if (ret != 0)
        WKX_LOG(ERROR) << step << (encode ? "update ret =  " : "update ret = ") << ret << WKX_ERR_RET(ret);
    else if ((ret = aes_final(ctx_, out + u, &f)) != 0)
        WKX_LOG(ERROR) << step << (encode ? "final ret =  " : "final ret = ") << ret << WKX_ERR_RET(ret);
    if (ret != 0) {
        WKX_LOG(ERROR) << (encode ? "aes_encode" : "aes_decode") << (encode ? "encode ret = " : "decode ret = ")
                       << ret << WKX_ERR_RET(ret);
        return ret;
    }
    *written = u + f;
    return 0;
}

void AesEncDec::xor_encode(uint8_t* buf, int32_t len)
{
    if (!buf) {
        WKX_LOG(ERROR) << "xor_encode" << " | xor_encode pSrc is NULL";
        return;
    }
    if (len <= 0) {
        WKX_LOG(ERROR) << "xor_encode" << " | xor_encode nSrcSize = " << len;
        return;
    }
    // Without a key the buffer stays unchanged and nothing is logged.
    if (!hasXorKey_)
        return;
    // The key restarts at its first byte on each call, so data handled in pieces must be split at
    // multiples of eight. A second pass restores the input.
    for (int32_t i = 0; i < len; ++i)
        buf[i] ^= xorKey_[i % 8];
}

} // namespace WKX

int wAesCreateInst(AesEncDecInst** out)
{
    AesEncDecInst* inst = new (std::nothrow) WKX::AesEncDec;
    // Deleting a null instance is harmless, so one branch serves both failures.
    if (!out || !inst) {
        delete inst;
        WKX_LOG(ERROR) << "wAesCreateInst" << "| create aesInst failed" << WKX_ERR_RET(WAES_ERROR_CREATE);
        return WAES_ERROR_CREATE;
    }
    *out = inst;
    return 0;
}

int wAesDestroyInst(AesEncDecInst* inst)
{
    delete inst;
    return 0;
}
