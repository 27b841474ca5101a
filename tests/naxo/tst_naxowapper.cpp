// The back-end over the interaction SDK: the real libnaxo against the loopback
// cloud (tests/peers/naxocloud), hand-made events through the SDK's listener
// interface, and the agent's parameters made from naxo.cfg.
#include "cloudauthmanager.h"
#include "naxowapper.h"
#include "passphrasecipher.h"
#include "tcppeer.h"
#include "testca.h"
#include "testscale.h"

#include "naxo/IDataBundle.h"
#include "naxo/INAXOEvent.h"
#include "naxo/NAXOSetting.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <thread>

namespace {

// The credential store's login. It differs from the login in naxo.cfg, so a registration shows
// which of the two was used.
const QString kAppId = QStringLiteral("4f2a9c17");
const QString kKey = QStringLiteral("9d3b6e0a1c4f7b2e5a8d0c3f6b9e2a51");
// The login member of the tests' naxo.cfg, which the credential store's replaces.
const QString kFileAppId = QStringLiteral("file-appid-0b7c");
// Has to occur in the configuration template, which initTestCase verifies; otherwise its absence
// from the logs would prove nothing.
const QString kFileKey = QStringLiteral("file-key-5d2e9a41c3f8");

// Every message of the application's log, from any thread.
QMutex gLogLock;
// Grows for the whole run and is never cleared, so most tests compare a count taken before an
// action with one taken after it. Access needs gLogLock.
QStringList gLog;
// Still null while qInstallMessageHandler is returning, when another thread could already log;
// hence the check in captureMessage.
QtMessageHandler gPreviousHandler = nullptr;

// Records messages of every type but passes on those above debug level only, which keeps the test
// output short. The inner scope releases the lock before the previous handler runs, so a slow
// output doesn't hold up other logging threads.
void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker locker(&gLogLock);
        gLog << message;
    }
    if (type != QtDebugMsg && gPreviousHandler != nullptr)
        gPreviousHandler(type, context, message);
}

// Counts lines, not occurrences, and an empty fragment matches every line. It takes gLogLock
// itself, and the mutex isn't recursive, so a caller already holding the lock must search gLog
// directly.
int countLog(const QString &fragment)
{
    QMutexLocker locker(&gLogLock);
    int n = 0;
    for (const QString &line : gLog)
        n += line.contains(fragment) ? 1 : 0;
    return n;
}

// Returns false when the file can't be opened or fewer bytes than given are accepted. A failure to
// make the folder shows up as a failed open.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An unreadable file and an empty one look the same to the caller, so callers that depend on the
// content check it afterwards.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds the credential store's content: a JSON array with one entry named "nlp", encrypted as a
// whole. An empty appId is written as an empty string, which emptyCredentials relies on.
QByteArray credentials(const QString &appId, const QString &key)
{
    const QJsonArray entries{QJsonObject{{"name", "nlp"}, {"appid", appId}, {"appkey", key}, {"appsecret", ""}}};
    return PassPhraseCipher::encrypt(QJsonDocument(entries).toJson(QJsonDocument::Compact));
}

// An event as the SDK hands it over, with a bundle of the SDK's own.
class HandEvent : public naxo::INAXOEvent
{
public:
    // With withInfo false, getInfo returns null instead of an empty text, so both cases can be
    // tested. For a command return, arg1 carries the command and arg2 its result code; other
    // events leave arg2 at 0.
    HandEvent(int type, int arg1, const QByteArray &info, bool withInfo, int arg2 = 0)
        : m_type(type), m_arg1(arg1), m_arg2(arg2), m_info(info), m_withInfo(withInfo),
          m_bundle(naxo::IDataBundle::create())
    {
    }
    // The bundle came from the SDK's factory and belongs to this event, so it goes back through
    // destroy() and not through delete.
    ~HandEvent() override { m_bundle->destroy(); }
    int getEventType() const override { return m_type; }
    int getArg1() const override { return m_arg1; }
    int getArg2() const override { return m_arg2; }
    // The pointer leads into m_info and holds only as long as the event lives.
    const char *getInfo() const override { return m_withInfo ? m_info.constData() : nullptr; }
    naxo::IDataBundle *getData() const override { return m_bundle; }

private:
    int m_type;
    int m_arg1;
    int m_arg2;
    QByteArray m_info;
    bool m_withInfo;
    naxo::IDataBundle *m_bundle;
};

// Both parts are inserted as they are, without escaping, so content must itself be valid JSON. For
// example "iat" and {"cnt_id":"0"} give
// {"data":[{"params":{"sub":"iat"},"content":[{"cnt_id":"0"}]}]}.
QByteArray resultInfo(const QByteArray &sub, const QByteArray &content)
{
    return R"({"data":[{"params":{"sub":")" + sub + R"("},"content":[)" + content + "]}]}";
}

} // namespace

