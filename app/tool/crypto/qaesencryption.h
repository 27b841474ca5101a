#pragma once

#include <QByteArray>

// The assistant's block cipher. It frames data in blocks of 32 bytes, of which
// only the first 16 go through AES; bytes 16 to 31 of a block take part in the
// chaining alone. Files written with it (the credential file, the scheduling
// caches) depend on that framing, so it is part of their format.
class QAESEncryption
{
public:
    // Stored as int: values outside the enumerations are valid and refused.
    enum Level : int { AES_128 = 0, AES_192 = 1, AES_256 = 2 };
    enum Mode : int { ECB = 0, CBC = 1, CFB = 2, OFB = 3 };
    enum Padding : int { ZERO = 0, PKCS7 = 1, ISO = 2 };

    QAESEncryption(Level level, Mode mode, Padding padding = ISO);

    // Pads and encrypts. Empty when a chaining mode gets an iv that is not 32
    // bytes long, the key is shorter than the level's key, or mode or padding
    // is out of range.
    QByteArray encode(const QByteArray &rawText, const QByteArray &key, const QByteArray &iv = QByteArray());
    // Decrypts; the padding stays. ECB and CBC ciphertext that is not a whole
    // number of blocks is refused (empty result), like the checks of encode.
    QByteArray decode(const QByteArray &rawText, const QByteArray &key, const QByteArray &iv = QByteArray());
    QByteArray removePadding(const QByteArray &rawText) const;
    // The FIPS-197 round keys, 16 x (Nr + 1) bytes; empty for a short key.
    QByteArray expandKey(const QByteArray &key) const;

    static QByteArray encode(Level level, Mode mode, const QByteArray &rawText, const QByteArray &key,
                             const QByteArray &iv = QByteArray(), Padding padding = ISO);
    static QByteArray decode(Level level, Mode mode, const QByteArray &rawText, const QByteArray &key,
                             const QByteArray &iv = QByteArray(), Padding padding = ISO);
    static QByteArray expandKey(Level level, Mode mode, const QByteArray &key);
    static QByteArray removePadding(const QByteArray &rawText, Padding padding);

    static constexpr int kBlockLength = 32;

private:
    QByteArray paddingFor(int length) const;
    bool acceptable(const QByteArray &key, const QByteArray &iv) const;

    Level m_level;
    Mode m_mode;
    Padding m_padding;
    int m_nk;
    int m_keyLength;
    int m_nr;
};
