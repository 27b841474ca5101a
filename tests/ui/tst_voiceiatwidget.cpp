// The dictation panel on the real dictation client against the loopback
// cloud peer, the recorder on the session's sound server, the network-manager,
// audio daemon, control-centre and input-method peers, and the real
// text-insertion tool (no accessibility bus here, so it commits through the
// input method). Screenshots of the panel's states are kept in the build tree.

#include "audiorecorder.h"
#include "iatconfigmanager.h"
#include "iatserver.h"
#include "messagelog.h"
#include "panelworld.h"
#include "screenshot.h"
#include "soundserver.h"
#include "vbuttons.h"
#include "vlabel.h"
#include "voiceanimationwidget.h"
#include "voiceiatwidget.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QElapsedTimer>
#include <QtTest>
#include <algorithm>
#include <cmath>

namespace {

// A result frame of the dictation API holding one word.
QString result(int status, int sn, const QString &word)
{
    // The word goes in as it stands, so it must hold no quote or backslash, or the frame stops
    // being valid JSON. "ls" follows from the status: result(1, 1, "今天") carries false, result(2,
    // 2, "天气") carries true.
    return QStringLiteral(R"({"code": 0, "message": "success", "sid": "panel-test", "data": {"status": %1,
        "result": {"sn": %2, "pgs": "apd", "ls": %3, "ws": [{"bg": 0, "cw": [{"w": "%4"}]}]}}})")
        .arg(status)
        .arg(sn)
        .arg(status == 2 ? "true" : "false", word);
}

// 100 ms of a tone the recorder hears.
QByteArray speech(int ms = 100)
{
    // 16 samples a millisecond, a 16 kHz mono stream: speech(100) holds 1600 samples, 3200 bytes
    // of 16-bit sound.
    QVector<qint16> samples(16 * ms);
    // A step of 0.3 radians is about 764 Hz at that rate. The peak of 8000 stays well within
    // qint16, so the cast cannot overflow.
    for (int i = 0; i < samples.size(); ++i)
        samples[i] = qint16(std::lround(8000 * std::sin(i * 0.3)));
    return pcm16(samples);
}

// The entry the input-method peer keeps for an inserted text: the text's UTF-8 bytes in hex, so
// commit("A") is "CommitString(41)" and Chinese text compares as plain ASCII.
QString commit(const QString &text)
{
    return QStringLiteral("CommitString(%1)").arg(QString::fromLatin1(text.toUtf8().toHex()));
}

} // namespace

// Drives one panel through all its tests, with the peers around it running from initTestCase() to
// cleanupTestCase(). Tests therefore share state: init() resets the audio daemon and the prompt
// interval, cleanup() ends the run and brings the network back, and the peers' call lists carry on
// from one test to the next.
class TestVoiceIatWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void windowLayout();
    void offlineShowsNetworkUnavailableWithSound();
    void inputVolume_data();
    void inputVolume();
    void microphoneFailureHidesThePanel();
    void speakNowEveryIntervalUntilAResult();
    void finalResultInsertedOnce_data();
    void finalResultInsertedOnce();
    void earlierRunsFinalAnswerLeavesTheNextRunGoing();
    void clientErrorStopsWithoutInsertion();
    void networkLossStops();
    void pressOnTheSettingsButton_data();
    void pressOnTheSettingsButton();
    void settingsOpensTheMicrophonePage();
    void closeButtonOnWayland_data();
    void closeButtonOnWayland();
    void screenshots();

private:
    // What the input-method peer has recorded so far, earlier tests included. Tests that insert
    // text take the size first and compare against it.
    QStringList commits();
    QLabel *label() const { return m_panel->findChild<VLabel *>(); }
    VCommandLinkButton *settingsButton() const { return m_panel->findChild<VCommandLinkButton *>(); }
    VoiceAnimationWidget *wave() const { return m_panel->findChild<VoiceAnimationWidget *>(); }
    bool startListening(TcpPeer &peer);
    // Waits up to five seconds for anything but silence at the sink. The sink has to be cleared
    // right before the action under test, or a sound from earlier would satisfy it.
    bool soundPlayed() { return QTest::qWaitFor([this] { return !isSilent(m_sink->data()); }, 5000); }

    // Created in this order and deleted in reverse, so the panel goes first while its peers still
    // stand.
    PanelWorld *m_world = nullptr;
    PeerProcess *m_inputMethod = nullptr;
    PeerProcess *m_controlCentre = nullptr;
    SinkMonitor *m_sink = nullptr;
    VoiceIatWidget *m_panel = nullptr;
};