// What the wrapper emits, as "kind:detail" texts.
class Recorder : public QObject
{
    Q_OBJECT
public:
    // With a direct connection the texts are complete when the call that raised the event returns,
    // which suits hand-made events. With a queued one they are added on the recorder's own thread,
    // whatever thread the SDK reports from, and appear only while the event loop runs.
    void attach(NAXOWapper *w, Qt::ConnectionType type)
    {
        connect(w, &NAXOWapper::onNAXOIatResult, this, [this](QString r) { add("iat:" + r); }, type);
        connect(w, &NAXOWapper::onNAXONlpResult, this, [this](QString r) { add("nlp:" + r); }, type);
        // Keeps the size of a piece and its last mark, not the audio itself: six final bytes
        // become "tts:6:last".
        connect(w, &NAXOWapper::onNAXOTTSResult, this,
                [this](QByteArray a, bool last) { add(QStringLiteral("tts:%1:%2").arg(a.size()).arg(last ? "last" : "more")); },
                type);
        connect(w, &NAXOWapper::onNAXOError, this,
                [this](long code, QString info) { add(QStringLiteral("error:%1:%2").arg(code).arg(info)); }, type);
        connect(w, &NAXOWapper::onNAXOEos, this, [this] {
            // Taken at the moment the signal arrives; over a direct connection this shows whether
            // the log line was written before or after the signal.
            eosLogLines = countLog("NAXO IAT EVENT_VAD: EOS");
            add("eos");
        }, type);
    }
    // Returns the details of one kind in order of arrival, without the prefix: of("tts") turns
    // "tts:6:last" into "6:last". An event without detail, such as "eos", gives an empty string,
    // so the size of the list is still the number of events.
    QStringList of(const QString &kind) const
    {
        QStringList out;
        for (const QString &e : events)
            if (e.startsWith(kind + ":") || e == kind)
                out << e.mid(kind.size() + 1);
        return out;
    }
    QStringList events;
    // Stays -1 until an end of speech is signalled.
    int eosLogLines = -1;

private:
    void add(const QString &e) { events << e; }
};

// The slots build on one another. Qt Test runs them in declaration order, and they share the peer,
// the log, the SDK's settings and the credential store. The tests that count log lines from the
// start of the process come before the first agent, and the tests with agents rely on how recently
// the previous one was made.
class TestNaxoWapper : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void constructorPaths();
    void agentParams_data();
    void agentParams();
    void badConfig_data();
    void badConfig();
    void handMadeEvents_data();
    void handMadeEvents();
    void commandReturns_data();
    void commandReturns();
    void repeatedState();
    void stateMonitorWaits();
    void dialogueWithPeer();
    void emptyCredentials();
    void spokenRequest();
    void synthesis();
    // Stays last, since it searches what the earlier tests have logged; run alone it finds no
    // configuration line and fails.
    void noCredentialInLogs();

private:
    // The place where a wrapper looks for its configuration under the root prefix, as
    // constructorPaths confirms. Tests overwrite this file, so they have to put it back.
    QString cfgPath() const { return m_root.path() + "/usr/share/TesselZIRarududoz/NAXO/cfg/naxo.cfg"; }
    // Registrations the peer has seen since it started, not those of the current agent.
    int registrations() { return m_peer->events("register").size(); }
    // Makes the agent and waits for its READY and, for an application id
    // without a stored channel, its registration.
    bool makeAgent(NAXOWapper &w, bool registers = true);
    // A wake-up and a typed request answered: run before an agent is
    // destroyed, so that its connections have settled. An agent destroyed
    // while its push connection still reports leaves SDK objects in a cycle.
    bool answered(NAXOWapper &w, Recorder &recorder);

    QTemporaryDir m_root;
    QTemporaryDir m_home;
    QTemporaryDir m_caDir;
    TestCa m_ca;
    // Declared after the temporary directories and so destroyed before them: the certificate files
    // exist for as long as the peer does.
    std::unique_ptr<TcpPeer> m_peer;
    // The untouched configuration text, kept so that badConfig can restore the file.
    QByteArray m_cfg;
};

// The order matters: logging is captured first, then the prefix and home folder are redirected,
// then the files are written, and the SDK's settings come last because they need the peer's ports.
// The first wrapper is made only after all of this.
void TestNaxoWapper::initTestCase()
{
    gPreviousHandler = qInstallMessageHandler(captureMessage);
    QVERIFY(m_root.isValid() && m_home.isValid() && m_caDir.isValid());
    qputenv("TESSEL_ZIR_ROOT", m_root.path().toLocal8Bit());
    // Moves the log folder into a temporary directory, which keeps the user's own files out of it
    // and gives noCredentialInLogs a bounded place to search.
    qputenv("HOME", m_home.path().toLocal8Bit());
    // The log folder is made one level deep: its parents are the session's.
    QVERIFY(QDir().mkpath(m_home.path() + "/.cache/sarnova/TesselZIRarududoz/NAXO"));
    QVERIFY(writeFile(m_root.path() + "/etc/xdg/TesselZIRarududoz/cloudauth.dat", credentials(kAppId, kKey)));
    m_cfg = readFile(TZ_TEST_NAXO_CFG);
    QVERIFY(m_cfg.contains(kFileKey.toUtf8()));
    QVERIFY(writeFile(cfgPath(), m_cfg));

    TestCa::Server cloud;
    QVERIFY(TestCa::make(m_caDir.path(), &m_ca));
    QVERIFY(m_ca.issue("cloud", "/CN=cloud.test", "DNS:cloud.test", &cloud));
    m_peer = std::make_unique<TcpPeer>(
        "naxocloud", QStringList{"--cert", cloud.certFile, "--key", cloud.keyFile, "--results", "dialog"});
    QVERIFY(m_peer->start());
    // The ports come from the peer's own report instead of being fixed here, and are needed before
    // the SDK's addresses can be put together.
    const QJsonObject listening = m_peer->events("listening").value(0);
    const QString port = QString::number(listening.value("port").toInt());
    const QString tls = QString::number(listening.value("tls_port").toInt());
    // The SDK's configuration text, before any wrapper exists.
    const QString zsr = "[naxo]\nca_file = " + m_ca.caFile + "\nnaxo_up_url = ws://cloud.test:" + port +
                        "/up\nnaxo_chid_url = https://cloud.test:" + tls +
                        "/chid\nnaxo_sessinfo_url = https://cloud.test:" + tls +
                        "/log\n" + QString::fromStdString(scaledSdkCloudBounds()) + "[host]\ncloud.test = 127.0.0.1\n";
    QVERIFY(naxo::NAXOSetting::setZsrCfg(zsr.toUtf8().constData()));
    // The SDK keeps its cache in the working folder's "zsr/" unless told: a
    // session begun within 5 s of the one it remembers counts as a quick
    // restart and opens no push connection, so every run keeps its own.
    QVERIFY(naxo::NAXOSetting::setZsrDir((m_root.path() + "/zsr/").toUtf8().constData()));
}

