/*
 * Encrypts, decrypts and pads byte arrays in ECB, CBC, CFB or OFB mode over 32-byte blocks, with
 * OpenSSL supplying the single-block AES step. encode pads first and then chains blocks; decode
 * chains them back and leaves the padding in place, so a caller follows it with removePadding.
 * Input that encode or decode refuses, or an OpenSSL failure, gives an empty array. expandKey
 * works apart from this path and computes the key schedule itself.
 */
#include "qaesencryption.h"

#include <openssl/evp.h>

#include <array>
#include <cstring>

namespace {

constexpr int kAesBlock = 16;
// Chaining, padding and iv all go by this length, while OpenSSL works on kAesBlock bytes at a
// time; mixing the two up would change the stored format.
constexpr int B = QAESEncryption::kBlockLength;

// One AES key schedule of OpenSSL, applied to single 16-byte blocks.
class AesBlock
{
public:
    AesBlock(int keyLength, const QByteArray &key, bool decrypt) : m_ctx(EVP_CIPHER_CTX_new())
    {
        const EVP_CIPHER *cipher = keyLength == 32 ? EVP_aes_256_ecb()
                                 : keyLength == 24 ? EVP_aes_192_ecb()
                                                   : EVP_aes_128_ecb();
        // The && chain stops at the first failure, so a context that could not be allocated is not
        // used.
        m_ok = m_ctx
            && EVP_CipherInit_ex(m_ctx, cipher, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                                 nullptr, decrypt ? 0 : 1)
                == 1
            && EVP_CIPHER_CTX_set_padding(m_ctx, 0) == 1;
    }
    ~AesBlock() { EVP_CIPHER_CTX_free(m_ctx); }
    AesBlock(const AesBlock &) = delete;
    AesBlock &operator=(const AesBlock &) = delete;

    bool ok() const { return m_ok; }

    // T or T' of one 32-byte block: AES over bytes 0..15, bytes 16..31 copied.
    bool frame(const unsigned char *in, unsigned char *out)
    {
        // OFB passes the same buffer as in and out, hence the local half and the memmove; out is
        // not touched when the cipher call fails.
        unsigned char half[kAesBlock];
        if (EVP_Cipher(m_ctx, half, in, kAesBlock) <= 0)
            return false;
        std::memcpy(out, half, kAesBlock);
        std::memmove(out + kAesBlock, in + kAesBlock, B - kAesBlock);
        return true;
    }

private:
    EVP_CIPHER_CTX *m_ctx;
    bool m_ok = false;
};

void xorInto(unsigned char *out, const unsigned char *a, const unsigned char *b, int length)
{
    for (int i = 0; i < length; ++i)
        out[i] = a[i] ^ b[i];
}

const unsigned char *bytes(const QByteArray &a)
{
    return reinterpret_cast<const unsigned char *>(a.constData());
}

// The FIPS-197 S-box, computed once: the multiplicative inverse in GF(2^8)
// followed by the affine transformation.
const std::array<unsigned char, 256> &sbox()
{
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t {};
        auto rotl = [](unsigned v, int s) { return static_cast<unsigned char>((v << s) | (v >> (8 - s))); };
        unsigned p = 1, q = 1;
        // p walks the powers of 3, which reach every nonzero byte before coming back to 1, and q
        // stays its inverse. In the first round p = 3 and q = 0xF6, which gives t[3] = 0x7B.
        do {
            p = (p ^ (p << 1) ^ ((p & 0x80) ? 0x1B : 0)) & 0xFF; // p * 3
            q ^= q << 1; // q / 3
            q ^= q << 2;
            q ^= q << 4;
            q &= 0xFF;
            if (q & 0x80)
                q ^= 0x09;
            t[p] = static_cast<unsigned char>(q ^ rotl(q, 1) ^ rotl(q, 2) ^ rotl(q, 3) ^ rotl(q, 4) ^ 0x63);
        } while (p != 1);
        // Zero has no inverse and p never becomes 0, so its entry is set by hand to the affine
        // constant.
        t[0] = 0x63;
        return t;
    }();
    return table;
}

} // namespace

