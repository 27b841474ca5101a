/*
 * Pins down how QAESEncryption behaves from the outside: its AES core against published vectors,
 * its padding, its block framing and what it refuses. The class works on 32-byte blocks while AES
 * itself covers 16 bytes, so padded sizes are multiples of 32 and the second half of a block gets
 * checks of its own. Encoding pads, decoding leaves the padding in place, and removePadding() is a
 * separate last step. A refusal shows as an empty result. Random inputs come from fixed seeds, so
 * a failure can be repeated.
 */
#include "qaesencryption.h"

#include <QRandomGenerator>
#include <QtTest>

// QtTest keeps column values by metatype, so the enums must be declared before addColumn() and
// QFETCH can use them.
Q_DECLARE_METATYPE(QAESEncryption::Level)
Q_DECLARE_METATYPE(QAESEncryption::Mode)
Q_DECLARE_METATYPE(QAESEncryption::Padding)

namespace {

// The generator is taken by reference, so successive calls continue one sequence and the arrays of
// a test depend on its seed and the order of calls.
QByteArray randomBytes(int length, QRandomGenerator &random)
{
    QByteArray bytes(length, Qt::Uninitialized);
    for (char &b : bytes)
        b = static_cast<char>(random.bounded(256));
    return bytes;
}

// Exactly the length AES_256 needs; the tests cut it with left() to get keys that are too short.
const QByteArray key32 = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
// As long as the class's block, not AES's own 16 bytes; the chained modes are expected to refuse
// 16, 31 and 33 bytes.
const QByteArray iv32 = QByteArray::fromHex("f0e1d2c3b4a5968778695a4b3c2d1e0f0f1e2d3c4b5a69788796a5b4c3d2e1f0");

} // namespace

class TestQAESEncryption : public QObject
{
    Q_OBJECT
private slots:
    void fips197_data();
    void fips197();
    void padding_data();
    void padding();
    void removePadding_data();
    void removePadding();
    void initialisationVector_data();
    void initialisationVector();
    void roundTrip_data();
    void roundTrip();
    void cbcFraming();
    void partialBlocks_data();
    void partialBlocks();
    void refusedInput();
};

// FIPS-197 appendix C (cipher) and appendix A (last round key of the expansion).
void TestQAESEncryption::fips197_data()
{
    QTest::addColumn<QAESEncryption::Level>("level");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("cipher");
    QTest::addColumn<QByteArray>("expansionKey");
    QTest::addColumn<QByteArray>("lastRoundKey");
    // One 16-byte round key per round plus one: 16 * 11 = 176 for AES_128, 16 * 13 = 208 for
    // AES_192 and 16 * 15 = 240 for AES_256.
    QTest::addColumn<int>("expandedLength");

    QTest::newRow("AES_128") << QAESEncryption::AES_128 << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f")
                             << QByteArray::fromHex("69c4e0d86a7b0430d8cdb78070b4c55a")
                             << QByteArray::fromHex("2b7e151628aed2a6abf7158809cf4f3c")
                             << QByteArray::fromHex("d014f9a8c9ee2589e13f0cc8b6630ca6") << 176;
    QTest::newRow("AES_192") << QAESEncryption::AES_192
                             << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f1011121314151617")
                             << QByteArray::fromHex("dda97ca4864cdfe06eaf70a0ec0d7191")
                             << QByteArray::fromHex("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b")
                             << QByteArray::fromHex("e98ba06f448c773c8ecc720401002202") << 208;
    QTest::newRow("AES_256") << QAESEncryption::AES_256 << key32
                             << QByteArray::fromHex("8ea2b7ca516745bfeafc49904b496089")
                             << QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4")
                             << QByteArray::fromHex("fe4890d1e6188d0b046df344706c631e") << 240;
}

void TestQAESEncryption::fips197()
{
    QFETCH(QAESEncryption::Level, level);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, cipher);
    QFETCH(QByteArray, expansionKey);
    QFETCH(QByteArray, lastRoundKey);
    QFETCH(int, expandedLength);

    // One 32-byte block: AES covers the first half, the second half passes.
    const QByteArray tail = QByteArray::fromHex("a1a2a3a4a5a6a7a8a9aaabacadaeafb0");
    const QByteArray block = QByteArray::fromHex("00112233445566778899aabbccddeeff") + tail;
    // The input is one whole block, so ZERO padding adds nothing, and ECB needs no iv.
    QAESEncryption aes(level, QAESEncryption::ECB, QAESEncryption::ZERO);
    const QByteArray encoded = aes.encode(block, key);
    QCOMPARE(encoded.toHex(), (cipher + tail).toHex());
    QCOMPARE(aes.decode(encoded, key), block);

    const QByteArray expanded = QAESEncryption::expandKey(level, QAESEncryption::ECB, expansionKey);
    QCOMPARE(expanded.size(), expandedLength);
    // The expansion must start with the key itself and end with the round key of the last round.
    QCOMPARE(expanded.left(expansionKey.size()), expansionKey);
    QCOMPARE(expanded.right(16).toHex(), lastRoundKey.toHex());
}