bool TestNaxoWapper::makeAgent(NAXOWapper &w, bool registers)
{
    // Counted before createAgent, because a registration may reach the peer before the call
    // returns and would otherwise be missed.
    const int before = registrations();
    w.createAgent();
    // With registers false the peer isn't waited for; a quick restart sends no registration, and
    // the wait would run out.
    const bool registered = !registers
        || m_peer->waitFor([&](const QList<QJsonObject> &) { return registrations() > before; }, scaledMs(30000));
    const bool ready = QTest::qWaitFor([&] { return w.getState() == STATE_READY; }, scaledMs(30000));
    // Both waits are carried out even if the first fails, so the warning can tell a missing
    // registration from a state that never came.
    if (!registered || !ready) {
        qWarning("registered %d, ready %d (state %d); the peer saw:", registered, ready, int(w.getState()));
        for (const QJsonObject &e : m_peer->events())
            qWarning("%s", QJsonDocument(e).toJson(QJsonDocument::Compact).left(300).constData());
    }
    return registered && ready;
}

// Stops at the first step that fails. The answers are counted beforehand so that an earlier one
// doesn't pass for this one, and the recorder must already be attached to the same wrapper.
bool TestNaxoWapper::answered(NAXOWapper &w, Recorder &recorder)
{
    const int before = recorder.of("nlp").size();
    return w.wakeup() && w.nlpPaser("turn the light on") == 0
        && QTest::qWaitFor([&] { return recorder.of("nlp").size() > before; }, scaledMs(30000));
}

void TestNaxoWapper::constructorPaths()
{
    const int before = countLog("NAXORootDir:");
    NAXOWapper w;
    const QString share = m_root.path() + "/usr/share/TesselZIRarududoz/NAXO";
    // Handed over with its slash: the SDK joins its folder names to it as given.
    QCOMPARE(w.rootDir(), share + "/");
    QCOMPARE(w.cfgFile(), cfgPath());
    QCOMPARE(w.logDir(), m_home.path() + "/.cache/sarnova/TesselZIRarududoz/NAXO/log");
    QVERIFY(QFileInfo(w.logDir()).isDir());
    // Asks the SDK itself, which shows that the folder was handed over and not just stored in the
    // wrapper.
    QCOMPARE(QString(naxo::getNAXODir()), share + "/");
    QCOMPARE(countLog("NAXORootDir:"), before + 1);
    // An absolute count, unlike the one above: this has to be the first wrapper of the process.
    QCOMPARE(countLog("NAXOCFGFile: " + cfgPath()), 1);
    QCOMPARE(w.getState(), NAXO_STATE_NONE);
}

void TestNaxoWapper::agentParams_data()
{
    QTest::addColumn<QByteArray>("cfg");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("members"); // the parameters without "login"
    QTest::addColumn<QByteArray>("logText"); // empty: not compared

    // The file's login must give way to the arguments, nested values must survive, and the log
    // must show "***" in place of the whole login. The members come out sorted by name.
    QTest::newRow("login replaced, others kept")
        << QByteArray(R"({"b":{"c":[1,2.5,"x"]},"login":{"appid":"f","key":"file-secret"},"a":1})") << true
        << QByteArray(R"({"a":1,"b":{"c":[1,2.5,"x"]}})") << QByteArray(R"({"a":1,"b":{"c":[1,2.5,"x"]},"login":"***"})");
    // The parameters still gain a login; only the log text keeps the file's own spacing, as there
    // is nothing to mask.
    QTest::newRow("without login, logged as it is") << QByteArray("{ \"x\" : \"y\" }") << true
                                                    << QByteArray(R"({"x":"y"})") << QByteArray("{ \"x\" : \"y\" }");
    // A JSON null is accepted and leads to parameters holding nothing but the login, while the
    // zero-byte file below is refused.
    QTest::newRow("null counts as empty") << QByteArray("null") << true << QByteArray("{}") << QByteArray("null");
    QTest::newRow("comments dropped") << QByteArray("{\"a\":1 /* note */}") << true << QByteArray(R"({"a":1})")
                                      << QByteArray();
    QTest::newRow("empty") << QByteArray() << false << QByteArray() << QByteArray("(0 bytes, not JSON)");
    QTest::newRow("array") << QByteArray("[1]") << false << QByteArray()
                           << QByteArray("(3 bytes, not a JSON object)");
    QTest::newRow("string") << QByteArray("\"s\"") << false << QByteArray() << QByteArray();
    // The text can't be parsed, so the login in it can't be masked either; the log gets the size,
    // 31 bytes, and none of the content.
    QTest::newRow("broken, holding a key") << QByteArray(R"({"login":{"key":"file-secret"},)") << false
                                           << QByteArray() << QByteArray("(31 bytes, not JSON)");
    // 5000 opening brackets have to end in an ordinary refusal, not in an exception or an
    // exhausted stack.
    QTest::newRow("nested past the reader's limit") << QByteArray(5000, '[') << false << QByteArray() << QByteArray();
}

