/*
 * Checks which encrypted credential file CloudAuthManager reads and what its three getters return.
 * Each row works in two new temporary directories, one passed to the constructor as the program's
 * directory and one set as root through an environment variable. A helper first encrypts JSON into
 * a file there; only then is a store constructed and queried. A MessageLog made before the store
 * collects its messages, so that the rows can check for the parse failure and for credential
 * values in the log.
 */
#include "cloudauthmanager.h"
#include "qaesencryption.h"
#include "speechpeer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Writes a credential file as its producer does, with the given pass phrases.
void writeCredentials(const QString &path, const QByteArray &plain, const QByteArray &keyPhrase = TZ_CLOUDAUTH_KEY_PHRASE,
                      const QByteArray &ivPhrase = TZ_CLOUDAUTH_IV_PHRASE, int keepBytes = -1)
{
    // The directories of the installed file do not exist in a new temporary root, so they are
    // created here.
    QDir().mkpath(QFileInfo(path).path());
    // SHA-256 turns a phrase of any length into 32 bytes, the size the cipher wants for both an
    // AES-256 key and a CBC iv.
    QByteArray encrypted = QAESEncryption::encode(QAESEncryption::AES_256, QAESEncryption::CBC, plain,
                                                  QCryptographicHash::hash(keyPhrase, QCryptographicHash::Sha256),
                                                  QCryptographicHash::hash(ivPhrase, QCryptographicHash::Sha256));
    // The default -1 keeps the whole file. The cut comes after encryption, so it is the ciphertext
    // that ends early.
    if (keepBytes >= 0)
        encrypted.truncate(keepBytes);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(encrypted);
}

// The parts are joined without JSON escaping, so name and appid must hold no quotes or
// backslashes. Key and secret derive from the appid: "first7q" gives "key-first7q" and
// "secret-first7q", which shows which entry was served.
QByteArray entry(const QByteArray &name, const QByteArray &appid)
{
    return R"({"name":")" + name + R"(","appid":")" + appid + R"(","appkey":"key-)" + appid + R"(","appsecret":"secret-)"
        + appid + R"("})";
}

const char *kParseFailure = "CloudAuthManager parse json failed!";

} // namespace

class TestCloudAuthManager : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void location_data();
    void location();
    void content_data();
    void content();

private:
    QScopedPointer<QTemporaryDir> m_programDir;
    QScopedPointer<QTemporaryDir> m_root;
    QString m_systemFile;
};

// QtTest calls this before each data row. reset() deletes the previous directories with their
// contents, so no credential file carries over to the next row. The variable has to be set before
// the row constructs its store.
void TestCloudAuthManager::init()
{
    m_programDir.reset(new QTemporaryDir);
    m_root.reset(new QTemporaryDir);
    qputenv("TESSEL_ZIR_ROOT", m_root->path().toUtf8());
    m_systemFile = m_root->path() + "/etc/xdg/TesselZIRarududoz/cloudauth.dat";
}

// The two files carry different appids, so the id returned shows which one was read.
void TestCloudAuthManager::location_data()
{
    QTest::addColumn<QString>("besideProgram");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("appid");

    QTest::newRow("file beside the program wins") << "file" << true << "local";
    QTest::newRow("directory of that name is ignored") << "directory" << true << "system";
    QTest::newRow("installed file alone") << "" << true << "system";
    QTest::newRow("no file anywhere") << "" << false << "";
}

void TestCloudAuthManager::location()
{
    QFETCH(QString, besideProgram);
    QFETCH(bool, installed);
    QFETCH(QString, appid);

    const QString local = m_programDir->path() + "/cloudauth.dat";
    if (besideProgram == "file")
        writeCredentials(local, "[" + entry("wkx", "local") + "]");
    else if (besideProgram == "directory")
        QVERIFY(QDir().mkpath(local));
    if (installed)
        writeCredentials(m_systemFile, "[" + entry("wkx", "system") + "]");

    MessageLog log;
    CloudAuthManager store(m_programDir->path());
    QCOMPARE(store.getAppId("wkx"), appid);
    // This also holds for the row without a file: its absence must give empty values but no
    // critical message.
    QVERIFY(log.messages(QtCriticalMsg).isEmpty());
}