QAESEncryption::QAESEncryption(Level level, Mode mode, Padding padding)
    : m_level(level), m_mode(mode), m_padding(padding)
{
    // m_nk counts the key's 4-byte words and m_nr the rounds, with m_nr = m_nk + 6 at each level;
    // any other level value is treated as 128 bits.
    switch (level) {
    case AES_192:
        m_nk = 6, m_keyLength = 24, m_nr = 12;
        break;
    case AES_256:
        m_nk = 8, m_keyLength = 32, m_nr = 14;
        break;
    default:
        m_nk = 4, m_keyLength = 16, m_nr = 10;
        break;
    }
}

bool QAESEncryption::acceptable(const QByteArray &key, const QByteArray &iv) const
{
    if (m_mode != ECB && m_mode != CBC && m_mode != CFB && m_mode != OFB)
        return false;
    if (m_mode != ECB && (iv.isNull() || iv.size() != B))
        return false;
    // A longer key passes; encode and decode cut it to the first m_keyLength bytes.
    return key.size() >= m_keyLength;
}

QByteArray QAESEncryption::paddingFor(int length) const
{
    // Bytes needed to reach the next multiple of B: for length 40 the remainder is 8 and m is 24;
    // for length 64 m is 0.
    const int m = (B - length % B) % B;
    switch (m_padding) {
    case ZERO:
        return QByteArray(m, '\0');
    case PKCS7: {
        // An aligned text still gets a whole block, so that there is a count byte at the end to
        // remove.
        const int p = m == 0 ? B : m;
        return QByteArray(p, static_cast<char>(p));
    }
    case ISO:
        // Length 40 gets 0x80 and 23 zeros; an aligned text gets nothing.
        return m == 0 ? QByteArray() : QByteArray(1, '\x80') + QByteArray(m - 1, '\0');
    }
    return QByteArray();
}

QByteArray QAESEncryption::encode(const QByteArray &rawText, const QByteArray &key, const QByteArray &iv)
{
    if (!acceptable(key, iv) || m_padding < ZERO || m_padding > ISO)
        return QByteArray();
    // From here the size is a multiple of B, so each loop step may read and write a full block.
    const QByteArray a = rawText + paddingFor(rawText.size());
    AesBlock aes(m_keyLength, key.left(m_keyLength), false);
    if (!aes.ok())
        return QByteArray();

    QByteArray out(a.size(), Qt::Uninitialized);
    const unsigned char *in = bytes(a);
    unsigned char *y = reinterpret_cast<unsigned char *>(out.data());
    unsigned char work[B];
    const unsigned char *previous = bytes(iv);
    for (int offset = 0; offset < a.size(); offset += B) {
        bool ok = true;
        switch (m_mode) {
        case ECB:
            ok = aes.frame(in + offset, y + offset);
            break;
        case CBC:
            xorInto(work, in + offset, previous, B);
            ok = aes.frame(work, y + offset);
            previous = y + offset;
            break;
        case CFB:
            ok = aes.frame(previous, work);
            xorInto(y + offset, in + offset, work, B);
            previous = y + offset;
            break;
        case OFB:
            // Key stream: K1 = T(iv), Ki = T(K(i-1)).
            ok = aes.frame(offset == 0 ? bytes(iv) : work, work);
            xorInto(y + offset, in + offset, work, B);
            break;
        }
        if (!ok)
            return QByteArray();
    }
    return out;
}

QByteArray QAESEncryption::decode(const QByteArray &rawText, const QByteArray &key, const QByteArray &iv)
{
    if (!acceptable(key, iv))
        return QByteArray();
    if ((m_mode == ECB || m_mode == CBC) && rawText.size() % B != 0)
        return QByteArray();
    // Only ECB and CBC run the inverse cipher; CFB and OFB decrypt with T.
    AesBlock aes(m_keyLength, key.left(m_keyLength), m_mode == ECB || m_mode == CBC);
    if (!aes.ok())
        return QByteArray();

    QByteArray out(rawText.size(), Qt::Uninitialized);
    const unsigned char *in = bytes(rawText);
    unsigned char *p = reinterpret_cast<unsigned char *>(out.data());
    unsigned char stream[B];
    const unsigned char *previous = bytes(iv);
    for (int offset = 0; offset < rawText.size(); offset += B) {
        // CFB and OFB may end in a short block: 40 bytes are handled as 32 and then 8.
        const int length = qMin(B, rawText.size() - offset);
        bool ok = true;
        switch (m_mode) {
        case ECB:
            ok = aes.frame(in + offset, p + offset);
            break;
        case CBC:
            ok = aes.frame(in + offset, stream);
            xorInto(p + offset, stream, previous, B);
            // Decryption chains on the input block, not on the plain text just produced.
            previous = in + offset;
            break;
        case CFB:
            ok = aes.frame(previous, stream);
            xorInto(p + offset, in + offset, stream, length);
            previous = in + offset;
            break;
        case OFB:
            ok = aes.frame(offset == 0 ? bytes(iv) : stream, stream);
            xorInto(p + offset, in + offset, stream, length);
            break;
        }
        if (!ok)
            return QByteArray();
    }
    return out;
}

