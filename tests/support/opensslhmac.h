#pragma once

// The signing tests' reference: HMAC-SHA256 by OpenSSL, independent of the
// Qt code under test, as Base64.
#include <QByteArray>

#include <openssl/evp.h>
#include <openssl/hmac.h>

inline QByteArray opensslHmacBase64(const QByteArray &key, const QByteArray &data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.constData(), key.size(), reinterpret_cast<const unsigned char *>(data.constData()),
         size_t(data.size()), digest, &length);
    return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toBase64();
}