void TestVoiceIatWidget::initTestCase()
{
    // A failing QVERIFY leaves the function at once, so the pointers further down may still be
    // null when cleanupTestCase() runs; deleting null is harmless.
    m_world = new PanelWorld;
    QVERIFY(m_world->isReady());
    m_inputMethod = new PeerProcess(PeerProcess::peerPath("fcitx-peer"));
    QVERIFY(m_inputMethod->start("org.fcitx.Fcitx"));
    m_controlCentre = new PeerProcess(PeerProcess::peerPath("controlcenter-peer"));
    QVERIFY(m_controlCentre->start("com.tessel.ovd.ControlCenter"));
    m_sink = new SinkMonitor;
    QVERIFY(m_sink->start());
    // Made last, once the peers it talks to have been started.
    m_panel = new VoiceIatWidget;
}

void TestVoiceIatWidget::cleanupTestCase()
{
    delete m_panel;
    delete m_sink;
    delete m_controlCentre;
    delete m_inputMethod;
    delete m_world;
}

void TestVoiceIatWidget::init()
{
    QVERIFY(m_world->resetAudioDaemon());
    // The configuration is shared by the whole process and some tests shorten the interval to 150
    // or 100 ms. Five seconds keeps "Speak now" out of the tests that expect the listening state.
    QVERIFY(IatConfigManager::getInstance()->setBosWarning(5000));
}

void TestVoiceIatWidget::cleanup()
{
    // Runs after a failed test too, so it assumes nothing about where the test stopped. The
    // recorder is stopped on its own account because microphoneFailureHidesThePanel() starts it
    // without the panel.
    m_panel->stopIat();
    AudioRecorder::getInstance()->stop();
    // Tests that take the network away may end offline, and the next startIat() would then be
    // refused.
    QVERIFY(m_world->setOnline(true));
    // Let the released clients go.
    QTRY_VERIFY(!m_panel->iatServer());
}

QStringList TestVoiceIatWidget::commits()
{
    // A blocking call. If it fails, the reply's value is an empty list, which reads the same as no
    // insertions.
    QDBusInterface control("org.fcitx.Fcitx", "/control", "local.fcitx.Control");
    const QDBusReply<QStringList> calls = control.call("Calls");
    return calls.value();
}

// Starts a run against the peer and waits until its connection stands.
bool TestVoiceIatWidget::startListening(TcpPeer &peer)
{
    // Counted before the start, since a peer may have served an earlier run of the same test: with
    // one connection on record the wait is for the second. A refused start returns at once instead
    // of waiting for a connection.
    const int opened = peer.events("open").size();
    if (!m_panel->startIat())
        return false;
    return peer.waitForCount("open", opened + 1);
}