void TestQAESEncryption::padding_data()
{
    QTest::addColumn<QAESEncryption::Padding>("padding");
    QTest::addColumn<int>("length");
    // The exact bytes encode() has to append. A length of 45 needs 19 more to reach 64: ISO writes
    // 0x80 and 18 zeros, PKCS7 writes 0x13 19 times, and ZERO writes 19 zeros.
    QTest::addColumn<QByteArray>("added");

    QTest::newRow("ISO 45") << QAESEncryption::ISO << 45 << QByteArray(1, '\x80') + QByteArray(18, '\0');
    QTest::newRow("ISO 31") << QAESEncryption::ISO << 31 << QByteArray(1, '\x80');
    QTest::newRow("ISO 64 on the boundary") << QAESEncryption::ISO << 64 << QByteArray();
    QTest::newRow("ISO empty") << QAESEncryption::ISO << 0 << QByteArray();
    QTest::newRow("PKCS7 45") << QAESEncryption::PKCS7 << 45 << QByteArray(19, '\x13');
    QTest::newRow("PKCS7 63") << QAESEncryption::PKCS7 << 63 << QByteArray(1, '\x01');
    // On a boundary PKCS7 adds a whole block of 32 bytes, each 0x20, while ISO and ZERO add
    // nothing. PKCS7 does the same for empty input, which ISO leaves empty.
    QTest::newRow("PKCS7 32 on the boundary") << QAESEncryption::PKCS7 << 32 << QByteArray(32, '\x20');
    QTest::newRow("PKCS7 empty") << QAESEncryption::PKCS7 << 0 << QByteArray(32, '\x20');
    QTest::newRow("ZERO 45") << QAESEncryption::ZERO << 45 << QByteArray(19, '\0');
    QTest::newRow("ZERO 32 on the boundary") << QAESEncryption::ZERO << 32 << QByteArray();
}

void TestQAESEncryption::padding()
{
    QFETCH(QAESEncryption::Padding, padding);
    QFETCH(int, length);
    QFETCH(QByteArray, added);

    // The filler is neither 0 nor 0x80, so removing ISO or ZERO padding cannot take plaintext with
    // it.
    QByteArray plain(length, 'p');
    QAESEncryption aes(QAESEncryption::AES_256, QAESEncryption::CBC, padding);
    const QByteArray encoded = aes.encode(plain, key32, iv32);
    QCOMPARE(encoded.size(), length + added.size());
    const QByteArray decoded = aes.decode(encoded, key32, iv32);
    QCOMPARE(decoded.toHex(), (plain + added).toHex());
    QCOMPARE(aes.removePadding(decoded), plain);
}

void TestQAESEncryption::removePadding_data()
{
    QTest::addColumn<QAESEncryption::Padding>("padding");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");

    // The explicit length is needed because a QByteArray built from the literal alone would end at
    // its first zero byte. The trailing zeros and the 0x80 before them go, so 5 bytes become 2.
    QTest::newRow("ISO plaintext ending like padding") << QAESEncryption::ISO << QByteArray("ab\x80\0\0", 5) << QByteArray("ab");
    QTest::newRow("ISO last non-zero not 0x80") << QAESEncryption::ISO << QByteArray("ab\x81\0", 4) << QByteArray("ab\x81\0", 4);
    QTest::newRow("ISO zeros only") << QAESEncryption::ISO << QByteArray(5, '\0') << QByteArray(5, '\0');
    // For PKCS7 the last byte is the count to remove. A count of 0, from 0x80 up, or above the
    // text length leaves the text as it is: 5 is too many for the 3 bytes of "ab\x05".
    QTest::newRow("PKCS7 byte 0") << QAESEncryption::PKCS7 << QByteArray("abc\0", 4) << QByteArray("abc\0", 4);
    QTest::newRow("PKCS7 byte 0x80 or more") << QAESEncryption::PKCS7 << QByteArray("abc\x90") << QByteArray("abc\x90");
    QTest::newRow("PKCS7 longer than the text") << QAESEncryption::PKCS7 << QByteArray("ab\x05") << QByteArray("ab\x05");
    QTest::newRow("PKCS7 whole text") << QAESEncryption::PKCS7 << QByteArray("\x03\x03\x03") << QByteArray("");
    // Only the last byte decides: its 2 removes itself and the x before it, although x is not 2.
    QTest::newRow("PKCS7 bytes not inspected") << QAESEncryption::PKCS7 << QByteArray("abcx\x02") << QByteArray("abc");
    QTest::newRow("ZERO zeros only") << QAESEncryption::ZERO << QByteArray(4, '\0') << QByteArray("");
    QTest::newRow("empty") << QAESEncryption::ISO << QByteArray() << QByteArray();
}

