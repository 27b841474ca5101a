/*
 * Checks key derivation, AES and RSA encryption, padding removal and random keys, largely by
 * having CloudCodec produce or undo the same bytes independently. A packet key from
 * buildPacketKey() drives AesCipher, whose decrypted text still carries its padding until
 * stripPkcs7() takes it off. A key from genRandomKey() is what RsaCipher wraps for the holder of
 * the private key. Failures show as empty strings plus log lines, so the tests that count those
 * lines create a LogCapture before the cipher.
 */
#include "LogCapture.h"

#include "AesCipher.h"
#include "CloudCodec.h"
#include "LogPublicKey.h"
#include "PacketKey.h"
#include "Pkcs7.h"
#include "RandomKey.h"
#include "RsaCipher.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace {

const std::string kConstant = NAXO_PACKET_KEY;

// Computes the expected key independently of buildPacketKey(). Both the argument and the constant
// must have at least 16 characters, since the loop indexes that many.
std::string xorWith(const std::string& repeated)
{
    std::string key;
    for (int i = 0; i < 16; ++i)
        key += char(repeated[i] ^ kConstant[i]);
    return key;
}

TEST(PacketKey, DecimalTextRepeatedOverTheConstant)
{
    EXPECT_EQ(buildPacketKey(1), xorWith(std::string(16, '1')));
    EXPECT_EQ(buildPacketKey(11), buildPacketKey(1)) << "1 and 11 repeat to the same 16 characters";
    // Five digits are repeated and cut at 16 characters: three full copies and one leading "1".
    EXPECT_EQ(buildPacketKey(12345), xorWith("1234512345123451"));
    EXPECT_NE(buildPacketKey(3), buildPacketKey(5));
    // The minus sign belongs to the repeated text, so "-7" fits exactly eight times.
    EXPECT_EQ(buildPacketKey(-7), xorWith("-7-7-7-7-7-7-7-7"));
    EXPECT_EQ(buildPacketKey(12345), CloudCodec::packetKey(12345)) << "the cloud derives the same key";
}

TEST(AesCipher, PaddedLengthsAndRefusals)
{
    LogCapture log;
    const std::string key = buildPacketKey(7);
    // A cipher works in one direction only. The same two objects serve all lengths below, so the
    // matching bytes also show that no chaining state is carried from one call to the next.
    android::sp<AesCipher> enc = new AesCipher(key, AesCipher::ENCRYPT, AesCipher::MODE_CBC);
    android::sp<AesCipher> dec = new AesCipher(key, AesCipher::DECRYPT, AesCipher::MODE_CBC);
    const std::string text(40, 'q');
    struct Case {
        unsigned len;
        size_t out;
    };
    // Padding is always added: 15 bytes fill up to 16, but 16 bytes gain a whole block and become
    // 32.
    for (const Case& c : {Case{15, 16}, Case{16, 32}, Case{17, 32}, Case{1, 16}, Case{32, 48}}) {
        const std::string cipher = enc->encrypt(text.data(), c.len);
        EXPECT_EQ(cipher.size(), c.out) << c.len;
        EXPECT_EQ(cipher, CloudCodec::aesEncrypt(key, text.substr(0, c.len))) << "same bytes as OpenSSL, " << c.len;
        EXPECT_EQ(stripPkcs7(dec->decrypt(cipher.data(), unsigned(cipher.size()))), text.substr(0, c.len));
    }
    // From here on each refused call must return an empty string and log its own message exactly
    // once.
    EXPECT_EQ(enc->encrypt(text.data(), 0), "");
    EXPECT_EQ(log.count("AesCipher: plainText is NULL, or textLen is 0."), 1);
    EXPECT_EQ(dec->decrypt(text.data(), 20), "");
    EXPECT_EQ(log.count("AesCipher: cipher text length must be multiple of 16."), 1);
    EXPECT_EQ(dec->decrypt(nullptr, 16), "");
    EXPECT_EQ(log.count("AesCipher: cipherText is NULL, or textLen is 0."), 1);
    EXPECT_EQ(enc->decrypt(text.data(), 16), "");
    EXPECT_EQ(log.count("AesCipher: call a non-decrypt cipher's decrypt method."), 1);
    EXPECT_EQ(dec->encrypt(text.data(), 16), "");
    EXPECT_EQ(log.count("AesCipher: call a non-encrypt cipher's encrypt method."), 1);
}

TEST(AesCipher, EcbBlocksAndLongerKeys)
{
    // The text has 36 bytes, so it spans three blocks once padded to 48.
    const std::string text = "the log body of a session, in blocks";
    const std::string key = "0123456789abcdef";
    android::sp<AesCipher> enc = new AesCipher(key, AesCipher::ENCRYPT, AesCipher::MODE_ECB);
    const std::string cipher = enc->encrypt(text.data(), unsigned(text.size()));
    EXPECT_EQ(cipher, CloudCodec::aesEncrypt(key, text, false));
    std::string plain;
    ASSERT_TRUE(CloudCodec::aesDecrypt(key, cipher, plain, false));
    EXPECT_EQ(plain, text);
    // The key length doesn't affect the output size: one byte still becomes one block of 16.
    for (size_t len : {24u, 32u}) {
        android::sp<AesCipher> c = new AesCipher(std::string(len, 'k'), AesCipher::ENCRYPT, AesCipher::MODE_CBC);
        EXPECT_EQ(c->encrypt("x", 1).size(), 16u) << len;
    }
}