void TestVoiceIatWidget::windowLayout()
{
    QCOMPARE(m_panel->size(), QSize(268, 50));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::right() and bottom() are one less than left plus width and top plus height. On an
    // available area of 1920x1080 at the origin this gives x = (1919 - 268) / 2 = 825 and y = 1079
    // - 0 - 149 = 930.
    QCOMPARE(m_panel->pos(), QPoint((area.right() - 268) / 2, area.bottom() - area.top() - 149));
    // The panel must not take the focus, because the dictated text goes to the window that has it.
    QVERIFY(m_panel->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    QVERIFY(m_panel->windowFlags() & Qt::Tool);
    // The close button and the wave share the width without overlap: 228 + 40 = 268. The button is
    // centred in the height: 5 + 40 + 5 = 50.
    QCOMPARE(m_panel->findChild<VWindowCloseButton *>()->geometry(), QRect(228, 5, 40, 40));
    QCOMPARE(wave()->geometry(), QRect(0, 0, 228, 50));
    QCOMPARE(m_panel->status(), int(VoiceIatWidget::IAT_STOPPED));
}

void TestVoiceIatWidget::offlineShowsNetworkUnavailableWithSound()
{
    // The peer is there to be left alone: its empty list of connections further down shows that
    // the panel gave up before reaching for the cloud.
    auto peer = m_world->cloud().startPeer("/v2/iat");
    QVERIFY(peer);
    QVERIFY(m_world->setOnline(false));
    // Anything heard from here on belongs to the refused start.
    m_sink->clear();
    QVERIFY(!m_panel->startIat());
    QVERIFY(m_panel->isVisible());
    QVERIFY(!m_panel->isIatInWorking());
    QCOMPARE(m_panel->status(), int(VoiceIatWidget::IAT_NETWORK_UNAVAILABLE));
    QCOMPARE(label()->text(), QStringLiteral("Network unavailable"));
    QVERIFY(label()->isVisible());
    QVERIFY(!settingsButton()->isVisible());
    QVERIFY(!wave()->isPainting());
    QVERIFY(soundPlayed());
    QCOMPARE(peer->events("open").size(), 0);
    // The next stop hides it.
    QVERIFY(!m_panel->stopIat());
    // stopIat() answered false because no run was going, yet it still takes the message off the
    // screen.
    QVERIFY(!m_panel->isVisible());
}

void TestVoiceIatWidget::inputVolume_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<double>("volume");
    QTest::addColumn<bool>("daemonRuns");
    // What getInputMicVolume() returns: the percentage, 0 for a muted input, or -1 when one of the
    // daemon's reads fails.
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("log");
    // The lowest volume that starts a run; the row with 9 is its counterpart just below.
    QTest::newRow("10 starts") << "normal" << false << 0.10 << true << 10 << "Finally get the volume value: 10";
    QTest::newRow("full") << "normal" << false << 1.0 << true << 100 << "Finally get the volume value: 100";
    // 0.567 is 56.7 percent and the fraction is dropped, where rounding would give 57.
    QTest::newRow("56.7 truncated") << "normal" << false << 0.567 << true << 56 << "Finally get the volume value: 56";
    QTest::newRow("9") << "normal" << false << 0.09 << true << 9 << "Finally get the volume value: 9";
    // Full volume, so the 0 can come from the mute alone.
    QTest::newRow("muted") << "normal" << true << 1.0 << true << 0 << "The microphone is muted(true)";
    // The daemon is stopped for this row, and the log line is the same as for a failing or
    // unanswered DefaultSource read.
    QTest::newRow("no service") << "normal" << false << 1.0 << false << -1
                                << "dbus call com.tessel.daemon.Audio DefaultSource Failed";
    QTest::newRow("default source fails") << "fail-default-source" << false << 1.0 << true << -1
                                          << "dbus call com.tessel.daemon.Audio DefaultSource Failed";
    QTest::newRow("empty path") << "empty-path" << false << 1.0 << true << -1
                                << "Get com.tessel.daemon.Audio DefaultSource Failed Value is empty...";
    QTest::newRow("mute fails") << "fail-mute" << false << 1.0 << true << -1
                                << "dbus call com.tessel.daemon.Audio Mute Failed";
    QTest::newRow("volume fails") << "fail-volume" << false << 1.0 << true << -1
                                  << "dbus call com.tessel.daemon.Audio Volume Failed";
    // The bus default would hold the window for 25 s.
    QTest::newRow("silent daemon") << "silent" << false << 1.0 << true << -1
                                   << "dbus call com.tessel.daemon.Audio DefaultSource Failed";
}

// At least 10 starts a run; anything less, a muted input or any failure of
// the daemon's three reads shows "Low input volume" with "Settings".
void TestVoiceIatWidget::inputVolume()
{
    QFETCH(QString, mode);
    QFETCH(bool, muted);
    QFETCH(double, volume);
    QFETCH(bool, daemonRuns);
    QFETCH(int, expected);
    QFETCH(QString, log);
    // The modes are the peer's own switches for failing one read at a time. init() has put it back
    // to a known state before each row.
    QVERIFY(m_world->audioControl("SetMode", mode).isValid());
    QVERIFY(m_world->audioControl("SetMute", muted).isValid());
    QVERIFY(m_world->audioControl("SetVolume", volume).isValid());
    if (!daemonRuns)
        m_world->stopAudioDaemon();
    // Started for the refusing rows as well, so that they can show no connection was made.
    auto peer = m_world->cloud().startPeer("/v2/iat");
    QVERIFY(peer);

    MessageLog messages;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(m_panel->getInputMicVolume(), expected);
    // Bounds the row with the silent daemon: the read has to give up by a timeout of its own, well
    // short of the bus default.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(messages.containsText(log), qPrintable(messages.all().join('\n')));
    // The last recorded read is Mute, so the volume was not asked for once the input turned out to
    // be muted.
    if (muted) {
        const QStringList reads = m_world->audioControl("Calls").toStringList();
        QVERIFY(!reads.isEmpty());
        QVERIFY(reads.last().endsWith(" com.tessel.daemon.Audio.Source Mute"));
    }

    // The failures' -1 and the mute's 0 fall below the limit just like 9, so all of them end in
    // the same refused state.
    const bool starts = expected >= 10;
    QCOMPARE(m_panel->startIat(), starts);
    QVERIFY(m_panel->isVisible());
    QCOMPARE(m_panel->isIatInWorking(), starts);
    if (starts) {
        QCOMPARE(m_panel->status(), int(VoiceIatWidget::IAT_LISTENING));
        QVERIFY(wave()->isPainting());
        QVERIFY(!label()->isVisible());
        QVERIFY(peer->waitForCount("open", 1));
    } else {
        QCOMPARE(m_panel->status(), int(VoiceIatWidget::IAT_LOW_VOLUME));
        QCOMPARE(label()->text(), QStringLiteral("Low input volume"));
        QVERIFY(label()->isVisible());
        QVERIFY(settingsButton()->isVisible());
        QCOMPARE(settingsButton()->text(), QStringLiteral("Settings"));
        // A refused start leaves the microphone free and opens no connection.
        QVERIFY(!AudioRecorder::getInstance()->isRecording());
        QCOMPARE(peer->events("open").size(), 0);
    }
    // Stopped for this row alone; the rows after it read from the daemon again.
    if (!daemonRuns)
        QVERIFY(m_world->startAudioDaemon());
}