void TestQAESEncryption::removePadding()
{
    QFETCH(QAESEncryption::Padding, padding);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(QAESEncryption::removePadding(text, padding).toHex(), expected.toHex());
}

void TestQAESEncryption::initialisationVector_data()
{
    QTest::addColumn<QAESEncryption::Mode>("mode");
    QTest::addColumn<QByteArray>("iv");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("CBC 16-byte iv") << QAESEncryption::CBC << iv32.left(16) << false;
    QTest::newRow("CBC 33-byte iv") << QAESEncryption::CBC << iv32 + 'x' << false;
    QTest::newRow("CFB null iv") << QAESEncryption::CFB << QByteArray() << false;
    QTest::newRow("OFB 31-byte iv") << QAESEncryption::OFB << iv32.left(31) << false;
    // ECB is expected to accept an iv of the wrong length or none at all, and to give the same
    // output either way.
    QTest::newRow("ECB ignores a 16-byte iv") << QAESEncryption::ECB << iv32.left(16) << true;
    QTest::newRow("ECB without iv") << QAESEncryption::ECB << QByteArray() << true;
}

void TestQAESEncryption::initialisationVector()
{
    QFETCH(QAESEncryption::Mode, mode);
    QFETCH(QByteArray, iv);
    QFETCH(bool, accepted);

    const QByteArray plain(40, 'q');
    QAESEncryption aes(QAESEncryption::AES_256, mode, QAESEncryption::ISO);
    const QByteArray encoded = aes.encode(plain, key32, iv);
    QCOMPARE(encoded.isEmpty(), !accepted);
    // 64 bytes are two whole blocks, so the ciphertext's length is no reason to refuse it; only
    // the iv can be.
    QCOMPARE(aes.decode(QByteArray(64, 'c'), key32, iv).isEmpty(), !accepted);
    if (accepted)
        QCOMPARE(encoded, QAESEncryption(QAESEncryption::AES_256, mode, QAESEncryption::ISO).encode(plain, key32));
}

void TestQAESEncryption::roundTrip_data()
{
    QTest::addColumn<QAESEncryption::Level>("level");
    QTest::addColumn<QAESEncryption::Mode>("mode");
    QTest::addColumn<QAESEncryption::Padding>("padding");

    const char *levels[] = {"AES_128", "AES_192", "AES_256"};
    const char *modes[] = {"ECB", "CBC", "CFB", "OFB"};
    const char *paddings[] = {"ZERO", "PKCS7", "ISO"};
    // The 3 * 4 * 3 = 36 rows cast the loop counters to the enums, so the name arrays must follow
    // the order of the enum values, or the row names would mislead.
    for (int l = 0; l < 3; ++l)
        for (int m = 0; m < 4; ++m)
            for (int p = 0; p < 3; ++p)
                QTest::addRow("%s %s %s", levels[l], modes[m], paddings[p])
                    << QAESEncryption::Level(l) << QAESEncryption::Mode(m) << QAESEncryption::Padding(p);
}

void TestQAESEncryption::roundTrip()
{
    QFETCH(QAESEncryption::Level, level);
    QFETCH(QAESEncryption::Mode, mode);
    QFETCH(QAESEncryption::Padding, padding);

    // Mode and padding are single digits, so each combination gets its own seed: level 2, mode 1
    // and padding 2 add 212.
    QRandomGenerator random(0x5eed + level * 100 + mode * 10 + padding);
    QAESEncryption aes(level, mode, padding);
    for (int i = 0; i < 20; ++i) {
        // 32 bytes serve the shorter levels too, since key bytes beyond the level's length are
        // ignored.
        const QByteArray key = randomBytes(32, random);
        const QByteArray iv = randomBytes(32, random);
        // Lengths run from 0 to 199, so empty input, partial blocks and several blocks can occur.
        QByteArray plain = randomBytes(int(random.bounded(200)), random);
        if (!plain.isEmpty() && plain.endsWith('\0'))
            plain[plain.size() - 1] = 'z'; // ZERO padding cannot keep trailing zero bytes
        const QByteArray encoded = aes.encode(plain, key, iv);
        // CFB and OFB output is padded to whole blocks as well, so this holds for all four modes.
        QVERIFY(encoded.size() % 32 == 0);
        QVERIFY(encoded.size() >= plain.size());
        // Skipped for empty input, where both sides would be empty and therefore equal.
        if (!plain.isEmpty())
            QVERIFY(encoded.left(plain.size()) != plain);
        QCOMPARE(aes.removePadding(aes.decode(encoded, key, iv)), plain);
        QCOMPARE(QAESEncryption::decode(level, mode, encoded, key, iv, padding), aes.decode(encoded, key, iv));
    }
}