QByteArray QAESEncryption::removePadding(const QByteArray &rawText) const
{
    if (rawText.isEmpty())
        return rawText;
    switch (m_padding) {
    case ZERO: {
        int end = rawText.size();
        while (end > 0 && rawText.at(end - 1) == '\0')
            --end;
        return rawText.left(end);
    }
    case PKCS7: {
        // Bytes above 127 read as negative, so they fail the range check and the text is returned
        // unchanged.
        const int p = static_cast<signed char>(rawText.at(rawText.size() - 1));
        return p >= 1 && p <= rawText.size() ? rawText.left(rawText.size() - p) : rawText;
    }
    case ISO: {
        // For 64 bytes ending in 0x80 and 23 zeros, last stops at 40 and 40 bytes remain. Without
        // the marker the text is returned whole, zeros included, because aligned text carries no
        // padding.
        int last = rawText.size() - 1;
        while (last >= 0 && rawText.at(last) == '\0')
            --last;
        return last >= 0 && static_cast<unsigned char>(rawText.at(last)) == 0x80 ? rawText.left(last) : rawText;
    }
    }
    return rawText;
}

QByteArray QAESEncryption::expandKey(const QByteArray &key) const
{
    if (key.size() < m_keyLength)
        return QByteArray();
    const auto &s = sbox();
    // Four words for the initial round key and for each round: 60 words, or 240 bytes, for
    // AES_256.
    const int words = 4 * (m_nr + 1);
    QByteArray w(4 * words, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(w.data());
    std::memcpy(out, key.constData(), 4 * m_nk);
    unsigned char rcon = 0x01;
    for (int i = m_nk; i < words; ++i) {
        unsigned char t[4];
        std::memcpy(t, out + 4 * (i - 1), 4);
        if (i % m_nk == 0) {
            // Saved because t[0] is overwritten before the rotation needs it for t[3].
            const unsigned char first = t[0];
            t[0] = s[t[1]] ^ rcon;
            t[1] = s[t[2]];
            t[2] = s[t[3]];
            t[3] = s[first];
            // Doubling in GF(2^8): after 0x80 comes 0x1B.
            rcon = static_cast<unsigned char>((rcon << 1) ^ ((rcon & 0x80) ? 0x1B : 0));
        } else if (m_nk == 8 && i % m_nk == 4) {
            // Only the 256-bit schedule has this extra substitution, halfway through each group of
            // eight words, first at i = 12.
            for (unsigned char &b : t)
                b = s[b];
        }
        xorInto(out + 4 * i, out + 4 * (i - m_nk), t, 4);
    }
    return w;
}

QByteArray QAESEncryption::encode(Level level, Mode mode, const QByteArray &rawText, const QByteArray &key,
                                  const QByteArray &iv, Padding padding)
{
    return QAESEncryption(level, mode, padding).encode(rawText, key, iv);
}

QByteArray QAESEncryption::decode(Level level, Mode mode, const QByteArray &rawText, const QByteArray &key,
                                  const QByteArray &iv, Padding padding)
{
    return QAESEncryption(level, mode, padding).decode(rawText, key, iv);
}

QByteArray QAESEncryption::expandKey(Level level, Mode mode, const QByteArray &key)
{
    return QAESEncryption(level, mode, ISO).expandKey(key);
}

QByteArray QAESEncryption::removePadding(const QByteArray &rawText, Padding padding)
{
    // Only the padding matters here; removePadding reads neither level nor mode.
    return QAESEncryption(AES_256, CBC, padding).removePadding(rawText);
}
