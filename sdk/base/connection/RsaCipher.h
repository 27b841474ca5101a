#ifndef NAXO_CONNECTION_RSACIPHER_H
#define NAXO_CONNECTION_RSACIPHER_H

#include <utils/RefBase.h>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/pk.h>

#include <string>

// RSA public-key encryption (PKCS#1 v1.5) on mbed TLS, for wrapping a session
// log's AES key.
class RsaCipher : public android::RefBase {
public:
    explicit RsaCipher(const char* pemText);

    // The ciphertext (the key's length in bytes), or the empty text.
    std::string encrypt(const std::string& text);

protected:
    ~RsaCipher() override;

private:
    void freeContexts();

    std::string pem;
    mbedtls_pk_context* pk;
    mbedtls_entropy_context* entropy;
    mbedtls_ctr_drbg_context* drbg;
};

#endif
