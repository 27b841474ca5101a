// The voice wake-up and its D-Bus object against the speech SDK stand-in,
// a private sound server, the speech-service daemon peer, the network
// manager peer and the desktop peers behind the main-window object: what the
// SDK is given, the score threshold, the plain wake-up through the
// command-line sender and the bus, and the one-shot dictation.

#include "cloudauthmanager.h"
#include "networkpeer.h"
#include "peerprocess.h"
#include "pulseserver.h"
#include "qaesencryption.h"
#include "tzpaths.h"
#include "speechpeer.h"
#include "uidbusserviceproxy.h"
#include "wakeupdbusserviceproxy.h"
#include "wkxwrapper.h"
#include "zsrcontrol.h"

// The recording window of the control tests.
#include "../control/controltesttools.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

#include <memory>

namespace {
// Written into the credential file by initTestCase and expected back in the login line, so a match
// shows the id came from that file.
const char kAppId[] = "wkx-app-7";
const QString kVersion = QStringLiteral("QVPGetVersion\tver_zsr");
// work_dir is "." because initTestCase puts the zsr folder in the working directory;
// installedPathsAndQuit expects the installed folder here instead.
const QString kLogin = QStringLiteral("QVPLogin\t(null)\t(null)\tappid = wkx-app-7,work_dir = .");
const QString kBegin =
    QStringLiteral("QWKXSessionBegin\t(null)\twkx_threshold=0:1450,sst=wakeup,wkx_res_path =fo|res/wkx/wakeupresource.jet");
// "wkx-*" stands for the session id, so a record has to pass through withoutSessionIds before it
// is compared with this.
const QString kRegister = QStringLiteral("QWKXRegisterNotify\twkx-*");
const QString kLogout = QStringLiteral("QVPLogout");

// Each call opens the user's store anew. QSettings cannot be copied, so the return relies on the
// temporary being built directly in the caller (C++17). It dies at the end of the caller's
// statement, and its destructor writes out what was set.
QSettings wakeupStore()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("sarnova"),
                     QStringLiteral("TesselVoiceWakeuper"));
}

// The same FNV-1a the stand-in records for each audio block.
QString blockHash(const QByteArray &block)
{
    // Unsigned 32-bit arithmetic wraps, which the hash needs. The cast to quint8 matters where
    // char is signed: 0xfe would otherwise widen to 0xfffffffe and change the upper 24 bits as
    // well.
    quint32 hash = 2166136261u;
    for (char byte : block)
        hash = (hash ^ quint8(byte)) * 16777619u;
    // Padded to eight digits, so that a hash of 0xabc reads "00000abc".
    return QString::number(hash, 16).rightJustified(8, QLatin1Char('0'));
}

// Session ids differ from run to run, so they are masked before comparing:
// "QWKXSessionEnd\twkx-12\t" becomes "QWKXSessionEnd\twkx-*\t". The list is taken by value, so the
// caller's stays as it was.
QStringList withoutSessionIds(QStringList calls)
{
    // Digits must follow the dash, which leaves the app id "wkx-app-7" in the login line
    // untouched.
    static const QRegularExpression id(QStringLiteral("wkx-\\d+"));
    for (QString &call : calls)
        call.replace(id, QStringLiteral("wkx-*"));
    return calls;
}
} // namespace

class TestWkxWrapper : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void busMethods_data();
    void busMethods();
    void audioBlocks();
    void captureFollowsDefaultSource();
    void wakeups_data();
    void wakeups();
    void networkLostDuringOneShot();
    void secondWakeupDuringOneShot();
    void installedPathsAndQuit();