void TestNaxoWapper::agentParams()
{
    QFETCH(QByteArray, cfg);
    QFETCH(bool, valid);
    QFETCH(QByteArray, members);
    QFETCH(QByteArray, logText);
    const NAXOWapper::AgentParams p = NAXOWapper::makeAgentParams(cfg.toStdString(), "app-1", "key-1");
    QCOMPARE(p.valid, valid);
    // Checked before the branch on valid, so that refused texts are covered as well as accepted
    // ones.
    QVERIFY(!QByteArray::fromStdString(p.logText).contains("file-secret"));
    if (!logText.isEmpty())
        QCOMPARE(QByteArray::fromStdString(p.logText), logText);
    if (!valid) {
        QVERIFY(p.text.empty());
        return;
    }
    const QByteArray text = QByteArray::fromStdString(p.text);
    // Compact, one line feed at the end.
    QVERIFY(text.endsWith("}\n"));
    QCOMPARE(text.count('\n'), 1);
    // Works as a test for compactness because no row has a space inside a string of its expected
    // members.
    QVERIFY(!text.contains(' '));
    QJsonObject object = QJsonDocument::fromJson(text).object();
    // take() removes the login as it returns it, so what remains can be compared with the expected
    // members, regardless of order.
    QCOMPARE(object.take("login").toObject(), (QJsonObject{{"appid", "app-1"}, {"key", "key-1"}}));
    QCOMPARE(object, QJsonDocument::fromJson(members).object());
}

void TestNaxoWapper::badConfig_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("cfg");
    QTest::newRow("absent") << false << QByteArray();
    QTest::newRow("empty") << true << QByteArray();
    QTest::newRow("not an object") << true << QByteArray("[{\"a\":1}]");
    QTest::newRow("broken") << true << QByteArray("{\"speech\":");
}

void TestNaxoWapper::badConfig()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, cfg);
    // Made while the file exists, so that it looks for the installed one.
    NAXOWapper w;
    // Both branches must succeed: a removal that finds no file would mean an earlier test had left
    // the path in the wrong condition.
    QVERIFY(present ? writeFile(cfgPath(), cfg) : QFile::remove(cfgPath()));
    const int before = countLog("naxo.cfg has something wrong!");
    // An unusable file isn't reported through the return value, which is 0 as for a good one. It
    // shows in the log line and in the calls that follow.
    QCOMPARE(w.createAgent(), 0);
    // Put back as soon as createAgent has read the bad one, since the later tests use the same
    // path.
    QVERIFY(writeFile(cfgPath(), m_cfg));
    QCOMPARE(countLog("naxo.cfg has something wrong!"), before + 1);
    // Without an agent synthesis reports -1, while typed requests and audio below are accepted
    // with 0 and lead to nothing.
    QCOMPARE(w.startTTS("hello"), -1);
    const char audio[4] = {1, 2, 3, 4};
    QCOMPARE(w.nlpPaser("hello"), 0);
    QCOMPARE(w.writeAudio(audio, 4), 0);
    // No agent: nothing sent, nothing waited for.
    QVERIFY(!w.start());
    QVERIFY(!w.wakeup());
    QCOMPARE(w.getState(), NAXO_STATE_NONE);
    // Destroying an agent that was never made counts as a success.
    QCOMPARE(w.destroyAgent(), 0);
}

