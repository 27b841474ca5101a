#pragma once

#include <QByteArray>

// The cipher of the files the assistant keeps under the build's two pass
// phrases (the credential file, the scheduling caches): QAESEncryption with
// AES-256, CBC and ISO padding; the key is the SHA-256 of the first phrase,
// the iv that of the second.
namespace PassPhraseCipher {

QByteArray encrypt(const QByteArray &plain);
// The plain text: decrypted, padding removed and cut before its first zero byte.
QByteArray decrypt(const QByteArray &cipher);

} // namespace PassPhraseCipher
