/*
 * Runs ConfigManager against small JSON files written to a temporary directory and against JSON
 * values built in memory. JSON objects are flattened into a table whose keys are slash-separated
 * paths, and query() reads that table back by exact key. The slots ending in _data fill row
 * tables, and Qt Test calls the matching slot once per row. Apart from the last test, which looks
 * at the shared instance, the tests build their own ConfigManager, so no table leaks from one into
 * the next. The temporary directory is shared, so writing the same name again replaces the file.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "configmanager.h"

class TestConfigManager : public QObject
{
    Q_OBJECT
private slots:
    void flatten_data();
    void flatten();
    void missingFile();
    void secondInitMerges();
    void listQuery_data();
    void listQuery();
    void instanceIsOnePerModule();

private:
    QString write(const QString &name, const QByteArray &content);
    QTemporaryDir m_dir;
};

// Returns the path so that a call can sit directly inside init(). The QFile destructor closes and
// flushes the file on return, before init() reads it. Truncate matters because flatten() reuses
// config.json for its rows: a shorter text must not keep the tail of a longer one.
QString TestConfigManager::write(const QString &name, const QByteArray &content)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(content);
    return path;
}

// "ok" is the expected result of init(). "present" entries must be found even when init() fails,
// because members stored before the failure stay in the table.
void TestConfigManager::flatten_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("present"); // "key=value"
    QTest::addColumn<QStringList>("absent");

    // Only string leaves become keys. The objects on the way and a path ending in a slash do not,
    // and the leading slash and letter case both count.
    QTest::newRow("os-control file")
        << QByteArray(R"({"OSControl":{"EXEC_OPEN":{"AppPathMapping":{"终端":"terminal.desktop","浏览器":"browser"},
                          "MimeMapping":{"文本":"text/plain"}},
                          "FILE_MANAGER":{"OpenFileMapping":{"下载":"~/Downloads"}}}})")
        << true
        << QStringList{"/OSControl/EXEC_OPEN/AppPathMapping/终端=terminal.desktop",
                       "/OSControl/EXEC_OPEN/AppPathMapping/浏览器=browser",
                       "/OSControl/EXEC_OPEN/MimeMapping/文本=text/plain",
                       "/OSControl/FILE_MANAGER/OpenFileMapping/下载=~/Downloads"}
        << QStringList{"/OSControl", "/OSControl/EXEC_OPEN", "/OSControl/EXEC_OPEN/AppPathMapping/",
                       "/OSControl/EXEC_OPEN/AppPathMapping/计算器", "OSControl/EXEC_OPEN/MimeMapping/文本",
                       "/oscontrol/EXEC_OPEN/MimeMapping/文本"};
    QTest::newRow("contact file") << QByteArray(R"({"Contact":{"TimeOut":"5000","MaxTimeOut":"30000"}})") << true
                                  << QStringList{"/Contact/TimeOut=5000", "/Contact/MaxTimeOut=30000"} << QStringList{};
    QTest::newRow("number value fails") << QByteArray(R"({"Contact":{"TimeOut":5000}})") << false
                                        << QStringList{} << QStringList{"/Contact/TimeOut"};
    // QJsonObject iterates in key order, not text order: "a" is stored, "b" fails, and "c" is
    // never reached although it stands first in the text.
    QTest::newRow("stops at the first bad member")
        << QByteArray(R"({"c":"3","a":"1","b":2})") << false << QStringList{"/a=1"} << QStringList{"/b", "/c"};
    // A failure in a nested object also ends the walk of the objects around it, so "/b" is missing
    // as well as "/a/z".
    QTest::newRow("bad member deep inside")
        << QByteArray(R"({"a":{"x":"1","y":[1],"z":"3"},"b":"2"})") << false << QStringList{"/a/x=1"}
        << QStringList{"/a/z", "/b"};
    QTest::newRow("boolean fails") << QByteArray(R"({"a":true})") << false << QStringList{} << QStringList{"/a"};
    QTest::newRow("null fails") << QByteArray(R"({"a":null})") << false << QStringList{} << QStringList{"/a"};
    // Both members flatten to "/A/B". "A" sorts before "A/B", so the plain string is written
    // second and replaces "object".
    QTest::newRow("slash in a name collides, member A/B visited last")
        << QByteArray(R"({"A":{"B":"object"},"A/B":"string"})") << true << QStringList{"/A/B=string"} << QStringList{};
    // An empty name still adds its slash: "" followed by "x" gives "//x", and "A" followed by ""
    // gives "/A/".
    QTest::newRow("empty names") << QByteArray(R"({"":{"x":"1"},"A":{"":"2"}})") << true
                                 << QStringList{"//x=1", "/A/=2"} << QStringList{"/x", "/A"};
    QTest::newRow("duplicate member, last counts") << QByteArray(R"({"a":"1","a":"2"})") << true
                                                   << QStringList{"/a=2"} << QStringList{};
    QTest::newRow("empty root") << QByteArray("{}") << true << QStringList{} << QStringList{"/"};
    QTest::newRow("root array") << QByteArray(R"([{"a":"1"}])") << false << QStringList{} << QStringList{"/a"};
    QTest::newRow("empty file") << QByteArray() << false << QStringList{} << QStringList{};
    QTest::newRow("not json") << QByteArray("a = 1") << false << QStringList{} << QStringList{"/a"};
    // A syntax error rejects the whole text before flattening starts, so unlike the bad-member
    // rows nothing is stored.
    QTest::newRow("truncated") << QByteArray(R"({"a":{"b":"1")") << false << QStringList{} << QStringList{"/a/b"};
}

void TestConfigManager::flatten()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);

    const QString path = write(QStringLiteral("config.json"), json);
    ConfigManager config;
    // This is also a check: Qt Test fails a test when a message announced with ignoreMessage()
    // does not arrive.
    if (ok)
        QTest::ignoreMessage(QtInfoMsg, qPrintable("Load config successfully: " + path));
    QCOMPARE(config.init(path), ok);
    for (const QString &entry : present) {
        // Splits at the first '='. For "/a=2" eq is 2, so the key is "/a" and the expected value
        // is "2".
        const int eq = entry.indexOf('=');
        QString value;
        QVERIFY2(config.query(entry.left(eq), value), qPrintable(entry));
        QCOMPARE(value, entry.mid(eq + 1));
    }
    for (const QString &key : absent) {
        // The preset text shows that a failed query leaves the output argument alone.
        QString value = QStringLiteral("untouched");
        QTest::ignoreMessage(QtDebugMsg, qPrintable("Cannot find config: " + key));
        QVERIFY2(!config.query(key, value), qPrintable(key));
        QCOMPARE(value, QStringLiteral("untouched"));
    }
}

void TestConfigManager::missingFile()
{
    ConfigManager config;
    const QString path = m_dir.filePath(QStringLiteral("nothing-here.json"));
    // Both messages belong to the first init(): the file that cannot be opened is reported, and
    // then the root check rejects the missing content too.
    QTest::ignoreMessage(QtDebugMsg, qPrintable("Load config failed, can not open file: " + path));
    QTest::ignoreMessage(QtCriticalMsg, "config root must be a object.");
    QVERIFY(!config.init(path));
    QVERIFY(!config.init(m_dir.path())); // a directory is no file either
}

// Successive loads add to one table, and a later file overrides equal keys. "/a" comes from the
// first file, "/b" from the second, and "/both" holds "second", which joins to "12second".
void TestConfigManager::secondInitMerges()
{
    ConfigManager config;
    QVERIFY(config.init(write(QStringLiteral("one.json"), R"({"a":"1","both":"first"})")));
    QVERIFY(config.init(write(QStringLiteral("two.json"), R"({"b":"2","both":"second"})")));
    QVERIFY(!config.init(write(QStringLiteral("bad.json"), "[]"))); // a failed load keeps the table
    QString a, b, both;
    QVERIFY(config.query(QStringLiteral("/a"), a));
    QVERIFY(config.query(QStringLiteral("/b"), b));
    QVERIFY(config.query(QStringLiteral("/both"), both));
    QCOMPARE(a + b + both, QStringLiteral("12second"));
}

void TestConfigManager::listQuery_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("with empty piece") << "a|b||c" << QStringList{"a", "b", "", "c"};
    QTest::newRow("empty") << "" << QStringList{""};
    QTest::newRow("nothing trimmed") << " a | b" << QStringList{" a ", " b"};
}

// The string is split at '|' and empty pieces are kept, so "a|b||c" gives four items and an empty
// value gives a list holding one empty string, not an empty list. fromJson() fills the table
// without a file.
void TestConfigManager::listQuery()
{
    QFETCH(QString, value);
    QFETCH(QStringList, items);
    ConfigManager config;
    QVERIFY(config.fromJson(QJsonObject{{"k", value}}));
    QStringList out{"untouched"};
    QVERIFY(config.query(QStringLiteral("/k"), out));
    QCOMPARE(out, items);
    out = QStringList{"untouched"};
    QVERIFY(!config.query(QStringLiteral("/missing"), out));
    QCOMPARE(out, QStringList{"untouched"});
    // This differs from init(), which returns false when the root of a file is not an object.
    QVERIFY(config.fromJson(QJsonValue(3))); // not an object: nothing to add
}

void TestConfigManager::instanceIsOnePerModule()
{
    QCOMPARE(ConfigManager::instance(), ConfigManager::instance());
    QVERIFY(qobject_cast<ConfigManager *>(ConfigManager::instance()));
    // Compares addresses of the IConfig part. With several base classes that part may lie at
    // another address than the object itself, hence the cast to IConfig before the cast to void.
    QCOMPARE(ConfigManager::instance()->qt_metacast("IConfig"),
             static_cast<void *>(static_cast<IConfig *>(ConfigManager::instance())));
}

QTEST_MAIN(TestConfigManager)
#include "tst_configmanager.moc"