TEST(AesCipher, TenByteKeyLogsOnceAndThenFailsQuietly)
{
    LogCapture log;
    android::sp<AesCipher> c = new AesCipher("0123456789", AesCipher::ENCRYPT, AesCipher::MODE_CBC);
    EXPECT_EQ(c->encrypt("abc", 3), "");
    // A full block of input changes nothing; the key was rejected for good.
    EXPECT_EQ(c->encrypt("abcdefghijklmnop", 16), "");
    android::sp<AesCipher> d = new AesCipher("0123456789", AesCipher::DECRYPT, AesCipher::MODE_CBC);
    EXPECT_EQ(d->decrypt("abcdefghijklmnop", 16), "");
    EXPECT_EQ(log.count("AesCipher: invalid key length, must be 16, 24 or 32 bytes."), 2) << "one per cipher";
    // Three calls on two ciphers leave just two records, so the calls themselves log nothing.
    EXPECT_EQ(log.records.size(), 2u);
}

TEST(Pkcs7, StripTable)
{
    const std::string body(14, 'b');
    struct Case {
        std::string in;
        std::string out;
        const char* name;
    };
    // The last byte n must lie between 1 and 16 and the last n bytes must all equal n; otherwise
    // the text is returned unchanged. In "03 02 03" the last byte asks for three bytes, but the
    // middle one differs, so nothing is removed.
    const Case cases[] = {
        {body + "\x01\x01", body + "\x01", "01 01 loses one byte"},
        {body + std::string("\x01\x00", 2), body + std::string("\x01\x00", 2), "00 stays"},
        {body + "\x01\x11", body + "\x01\x11", "0x11 stays"},
        {std::string(13, 'b') + "\x03\x02\x03", std::string(13, 'b') + "\x03\x02\x03", "03 02 03 stays"},
        {std::string(13, 'b') + "\x03\x03\x03", std::string(13, 'b'), "03 03 03 goes"},
        {std::string(16, '\x10'), "", "a whole block of 16s"},
        {std::string(16, 'a') + std::string(16, '\x10'), std::string(16, 'a'), "second block of 16s"},
        {std::string(15, '\x01'), std::string(15, '\x01'), "not a multiple of 16"},
        {"", "", "empty"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stripPkcs7(c.in), c.out) << c.name;
}

TEST(RsaCipher, OpenSslDecryptsWithTheTestPrivateKey)
{
    android::sp<RsaCipher> rsa = new RsaCipher(logRsaPublicKey());
    const std::string key = genRandomKey();
    const std::string cipher = rsa->encrypt(key);
    // The output is as long as the key's modulus, 128 bytes. PKCS #1 v1.5 padding takes at least
    // 11 of them, which leaves the 117 bytes tested below.
    ASSERT_EQ(cipher.size(), 128u);
    std::string plain;
    ASSERT_TRUE(CloudCodec::rsaDecrypt(NAXO_TEST_LOG_PRIVATE_KEY, cipher, plain));
    EXPECT_EQ(plain, key);
    EXPECT_NE(rsa->encrypt(key), cipher) << "random padding";
    EXPECT_EQ(rsa->encrypt(std::string(118, 'x')), "") << "117 bytes at most";
}

TEST(RsaCipher, UnparsableKeyFailsEveryCall)
{
    LogCapture log;
    android::sp<RsaCipher> rsa = new RsaCipher("-----BEGIN PUBLIC KEY-----\nnot a key\n-----END PUBLIC KEY-----\n");
    EXPECT_EQ(rsa->encrypt("abc"), "");
    ASSERT_EQ(log.records.size(), 1u);
    // rfind() with position 0 tests for a prefix, which leaves the library's error number open.
    EXPECT_EQ(log.records[0].rfind("RsaCipher: parse public key, error=-", 0), 0u) << log.records[0];
}

TEST(RandomKey, KeysFromFourThreadsAreAllDifferent)
{
    const std::string alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
    // Each thread fills its own list, so the key generator is the only thing they share.
    std::vector<std::string> keys[4];
    std::vector<std::thread> threads;
    for (auto& list : keys)
        threads.emplace_back([&list] {
            for (int i = 0; i < 2500; ++i)
                list.push_back(genRandomKey());
        });
    for (auto& t : threads)
        t.join();
    std::set<std::string> all;
    std::set<char> seen;
    for (const auto& list : keys)
        for (const auto& k : list) {
            ASSERT_EQ(k.size(), 16u);
            ASSERT_EQ(k.find_first_not_of(alphabet), std::string::npos) << k;
            all.insert(k);
            seen.insert(k.begin(), k.end());
        }
    // Four threads with 2500 keys each make 10000; a single duplicate would make the set smaller.
    EXPECT_EQ(all.size(), 10000u);
    // 160000 characters are drawn from 63, so a missing one points to a faulty range rather than
    // bad luck.
    EXPECT_EQ(seen.size(), alphabet.size()) << "every character is drawn";
}

} // namespace