// In these rows type 1 is a result, 2 an error, 4 a wake-up, 5 a sleep and 6 voice activity. For a
// result, the info names the kind and a cnt_id, and the cnt_id is the name under which the bytes
// lie in the bundle.
void TestNaxoWapper::handMadeEvents_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("arg1");
    QTest::addColumn<bool>("withInfo");
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<QByteArray>("key");   // the bundle entry of the result bytes
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected"); // what is emitted
    QTest::addColumn<QString>("logged");   // a line that must appear (empty: none)

    // The length is given because the text contains a zero byte: 5 + 1 + 4 = 10. Without it the
    // array would end at "hello" and the row would prove nothing.
    const QByteArray text("hello\0tail", 10);
    QTest::newRow("iat up to its zero byte") << 1 << 0 << true << resultInfo("iat", R"({"cnt_id":"0"})") << QByteArray("0")
                                             << text << "iat:hello" << "EVENT_RESULT iat: hello";
    // The number 0 has to find the same bundle entry as the text "0".
    QTest::newRow("iat with a numeric id") << 1 << 0 << true << resultInfo("iat", R"({"cnt_id":0})") << QByteArray("0")
                                           << QByteArray("hi") << "iat:hi" << "";
    // The info asks for entry "1" but the bundle holds "0": with no bytes there is no signal.
    QTest::newRow("iat without bytes") << 1 << 0 << true << resultInfo("iat", R"({"cnt_id":"1"})") << QByteArray("0")
                                       << text << "" << "";
    QTest::newRow("nlp") << 1 << 0 << true << resultInfo("nlp", R"({"cnt_id":"0"})") << QByteArray("0")
                         << QByteArray(R"({"intent":{"rc":0}})") << R"(nlp:{"intent":{"rc":0}})" << "EVENT_RESULT nlp:";
    QTest::newRow("nlp without cnt_id") << 1 << 0 << true << resultInfo("nlp", "{}") << QByteArray("0") << text << ""
                                        << "Content Id is empty";
    // An empty object in place of the id is treated like a missing id. An empty string in the next
    // row is not: it passes that check and fails later, when no bytes are found under it.
    QTest::newRow("nlp with an empty object id") << 1 << 0 << true << resultInfo("nlp", R"({"cnt_id":{}})")
                                                 << QByteArray("0") << text << "" << "Content Id is empty";
    QTest::newRow("nlp with an empty cnt_id") << 1 << 0 << true << resultInfo("nlp", R"({"cnt_id":""})")
                                              << QByteArray("0") << text << "" << "buffer is nullptr";
    // A dts of 3 marks the last piece. So does 2, provided it has more than one byte and isn't
    // marked as having no data, as the three rows after this show; 0 and 1 mean that more follows.
    QTest::newRow("tts dts 3") << 1 << 0 << true << resultInfo("tts", R"({"cnt_id":"0","dts":3})") << QByteArray("0")
                               << QByteArray(6, 'a') << "tts:6:last" << "tts result receive dts = 3 result";
    QTest::newRow("tts dts 2") << 1 << 0 << true << resultInfo("tts", R"({"cnt_id":"0","dts":2})") << QByteArray("0")
                               << QByteArray(6, 'a') << "tts:6:last" << "error info is|,data_len |6,dts |2";
    QTest::newRow("tts dts 2 marked no data")
        << 1 << 0 << true << resultInfo("tts", R"({"cnt_id":"0","dts":2,"error":"NAXO DATA nullptr"})")
        << QByteArray("0") << QByteArray(6, 'a') << "" << "";
    QTest::newRow("tts dts 2 of one byte") << 1 << 0 << true << resultInfo("tts", R"({"cnt_id":"0","dts":2})")
                                           << QByteArray("0") << QByteArray(1, 'a') << "" << "";
    QTest::newRow("tts dts 0") << 1 << 0 << true << resultInfo("tts", R"({"cnt_id":"0","dts":0})") << QByteArray("0")
                               << QByteArray(4, 'a') << "tts:4:more" << "";
    QTest::newRow("tts dts 1") << 1 << 0 << true << resultInfo("tts", R"({"cnt_id":"0","dts":1})") << QByteArray("0")
                               << QByteArray(4, 'a') << "tts:4:more" << "";
    // Unlike a dictation result, a synthesis result without bytes is still passed on, as an empty
    // piece with more to come.
    QTest::newRow("tts without bytes") << 1 << 0 << true << resultInfo("tts", R"({"cnt_id":"9"})") << QByteArray("0")
                                       << QByteArray(4, 'a') << "tts:0:more" << "";
    // The text "3" doesn't count as the number 3, so the piece isn't taken for the last.
    QTest::newRow("tts with a text dts") << 1 << 0 << true << resultInfo("tts", R"({"cnt_id":"0","dts":"3"})")
                                         << QByteArray("0") << QByteArray(2, 'a') << "tts:2:more" << "";
    QTest::newRow("tpp") << 1 << 0 << true << resultInfo("tpp", R"({"cnt_id":"0"})") << QByteArray("0") << text << ""
                         << "";
    QTest::newRow("asr") << 1 << 0 << true << resultInfo("asr", R"({"cnt_id":"0"})") << QByteArray("0") << text << ""
                         << "";
    QTest::newRow("result not JSON") << 1 << 0 << true << QByteArray("{\"data\":") << QByteArray("0") << text << ""
                                     << "parse error!";
    // A null info must be handled like text that can't be parsed, not dereferenced.
    QTest::newRow("result without info") << 1 << 0 << false << QByteArray() << QByteArray("0") << text << ""
                                         << "parse error!";
    // Valid JSON in which data is an object instead of an array; it must be passed over without a
    // signal.
    QTest::newRow("result of the wrong shape") << 1 << 0 << true << QByteArray(R"({"data":{"params":[1]}})")
                                               << QByteArray("0") << text << "" << "";
    QTest::newRow("error") << 2 << 10106 << true << QByteArray("Invalid params json format!") << QByteArray()
                           << QByteArray() << "error:10106:Invalid params json format!"
                           << "EVENT_ERROR:10106 ERROR info is Invalid params json format!";
    // The null info reaches the receiver as an empty text, and the code is still reported.
    QTest::newRow("error without info") << 2 << 7 << false << QByteArray() << QByteArray() << QByteArray()
                                        << "error:7:" << "";
    QTest::newRow("vad 0") << 6 << 0 << false << QByteArray() << QByteArray() << QByteArray() << "" << "EVENT_VAD: BOS";
    QTest::newRow("vad 1") << 6 << 1 << false << QByteArray() << QByteArray() << QByteArray() << "" << "";
    // Of the four voice activity values only 2, the end of speech, is signalled; 0 is merely
    // logged.
    QTest::newRow("vad 2") << 6 << 2 << false << QByteArray() << QByteArray() << QByteArray() << "eos"
                           << "EVENT_VAD: EOS";
    QTest::newRow("vad 3") << 6 << 3 << false << QByteArray() << QByteArray() << QByteArray() << "" << "";
    QTest::newRow("wake-up") << 4 << 0 << true << QByteArray(R"({"beam":0})") << QByteArray() << QByteArray() << ""
                             << R"(EVENT_WAKEUP: {"beam":0})";
    QTest::newRow("sleep") << 5 << 1 << false << QByteArray() << QByteArray() << QByteArray() << ""
                           << "EVENT_SLEEP:arg1=1";
    QTest::newRow("type 7") << 7 << 0 << true << QByteArray("x") << QByteArray() << QByteArray() << "" << "";
    QTest::newRow("connected 13") << 13 << 0 << true << QByteArray("connect to server success.") << QByteArray()
                                  << QByteArray() << "" << "";
    QTest::newRow("disconnected 14") << 14 << 0 << false << QByteArray() << QByteArray() << QByteArray() << "" << "";
}

