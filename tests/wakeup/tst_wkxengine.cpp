// The voice wake-up on the wake-up engine: the speech SDK stand-in runs the
// engine on the shipped resource set found under the working directory's
// zsr/res/wkx, and espeak-ng's phrase spoken into the session's pipe source
// passes the wrapper's gate and reaches the main window.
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
#include <QElapsedTimer>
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

void TestWkxEngine::oneShotDictatesWhatFollowsThePhrase()
{
    QVERIFY(m_speech.configure({{"events", QJsonArray{SpeechPeer::result({{"打开"}}, false),
                                                      SpeechPeer::result({{"浏览器"}}, true),
                                                      QJsonObject{{"signal", "end"}}}}}));
    m_speech.clearCalls();
    const QByteArray phrase = speak(QStringLiteral("你好小岚")), command = speak(QStringLiteral("打开浏览器"));
    QVERIFY(!phrase.isEmpty() && !command.isEmpty());
    WkxWrapper::getInstance()->enableOneshot();
    QVERIFY(WkxWrapper::getInstance()->EnableWKX());
    QVERIFY(writeToSource(phrase + command));
    // A microphone goes on delivering: silence, until the dictation is done.
    QElapsedTimer timer;
    timer.start();
    while (m_window.calls.isEmpty() && timer.elapsed() < 20000) {
        QVERIFY(writeToSource(QByteArray(8000, '\0')));
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_window.calls, QStringList{"onWakeup(3,打开浏览器)"}, 5000);
    // The dictation heard the audio that followed the wake-up.
    QVERIFY(!m_speech.calls(QStringLiteral("putAudio")).isEmpty());
}

QTEST_MAIN(TestWkxEngine)
#include "tst_wkxengine.moc"