// The client of the run is stopped and released; the panel hides.
void TestVoiceIatWidget::microphoneFailureHidesThePanel()
{
    auto peer = m_world->cloud().startPeer("/v2/iat");
    QVERIFY(peer);
    // The microphone is taken already.
    QVERIFY(AudioRecorder::getInstance()->start());
    // Cleared after the microphone is taken, so the sound waited for below comes from the failed
    // start.
    m_sink->clear();
    MessageLog log;
    QVERIFY(!m_panel->startIat());
    QVERIFY(log.containsText("startIat startRecord failed!"));
    QVERIFY(!m_panel->isVisible());
    QVERIFY(!m_panel->isIatInWorking());
    QVERIFY(soundPlayed());
    // Polled, since the client's release may need the event loop to turn.
    QTRY_VERIFY(!m_panel->iatServer());
    // No session was opened at the cloud: the next run's connection, the
    // marker, is the first the peer sees.
    AudioRecorder::getInstance()->stop();
    QVERIFY(startListening(*peer));
    // The total must be exact. Had the failed run connected too, startListening() would count that
    // connection in and still succeed, but the peer would show two.
    QCOMPARE(peer->events("open").size(), 1);
}

void TestVoiceIatWidget::speakNowEveryIntervalUntilAResult()
{
    // Short enough for several prompts to pass within the waits below.
    QVERIFY(IatConfigManager::getInstance()->setBosWarning(150));
    // Answers the first audio frame with a result of status 1, which is not final: it ends the
    // prompting but leaves the run going.
    auto peer = m_world->cloud().startPeer("/v2/iat", ("[{\"after\": 1, \"send\": [" + result(1, 1, "你好") + "]}]").toUtf8());
    QVERIFY(peer);
    MessageLog log;
    QVERIFY(startListening(*peer));

    QTRY_COMPARE(m_panel->status(), int(VoiceIatWidget::IAT_SPEAK_NOW));
    QCOMPARE(label()->text(), QStringLiteral("Speak now"));
    QVERIFY(!wave()->isPainting());
    // Two log entries show that the prompt repeats and is not raised just once. The spelling is
    // that of the logged message.
    QTRY_VERIFY(log.count(QtInfoMsg, "Iat:no speek in 150ms") >= 2);
    QCOMPARE(m_panel->status(), int(VoiceIatWidget::IAT_SPEAK_NOW));

    // The sound makes the client send frames, and the first of them triggers the scripted answer
    // that brings the listening state back.
    QVERIFY(writeToSource(speech(200)));
    QTRY_COMPARE(m_panel->status(), int(VoiceIatWidget::IAT_LISTENING));
    QVERIFY(wave()->isPainting());
    QVERIFY(!label()->isVisible());
    // Taken once the result has arrived; the comparison below wants no further prompt beyond this
    // count.
    const int prompts = log.count(QtInfoMsg, "Iat:no speek in");
    // Three intervals later no prompt has come back: three intervals of
    // silence through the microphone, all of it at the cloud, mark the time.
    const int frames = peer->events("frame").size();
    // 32 bytes a millisecond, 16 samples of two bytes each: 3 * 150 * 32 = 14400 bytes, or 450 ms
    // of silence.
    QVERIFY(writeToSource(QByteArray(3 * 150 * 32, '\0')));
    // At 1280 bytes a frame, 14400 bytes make 11.25 frames. The division drops the unfinished one,
    // so the wait is for 11 more.
    QVERIFY(peer->waitForCount("frame", frames + 3 * 150 * 32 / 1280));
    QCOMPARE(log.count(QtInfoMsg, "Iat:no speek in"), prompts);
    QVERIFY(m_panel->isIatInWorking());
    // A partial result inserts nothing. The peer's list spans all tests, so this holds as long as
    // the tests that do insert text are declared after this one: slots run in the order of
    // declaration.
    QVERIFY(commits().isEmpty());
}