private:
    // Calls a method of the wake-up object over the bus; gives its int result, or -999 when no
    // valid reply came.
    int call(const QString &method);
    bool enableWithEvents(bool oneshot, bool online);

    QTemporaryDir m_work;
    // Its constructor sets ZSR_CONTROL_DIR, so the variable is in place before the first SDK call
    // of this process.
    ZsrControl m_zsr;
    PulseServer m_pulse;
    SpeechPeer m_speech;
    NetworkPeer m_network;
    std::unique_ptr<PeerProcess> m_sessionManager;
    std::unique_ptr<PeerProcess> m_audioDaemon;
    // Declared before the two proxies that reach it: members are destroyed in reverse order, so
    // m_wakeup goes first, then m_main, then the window.
    RecordingMainWidget m_window;
    std::unique_ptr<UIdbusServiceProxy> m_main;
    std::unique_ptr<WakeupdbusServiceProxy> m_wakeup;
    // Replaced before each test, so counts of log lines start from zero.
    std::unique_ptr<MessageLog> m_log;
    QString m_credentials;
};

// The order matters: the working directory and the credential file come first, then the servers
// and peers, then the wrapper's start on an untouched store, and the bus name last.
void TestWkxWrapper::initTestCase()
{
    // The SDK's folders next to the working directory choose the relative paths.
    QVERIFY(QDir(m_work.path()).mkpath(QStringLiteral("zsr/res")));
    QFile cfg(m_work.filePath(QStringLiteral("zsr/zsr.cfg")));
    QVERIFY(cfg.open(QIODevice::WriteOnly));
    cfg.close();
    QVERIFY(QDir::setCurrent(m_work.path()));

    // The app id comes from the credential entry "wkx" next to the program.
    m_credentials = QCoreApplication::applicationDirPath() + QStringLiteral("/cloudauth.dat");
    QFile credentials(m_credentials);
    QVERIFY(credentials.open(QIODevice::WriteOnly));
    // The pieces join into a JSON array with one entry, whose appid is kAppId. SHA-256 turns the
    // key phrase into the 32 bytes an AES-256 key needs.
    credentials.write(QAESEncryption::encode(
        QAESEncryption::AES_256, QAESEncryption::CBC,
        QByteArray(R"([{"name":"wkx","appid":")") + kAppId + R"(","appkey":"k","appsecret":"s"}])",
        QCryptographicHash::hash(TZ_CLOUDAUTH_KEY_PHRASE, QCryptographicHash::Sha256),
        QCryptographicHash::hash(TZ_CLOUDAUTH_IV_PHRASE, QCryptographicHash::Sha256)));
    // Closed before the id is read back, so that the buffered bytes are in the file.
    credentials.close();
    // Stops the run here if the entry cannot be decrypted or found, rather than in each later
    // comparison of the login line.
    QCOMPARE(CloudAuthManager::getInstance()->getAppId(QStringLiteral("wkx")), QString::fromLatin1(kAppId));

    QVERIFY(m_pulse.start());
    QVERIFY(m_speech.start());
    QVERIFY(m_network.start(true));
    m_sessionManager.reset(new PeerProcess(PeerProcess::peerPath(QStringLiteral("sessionmanager-peer"))));
    QVERIFY(m_sessionManager->start(QStringLiteral("com.tessel.SessionManager")));
    m_audioDaemon.reset(new PeerProcess(PeerProcess::peerPath(QStringLiteral("tz_peer_audiodaemon"))));
    QVERIFY(m_audioDaemon->start(QStringLiteral("com.tessel.daemon.Audio")));

    // A fresh store: off at start-up, and the threshold written back once.
    QVERIFY(!wakeupStore().contains(QStringLiteral("base/wkxScore")));
    // Installed before startWork(), whose "WKX disabled!" line is checked below.
    m_log.reset(new MessageLog);
    m_main.reset(new UIdbusServiceProxy(&m_window));
    // The wake-up object is given the main-window object, which is given the recording window; a
    // wake-up shows up at the end of that chain in m_window.calls.
    m_wakeup.reset(new WakeupdbusServiceProxy(m_main.get()));
    WkxWrapper::getInstance()->startWork();
    QVERIFY(m_log->containsText(QStringLiteral("WKX disabled!")));
    // 2000 is the default written into the empty store. The rows of wakeups() count on it: a score
    // of 1999 is dropped and 2000 passes.
    QCOMPARE(wakeupStore().value(QStringLiteral("base/wkxScore")), QVariant(2000));
    // Starting with the switch off must not touch the SDK at all, not even for its version.
    QVERIFY(m_zsr.calls().isEmpty());
    // Read once at construction: this raise has no effect on this process.
    wakeupStore().setValue(QStringLiteral("base/wkxScore"), 2500);

    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY(bus.registerObject(QStringLiteral("/zirarududoz/tesselmain"), m_main.get(), QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerObject(QStringLiteral("/zirarududoz/voicewakeuper"), m_wakeup.get(),
                               QDBusConnection::ExportAllSlots));
    // The name is taken after both objects are registered, so a client that sees the name also
    // finds them.
    QVERIFY(bus.registerService(QStringLiteral("com.sarnova.zirarududoz")));
}

// Brings the shared wrapper, network and records back to a known state before every test and every
// data row.
void TestWkxWrapper::init()
{
    // Must come before the records are cleared: ending a session left open by the previous test
    // adds QWKXSessionEnd and QVPLogout, which would otherwise count as calls of the next test.
    WkxWrapper::getInstance()->DisableWKX();
    WkxWrapper::getInstance()->disableOneshot();
    QVERIFY(m_network.setOnline(true));
    m_zsr.clearResults();
    m_zsr.clearCalls();
    m_window.calls.clear();
    // One collector at a time: a new one chains to the handler it replaces.
    m_log.reset();
    // The old collector is freed in a step of its own, because reset(new ...) alone would build
    // the new one while the old is still installed.
    m_log.reset(new MessageLog);
}

void TestWkxWrapper::cleanupTestCase()
{
    WkxWrapper::getInstance()->DisableWKX();
    m_log.reset();
    // This file lies in the program's folder, not in m_work, so it would outlive the test.
    QFile::remove(m_credentials);
}

int TestWkxWrapper::call(const QString &method)
{
    // From a connection of its own, so the call really crosses the bus; the
    // event loop keeps running for the object that answers.
    QDBusConnection client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"));
    const QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("com.sarnova.zirarududoz"), QStringLiteral("/zirarududoz/voicewakeuper"),
        QStringLiteral("com.sarnova.zirarududoz.voicewakeuper"), method);
    // Asynchronous because the called object lives in this same thread: a blocking call would wait
    // for an answer that only this thread's event loop can produce.
    QDBusPendingReply<int> reply = client.asyncCall(message, 15000);
    QElapsedTimer timer;
    timer.start();
    while (!reply.isFinished() && timer.elapsed() < 15000)
        QTest::qWait(5);
    // An error reply and a timeout both end as -999, which no row expects, so either one fails the
    // comparison.
    return reply.isValid() ? reply.value() : -999;
}

void TestWkxWrapper::busMethods_data()
{
    QTest::addColumn<QString>("refusing"); // SDK function steered to fail, with its code
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("steps"); // "method=result"
    QTest::addColumn<QStringList>("sdkCalls");

    // The complete opening sequence. Rows that stop early list only the calls up to the refused
    // one, followed by the clean-up that is due at that point.
    const QStringList opened{kVersion, kLogin, kBegin, kRegister};
    QTest::newRow("fresh store") << QString() << 0 << QStringList{"queryStatus=0", "isInOneShotMode=0"}
                                 << QStringList{};
    // The second enable succeeds without opening another session, so the four calls appear once.
    QTest::newRow("enable twice") << QString() << 0 << QStringList{"enableWkx=0", "enableWkx=0", "queryStatus=1"}
                                  << opened;
    // Nothing follows the last tab of QWKXSessionEnd: a normal switch-off passes an empty hint.
    QTest::newRow("disable while on") << QString() << 0 << QStringList{"enableWkx=0", "disableWkx=0", "queryStatus=0"}
                                      << opened + QStringList{"QWKXSessionEnd\twkx-*\t", kLogout};
    QTest::newRow("disable while off") << QString() << 0 << QStringList{"disableWkx=0", "queryStatus=0"}
                                       << QStringList{};
    // One-shot is a setting of its own: switching it neither turns the wake-up on nor reaches the
    // SDK.
    QTest::newRow("one-shot switch while off")
        << QString() << 0
        << QStringList{"enableOneshot=0", "isInOneShotMode=1", "queryStatus=0", "disableOneshot=0", "isInOneShotMode=0"}
        << QStringList{};
    // The switch is written before the login, so the next start tries again.
    QTest::newRow("login failure") << "QVPLogin" << 10407 << QStringList{"enableWkx=-1", "queryStatus=1"}
                                   << QStringList{kVersion, kLogin};
    // Here the login had succeeded and has to be undone by a logout, but no session exists to be
    // ended. After a failed login neither call is made.
    QTest::newRow("session refused") << "QWKXSessionBegin" << 10110 << QStringList{"enableWkx=-1", "queryStatus=1"}
                                     << QStringList{kVersion, kLogin, kBegin, kLogout};
    // Last: the failure text stays the hint of every later session end.
    QTest::newRow("registration refused")
        << "QWKXRegisterNotify" << 10132 << QStringList{"enableWkx=-1"}
        << QStringList{kVersion, kLogin, kBegin, kRegister, "QWKXSessionEnd\twkx-*\tQWKXRegisterNotify errorCode=10132",
                       kLogout};
}

// Runs the row's steps over the bus, then compares everything the SDK was asked to do, in order.
// Audio writes are left out, as calls() skips them by default.
void TestWkxWrapper::busMethods()
{
    QFETCH(QString, refusing);
    QFETCH(int, code);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, sdkCalls);
    if (!refusing.isEmpty())
        m_zsr.setResult(refusing, code);
    for (const QString &step : steps) {
        const QString method = step.section(QLatin1Char('='), 0, 0);
        // For the step "enableWkx=0" the method is "enableWkx"; its actual result is joined back
        // on, so a failure prints both texts, such as "enableWkx=-1" against "enableWkx=0".
        QCOMPARE(QString("%1=%2").arg(method).arg(call(method)), step);
        QVERIFY(m_log->containsText(method));
    }
    QCOMPARE(withoutSessionIds(m_zsr.calls()), sdkCalls);
}

