#include "AesCipher.h"

#include "Logger.h"

#include <cstring>

namespace {

const char kTag[] = "AesCipher";
// The cloud's fixed initialisation vector.
const char kIv[] = "3817263544918270";

} // namespace

AesCipher::AesCipher(const std::string& key, int direction, int mode)
    : key(key), setupResult(0), direction(direction), mode(mode)
{
    std::memcpy(iv, kIv, sizeof iv);
    mbedtls_aes_init(&aes);
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    const unsigned bits = static_cast<unsigned>(key.size() * 8);
    setupResult = direction == DECRYPT ? mbedtls_aes_setkey_dec(&aes, k, bits) : mbedtls_aes_setkey_enc(&aes, k, bits);
    if (setupResult != 0)
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "invalid key length, must be 16, 24 or 32 bytes.");
}

AesCipher::~AesCipher()
{
    mbedtls_aes_free(&aes);
}

// In place, whole blocks; CBC from a fresh copy of the IV.
int AesCipher::crypt(int operation, unsigned char* buf, size_t len)
{
    if (mode == MODE_CBC) {
        unsigned char chain[16];
        std::memcpy(chain, iv, sizeof chain);
        return mbedtls_aes_crypt_cbc(&aes, operation, len, chain, buf, buf);
    }
    int ret = 0;
    for (size_t i = 0; i < len && ret == 0; i += 16)
        ret = mbedtls_aes_crypt_ecb(&aes, operation, buf + i, buf + i);
    return ret;
}

std::string AesCipher::encrypt(const char* text, unsigned len)
{
    if (direction == DECRYPT) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "call a non-encrypt cipher's encrypt method.");
        return std::string();
    }
    if (setupResult != 0)
        return std::string();
    if (!text || len == 0) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "plainText is NULL, or textLen is 0.");
        return std::string();
    }
    const unsigned pad = 16 - len % 16;
    std::string out(len + pad, '\0');
    auto* buf = reinterpret_cast<unsigned char*>(&out[0]);
    std::memcpy(buf, text, len);
    std::memset(buf + len, static_cast<int>(pad), pad);
    const int ret = crypt(MBEDTLS_AES_ENCRYPT, buf, out.size());
    if (ret != 0) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "aes_encrypt, mode=%d, ret=%d.", mode, ret);
        return std::string();
    }
    return out;
}

std::string AesCipher::decrypt(const char* text, unsigned len)
{
    if (direction != DECRYPT) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "call a non-decrypt cipher's decrypt method.");
        return std::string();
    }
    if (setupResult != 0)
        return std::string();
    if (!text || len == 0) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "cipherText is NULL, or textLen is 0.");
        return std::string();
    }
    if (len % 16 != 0) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "cipher text length must be multiple of 16.");
        return std::string();
    }
    std::string out(text, len);
    auto* buf = reinterpret_cast<unsigned char*>(&out[0]);
    const int ret = crypt(MBEDTLS_AES_DECRYPT, buf, out.size());
    if (ret != 0) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "aes_decrypt, mode=%d, ret=%d.", mode, ret);
        return std::string();
    }
    return out;
}