void TestVoiceIatWidget::finalResultInsertedOnce_data()
{
    QTest::addColumn<bool>("afterStop");
    // In the first row the final result itself ends the run; in the second the user's stop does,
    // and the answer comes while the panel is already hidden.
    QTest::newRow("final answer during the run") << false;
    QTest::newRow("final answer after a stop") << true;
}

void TestVoiceIatWidget::finalResultInsertedOnce()
{
    QFETCH(bool, afterStop);
    // A number in "after" answers that many audio frames; "last" answers the closing frame the
    // client sends once it is stopped. The first step, "今天", is the same in both rows.
    const QString finalStep = afterStop ? "{\"after\": \"last\", \"send\": [" + result(2, 2, "天气") + "]}"
                                        : "{\"after\": 2, \"send\": [" + result(2, 2, "天气") + "]}";
    const QByteArray script =
        ("[{\"after\": 1, \"send\": [" + result(1, 1, "今天") + "]}, " + finalStep + "]").toUtf8();
    auto peer = m_world->cloud().startPeer("/v2/iat", script);
    QVERIFY(peer);
    const int before = commits().size();
    MessageLog log;
    QVERIFY(startListening(*peer));
    // The running case needs a second frame to trigger its final step, and 200 ms is 6400 bytes,
    // five frames of 1280. The stopped case needs one frame before the stop, for which 100 ms is
    // enough.
    QVERIFY(writeToSource(speech(afterStop ? 100 : 200)));
    if (afterStop) {
        // Without this wait the stop could come before any sound had reached the cloud.
        QVERIFY(peer->waitForCount("frame", 1));
        // The stop hides the panel and frees the microphone straight away, while the client stays
        // behind to receive the final answer.
        QVERIFY(m_panel->stopIat());
        QVERIFY(!m_panel->isVisible());
        QVERIFY(!AudioRecorder::getInstance()->isRecording());
    }
    QTRY_COMPARE(commits().size(), before + 1);
    // Both results arrive as one insertion, "今天" followed by "天气"; the partial one was held back
    // until the final one came.
    QCOMPARE(commits().last(), commit(QString::fromUtf8("今天天气")));
    QVERIFY(!m_panel->isIatInWorking());
    QVERIFY(!m_panel->isVisible());
    QCOMPARE(log.count(QtInfoMsg, "upScreen:fcitx mode"), 1);
    // The client goes once its final answer has come.
    QTRY_VERIFY(!m_panel->iatServer());
    // The client is gone, so nothing can commit later; a commit already sent
    // is on the bus before this query.
    QCOMPARE(commits().size(), before + 1);
}

// A stopped run's client still finishes its session while the next run
// listens: its text goes in, the new run goes on.
void TestVoiceIatWidget::earlierRunsFinalAnswerLeavesTheNextRunGoing()
{
    // "conn" ties each step to a connection in the order they were opened, so the two runs get
    // different texts and the insertions show whose answer arrived.
    const QByteArray script = ("[{\"conn\": 1, \"after\": \"last\", \"send\": [" + result(2, 1, "早上好") + "]}, "
                               "{\"conn\": 2, \"after\": \"last\", \"send\": [" + result(2, 1, "晚安") + "]}]")
                                  .toUtf8();
    auto peer = m_world->cloud().startPeer("/v2/iat", script);
    QVERIFY(peer);
    const int before = commits().size();
    QVERIFY(startListening(*peer));
    QVERIFY(writeToSource(speech(300)));
    QVERIFY(peer->waitForCount("frame", 1));
    QVERIFY(m_panel->stopIat());
    // Kept for comparing addresses and not to be dereferenced: the client may be deleted as soon
    // as its final answer has been handled.
    IatServer *first = m_panel->iatServer();
    // The stopped microphone's input goes before the next one starts, as it
    // does between two requests from the desktop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(startListening(*peer));
    // The second run has a client of its own, so the first can finish its session undisturbed.
    QVERIFY(m_panel->iatServer() != first);

    // The text belongs to the stopped run, yet the panel must still be visible and listening
    // afterwards. Ending the current run on any client's final answer would break the checks that
    // follow.
    QTRY_COMPARE(commits().size(), before + 1);
    QCOMPARE(commits().last(), commit(QString::fromUtf8("早上好")));
    QVERIFY(m_panel->isIatInWorking());
    QVERIFY(m_panel->isVisible());
    QCOMPARE(m_panel->status(), int(VoiceIatWidget::IAT_LISTENING));

    // The run's own final answer ends it.
    QVERIFY(writeToSource(speech(200)));
    // Waits for a frame of the second connection in particular; a plain count of frames would be
    // met by those of the first run.
    QVERIFY(peer->waitFor([](const QList<QJsonObject> &events) {
        return std::any_of(events.begin(), events.end(), [](const QJsonObject &event) {
            return event.value("event").toString() == "frame" && event.value("conn").toInt() == 2;
        });
    }));
    QVERIFY(m_panel->stopIat());
    // Two insertions in total, one for each run, with the second run's text last.
    QTRY_COMPARE(commits().size(), before + 2);
    QCOMPARE(commits().last(), commit(QString::fromUtf8("晚安")));
}

