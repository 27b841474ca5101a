/*
 * Loads a PEM public key and seeds a random generator on construction, then encrypts texts with
 * them. If either step fails, all contexts are released and pk stays null, which encrypt takes as
 * having no key and answers with an empty text.
 */
#include "RsaCipher.h"

#include "Logger.h"

#include <cstring>
#include <vector>

namespace {

const char kTag[] = "RsaCipher";

} // namespace

RsaCipher::RsaCipher(const char* pemText)
    : pem(pemText ? pemText : ""),
      pk(new mbedtls_pk_context),
      entropy(new mbedtls_entropy_context),
      drbg(new mbedtls_ctr_drbg_context)
{
    // All three are initialised before anything can fail, because freeContexts may run after any
    // later step.
    mbedtls_pk_init(pk);
    mbedtls_entropy_init(entropy);
    mbedtls_ctr_drbg_init(drbg);
    // mbed TLS wants a PEM text with its terminating NUL counted.
    int ret = mbedtls_pk_parse_public_key(pk, reinterpret_cast<const unsigned char*>(pem.c_str()), pem.size() + 1);
    if (ret != 0) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "parse public key, error=%d.", ret);
        freeContexts();
        return;
    }
    static const unsigned char personal[] = "tls_rsa";
    ret = mbedtls_ctr_drbg_seed(drbg, mbedtls_entropy_func, entropy, personal, 7);
    if (ret != 0) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "ctr_drbg_seed, error=%d.", ret);
        freeContexts();
    }
}

RsaCipher::~RsaCipher()
{
    freeContexts();
}

// Each pointer is cleared once freed, so the destructor can run this again after a failed
// construction. The generator goes before the entropy source it draws from.
void RsaCipher::freeContexts()
{
    if (pk) {
        mbedtls_pk_free(pk);
        delete pk;
        pk = nullptr;
    }
    if (drbg) {
        mbedtls_ctr_drbg_free(drbg);
        delete drbg;
        drbg = nullptr;
    }
    if (entropy) {
        mbedtls_entropy_free(entropy);
        delete entropy;
        entropy = nullptr;
    }
}

std::string RsaCipher::encrypt(const std::string& text)
{
    if (!pk)
        return std::string();
    // One ciphertext is as long as the key, 256 bytes for a 2048-bit key.
    std::vector<unsigned char> out(mbedtls_pk_get_len(pk) + 1, 0);
    size_t written = 0;
    const int ret = mbedtls_pk_encrypt(pk, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                       out.data(), &written, out.size(), mbedtls_ctr_drbg_random, drbg);
    if (ret != 0) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "encrypt, error=%d.", ret);
        return std::string();
    }
    // The length is passed because ciphertext may contain NUL bytes.
    return std::string(reinterpret_cast<const char*>(out.data()), written);
}