void TestWkxWrapper::audioBlocks()
{
    QVERIFY(WkxWrapper::getInstance()->EnableWKX());
    // The capture's blocks of the silent microphone: whole 16-bit samples.
    QTRY_VERIFY_WITH_TIMEOUT(m_zsr.audioWrites().size() >= 3, 10000);
    for (const QString &write : m_zsr.audioWrites()) {
        // The fields are function, session id, byte count, a status of 2 and the block's hash.
        // value() gives an empty string for a missing field, so a short line fails the check
        // instead of reading out of range.
        const QStringList fields = write.split(QLatin1Char('\t'));
        QCOMPARE(fields.value(3), QStringLiteral("2"));
        QVERIFY(fields.value(2).toInt() > 0 && fields.value(2).toInt() % 2 == 0);
    }
    // The length is given explicitly, and the last two bytes are above 0x7f, so a wrong sign
    // extension in either hash would show.
    const QByteArray block("\x01\x02\x03\x04\xfe\xff", 6);
    WkxWrapper::getInstance()->audioWrite(block);
    // Only looked for among the writes, since the running capture adds blocks of its own around
    // it.
    QVERIFY(withoutSessionIds(m_zsr.audioWrites()).contains("QWKXAudioWrite\twkx-*\t6\t2\t" + blockHash(block)));

    // A refused block is logged and the session stays open.
    m_zsr.setResult(QStringLiteral("QWKXAudioWrite"), 10121);
    // No block is written by hand here: the next one from the capture meets the refusal.
    QTRY_VERIFY(m_log->containsText(QStringLiteral("QWKXAudioWrite failed! error code: 10121")));
    QVERIFY(!m_zsr.calls().filter(QStringLiteral("QWKXSessionEnd")).size());
}

