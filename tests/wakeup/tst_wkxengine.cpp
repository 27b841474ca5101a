// The voice wake-up on the wake-up engine: the speech SDK stand-in runs the
// engine on the shipped resource set found under the working directory's
// zsr/res/wkx, and espeak-ng's phrase spoken into the session's pipe source
// passes the wrapper's gate and reaches the main window; with one-shot on,
// the speech-service peer's listening dictation takes the request said in
// the same breath (scripts/say).
#include "networkpeer.h"
#include "peerprocess.h"
#include "pulseserver.h"
#include "soundserver.h"
#include "speechpeer.h"
#include "uidbusserviceproxy.h"
#include "wakeupdbusserviceproxy.h"
#include "wkxwrapper.h"

// The recording window of the control tests.
#include "controltesttools.h"

#include <QAudioDeviceInfo>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

namespace {

// espeak-ng's Mandarin (the voice the set was made for) at 16 kHz, its silent
// ends cut, with a second of silence after it.
QByteArray speak(const QString &text)
{
    QProcess espeak, sox;
    espeak.setStandardOutputProcess(&sox);
    espeak.start(QStringLiteral("espeak-ng"), {"-v", "cmn-latn-pinyin+m7", "-s", "160", "-p", "55", "--stdout", text});
    sox.start(QStringLiteral("sox"), {"-R", "-V1", "-t", "wav", "-", "-r", "16000", "-c", "1", "-b", "16", "-e",
                                      "signed-integer", "-L", "-t", "raw", "-", "silence", "1", "0.02", "1%",
                                      "reverse", "silence", "1", "0.02", "1%", "reverse"});
    if (!espeak.waitForFinished(30000) || !sox.waitForFinished(30000) || sox.exitCode() != 0)
        return QByteArray();
    return sox.readAllStandardOutput() + QByteArray(32000, '\0');
}

} // namespace

class TestWkxEngine : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void aNearMissDoesNothingThePhraseWakes();
    void saidSlowOrQuietTheWindowWakes_data();
    void saidSlowOrQuietTheWindowWakes();
    void oneShotDictatesWhatFollowsThePhrase();

private:
    QTemporaryDir m_work;
    SpeechPeer m_speech;
    NetworkPeer m_network;
    std::unique_ptr<PeerProcess> m_sessionManager;
    std::unique_ptr<PeerProcess> m_audioDaemon;
    RecordingMainWidget m_window;
    std::unique_ptr<UIdbusServiceProxy> m_main;
    std::unique_ptr<WakeupdbusServiceProxy> m_wakeup;
};