void TestVoiceIatWidget::clientErrorStopsWithoutInsertion()
{
    // An error reply to the first frame in place of a result.
    auto peer = m_world->cloud().startPeer(
        "/v2/iat", R"([{"after": 1, "send": [{"code": 10165, "message": "invalid handle", "sid": "x"}]}])");
    QVERIFY(peer);
    const int before = commits().size();
    MessageLog log;
    QVERIFY(startListening(*peer));
    QVERIFY(writeToSource(speech(200)));
    QTRY_VERIFY(!m_panel->isIatInWorking());
    QVERIFY(!m_panel->isVisible());
    // The client reports a code of its own, 201, and not the 10165 the cloud sent; the message
    // text is passed on unchanged.
    QVERIFY(log.contains(QtWarningMsg, "IAT error code = 201, error msg = invalid handle"));
    // An error ends the run without putting any text in.
    QCOMPARE(commits().size(), before);
}

void TestVoiceIatWidget::networkLossStops()
{
    auto peer = m_world->cloud().startPeer("/v2/iat");
    QVERIFY(peer);
    MessageLog log;
    QVERIFY(startListening(*peer));
    // This changes what the network-manager peer reports and leaves the loopback connection alone,
    // so the stop has to come from the panel's reaction to the report.
    QVERIFY(m_world->setOnline(false));
    QTRY_VERIFY(!m_panel->isIatInWorking());
    QVERIFY(!m_panel->isVisible());
    QVERIFY(log.contains(QtWarningMsg, "Network is offline , can not continue Iat and stopIat"));
    QVERIFY(!AudioRecorder::getInstance()->isRecording());
    // The connection still worked, so its closing at the peer shows that the client itself ended
    // the session.
    QVERIFY(peer->waitForCount("closed", 1));
}

void TestVoiceIatWidget::pressOnTheSettingsButton_data()
{
    // Offsets in physical pixels from the button's corners.
    QTest::addColumn<QString>("corner");
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<bool>("stops");
    // The borders count as outside. For a button from x = 100 to 160 at ratio 1, presses at 101
    // and 159 keep the run going while 100 and 160 stop it.
    QTest::newRow("just inside the top left") << "topLeft" << QPoint(1, 1) << false;
    QTest::newRow("just inside the bottom right") << "bottomRight" << QPoint(-1, -1) << false;
    QTest::newRow("on the left border") << "topLeft" << QPoint(0, 1) << true;
    QTest::newRow("on the top border") << "topLeft" << QPoint(1, 0) << true;
    QTest::newRow("on the right border") << "bottomRight" << QPoint(0, -1) << true;
    QTest::newRow("on the bottom border") << "bottomRight" << QPoint(-1, 0) << true;
    QTest::newRow("elsewhere") << "topLeft" << QPoint(-200, -200) << true;
    // Inside the button's logical rectangle taken as physical pixels: outside
    // the button once the ratio is 2 (the run with QT_SCALE_FACTOR=2).
    QTest::newRow("unscaled top left") << "unscaled" << QPoint(1, 1) << false;
}