// When the default source changes, the capture must restart on the new device while the SDK
// session stays as it is.
void TestWkxWrapper::captureFollowsDefaultSource()
{
    QVERIFY(WkxWrapper::getInstance()->EnableWKX());
    QTRY_VERIFY_WITH_TIMEOUT(!m_zsr.audioWrites().isEmpty(), 10000);
    const auto setDefaultSource = [](const QString &name) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("com.tessel.daemon.Audio"), QStringLiteral("/com/tessel/daemon/Audio"),
            QStringLiteral("com.tessel.test.AudioDaemonControl"), QStringLiteral("SetDefaultSource"));
        call << name;
        return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
    };
    const auto starts = [this] { return m_log->messages(QtInfoMsg).filter(QStringLiteral("start record, use device")); };
    // init() renewed the log, so this one start belongs to the enable above.
    QCOMPARE(starts().size(), 1);
    QVERIFY(setDefaultSource(QStringLiteral("mic2")));
    QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 2, 10000);
    QVERIFY(m_log->containsText(QStringLiteral("Source_mic2")));
    // Exactly one stop: the first capture ended, and the new one keeps running.
    QCOMPARE(m_log->messages(QtInfoMsg).filter(QStringLiteral("wkx stop audio capture")).size(), 1);
    QVERIFY2(starts().last().contains(QStringLiteral("mic2")), qPrintable(starts().last()));
    // The blocks of the new device reach the same session.
    m_zsr.clearCalls();
    QTRY_VERIFY_WITH_TIMEOUT(m_zsr.audioWrites().size() >= 2, 10000);
    // calls() leaves out audio writes, so an empty list means that no session was ended or begun
    // for the switch.
    QVERIFY(m_zsr.calls().isEmpty());
    // The daemon peer serves the later tests too, so its default goes back to the first
    // microphone.
    QVERIFY(setDefaultSource(QStringLiteral("mic")));
}