void TestCloudAuthManager::content_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("keyPhrase");
    QTest::addColumn<int>("keepBytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("values"); // appid, appkey, appsecret
    QTest::addColumn<bool>("parseFailure");

    const QByteArray key = TZ_CLOUDAUTH_KEY_PHRASE;
    const QStringList none {"", "", ""};
    const QByteArray two = "[" + entry("wkx", "first7q") + "," + entry("nlp", "other3k") + "," + entry("wkx", "later9z") + "]";
    QTest::newRow("later duplicate wins") << two << key << -1 << "wkx"
                                          << QStringList {"later9z", "key-later9z", "secret-later9z"} << false;
    QTest::newRow("other entry served") << two << key << -1 << "nlp"
                                        << QStringList {"other3k", "key-other3k", "secret-other3k"} << false;
    QTest::newRow("unknown name") << two << key << -1 << "nlp-webapi" << none << false;
    QTest::newRow("names are case-sensitive") << two << key << -1 << "WKX" << none << false;
    QTest::newRow("missing appsecret reads empty")
        << QByteArray(R"([{"name":"nlp","appid":"id5u","appkey":"key5u"}])") << key << -1 << "nlp"
        << QStringList {"id5u", "key5u", ""} << false;
    QTest::newRow("non-object element, non-string member")
        << QByteArray(R"([7,{"name":"wkx","appid":12,"appkey":"key8m","appsecret":"sec8m"}])") << key << -1 << "wkx"
        << QStringList {"", "key8m", "sec8m"} << false;
    // The 40 zero bytes are encrypted as part of the text, so they are still there after
    // decryption and must not spoil the parsing.
    QTest::newRow("text ending in zero bytes") << "[" + entry("wkx", "zero4t") + "]" + QByteArray(40, '\0') << key << -1
                                               << "wkx" << QStringList {"zero4t", "key-zero4t", "secret-zero4t"} << false;
    // Valid JSON of the wrong shape counts as having no entries, not as a parse failure.
    QTest::newRow("top level object: empty, no log") << entry("wkx", "obj2x") << key << -1 << "wkx" << none << false;
    QTest::newRow("wrong key") << "[" + entry("wkx", "wrong6y") + "]" << QByteArray("abcdefghijk1234") << -1 << "wkx"
                               << none << true;
    // The 80 bytes of JSON are padded to 96. Keeping 40 leaves one 32-byte block and 8 bytes more,
    // which CBC decryption refuses, so the parser gets no usable text.
    QTest::newRow("truncated file") << "[" + entry("wkx", "cut1w") + "]" << key << 40 << "wkx" << none << true;
}

void TestCloudAuthManager::content()
{
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, keyPhrase);
    QFETCH(int, keepBytes);
    QFETCH(QString, name);
    QFETCH(QStringList, values);
    QFETCH(bool, parseFailure);

    writeCredentials(m_programDir->path() + "/cloudauth.dat", plain, keyPhrase, TZ_CLOUDAUTH_IV_PHRASE, keepBytes);
    MessageLog log;
    CloudAuthManager store(m_programDir->path());
    QCOMPARE(store.getAppId(name), values.at(0));
    QCOMPARE(store.getAppKey(name), values.at(1));
    QCOMPARE(store.getAppSecret(name), values.at(2));

    QCOMPARE(log.messages(QtCriticalMsg), parseFailure ? QStringList {kParseFailure} : QStringList());
    // Neither the decrypted text nor a credential value reaches the log.
    for (const QString &message : log.all()) {
        QVERIFY2(!message.contains("name") && !message.contains("key-") && !message.contains("secret"), qPrintable(message));
        // Empty expected values are skipped because contains() is true for an empty string.
        for (const QString &value : values)
            QVERIFY(value.isEmpty() || !message.contains(value));
    }
}

QTEST_GUILESS_MAIN(TestCloudAuthManager)
#include "tst_cloudauthmanager.moc"