// The button's rectangle counts, scaled by the pixel ratio, also while it is
// hidden during a run.
void TestVoiceIatWidget::pressOnTheSettingsButton()
{
    // Works on a local copy, since the "unscaled" row replaces the expected value once the ratio
    // is known.
    QFETCH(QString, corner);
    QFETCH(QPoint, offset);
    QFETCH(bool, stops);
    // A start refused for low volume shows the button, which gives it a place in the layout. Its
    // rectangle is read here, before the run hides it again.
    QVERIFY(m_world->audioControl("SetVolume", 0.05).isValid());
    QVERIFY(!m_panel->startIat());
    QTRY_VERIFY(settingsButton()->width() > 0 && settingsButton()->x() > 0);
    const QRect button(m_panel->mapToGlobal(settingsButton()->pos()), settingsButton()->size());
    // The volume must be back up before the second start, or that one would be refused as well.
    QVERIFY(m_world->audioControl("SetVolume", 1.0).isValid());
    auto peer = m_world->cloud().startPeer("/v2/iat");
    QVERIFY(peer);
    QVERIFY(startListening(*peer));
    QVERIFY(!settingsButton()->isVisible());

    const double r = QGuiApplication::primaryScreen()->devicePixelRatio();
    // Makes sure the scaled run really has a ratio of 2; at 1 the scaled and unscaled rectangles
    // coincide and the test would tell nothing.
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        QCOMPARE(r, 2.0);
    // The far edges are computed as x plus width and not with right(), which lies one pixel short.
    // At ratio 2 a button from 100 to 160 covers 200 to 320, and the offset of -1 gives 319, just
    // inside.
    QPoint base;
    if (corner == "topLeft")
        base = QPoint(qRound(button.x() * r), qRound(button.y() * r));
    else if (corner == "bottomRight")
        base = QPoint(qRound((button.x() + button.width()) * r), qRound((button.y() + button.height()) * r));
    else
        base = button.topLeft();
    // At ratio 2 the button that starts at logical x = 100 starts at physical 200, so a press at
    // 101 misses it and stops the run. At ratio 1 the same press hits.
    if (corner == "unscaled")
        stops = r >= 2;
    const QPoint press = base + offset;
    MessageLog log;
    // Takes physical screen coordinates, whereas the widget geometry above is in logical ones.
    m_panel->mouseClickedStop(press.x(), press.y());
    QCOMPARE(m_panel->isIatInWorking(), !stops);
    QCOMPARE(m_panel->isVisible(), !stops);
    QCOMPARE(log.contains(QtInfoMsg, "click setting btn"), !stops);
}

void TestVoiceIatWidget::settingsOpensTheMicrophonePage()
{
    // A volume of 0 is refused like any value below 10, which brings up the button to click.
    QVERIFY(m_world->audioControl("SetVolume", 0.0).isValid());
    QVERIFY(!m_panel->startIat());
    QVERIFY(settingsButton()->isVisible());
    QTest::mouseClick(settingsButton(), Qt::LeftButton);
    QVERIFY(!m_panel->isVisible());
    QDBusInterface centre("com.tessel.ovd.ControlCenter", "/com/tessel/ovd/ControlCenter",
                          "com.tessel.ovd.ControlCenter");
    // The whole list is compared: one click makes one call. The presses in
    // pressOnTheSettingsButton() came earlier and left no entry, so mouseClickedStop() does not
    // open the page itself.
    QTRY_COMPARE(QDBusReply<QStringList>(centre.call("Calls")).value(), QStringList{"ShowPage sound Microphone"});
}

void TestVoiceIatWidget::closeButtonOnWayland_data()
{
    QTest::addColumn<QByteArray>("sessionType");
    QTest::addColumn<QByteArray>("waylandDisplay");
    QTest::addColumn<bool>("closeShown");
    // Either variable can hide the button. The session type has to match "wayland" exactly, while
    // the display name is recognised in capitals too; the last row has near misses in both.
    QTest::newRow("X11") << QByteArray("x11") << QByteArray() << true;
    QTest::newRow("Wayland session") << QByteArray("wayland") << QByteArray() << false;
    QTest::newRow("Wayland display in capitals") << QByteArray() << QByteArray("WAYLAND-1") << false;
    QTest::newRow("session type not exactly wayland") << QByteArray("Wayland") << QByteArray("x") << true;
}