void TestNaxoWapper::handMadeEvents()
{
    QFETCH(int, type);
    QFETCH(int, arg1);
    QFETCH(bool, withInfo);
    QFETCH(QByteArray, info);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QFETCH(QString, logged);
    NAXOWapper w;
    Recorder recorder;
    // Direct, so the signals have been recorded by the time onEvent returns and no event loop is
    // needed.
    recorder.attach(&w, Qt::DirectConnection);
    NAXOWapperListener listener;
    listener.setWapper(&w);
    // The event goes in through the SDK's own listener type, as a const reference, so the test
    // depends on the virtual call and not on the wrapper's class.
    const naxo::NAXOListener &sdkSide = listener;
    HandEvent event(type, arg1, info, withInfo);
    if (!key.isEmpty())
        event.getData()->putBinary(key.constData(), bytes.constData(), bytes.size(), true);
    const int loggedBefore = logged.isEmpty() ? 0 : countLog(logged);
    const int eosBefore = countLog("NAXO IAT EVENT_VAD: EOS");
    sdkSide.onEvent(event);
    // An empty expectation means that nothing at all was emitted; a second signal would show up
    // behind a semicolon.
    QCOMPARE(recorder.events.join(';'), expected);
    if (!logged.isEmpty())
        QCOMPARE(countLog(logged), loggedBefore + 1);
    if (expected == "eos")
        QCOMPARE(recorder.eosLogLines, eosBefore); // the signal before its line
    // None of these events may move the state, not even the wake-up and the sleep: it changes
    // through state events, which repeatedState covers.
    QCOMPARE(w.getState(), NAXO_STATE_NONE);
}

// The command goes into arg1 and the code into arg2, where 0 means success. For command 13 the
// bundle's "sync_dtype" decides between schema (3) and status (4). Some rows send the same event
// and look for a different line of it.
void TestNaxoWapper::commandReturns_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("syncType"); // -1: no "sync_dtype" entry
    QTest::addColumn<QString>("logged");
    QTest::newRow("schema synced") << 13 << 0 << 3 << "sync schema success.";
    QTest::newRow("schema refused") << 13 << 5 << 3 << "sync schema error=5";
    QTest::newRow("schema sid") << 13 << 0 << 3 << "sid=sid-1";
    QTest::newRow("status synced") << 13 << 0 << 4 << "sync status success";
    QTest::newRow("status refused") << 13 << 6 << 4 << "sync status error=6";
    // Without the "sync_dtype" entry a successful sync is neither schema nor status, so nothing is
    // logged.
    QTest::newRow("sync of no type") << 13 << 0 << -1 << "";
    QTest::newRow("status query") << 24 << 0 << 4 << "sync status:success.";
    QTest::newRow("status query result") << 24 << 0 << 4 << "result:done";
    QTest::newRow("status query refused") << 24 << 7 << 4 << "sync status error:7";
    QTest::newRow("grammar built") << 16 << 0 << -1 << "build grammar success.";
    QTest::newRow("grammar refused") << 16 << 8 << -1 << "build grammar error, errcode = 8";
    // The reason comes from the event's info text, which commandReturns sets to "no grammar".
    QTest::newRow("grammar reason") << 16 << 8 << -1 << "error reasion is no grammar";
    QTest::newRow("lexicon updated") << 17 << 0 << -1 << "update lexicon success";
    QTest::newRow("lexicon refused") << 17 << 9 << -1 << "update lexicon error, errcode = 9";
    QTest::newRow("another command") << 25 << 0 << -1 << "";
}

void TestNaxoWapper::commandReturns()
{
    QFETCH(int, command);
    QFETCH(int, code);
    QFETCH(int, syncType);
    QFETCH(QString, logged);
    NAXOWapper w;
    Recorder recorder;
    recorder.attach(&w, Qt::DirectConnection);
    HandEvent event(8, command, "no grammar", true, code);
    if (syncType >= 0)
        event.getData()->putInt("sync_dtype", syncType, true);
    event.getData()->putString("sid", "sid-1", true);
    event.getData()->putString("result", "done", true);
    const int before = countLog(logged);
    int all;
    {
        QMutexLocker locker(&gLogLock);
        // The size of the whole log, for the rows that expect silence. This works because no agent
        // is running whose threads could log in between.
        all = gLog.size();
    }
    w.onEvent(event);
    // Command returns end in the log; they must not reach the application as signals.
    QVERIFY(recorder.events.isEmpty());
    QMutexLocker locker(&gLogLock);
    if (logged.isEmpty())
        QCOMPARE(gLog.size(), all);
    else
        QCOMPARE(gLog.filter(logged).size(), before + 1);
}

void TestNaxoWapper::repeatedState()
{
    NAXOWapper w;
    NAXOWapperListener listener;
    listener.setWapper(&w);
    HandEvent ready(3, 2, QByteArray(), false);
    listener.onEvent(ready);
    QCOMPARE(w.getState(), STATE_READY);
    // Counted from the start of the process, so this test must come before the first agent, whose
    // own start could log the same change.
    QCOMPARE(countLog("naxo state changed from 0 to 2"), 1);
    const int changes = countLog("naxo state changed");
    // The same report again must leave no second line: only a change of state is logged.
    listener.onEvent(ready);
    QCOMPARE(countLog("naxo state changed"), changes);
    QCOMPARE(w.getState(), STATE_READY);
}

void TestNaxoWapper::stateMonitorWaits()
{
    NAXOStateMonitor monitor;
    // A report before the wait is kept.
    monitor.updateState(STATE_READY);
    // A bound of 0 succeeds only because the state was recorded before the wait began.
    QVERIFY(monitor.waitForState(STATE_READY, 0));
    // The bound: the product's own would make this test ten seconds long.
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!monitor.waitForState(STATE_WORKING, 100));
    QVERIFY(timer.elapsed() >= 100);
    // A report on another thread ends the wait.
    std::thread reporter([&] { monitor.updateState(STATE_WORKING); });
    // Holds whichever thread is faster: a report that comes first is kept, a later one wakes the
    // waiting thread.
    QVERIFY(monitor.waitForState(STATE_WORKING, scaledMs(10000)));
    // The thread uses the monitor by reference and must have ended before the monitor goes out of
    // scope.
    reporter.join();
}

