#ifndef NAXO_CONNECTION_AESCIPHER_H
#define NAXO_CONNECTION_AESCIPHER_H

#include <utils/RefBase.h>

#include <mbedtls/aes.h>

#include <string>

// AES with PKCS#7 padding on mbed TLS, for one direction. CBC always starts
// from the fixed IV the cloud uses too, so every call is one message.
class AesCipher : public android::RefBase {
public:
    enum { ENCRYPT = 0, DECRYPT = 1 };
    enum { MODE_CBC = 0, MODE_ECB = 1 };

    AesCipher(const std::string& key, int direction, int mode);

    // Padded ciphertext, or the empty text on any failure.
    std::string encrypt(const char* text, unsigned len);
    // Plaintext with its padding (stripPkcs7 removes it), or the empty text.
    std::string decrypt(const char* text, unsigned len);

protected:
    ~AesCipher() override;

private:
    int crypt(int operation, unsigned char* buf, size_t len);

    std::string key;
    unsigned char iv[16];
    mbedtls_aes_context aes;
    int setupResult;
    int direction;
    int mode;
};

#endif