void TestVoiceIatWidget::closeButtonOnWayland()
{
    QFETCH(QByteArray, sessionType);
    QFETCH(QByteArray, waylandDisplay);
    QFETCH(bool, closeShown);
    // Set for the constructor alone. The variables are gone again before show(), so the panel has
    // to decide about the button while it is being built, and the shared panel cannot serve here.
    qputenv("XDG_SESSION_TYPE", sessionType);
    qputenv("WAYLAND_DISPLAY", waylandDisplay);
    VoiceIatWidget panel;
    qunsetenv("XDG_SESSION_TYPE");
    qunsetenv("WAYLAND_DISPLAY");
    panel.show();
    auto *close = panel.findChild<VWindowCloseButton *>();
    QCOMPARE(close->isVisible(), closeShown);
    // Hiding the button moves nothing: it keeps its rectangle and the wave does not grow into the
    // free space.
    QCOMPARE(close->geometry(), QRect(228, 5, 40, 40));
    QCOMPARE(panel.findChild<VoiceAnimationWidget *>()->geometry(), QRect(0, 0, 228, 50));
}

// The panel in each of its states, checked for what it shows.
void TestVoiceIatWidget::screenshots()
{
    QVERIFY(QDir().mkpath(QStringLiteral(TZ_SCREENSHOT_DIR)));
    // Paints the panel over an opaque dark grey, so translucent parts get definite colours and
    // pixels can be compared between pictures.
    auto grab = [this](const QString &name) {
        // The blurred background as a window manager without blur shows it.
        QImage image(m_panel->size(), QImage::Format_ARGB32);
        image.fill(QColor(40, 40, 40));
        QPainter painter(&image);
        painter.drawPixmap(0, 0, m_panel->grab());
        painter.end();
        Screenshot::keep(image, "voiceiat-" + name);
        return image;
    };
    // Taken from a corner before any run of this test; the pictures below count as drawn what
    // differs from this colour.
    const QRgb background = grab("background").pixel(1, 1);

    auto peer = m_world->cloud().startPeer("/v2/iat");
    QVERIFY(peer);
    QVERIFY(startListening(*peer));
    // A loud level and 40 ticks by hand raise the wave at once, without waiting for the
    // animation's timer.
    m_panel->slotUpdateAudioLevel(0.9);
    for (int i = 0; i < 40; ++i)
        wave()->tick();
    const QImage listening = grab("listening");
    QVERIFY(Screenshot::inkIn(listening, QRect(0, 0, 228, 50), background).count > 200);
    QVERIFY(Screenshot::inkIn(listening, QRect(228, 5, 40, 40), background).count > 10); // the close button
    // Ends the run before the network goes, so the next picture comes from a refused start and not
    // from a run that was cut off.
    QVERIFY(m_panel->stopIat());

    QVERIFY(m_world->setOnline(false));
    QVERIFY(!m_panel->startIat());
    // The label needs a pass of the layout before its geometry can be used to search the picture.
    QTRY_VERIFY(label()->width() > 0);
    const QImage offline = grab("network-unavailable");
    QVERIFY(Screenshot::inkIn(offline, label()->geometry(), background).count > 30);
    // The left edge is empty, so the wave that filled this area while listening is no longer drawn
    // behind the message.
    QVERIFY(Screenshot::inkIn(offline, QRect(0, 0, 20, 50), background).count == 0);
    m_panel->stopIat();
    QVERIFY(m_world->setOnline(true));

    QVERIFY(m_world->audioControl("SetVolume", 0.05).isValid());
    QVERIFY(!m_panel->startIat());
    // The button lies to the right of the label once the layout has placed both; before that their
    // rectangles could overlap and the two checks would look at the same pixels.
    QTRY_VERIFY(settingsButton()->x() > label()->geometry().right());
    const QImage low = grab("low-input-volume");
    QVERIFY(Screenshot::inkIn(low, label()->geometry(), background).count > 30);
    QVERIFY(Screenshot::inkIn(low, settingsButton()->geometry(), background).count > 10);
    m_panel->stopIat();

    QVERIFY(m_world->audioControl("SetVolume", 1.0).isValid());
    // A short interval brings up the prompt soon after the start, as no sound is fed to the
    // microphone.
    QVERIFY(IatConfigManager::getInstance()->setBosWarning(100));
    // The same peer serves this second run, and startListening() waits for one connection more
    // than the first left behind.
    QVERIFY(startListening(*peer));
    QTRY_COMPARE(m_panel->status(), int(VoiceIatWidget::IAT_SPEAK_NOW));
    QTRY_VERIFY(label()->width() > 0);
    const QImage speakNow = grab("speak-now");
    QVERIFY(Screenshot::inkIn(speakNow, label()->geometry(), background).count > 30);
}

// The class with Q_OBJECT is defined in this source file, so its generated meta-object code has to
// be included below it.
QTEST_MAIN(TestVoiceIatWidget)
#include "tst_voiceiatwidget.moc"