// A row with an empty "window" expects no wake-up and needs a "settled" line to wait for; in the
// other rows "settled" stays empty and is not read. "dictations" counts attempts to start one,
// whether or not they succeed.
void TestWkxWrapper::wakeups_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("oneshot");
    QTest::addColumn<bool>("online");
    QTest::addColumn<QJsonObject>("script"); // of the speech-service daemon
    QTest::addColumn<QStringList>("window");
    QTest::addColumn<QString>("settled"); // a log line after which nothing more comes
    QTest::addColumn<int>("dictations");

    const QString score2000 = R"(wakeup {"score":2000})";
    const QJsonObject none;
    const QJsonObject end{{"signal", "end"}};
    const QString plain = QStringLiteral("onWakeup(2,)");
    // Together with "threshold passes" this fixes the limit as inclusive: 1999 is refused and 2000
    // accepted.
    QTest::newRow("score below threshold")
        << R"(wakeup {"score":1999})" << false << true << none << QStringList{}
        << "!!! wkx failed !!! score is lower than threshold: 2000" << 0;
    // One-shot is on here, yet no dictation may start: the score is judged first.
    QTest::newRow("no score") << "wakeup {}" << true << true << none << QStringList{}
                              << "!!! wkx failed !!! score is lower than threshold: 2000" << 0;
    QTest::newRow("not JSON") << "wakeup score=2500" << false << true << none << QStringList{}
                              << "cb_wkx_msg_proc json error!" << 0;
    QTest::newRow("SDK error") << "error 10114" << true << true << none << QStringList{}
                               << "\n\nQVP_WKX_MSG_ERROR errCode =10114\n\n" << 0;
    QTest::newRow("threshold passes") << score2000 << false << true << none << QStringList{plain} << QString() << 0;
    // Without a network the dictation is not tried, and the window still gets the plain wake-up.
    QTest::newRow("one-shot offline") << score2000 << true << false << none << QStringList{plain} << QString() << 0;
    // The text of a partial result is kept and joined with the final one: "打开" and "浏览器" arrive as
    // one call.
    QTest::newRow("one-shot text")
        << score2000 << true << true
        << QJsonObject{{"events", QJsonArray{SpeechPeer::result({{"打开"}}, false), SpeechPeer::result({{"浏览器"}}, true),
                                             end}}}
        << QStringList{"onWakeup(3,打开浏览器)"} << QString() << 1;
    // Nothing was said after the phrase, so the window opens as for a plain wake-up.
    QTest::newRow("one-shot empty final")
        << score2000 << true << true << QJsonObject{{"events", QJsonArray{SpeechPeer::result({}, true), end}}}
        << QStringList{plain} << QString() << 1;
    // The refused start was still requested, hence one dictation, but the window hears nothing.
    QTest::newRow("one-shot refused") << score2000 << true << true << QJsonObject{{"startStatus", 3}} << QStringList{}
                                      << "start IatHandle failed!" << 1;
    QTest::newRow("one-shot error")
        << score2000 << true << true
        << QJsonObject{{"events", QJsonArray{QJsonObject{{"signal", "error"}, {"errCode", 10}}}}} << QStringList{}
        << "IatHandle:" << 1;
    // The partial "打开" is dropped: without a final result there is no call to the window.
    QTest::newRow("one-shot ends without a final result")
        << score2000 << true << true
        << QJsonObject{{"events", QJsonArray{SpeechPeer::result({{"打开"}}, false), end}}} << QStringList{}
        << "IatHandle end" << 1;
}

