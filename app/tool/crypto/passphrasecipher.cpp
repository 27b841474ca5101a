/*
 * Encrypts and decrypts byte arrays with a key and iv hashed from two build-time phrases. Both
 * directions use the same cipher settings, which must stay in step, or data already written could
 * no longer be read.
 */
#include "passphrasecipher.h"

#include "qaesencryption.h"

#include <QCryptographicHash>

#if !defined(TZ_CLOUDAUTH_KEY_PHRASE) || !defined(TZ_CLOUDAUTH_IV_PHRASE)
#error "the pass phrases come from the build (TZ_CLOUDAUTH_KEY_PHRASE, TZ_CLOUDAUTH_IV_PHRASE)"
#endif

namespace PassPhraseCipher {

namespace {
QByteArray key()
{
    return QCryptographicHash::hash(QByteArrayLiteral(TZ_CLOUDAUTH_KEY_PHRASE), QCryptographicHash::Sha256);
}

QByteArray iv()
{
    // All 32 digest bytes are kept, because QAESEncryption accepts a CBC iv only at its own block
    // length of 32.
    return QCryptographicHash::hash(QByteArrayLiteral(TZ_CLOUDAUTH_IV_PHRASE), QCryptographicHash::Sha256);
}
} // namespace

QByteArray encrypt(const QByteArray &plain)
{
    // One object per call: an object must not serve two threads at once.
    QAESEncryption cipher(QAESEncryption::AES_256, QAESEncryption::CBC, QAESEncryption::ISO);
    return cipher.encode(plain, key(), iv());
}

QByteArray decrypt(const QByteArray &encrypted)
{
    QAESEncryption cipher(QAESEncryption::AES_256, QAESEncryption::CBC, QAESEncryption::ISO);
    QByteArray text = cipher.removePadding(cipher.decode(encrypted, key(), iv()));
    // Plain text that itself holds a zero byte therefore comes back shortened.
    const int zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    return text;
}

} // namespace PassPhraseCipher
