/*
 * Checks the web API back-end without a network: the signed connection address, the JSON
 * parameters of four request types, and where the configuration comes from and what it changes.
 * The data functions supply rows to the test functions they are named after. One temporary
 * directory stands in for the system root through TESSEL_ZIR_ROOT, so the installed configuration
 * path resolves inside it. Tests share that directory and run in declaration order, so a file left
 * there by one is seen by the next.
 */
#include "assistantconfigmanager.h"
#include "naxowapperagent.h"
#include "naxowapperwebapi.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Creates the parent folders first, since opening a file for writing doesn't. A failed QVERIFY
// marks the test as failed but returns only from this helper, so the calling test goes on.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Text that isn't a JSON object gives an empty object, whose lookups yield empty strings; a
// comparison with a non-empty expected value then fails.
QJsonObject parsed(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

} // namespace

class TestNaxoProtocol : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // Qt Test runs initTestCase before the other slots, so the prefix is in place before a
        // configuration path is worked out.
        qputenv("TESSEL_ZIR_ROOT", m_root.path().toLocal8Bit());
    }

    // Digest and Base64 worked out independently; nothing percent-encoded.
    void signedUrl_data()
    {
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("url");
        QTest::newRow("the audio parameters")
            << R"({"aue":"raw","auth_id":"0123456789abcdef0123456789abcdef","clean_dialog_history":"auto","cloud_vad_eos":"5000","data_type":"audio","interact_mode":"continuous","ip_location":"auto","result_level":"complete","sample_rate":"16000","scene":"main","vad_info":"end"})"
            << "wss://naxo.cloud.test:4443/v1/naxo?appid=7a3d9e21&checksum=69bc993ea9fe6188d5bdb38291ad2140"
               "&curtime=1700000000&param=eyJhdWUiOiJyYXciLCJhdXRoX2lkIjoiMDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWYi"
               "LCJjbGVhbl9kaWFsb2dfaGlzdG9yeSI6ImF1dG8iLCJjbG91ZF92YWRfZW9zIjoiNTAwMCIsImRhdGFfdHlwZSI6ImF1ZGlvIiwiaW50"
               "ZXJhY3RfbW9kZSI6ImNvbnRpbnVvdXMiLCJpcF9sb2NhdGlvbiI6ImF1dG8iLCJyZXN1bHRfbGV2ZWwiOiJjb21wbGV0ZSIsInNhbXBs"
               "ZV9yYXRlIjoiMTYwMDAiLCJzY2VuZSI6Im1haW4iLCJ2YWRfaW5mbyI6ImVuZCJ9";
        QTest::newRow("outside Latin-1 becomes ?, Base64 keeps / and =")
            << QString::fromUtf8(R"({"scene":"客厅?>"})")
            << "wss://naxo.cloud.test:4443/v1/naxo?appid=7a3d9e21&checksum=c0b533fa8cfd8b222fe75b7cb15b7b9d"
               "&curtime=1700000000&param=eyJzY2VuZSI6Ij8/Pz4ifQ==";
    }
    void signedUrl()
    {
        QFETCH(QString, param);
        QFETCH(QString, url);
        // The time is an argument rather than read from the clock, which keeps the checksum and
        // the whole address repeatable.
        QCOMPARE(NaxoWapperAgent::signedUrl("naxo.cloud.test:4443", "7a3d9e21", "c486f114bb286b08aecb9dbf2693f5e4",
                                            1700000000, param),
                 url);
    }

    void requestParameters_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("json");
        // The voice is read at run time, so the synthesis row follows whatever the configuration
        // manager reports instead of fixing a name.
        const QString speaker = AssistantConfigManager::getInstance()->getSpeaker();
        QTest::newRow("audio")
            << int(NAXOWapperWebapi::REQUEST_AUDIO)
            << R"({"aue":"raw","auth_id":"@","clean_dialog_history":"auto","cloud_vad_eos":"5000","data_type":"audio","interact_mode":"continuous","ip_location":"auto","result_level":"complete","sample_rate":"16000","scene":"main","vad_info":"end"})";
        // The audio format, sample rate, result level and end-of-speech members of the audio row
        // must be absent here, not merely empty.
        QTest::newRow("text")
            << int(NAXOWapperWebapi::REQUEST_TEXT)
            << R"({"auth_id":"@","clean_dialog_history":"auto","data_type":"text","interact_mode":"continuous","ip_location":"auto","scene":"main"})";
        QTest::newRow("synthesis")
            << int(NAXOWapperWebapi::REQUEST_TTS)
            << QStringLiteral(R"({"aue":"raw","auth_id":"@","clean_dialog_history":"auto","data_type":"text","ent":"xtts","interact_mode":"continuous","pitch":"50","scene":"SARNOVA.tts","speed":"50","vcn":"%1","volume":"50"})")
                   .arg(speaker);
        // Differs from a text request in two members: clean_dialog_history is "user" instead of
        // "auto", and ip_location is left out.
        QTest::newRow("clearing the history")
            << int(NAXOWapperWebapi::REQUEST_CLEAN_HISTORY)
            << R"({"auth_id":"@","clean_dialog_history":"user","data_type":"text","interact_mode":"continuous","scene":"main"})";
    }
    void requestParameters()
    {
        QFETCH(int, type);
        QFETCH(QString, json);
        NAXOWapperWebapi engine;
        // A missing file gives -1 and leaves the defaults, which is what the expected rows
        // describe.
        QCOMPARE(engine.loadConfig(m_root.path() + "/missing.cfg"), -1);
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(engine.authId()).hasMatch());
        // The id isn't known in advance, so its shape is checked first and it then takes the place
        // of "@". The comparison is on the text, so member order and numbers written as strings
        // count too.
        QCOMPARE(engine.buildRequestParam(type), json.replace("@", engine.authId()));
    }

    void configPrecedence()
    {
        QTemporaryDir programDir;
        const QString installed = m_root.path() + "/usr/share/TesselZIRarududoz/NAXO/cfg/naxows.cfg";
        // The fallback path is returned even though no file has been created there yet; a file
        // beside the program takes precedence once it exists.
        QCOMPARE(NAXOWapperWebapi::configPath(programDir.path()), installed);
        writeFile(programDir.path() + "/NAXO/cfg/naxows.cfg", "{}");
        QCOMPARE(NAXOWapperWebapi::configPath(programDir.path()), programDir.path() + "/NAXO/cfg/naxows.cfg");
    }

    // What a file changes: only non-empty strings replace a default.
    void configFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QString>("clean");
        QTest::addColumn<QString>("vadEos");
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QString>("pitch");
        QTest::newRow("missing") << QByteArray() << -1 << "main" << "user" << "5000" << "50" << "50";
        // The text breaks off after a readable scene, yet "x" must not get through: a file that
        // fails to parse changes nothing.
        QTest::newRow("not JSON") << QByteArray("{\"global\": {\"scene\": \"x\"") << -1 << "main" << "user"
                                  << "5000" << "50" << "50";
        QTest::newRow("every key")
            << QByteArray(R"({"global": {"scene": "car", "clean_dialog_history": "all"},
                              "nlp": {"vad_info": "begin", "cloud_vad_eos": "1800"},
                              "tts": {"ent": "x2", "speed": "70", "volume": "40", "pitch": "60"}})")
            << 0 << "car" << "all" << "1800" << "70" << "60";
        // Speed 70 is a JSON number, so the default "50" stays; the empty scene stays "main";
        // without an nlp section the end-of-speech time stays "5000". The valid pitch "55" is
        // still taken, and the load counts as a success.
        QTest::newRow("a number, an empty string, a missing section keep their defaults")
            << QByteArray(R"({"global": {"scene": ""}, "tts": {"speed": 70, "pitch": "55"}})") << 0 << "main"
            << "user" << "5000" << "50" << "55";
    }
    void configFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, result);
        QFETCH(QString, scene);
        QFETCH(QString, clean);
        QFETCH(QString, vadEos);
        QFETCH(QString, speed);
        QFETCH(QString, pitch);
        QTemporaryDir dir;
        const QString path = dir.path() + "/naxows.cfg";
        // The "missing" row holds a null array, so no file is written and loadConfig meets a path
        // that doesn't exist.
        if (!content.isNull())
            writeFile(path, content);
        NAXOWapperWebapi engine;
        engine.loadConfig(dir.path() + "/other.cfg"); // leaves the defaults
        QCOMPARE(engine.loadConfig(path), result);
        const QJsonObject audio = parsed(engine.buildRequestParam(NAXOWapperWebapi::REQUEST_AUDIO));
        const QJsonObject tts = parsed(engine.buildRequestParam(NAXOWapperWebapi::REQUEST_TTS));
        const QJsonObject clearing = parsed(engine.buildRequestParam(NAXOWapperWebapi::REQUEST_CLEAN_HISTORY));
        QCOMPARE(audio.value("scene").toString(), scene);
        QCOMPARE(audio.value("cloud_vad_eos").toString(), vadEos);
        QCOMPARE(clearing.value("clean_dialog_history").toString(), clean);
        // The synthesis scene is fixed: the "every key" row sets the global scene to "car", and
        // this value must not follow it.
        QCOMPARE(tts.value("scene").toString(), QStringLiteral("SARNOVA.tts"));
        QCOMPARE(tts.value("speed").toString(), speed);
        QCOMPARE(tts.value("pitch").toString(), pitch);
    }

    // createAgent reads the installed file under the root prefix.
    void createAgentReadsTheInstalledFile()
    {
        writeFile(m_root.path() + "/usr/share/TesselZIRarududoz/NAXO/cfg/naxows.cfg",
                  R"({"global": {"scene": "office"}})");
        NAXOWapperWebapi engine;
        QCOMPARE(engine.createAgent(), 0);
        QCOMPARE(parsed(engine.buildRequestParam(NAXOWapperWebapi::REQUEST_TEXT)).value("scene").toString(),
                 QStringLiteral("office"));
        QFile::remove(m_root.path() + "/usr/share/TesselZIRarududoz/NAXO/cfg/naxows.cfg");
        // The same engine succeeded a moment ago, so the file is looked for again on a new call,
        // and its absence is reported.
        QCOMPARE(engine.createAgent(), -1);
    }

private:
    // A member rather than a local, so the directory named in the environment outlives the
    // individual tests; it is deleted with the test object.
    QTemporaryDir m_root;
};

QTEST_GUILESS_MAIN(TestNaxoProtocol)
#include "tst_naxoprotocol.moc"
