// The whole road of a request through the real program, as scripts/run sets
// it up (scripts/local-cloud: the test CA, the dialogue peer answering from
// answers.json, the network manager's peer), under Xvfb with a window
// manager, the private buses, the sound server and the speech-service peer,
// with voice wake-up on (its capture holds the microphone's stream):
// the first D-Bus wake-up shows the consent; after OK a spoken request
// reaches the dialogue peer and the echo test plugin and comes back as a
// bubble and as speech on the null sink; the reply keeps the session open,
// so the assistant listens again (until its time-out); a one-shot wake-up through the speech SDK
// stand-in does the same without the recorder. Run as scripts/run sets it up
// (the wake-up engine, the run's listening speech-service stand-in),
// scripts/say's phrase with a request in one breath ends in the weather
// card. Screenshots of every step.
#include "a11ypress.h"
#include "peerprocess.h"
#include "screenshot.h"
#include "soundserver.h"
#include "speechpeer.h"
#include "testscale.h"
#include "voicewakeupstore.h"
#include "windowmanager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <signal.h>

namespace {

const char kService[] = "com.sarnova.zirarududoz";
const char kApplication[] = "TesselZIRarududoz";

QByteArray tone(int samples)
{
    QVector<qint16> pcm(samples);
    for (int i = 0; i < samples; ++i)
        pcm[i] = (i % 32 < 16) ? 12000 : -12000;
    return pcm16(pcm);
}

bool call(const QString &path, const QString &interface, const QString &method, const QVariantList &args = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(args);
    return QDBusConnection::sessionBus().call(message).type() == QDBusMessage::ReplyMessage;
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void consentThenSpokenRequestAndListeningAgain();
    void oneShotWakeup();
    // On the local cloud's own answers (scripts/local-cloud without answers).
    void typedPhrases_data();
    void typedPhrases();
    void sayAfterDockWakeup();
    // As scripts/run sets it up: the wake-up engine, one-shot on and the
    // run's listening speech-service stand-in.
    void sayWithThePhrase();

private:
    // What the program printed so far.
    QString output();
    int outputCount(const QString &line) { return output().count(line); }
    // The dialogue peer's events (scripts/local-cloud keeps them in its folder).
    QList<QJsonObject> peerEvents(const QString &event);
    int audioConnections();
    bool replied(int count) { return outputCount(QStringLiteral("processNaxoReply naxo reply type is: 3")) >= count; }
    void keepScreen(const QString &name);
    // The first wake-up's consent, given once.
    void giveConsent();
    int replies() { return outputCount(QStringLiteral("processNaxoReply naxo reply type is:")); }
    bool m_consented = false;
    // The speech-service daemon is the run's stand-in (scripts/local-cloud
    // --speech-service): the SDK stand-in runs the wake-up engine.
    bool m_wakeEngine = false;

    QString m_cloud;
    QTemporaryDir m_zsr;
    QTemporaryDir m_tmp;
    std::unique_ptr<PeerProcess> m_a11y;
    std::unique_ptr<PeerProcess> m_dock;
    QProcess m_windowManager;
    SpeechPeer m_speech;
    SinkMonitor m_sink;
    QProcess m_program;
    QString m_output;
};

void TestEndToEnd::initTestCase()
{
    QVERIFY(QDir().mkpath(QStringLiteral(TZ_SCREENSHOT_DIR)));
    m_cloud = qEnvironmentVariable("TZ_LOCAL_CLOUD");
    QVERIFY2(!m_cloud.isEmpty(), "run through scripts/local-cloud");
    QVERIFY(QFile::exists(m_cloud + QStringLiteral("/naxo-peer.log")));

    m_a11y.reset(new PeerProcess(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")}));
    qputenv("GSETTINGS_BACKEND", "memory");
    QVERIFY(m_a11y->start(QStringLiteral("org.a11y.Bus")));
    m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    QVERIFY(m_windowManager.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(windowManagerRuns(), 20000);

    m_wakeEngine = QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("com.sarnova.ruvovozir"));
    if (!m_wakeEngine) {
        // The one-shot dictation's text.
        QVERIFY(m_speech.start());
        QVERIFY(m_speech.configure({{"events", QJsonArray{SpeechPeer::result({{"打开"}}, false),
                                                          SpeechPeer::result({{"计算器"}}, true),
                                                          QJsonObject{{"signal", "end"}}}}}));
    }
    QVERIFY(m_sink.start());
    // A dock along the bottom of the screen, which the window is placed by.
    m_dock.reset(new PeerProcess(PeerProcess::peerPath(QStringLiteral("tz_peer_dock"))));
    QVERIFY(m_dock->start(QStringLiteral("com.tessel.ovd.daemon.Dock")));
    QDBusMessage geometry = QDBusMessage::createMethodCall(
        QStringLiteral("com.tessel.ovd.daemon.Dock"), QStringLiteral("/control"), QStringLiteral("local.dock.Control"),
        QStringLiteral("SetGeometry"));
    geometry << 0 << 740 << 1280 << 60;
    QCOMPARE(QDBusConnection::sessionBus().call(geometry).type(), QDBusMessage::ReplyMessage);

    QVERIFY(writeVoiceWakeupOn());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (m_wakeEngine)
        env.insert(QStringLiteral("ZSR_WKX_ENGINE"), QStringLiteral(TZ_WKX_ENGINE));
    else
        env.insert(QStringLiteral("ZSR_CONTROL_DIR"), m_zsr.path());
    env.insert(QStringLiteral("TMPDIR"), m_tmp.path());
    env.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    m_program.setProcessEnvironment(env);
    m_program.setProcessChannelMode(QProcess::MergedChannels);
    m_program.start(QStringLiteral(TZ_PROGRAM), QStringList());
    QVERIFY(m_program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::sessionBus().interface()->isServiceRegistered(kService), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(output().contains(QStringLiteral("start record, use device")), 20000);
}

void TestEndToEnd::cleanupTestCase()
{
    if (m_program.state() != QProcess::NotRunning) {
        ::kill(pid_t(m_program.processId()), SIGTERM);
        m_program.waitForFinished(30000);
    }
    QFile log(QStringLiteral(TZ_SCREENSHOT_DIR "/endtoend-program.log"));
    if (log.open(QIODevice::WriteOnly))
        log.write(output().toUtf8());
    m_windowManager.terminate();
    m_windowManager.waitForFinished(5000);
}

QString TestEndToEnd::output()
{
    m_output += QString::fromLocal8Bit(m_program.readAll());
    return m_output;
}

QList<QJsonObject> TestEndToEnd::peerEvents(const QString &event)
{
    QFile file(m_cloud + QStringLiteral("/naxo-peer.log"));
    QList<QJsonObject> events;
    if (!file.open(QIODevice::ReadOnly))
        return events;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.value("event").toString() == event)
            events << object;
    }
    return events;
}

int TestEndToEnd::audioConnections()
{
    int count = 0;
    for (const QJsonObject &open : peerEvents(QStringLiteral("open")))
        count += open.value("kind").toString() == QLatin1String("audio") ? 1 : 0;
    return count;
}

void TestEndToEnd::keepScreen(const QString &name)
{
    // The window is on the screen (it may be mapped just after the state
    // waited for): a good part of the black root is covered.
    QImage screen;
    const auto shown = [&screen] {
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        return !screen.isNull() && Screenshot::inkIn(screen, screen.rect(), qRgb(0, 0, 0)).count > 100 * 100;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shown(), 10000);
    QVERIFY(Screenshot::keep(screen, QStringLiteral("endtoend-") + name));
}

void TestEndToEnd::giveConsent()
{
    // The first wake-up asks for consent and starts nothing.
    QVERIFY(call("/zirarududoz/tesselmain", "com.sarnova.zirarududoz.mainWindow", "voiceWakeup"));
    QTRY_VERIFY_WITH_TIMEOUT(A11yPress::showsButton(kApplication, "OK"), 30000);
    keepScreen(QStringLiteral("1-consent"));
    QCOMPARE(audioConnections(), 0);

    // OK replays the wake-up: the assistant listens beside the wake-up's capture.
    QVERIFY(A11yPress::press(kApplication, "OK"));
    QTRY_COMPARE_WITH_TIMEOUT(audioConnections(), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(outputCount(QStringLiteral("audio end -----------")), 1, 30000);
    // The consent's autostart entry lands in the run's own HOME
    // (scripts/local-cloud), never the user's.
    QVERIFY(QDir::homePath().endsWith(QLatin1String("/run-home")));
    QVERIFY(QFile::exists(QDir::homePath() + QStringLiteral("/.config/autostart/desktop-ai-assistant.desktop")));
    m_consented = true;
}

void TestEndToEnd::consentThenSpokenRequestAndListeningAgain()
{
    giveConsent();
    keepScreen(QStringLiteral("2-listening"));

    // The spoken request reaches the dialogue peer, then the echo plugin.
    m_sink.clear();
    QVERIFY(writeToSource(tone(24000)));
    QTRY_VERIFY_WITH_TIMEOUT(replied(1), 30000);
    QVERIFY(output().contains(QStringLiteral("found for service: \"Echo\"")));
    QTRY_VERIFY_WITH_TIMEOUT(!isSilent(m_sink.data()), 30000);
    keepScreen(QStringLiteral("3-answered"));

    // The reply keeps the session open: once spoken, it listens again.
    QTRY_COMPARE_WITH_TIMEOUT(audioConnections(), 2, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(outputCount(QStringLiteral("audio end -----------")), 2, 30000);
    keepScreen(QStringLiteral("4-listening-again"));
    // Nothing more is said: the listening time-out ends the turn.
    QTRY_VERIFY_WITH_TIMEOUT(output().contains(QStringLiteral("naxo recorder timeout")), 30000);
}

void TestEndToEnd::oneShotWakeup()
{
    QVERIFY(call("/zirarududoz/voicewakeuper", "com.sarnova.zirarududoz.voicewakeuper", "enableOneshot"));
    const int recordings = outputCount(QStringLiteral("audio end -----------"));
    m_sink.clear();
    // The speech SDK reports the wake phrase after the capture's next block.
    QFile events(m_zsr.path() + QStringLiteral("/events"));
    QVERIFY(events.open(QIODevice::WriteOnly | QIODevice::Append));
    events.write("wakeup {\"score\":2100}\n");
    events.close();

    // The SDK hears the wake phrase and the daemon dictates the command in
    // the capture's blocks: the microphone hears something all along, and
    // the dictated text goes to the dialogue peer as typed text.
    const auto sent = [this] {
        for (const QJsonObject &frame : peerEvents(QStringLiteral("frame"))) {
            if (frame.value("text").toString().contains(QStringLiteral("打开计算器")))
                return true;
        }
        return false;
    };
    QElapsedTimer waited;
    waited.start();
    while (!sent() && waited.elapsed() < 30000) {
        QVERIFY(writeToSource(tone(1600)));
        QTest::qWait(100);
    }
    QVERIFY(sent());
    QTRY_VERIFY_WITH_TIMEOUT(replied(2), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!isSilent(m_sink.data()), 30000);
    keepScreen(QStringLiteral("6-oneshot"));
    QCOMPARE(outputCount(QStringLiteral("audio end -----------")), recordings);
}

void TestEndToEnd::typedPhrases_data()
{
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<QString>("service"); // the plugin that answers, if one does
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("shown"); // part of the text shown, if any
    QTest::addColumn<QString>("spoken"); // the text synthesised, if any
    const QString greeting = QStringLiteral("你好，我是桌面智能助手，正在和本地测试服务对话。");
    const QString greetingEn = QStringLiteral("Hello, I am the desktop assistant, talking to the local test service.");
    const QString known = QStringLiteral("本地测试服务只认得这几句");
    QTest::newRow("greeting") << "你好" << "" << 3 << greeting << greeting;
    QTest::newRow("greeting, English") << "Hello!" << "" << 3 << greetingEn << greetingEn;
    QTest::newRow("weather") << "今天天气" << "weather" << 10 << "本地测试城" << "本地测试城今天晴";
    QTest::newRow("weather, English") << "What's the weather?" << "weather" << 10 << "本地测试城" << "It is sunny";
    QTest::newRow("time") << "现在几点" << "" << 3 << "现在是" << "";
    QTest::newRow("time, English") << "what time is it" << "" << 3 << "It is " << "";
    QTest::newRow("open an application") << "打开文件管理器" << "OSControl" << 3 << "" << "";
    QTest::newRow("open an application, English") << "Open the file manager." << "OSControl" << 3 << "" << "";
    QTest::newRow("anything else") << "讲个笑话" << "" << 3 << known << "";
    QTest::newRow("anything else, English") << "tell me a joke" << "" << 3 << "The local test service knows only these" << "";
    // The window's own examples.
    QTest::newRow("example: weather in Beijing") << "今天北京天气怎么样" << "weather" << 10 << "北京" << "北京今天晴";
    QTest::newRow("example: open the browser") << "打开浏览器" << "OSControl" << 3 << "" << "";
    QTest::newRow("open the browser, English") << "open the browser" << "OSControl" << 3 << "" << "";
}

void TestEndToEnd::typedPhrases()
{
    QFETCH(QString, phrase);
    QFETCH(QString, service);
    QFETCH(int, type);
    QFETCH(QString, shown);
    QFETCH(QString, spoken);
    if (!m_consented)
        giveConsent();
    const int before = replies();
    const int found = outputCount(QStringLiteral("found for service: \"%1\"").arg(service));
    const int syntheses = peerEvents(QStringLiteral("frame")).size();
    QVERIFY(call("/zirarududoz/tesselmain", "com.sarnova.zirarududoz.mainWindow", "voiceWakeupOneshot", {phrase}));
    // The test's own waits: the whole chain runs as slowly as the machine.
    QTRY_COMPARE_WITH_TIMEOUT(replies(), before + 1, scaledMs(30000));
    QVERIFY2(output().contains(QStringLiteral("processNaxoReply naxo reply type is: %1").arg(type)), qPrintable(phrase));
    if (!service.isEmpty())
        QCOMPARE(outputCount(QStringLiteral("found for service: \"%1\"").arg(service)), found + 1);
    if (!shown.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(A11yPress::showsText(kApplication, shown.toStdString()), scaledMs(10000));
    if (!spoken.isEmpty()) {
        // The answer's text went to synthesis.
        const auto synthesised = [&] {
            const QList<QJsonObject> frames = peerEvents(QStringLiteral("frame"));
            for (int i = syntheses; i < frames.size(); ++i) {
                if (frames.at(i).value("text").toString().startsWith(spoken))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(synthesised(), scaledMs(30000));
    }
}

void TestEndToEnd::sayAfterDockWakeup()
{
    if (!m_consented)
        giveConsent();
    // A dock wake-up hides a shown window and shows a hidden one, listening.
    const QString hidden = QStringLiteral("[time measurement] mainwindow hided");
    const QString shown = QStringLiteral("[time measurement] wakeup success");
    const int hides = outputCount(hidden);
    const int shows = outputCount(shown);
    const int weather = outputCount(QStringLiteral("found for service: \"weather\""));
    const int audio = audioConnections();
    QVERIFY(call("/zirarududoz/tesselmain", "com.sarnova.zirarududoz.mainWindow", "dockWakeup"));
    QTRY_VERIFY_WITH_TIMEOUT(outputCount(hidden) > hides || outputCount(shown) > shows, 30000);
    if (outputCount(shown) == shows)
        QVERIFY(call("/zirarududoz/tesselmain", "com.sarnova.zirarududoz.mainWindow", "dockWakeup"));
    QTRY_VERIFY_WITH_TIMEOUT(outputCount(shown) > shows, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(audioConnections(), audio + 1, 30000);

    m_sink.clear();
    QProcess say;
    say.setProcessChannelMode(QProcess::MergedChannels);
    say.start(QStringLiteral(TZ_SAY), {QStringLiteral("今天天气")});
    QVERIFY(say.waitForFinished(60000));
    QVERIFY2(say.exitCode() == 0, say.readAll().constData());
    // The peer cannot recognise speech: it says so and answers the weather,
    // which is spoken.
    QTRY_COMPARE_WITH_TIMEOUT(outputCount(QStringLiteral("found for service: \"weather\"")), weather + 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(A11yPress::showsText(kApplication, "本地测试服务听不懂语音"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!isSilent(m_sink.data()), 30000);
    keepScreen(QStringLiteral("7-said"));
}

void TestEndToEnd::sayWithThePhrase()
{
    QVERIFY2(m_wakeEngine, "run through scripts/local-cloud --speech-service");
    if (!m_consented) {
        giveConsent();
        // Its turn listens until the time-out; a listening window would
        // take the speech too.
        QTRY_VERIFY_WITH_TIMEOUT(output().contains(QStringLiteral("naxo recorder timeout")), 60000);
    }
    QVERIFY(call("/zirarududoz/voicewakeuper", "com.sarnova.zirarududoz.voicewakeuper", "enableOneshot"));
    const QString dictated = QStringLiteral("voiceWakeupOneshot \"今天天气\"");
    const QString weather = QStringLiteral("found for service: \"weather\"");
    const int dictations = outputCount(dictated);
    const int forecasts = outputCount(weather);
    // The engine wakes on the phrase, the stand-in dictates the request said
    // in the same breath and the dialogue answers it as typed: the card.
    QProcess say;
    say.setProcessChannelMode(QProcess::MergedChannels);
    say.start(QStringLiteral(TZ_SAY), {QStringLiteral("你好小岚 今天天气")});
    QVERIFY(say.waitForFinished(60000));
    QVERIFY2(say.exitCode() == 0, say.readAll().constData());
    QTRY_VERIFY2_WITH_TIMEOUT(outputCount(dictated) == dictations + 1, qPrintable(output().right(3000)), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(outputCount(weather) > forecasts, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(A11yPress::showsText(kApplication, "本地测试城"), 10000);
    keepScreen(QStringLiteral("8-said-with-the-phrase"));
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