// Bytes 16..31 of a CBC block are the plaintext's XOR the previous output
// block's (the iv's for the first): the framing the stored files depend on.
void TestQAESEncryption::cbcFraming()
{
    QRandomGenerator random(7);
    // 96 bytes are three whole blocks, so nothing is appended and offsets in the output match
    // those in the plaintext.
    const QByteArray plain = randomBytes(96, random);
    const QByteArray encoded = QAESEncryption::encode(QAESEncryption::AES_256, QAESEncryption::CBC, plain, key32, iv32);
    QCOMPARE(encoded.size(), 96);
    for (int block = 0; block < 3; ++block) {
        // For block 1 this is output bytes 0 to 31, so output byte 48 must be plaintext byte 48
        // XOR output byte 16.
        const QByteArray previous = block == 0 ? iv32 : encoded.mid((block - 1) * 32, 32);
        for (int i = 16; i < 32; ++i)
            QCOMPARE(encoded.at(block * 32 + i), char(plain.at(block * 32 + i) ^ previous.at(i)));
    }
}

// Ciphertext that is no whole number of blocks: ECB and CBC refuse it, the
// stream modes decrypt the short last block. ASan checks nothing is read past it.
void TestQAESEncryption::partialBlocks_data()
{
    QTest::addColumn<QAESEncryption::Mode>("mode");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("refused");

    QTest::newRow("ECB 33") << QAESEncryption::ECB << 33 << true;
    QTest::newRow("ECB 1") << QAESEncryption::ECB << 1 << true;
    QTest::newRow("CBC 63") << QAESEncryption::CBC << 63 << true;
    QTest::newRow("CBC 16") << QAESEncryption::CBC << 16 << true;
    // 45 bytes are one whole block and 13 bytes more; the result must be the first 45 bytes of the
    // plaintext, with nothing added.
    QTest::newRow("CFB 45") << QAESEncryption::CFB << 45 << false;
    QTest::newRow("OFB 5") << QAESEncryption::OFB << 5 << false;
}

void TestQAESEncryption::partialBlocks()
{
    QFETCH(QAESEncryption::Mode, mode);
    QFETCH(int, length);
    QFETCH(bool, refused);

    QRandomGenerator random(11);
    // 64 bytes fill two blocks, so ZERO padding adds nothing and cutting the ciphertext is the
    // only source of a partial block.
    const QByteArray plain = randomBytes(64, random);
    QAESEncryption aes(QAESEncryption::AES_256, mode, QAESEncryption::ZERO);
    // An exact-size copy, so that ASan sees a read past its end.
    const QByteArray cut(aes.encode(plain, key32, iv32).constData(), length);
    const QByteArray decoded = aes.decode(cut, key32, iv32);
    if (refused)
        QVERIFY(decoded.isEmpty());
    else
        QCOMPARE(decoded, plain.left(length));
}

void TestQAESEncryption::refusedInput()
{
    QAESEncryption aes(QAESEncryption::AES_256, QAESEncryption::CBC, QAESEncryption::ISO);
    // At AES_256 a key shorter than 32 bytes is refused by encode(), decode() and expandKey(),
    // even one of 16 bytes that would fit AES_128.
    QVERIFY(aes.encode("text", key32.left(31), iv32).isEmpty());
    QVERIFY(aes.decode(QByteArray(32, 'c'), key32.left(16), iv32).isEmpty());
    QVERIFY(aes.expandKey(key32.left(31)).isEmpty());
    // ISO adds nothing to an empty text, so the output is empty here too and cannot be told from a
    // refusal.
    QVERIFY(aes.encode(QByteArray(), key32, iv32).isEmpty());
    // The four modes have the values 0 to 3, so 7 is none of them, and encode() must return
    // nothing for it.
    QVERIFY(QAESEncryption(QAESEncryption::AES_256, QAESEncryption::Mode(7), QAESEncryption::ISO).encode("text", key32, iv32).isEmpty());
    // Bytes of the key beyond the level's length are ignored.
    QCOMPARE(QAESEncryption::encode(QAESEncryption::AES_128, QAESEncryption::ECB, "text", key32),
             QAESEncryption::encode(QAESEncryption::AES_128, QAESEncryption::ECB, "text", key32.left(16)));
}

QTEST_APPLESS_MAIN(TestQAESEncryption)
#include "tst_qaesencryption.moc"