void TestWkxEngine::initTestCase()
{
    // The SDK's folders next to the working directory: its configuration and
    // the shipped set where the wrapper's relative resource path points.
    QDir work(m_work.path());
    QVERIFY(work.mkpath(QStringLiteral("zsr/res/wkx")));
    QFile cfg(m_work.filePath(QStringLiteral("zsr/zsr.cfg")));
    QVERIFY(cfg.open(QIODevice::WriteOnly));
    cfg.close();
    for (const QString &name : QDir(QStringLiteral(WKX_RES_DIR)).entryList(QDir::Files))
        QVERIFY(QFile::copy(QStringLiteral(WKX_RES_DIR "/") + name, m_work.filePath("zsr/res/wkx/" + name)));
    QVERIFY(QDir::setCurrent(m_work.path()));
    qputenv("ZSR_WKX_ENGINE", DIDE_WKX_PATH);
    qunsetenv("ZSR_CONTROL_DIR");

    QVERIFY(m_speech.start());
    QVERIFY(m_network.start(true));
    m_sessionManager.reset(new PeerProcess(PeerProcess::peerPath(QStringLiteral("sessionmanager-peer"))));
    QVERIFY(m_sessionManager->start(QStringLiteral("com.tessel.SessionManager")));
    m_audioDaemon.reset(new PeerProcess(PeerProcess::peerPath(QStringLiteral("tz_peer_audiodaemon"))));
    QVERIFY(m_audioDaemon->start(QStringLiteral("com.tessel.daemon.Audio")));
    // The microphone is the session's pipe source.
    QVERIFY(PulseServer::setDefaultSource(QStringLiteral("tz_in")));
    QTRY_COMPARE_WITH_TIMEOUT(QAudioDeviceInfo::defaultInputDevice().deviceName(), QStringLiteral("tz_in"), 10000);
    QVERIFY(PulseServer::setDaemonDefaultSource(QStringLiteral("tz_in")));

    m_main.reset(new UIdbusServiceProxy(&m_window));
    m_wakeup.reset(new WakeupdbusServiceProxy(m_main.get()));
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY(bus.registerObject(QStringLiteral("/zirarududoz/tesselmain"), m_main.get(), QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerObject(QStringLiteral("/zirarududoz/voicewakeuper"), m_wakeup.get(),
                               QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(QStringLiteral("com.sarnova.zirarududoz")));
}

void TestWkxEngine::init()
{
    WkxWrapper::getInstance()->DisableWKX();
    WkxWrapper::getInstance()->disableOneshot();
    m_window.calls.clear();
}

void TestWkxEngine::cleanupTestCase()
{
    WkxWrapper::getInstance()->DisableWKX();
    WkxWrapper::getInstance()->disableOneshot();
}

void TestWkxEngine::aNearMissDoesNothingThePhraseWakes()
{
    const QByteArray nearMiss = speak(QStringLiteral("你好小明")), phrase = speak(QStringLiteral("你好小岚"));
    QVERIFY(!nearMiss.isEmpty() && !phrase.isEmpty());
    QVERIFY(WkxWrapper::getInstance()->EnableWKX());
    // The engine hears the audio in order: the one wake-up is the phrase's.
    QVERIFY(writeToSource(nearMiss + phrase));
    QTRY_COMPARE_WITH_TIMEOUT(m_window.calls, QStringList{"onWakeup(2,)"}, 20000);
}

void TestWkxEngine::saidSlowOrQuietTheWindowWakes_data()
{
    QTest::addColumn<QStringList>("options"); // scripts/say's, as README shows them
    QTest::newRow("slow and low") << QStringList{"-s", "90", "-p", "20"};
    QTest::newRow("quiet, another voice") << QStringList{"-l", "-30", "-v", "f2"};
}

void TestWkxEngine::saidSlowOrQuietTheWindowWakes()
{
    QFETCH(QStringList, options);
    QVERIFY(WkxWrapper::getInstance()->EnableWKX());
    QProcess say;
    say.setProcessChannelMode(QProcess::ForwardedChannels);
    say.start(QStringLiteral("bash"), QStringList{QStringLiteral(TZ_SAY)} + options + QStringList{"你好小岚"});
    QTRY_VERIFY_WITH_TIMEOUT(say.state() == QProcess::NotRunning, 60000);
    QCOMPARE(say.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_window.calls, QStringList{"onWakeup(2,)"}, 20000);
}

void TestWkxEngine::oneShotDictatesWhatFollowsThePhrase()
{
    // The daemon listens: its dictation ends on what it hears and gives what
    // scripts/say noted beside the pipe, without the wake phrase.
    const QString said = QFileInfo(qEnvironmentVariable("TZ_AUDIO_SOURCE_FIFO")).dir().filePath(QStringLiteral("said"));
    QVERIFY(m_speech.configure({{"listen", QJsonObject{{"heardFile", said}}}}));
    WkxWrapper::getInstance()->enableOneshot();
    QVERIFY(WkxWrapper::getInstance()->EnableWKX());
    // The phrase and the request in one breath, as scripts/say speaks them:
    // each time the engine wakes and the dictation hears the request.
    for (int round = 1; round <= 5; ++round) {
        m_speech.clearCalls();
        // What the daemon received, where a round fails.
        auto report = qScopeGuard([this] {
            if (QTest::currentTestFailed())
                qInfo() << QJsonDocument(m_speech.calls()).toJson(QJsonDocument::Compact);
        });
        QProcess say;
        say.setProcessChannelMode(QProcess::ForwardedChannels);
        say.start(QStringLiteral("bash"), {QStringLiteral(TZ_SAY), QStringLiteral("你好小岚 今天天气")});
        // The event loop runs meanwhile: the capture's blocks reach the engine.
        QTRY_VERIFY_WITH_TIMEOUT(say.state() == QProcess::NotRunning, 60000);
        QCOMPARE(say.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_window.calls.size(), round, 20000);
        QCOMPARE(m_window.calls.last(), QStringLiteral("onWakeup(3,今天天气)"));
        // Ended and freed before the next wake-up, which a running one drops.
        QTRY_VERIFY_WITH_TIMEOUT(!m_speech.calls(QStringLiteral("freeSession")).isEmpty(), 10000);
        const QJsonArray heard = m_speech.calls(QStringLiteral("heard"));
        QCOMPARE(heard.size(), 1);
        // Most of the request, not only its tail, follows the wake-up.
        QVERIFY2(heard.first().toObject().value("speechMs").toInt() >= 400,
                 qPrintable(QJsonDocument(heard.first().toObject()).toJson()));
    }
}

QTEST_MAIN(TestWkxEngine)
#include "tst_wkxengine.moc"