void TestNaxoWapper::dialogueWithPeer()
{
    NAXOWapper w;
    Recorder recorder;
    recorder.attach(&w, Qt::QueuedConnection);
    w.setStateWaitMs(scaledMs(10000));
    // Expects a registration, so this has to be the first agent of the run; a quick restart
    // wouldn't send one.
    QVERIFY(makeAgent(w));

    // The credential store's login, not the file's, reached the registration.
    const QJsonObject body =
        QJsonDocument::fromJson(m_peer->events("register").last().value("body").toString().toUtf8()).object();
    // The peer reports the request body as text, so it is parsed a second time to reach its
    // members.
    QCOMPARE(body.value("appid").toString(), kAppId);
    QCOMPARE(body.value("lgi_params").toObject().value("key").toString(), kKey);

    // A second createAgent does nothing.
    const int cfgLines = countLog("m_NAXOCFGFile");
    QCOMPARE(w.createAgent(), 0);
    QCOMPARE(countLog("m_NAXOCFGFile"), cfgLines);

    // READY is held: start returns at once, well inside its bound.
    QElapsedTimer timer;
    timer.start();
    QVERIFY(w.start());
    // Half the bound leaves room for a slow machine, yet would be exceeded if start waited for a
    // new report.
    QVERIFY(timer.elapsed() < scaledMs(10000) / 2);

    QVERIFY(w.wakeup());
    // Needs no further wait: wakeup returns true once the state has been reported.
    QCOMPARE(w.getState(), STATE_WORKING);

    // A typed request: the peer's dictation and understanding.
    QCOMPARE(w.nlpPaser("turn the light on"), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.of("nlp").isEmpty(), scaledMs(30000));
    // Compared as objects, so the order of the members doesn't matter. The dictation below is
    // compared as text, and without waiting, since it has to arrive before the understanding.
    QCOMPARE(QJsonDocument::fromJson(recorder.of("nlp").first().toUtf8()).object(),
             QJsonDocument::fromJson(R"({"intent":{"rc":0,"service":"light","text":"turn the light on"}})").object());
    QCOMPARE(recorder.of("iat").value(0), QString(R"({"text":"turn the light on","ls":true})"));

    // An error of the SDK.
    QCOMPARE(w.startTTS(QString()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(recorder.of("error").contains("10602:TTS text is empty!"), scaledMs(10000));

    // Back to READY, where clearing the history returns at once and reaches the cloud.
    QVERIFY(w.resetWakeup());
    QCOMPARE(w.getState(), STATE_READY);
    QVERIFY(w.cleanDialogHistory());
    // Looks for a packet whose stmid begins with "event-", which shows that the command reached
    // the cloud and wasn't just accepted locally.
    QVERIFY(m_peer->waitFor(
        [](const QList<QJsonObject> &events) {
            for (const QJsonObject &e : events)
                if (e.value("event") == "packet" && e.value("stmid").toString().startsWith("event-"))
                    return true;
            return false;
        },
        scaledMs(30000)));

    // A stopped agent drops the wake-up: the wait runs out and says so.
    QVERIFY(w.stop());
    QCOMPARE(w.getState(), STATE_IDLE);
    const int warnings = countLog("wakeup: state 3 not reported within 300 ms");
    // The log line contains the bound, so this value and the 300 in the expected text belong
    // together.
    w.setStateWaitMs(300);
    timer.restart();
    QVERIFY(!w.wakeup());
    QVERIFY(timer.elapsed() >= 300);
    QCOMPARE(countLog("wakeup: state 3 not reported within 300 ms"), warnings + 1);
    // Restored before start, which would otherwise have just 300 ms to see READY.
    w.setStateWaitMs(scaledMs(10000));
    QVERIFY(w.start());
    w.reset();

    // After destroyAgent a new agent is made and serves a request (begun
    // within 5 s of the first, its session is a quick restart: no registration).
    QCOMPARE(w.destroyAgent(), 0);
    QVERIFY(!w.wakeup());
    QVERIFY(makeAgent(w, false));
    // One more line than before: the new agent has read the configuration again.
    QCOMPARE(countLog("m_NAXOCFGFile"), cfgLines + 1);
    QVERIFY(answered(w, recorder));
    QCOMPARE(w.destroyAgent(), 0);
}

void TestNaxoWapper::emptyCredentials()
{
    const QString other = m_root.path() + "/no-appid.dat";
    QVERIFY(writeFile(other, credentials(QString(), kKey)));
    // Replaces the login in the shared instance, so it applies to later wrappers too until the
    // good one is loaded at the end.
    CloudAuthManager::getInstance()->loadConfig(other);
    NAXOWapper w;
    Recorder recorder;
    recorder.attach(&w, Qt::QueuedConnection);
    w.setStateWaitMs(scaledMs(10000));
    // The failure message is framed by two lines of 43 exclamation marks, hence the count of two
    // below for one message.
    const int bangs = countLog(QString(43, '!'));
    const int failed = countLog("load appid or key failed!");
    // A registration is expected despite the short time since the last agent, because the empty id
    // has no stored channel.
    QVERIFY(makeAgent(w));
    QCOMPARE(countLog(QString(43, '!')), bangs + 2);
    QCOMPARE(countLog("load appid or key failed!"), failed + 1);
    const QJsonObject body =
        QJsonDocument::fromJson(m_peer->events("register").last().value("body").toString().toUtf8()).object();
    // The missing id doesn't stop the agent: it is sent empty, and requests are still answered.
    QCOMPARE(body.value("appid").toString(), QString());
    QVERIFY(answered(w, recorder));
    w.destroyAgent();
    QVERIFY(writeFile(other, credentials(kAppId, kKey)));
    CloudAuthManager::getInstance()->loadConfig(other);
}

void TestNaxoWapper::spokenRequest()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString wav = work.filePath("say.wav"), raw = work.filePath("say.pcm");
    QVERIFY2(QProcess::execute("espeak-ng", {"-w", wav, "turn the light on"}) == 0, "espeak-ng failed");
    // Converts to 16 kHz, mono, signed 16-bit samples without a header, and adds 0.5 s of silence
    // before and 2 s after. The silence at the end gives the recognizer an end of speech to find.
    QVERIFY2(QProcess::execute("sox", {wav, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw",
                                       raw, "norm", "-1", "pad", "0.5", "2"}) == 0,
             "sox failed");
    const QByteArray pcm = readFile(raw);
    // One second of audio is 16000 samples of 2 bytes, or 32000 bytes; less than that means the
    // conversion went wrong.
    QVERIFY(pcm.size() > 32000);

    NAXOWapper w;
    Recorder recorder;
    recorder.attach(&w, Qt::QueuedConnection);
    w.setStateWaitMs(scaledMs(10000));
    // Made within 5 s of the last agent, this one opens no push connection
    // (a quick restart): requests and answers go over the upload channel.
    QVERIFY(makeAgent(w, false));
    QVERIFY(w.wakeup());
    // 40 ms of audio every 40 ms, as the recorder hands it over.
    int offset = 0;
    QTimer pace;
    // Runs inside the event loop of the wait below. The lambda uses pcm, offset and the timer by
    // reference, so the timer is stopped before the function goes on.
    connect(&pace, &QTimer::timeout, this, [&] {
        if (offset >= pcm.size()) {
            pace.stop();
            return;
        }
        // 1280 bytes are 640 samples, or 40 ms at 16 kHz; the last piece may be shorter.
        const int n = qMin(1280, pcm.size() - offset);
        QCOMPARE(w.writeAudio(pcm.constData() + offset, n), 0);
        offset += n;
    });
    pace.start(40);
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.of("nlp").isEmpty(), scaledMs(60000));
    pace.stop();
    // Audio is the only input here, so the end of speech has to have been detected in the stream
    // before the answer.
    QVERIFY(recorder.events.contains("eos"));
    QCOMPARE(recorder.of("iat").value(0), QString(R"({"text":"turn the light on","ls":true})"));
    QCOMPARE(QJsonDocument::fromJson(recorder.of("nlp").first().toUtf8()).object().value("intent").toObject()
                 .value("service").toString(),
             QString("light"));
    w.destroyAgent();
}