// Sets one-shot and the network before enabling, so both hold by the time an event arrives.
// One-shot is only ever switched on here; init() switches it off. False means that the network
// could not be set or the wake-up did not start.
bool TestWkxWrapper::enableWithEvents(bool oneshot, bool online)
{
    if (oneshot)
        WkxWrapper::getInstance()->enableOneshot();
    if (!m_network.setOnline(online))
        return false;
    return WkxWrapper::getInstance()->EnableWKX();
}

void TestWkxWrapper::wakeups()
{
    QFETCH(QString, event);
    QFETCH(bool, oneshot);
    QFETCH(bool, online);
    QFETCH(QJsonObject, script);
    QFETCH(QStringList, window);
    QFETCH(QString, settled);
    QFETCH(int, dictations);

    // The daemon's script is in place before the wake-up is enabled, as the dictation can start as
    // soon as the event is reported.
    QVERIFY(m_speech.configure(script));
    m_speech.clearCalls();
    QVERIFY(enableWithEvents(oneshot, online));
    m_zsr.addEvent(event);
    if (window.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(m_log->containsText(settled), 10000);
    else
        QTRY_COMPARE_WITH_TIMEOUT(m_window.calls, window, 10000);
    // Leaves time for a surplus call or a second dictation to show up before the exact
    // comparisons.
    QTest::qWait(500);
    QCOMPARE(m_window.calls, window);
    QCOMPARE(m_speech.calls(QStringLiteral("startIat")).size(), dictations);
    if (!window.isEmpty() && dictations) {
        // The dictation heard the audio that followed the wake-up.
        QVERIFY(!m_speech.calls(QStringLiteral("putAudio")).isEmpty());
    }
    // Audio keeps reaching the SDK after whatever the wake-up did.
    const int writes = m_zsr.audioWrites().size();
    // The count must grow beyond the value just taken; earlier writes prove nothing about the time
    // after the wake-up.
    QTRY_VERIFY(m_zsr.audioWrites().size() > writes);
}

void TestWkxWrapper::networkLostDuringOneShot()
{
    // The final result would come late; the network goes first.
    QJsonObject late = SpeechPeer::result({{"打开"}}, true);
    // Two seconds leave room to cut the network while the dictation is still waiting for its
    // result.
    late["delayMs"] = 2000;
    QVERIFY(m_speech.configure({{"events", QJsonArray{late, QJsonObject{{"signal", "end"}}}}}));
    m_speech.clearCalls();
    QVERIFY(enableWithEvents(true, true));
    m_zsr.addEvent(R"(wakeup {"score":2100})");
    // Waits until the dictation really receives audio. Going offline earlier would test the
    // "one-shot offline" row again.
    QTRY_VERIFY_WITH_TIMEOUT(!m_speech.calls(QStringLiteral("putAudio")).isEmpty(), 10000);
    QVERIFY(m_network.setOnline(false));
    // Losing the network ends the dictation, and the wake-up is passed on as a plain one.
    QTRY_COMPARE_WITH_TIMEOUT(m_window.calls, QStringList{"onWakeup(2,)"}, 10000);
    // Longer than the 2000 ms delay, so a late result would have arrived by now and shown up as a
    // second call.
    QTest::qWait(2500);
    QCOMPARE(m_window.calls, QStringList{"onWakeup(2,)"});
}

// A wake-up that comes while a dictation runs is dropped: one dictation, one call to the window.
void TestWkxWrapper::secondWakeupDuringOneShot()
{
    QJsonObject late = SpeechPeer::result({{"打开"}}, true);
    // Keeps the first dictation open for 1.5 seconds, long enough for the second event to arrive
    // during it.
    late["delayMs"] = 1500;
    QVERIFY(m_speech.configure({{"events", QJsonArray{late, QJsonObject{{"signal", "end"}}}}}));
    m_speech.clearCalls();
    QVERIFY(enableWithEvents(true, true));
    m_zsr.addEvent(R"(wakeup {"score":2000})");
    m_zsr.addEvent(R"(wakeup {"score":2000})");
    QTRY_COMPARE_WITH_TIMEOUT(m_window.calls, QStringList{"onWakeup(3,打开)"}, 10000);
    QTest::qWait(500);
    QCOMPARE(m_window.calls, QStringList{"onWakeup(3,打开)"});
    QCOMPARE(m_speech.calls(QStringLiteral("startIat")).size(), 1);
    // Both wake-ups were reported, so the single dictation above is due to the wrapper and not to
    // a missing event.
    QCOMPARE(m_log->messages(QtInfoMsg).filter(QStringLiteral("QVP_WKX_MSG_WAKEUP")).size(), 2);
}

void TestWkxWrapper::installedPathsAndQuit()
{
    // Another program, in a working directory without the SDK's folders,
    // with a store and an SDK folder of its own, quits while the wake-up is on.
    QTemporaryDir workDir, home;
    // False keeps this process's own ZSR_CONTROL_DIR in place; the folder is handed to the probe
    // through its environment below.
    ZsrControl sdk(false);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    // Set along with HOME, since QSettings prefers XDG_CONFIG_HOME when it exists and would
    // otherwise open this test's store.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("ZSR_CONTROL_DIR"), sdk.path());
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.setWorkingDirectory(workDir.path());
    probe.start(QStringLiteral(TZ_WAKEUP_PROBE), {QStringLiteral("wkx")});
    QVERIFY(probe.waitForFinished(30000));
    const QByteArray errors = probe.readAllStandardError();
    // Qt prints this when a QThread object is destroyed while it still runs, so the text would
    // mean that a thread was not stopped before the end.
    QVERIFY2(!errors.contains("QThread: Destroyed while thread is still running"), errors.constData());
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    // The probe returns 3 when the wake-up cannot be enabled, so zero also covers the start.
    QCOMPARE(probe.exitCode(), 0);

    const QString share = TzPaths::systemPath(QStringLiteral("/usr/share/TesselZIRarududoz"));
    // The probe never switches the wake-up off itself, so the final QWKXSessionEnd and QVPLogout
    // must come from quitting. Both the work folder and the resource path are now absolute, below
    // the installed share folder.
    QCOMPARE(withoutSessionIds(sdk.calls()),
             (QStringList{kVersion, "QVPLogin\t(null)\t(null)\tappid = wkx-app-7,work_dir = " + share,
                          "QWKXSessionBegin\t(null)\twkx_threshold=0:1450,sst=wakeup,wkx_res_path =fo|" + share
                              + "/zsr/res/wkx/wakeupresource.jet",
                          kRegister, "QWKXSessionEnd\twkx-*\t", kLogout}));
    // The capture delivered audio within the half second before the probe quit, so it was closed
    // down while in use.
    QVERIFY(!sdk.audioWrites().isEmpty());
}

QTEST_MAIN(TestWkxWrapper)
#include "tst_wkxwrapper.moc"