void TestNaxoWapper::synthesis()
{
    NAXOWapper w;
    Recorder recorder;
    recorder.attach(&w, Qt::QueuedConnection);
    w.setStateWaitMs(scaledMs(10000));
    QVERIFY(makeAgent(w, false));
    // Synthesis needs no wake-up: it is accepted while the agent is merely READY.
    QCOMPARE(w.startTTS("the light is on"), 0);
    // Waits for the piece marked as last; the pieces before it are then already in the list.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.of("tts").filter(":last").size() == 1, scaledMs(30000));
    const QStringList pieces = recorder.of("tts");
    // Every piece before the last is marked as more to come, and holds PCM.
    QVERIFY(pieces.size() >= 2);
    for (int i = 0; i < pieces.size(); ++i) {
        QVERIFY2(pieces[i].endsWith(i + 1 == pieces.size() ? ":last" : ":more"), qPrintable(pieces.join(',')));
        QVERIFY(pieces[i].section(':', 0, 0).toInt() > 0);
    }
    // Cancelling leaves the agent serving the next synthesis.
    w.cancelTTS();
    // Cleared so that the last piece of the first synthesis isn't counted as that of the second.
    recorder.events.clear();
    QCOMPARE(w.startTTS("again"), 0);
    QTRY_VERIFY_WITH_TIMEOUT(recorder.of("tts").filter(":last").size() == 1, scaledMs(30000));
    w.destroyAgent();
}

void TestNaxoWapper::noCredentialInLogs()
{
    {
        QMutexLocker locker(&gLogLock);
        // Shows that configurations were logged at all; without such lines the search below would
        // succeed on an empty log.
        QVERIFY(gLog.filter("m_NAXOCFGFile").size() > 0);
        for (const QString &secret : {kAppId, kKey, kFileKey})
            QVERIFY2(gLog.filter(secret).isEmpty(), qPrintable(secret));
    }
    // The SDK's files: its log folder and its working folder.
    for (const QString &dir : {m_home.path(), m_root.path() + "/usr/share/TesselZIRarududoz/NAXO"}) {
        // Hidden has to be included because the log folder lies below .cache, which the iterator
        // would otherwise skip.
        QDirIterator files(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            // The configuration holds the file's key by design, so it is left out of the search.
            if (path == cfgPath())
                continue;
            const QByteArray bytes = readFile(path);
            // Only the two keys are looked for in the SDK's files; the application id is checked
            // in the application's own log above.
            QVERIFY2(!bytes.contains(kKey.toUtf8()) && !bytes.contains(kFileKey.toUtf8()), qPrintable(path));
        }
    }
}

QTEST_GUILESS_MAIN(TestNaxoWapper)
#include "tst_naxowapper.moc"
