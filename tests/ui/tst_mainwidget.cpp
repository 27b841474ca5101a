// The main window on a private X server and the session's sound server: the
// controller on the real plugin dispatcher (the echo and card test plugins
// and the translation-local test plugin) with a dialogue engine the test
// steers, the streamed player and the recorder on the sound server, the
// read-aloud and dictation panels against the loopback synthesis peer, the
// dock, network-manager, display and audio-daemon peers. Screenshots of the
// window in both palettes and in Chinese are kept in the build tree.

#include "audioplayerstream.h"
#include "audiorecorder.h"
#include "bottomwidget.h"
#include "chatdisplaywidget.h"
#include "compositewidget.h"
#include "eventmonitor.h"
#include "licensethread.h"
#include "licensewidget.h"
#include "mainwidget.h"
#include "messagelog.h"
#include "naxocontroler.h"
#include "panelworld.h"
#include "peerprocess.h"
#include "plugindispatcher.h"
#include "screenshot.h"
#include "scriptengine.h"
#include "soundserver.h"
#include "transconfigmanager.h"
#include "vbuttons.h"
#include "vguiapplicationhelper.h"
#include "vlabel.h"
#include "vlineedit.h"
#include "vspinner.h"
#include "voiceiatwidget.h"
#include "vtitlebar.h"

#include <QDBusInterface>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QTextBrowser>
#include <QTimer>
#include <QTranslator>
#include <QScreen>
#include <QtTest>

#include <memory>

using namespace Screenshot;

namespace {

const char kPluginDir[] = "/usr/lib/tessel-zirarududoz/serivce-plugins";
const QString kGuideHeading = QStringLiteral("You can talk to me like these:");

// A semantic result for the echo plugin (text answer, type 3).
QString echoResult(const QString &text, bool endSession = true)
{
    return QStringLiteral(R"({"intent":{"service":"Echo","semantic":[{"intent":"SAY"}],"shouldEndSession":%1},)"
                          R"("echo":{"text":"%2"}})")
        .arg(endSession ? "true" : "false", text);
}

QByteArray tone(int samples)
{
    QVector<qint16> pcm(samples);
    for (int i = 0; i < samples; ++i)
        pcm[i] = (i % 32 < 16) ? 9000 : -9000;
    return pcm16(pcm);
}

QStringList textsOf(const QVector<QWidget *> &bubbles)
{
    QStringList texts;
    for (QWidget *bubble : bubbles) {
        if (auto *browser = qobject_cast<QTextBrowser *>(bubble))
            texts << browser->toPlainText();
    }
    return texts;
}

void forgetConsent()
{
    QSettings(QStringLiteral("TesselZIRarududoz"), QStringLiteral("license")).remove(QStringLiteral("globalFirstLoading"));
}

} // namespace

class TestMainWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void consent_data();
    void consent();
    void dockWakeupTogglesTheWindow();
    void replyTypes_data();
    void replyTypes();
    void listeningAgain_data();
    void listeningAgain();
    void spinnerOnlyAfterTheDelay();
    void guidePageOnTheFirstTimeoutOnly();
    void hidingStopsTheTurnAndLeavesThePanels();
    void triggerTtsOnTheSameTextStops();
    void dictationToggleAndInputElsewhere();
    void startTrans();
    // Its error sound plays out while the cases after it run.
    void chineseCatalogue();
    void sizeByDockWidth_data();
    void sizeByDockWidth();
    void placementByDockEdge_data();
    void placementByDockEdge();
    void placementWithoutDock();
    void palettes_data();
    void palettes();

private:
    bool dock(const char *method, const QVariantList &arguments);
    bool startDock();
    int callCount(const QString &call) const;
    bool soundPlayed();
    // The texts the synthesis peer was sent.
    QStringList readTexts();
    // A spoken, typed or one-shot turn on a shown window, answered by the
    // echo plugin; returns once the answer is being spoken.
    bool answeredTurn(const QString &how, bool endSession);
    QImage shot(const QString &name);

    PanelWorld *m_world = nullptr;
    std::unique_ptr<PeerProcess> m_dock;
    std::unique_ptr<TcpPeer> m_tts;
    std::unique_ptr<SinkMonitor> m_sink;
    ScriptEngine *m_engine = nullptr;
    std::unique_ptr<PluginDispatcher> m_dispatcher;
    std::unique_ptr<NaxoControler> m_controller;
    MainWidget *m_window = nullptr;
    qint64 m_now = 1000000;
};

void TestMainWidget::initTestCase()
{
    QVERIFY(QDir().mkpath(QStringLiteral(TZ_SCREENSHOT_DIR)));
    const QString testRoot = qEnvironmentVariable("TESSEL_ZIR_ROOT");
    m_world = new PanelWorld;
    QVERIFY(m_world->isReady());
    // The fixture's root holds the deployment files; the plugins are linked
    // in from the tests' own root.
    const QString plugins = m_world->cloud().path() + QStringLiteral("/root") + QLatin1String(kPluginDir);
    QVERIFY(QDir().mkpath(plugins));
    for (const QString &file : {QStringLiteral("libecho-plugin.so"), QStringLiteral("libgui-plugin.so")})
        QVERIFY(QFile::link(testRoot + QLatin1String(kPluginDir) + QLatin1Char('/') + file, plugins + '/' + file));
    QVERIFY(QFile::link(testRoot + QStringLiteral("/usr/lib/tessel-zirarududoz/window-test-plugins/libtrans-widget-plugin.so"),
                        plugins + QStringLiteral("/libtrans-widget-plugin.so")));

    QVERIFY(startDock());

    // A synthesis peer that never answers: a reading goes on until stopped.
    m_tts = m_world->cloud().startPeer(QStringLiteral("/v2/tts"), "[]");
    QVERIFY(m_tts);
    m_sink = std::make_unique<SinkMonitor>();
    QVERIFY(m_sink->start());

    m_engine = new ScriptEngine;
    m_dispatcher = std::make_unique<PluginDispatcher>();
    m_controller = std::make_unique<NaxoControler>(m_engine, m_dispatcher.get());
    m_window = new MainWidget(m_controller.get());
    m_window->setClock([this] { return m_now; });
    QApplication::setCursorFlashTime(0);
}

void TestMainWidget::cleanupTestCase()
{
    delete m_window;
    m_controller.reset();
    m_dispatcher.reset();
    m_tts.reset();
    m_dock.reset();
    m_sink.reset();
    delete m_world;
}

void TestMainWidget::init()
{
    LicenseThread::storeConsent();
    m_engine->setTextAnswer(QString());
    m_window->spinnerDelay()->setInterval(MainWidget::kSpinnerDelayMs);
    m_controller->setListeningTimeout(NaxoControler::kListeningTimeoutMs);
}

void TestMainWidget::cleanup()
{
    m_window->hide();
    m_window->stopAllInteractions();
    QVERIFY(m_world->setOnline(true));
    // What the last case's engine sent reaches the window before the next.
    QVERIFY(m_engine->drain());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_engine->clearCalls();
}

// A bottom dock 1920 wide: the window is 384 by 576.
bool TestMainWidget::startDock()
{
    m_dock = std::make_unique<PeerProcess>(PeerProcess::peerPath(QStringLiteral("tz_peer_dock")));
    return m_dock->start(QStringLiteral("com.tessel.ovd.daemon.Dock")) && dock("SetFrontendWindowRect", {0, 1000, 1920, 80})
           && dock("SetGeometry", {360, 1000, 1141, 80});
}

bool TestMainWidget::dock(const char *method, const QVariantList &arguments)
{
    QDBusInterface peer(QStringLiteral("com.tessel.ovd.daemon.Dock"), QStringLiteral("/control"),
                        QStringLiteral("local.dock.Control"));
    if (peer.callWithArgumentList(QDBus::Block, QLatin1String(method), arguments).type()
        != QDBusMessage::ReplyMessage)
        return false;
    if (!m_window)
        return true; // it reads them when it is built
    // The window keeps the dock's values from its change signals: once it
    // has taken a hide-mode change sent after this one (the window does not
    // use the mode), it has taken this one too.
    static int syncMode = 100;
    const int mode = ++syncMode;
    if (peer.call(QDBus::Block, QStringLiteral("SetHideMode"), mode).type() != QDBusMessage::ReplyMessage)
        return false;
    return QTest::qWaitFor([&] { return m_window->dockGeometry().hideMode() == mode; }, 10000);
}

int TestMainWidget::callCount(const QString &call) const
{
    return m_engine->calls().count(call);
}

bool TestMainWidget::soundPlayed()
{
    return QTest::qWaitFor([this] { return !isSilent(m_sink->data()); }, 5000);
}

QStringList TestMainWidget::readTexts()
{
    QStringList texts;
    for (const QJsonObject &frame : m_tts->events(QStringLiteral("frame")))
        texts << frame.value("data").toObject().value("text").toString();
    return texts;
}

// Consent: the first wake-up shows the consent instead of the chat and
// nothing listens; OK stores the flag and replays the wake-up; Cancel hides
// the window, and the next wake-up asks again.
void TestMainWidget::consent_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::newRow("voice, OK: listens") << int(WAKEUP_VOICE) << QString() << true;
    QTest::newRow("one-shot, OK: its text is sent") << int(WAKEUP_ONESHOT) << QStringLiteral("打开浏览器") << true;
    QTest::newRow("dock, Cancel: asked again, then OK") << int(WAKEUP_DOCK) << QString() << false;
}

void TestMainWidget::consent()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(bool, ok);
    forgetConsent();

    m_window->onWakeup(WakeupType(type), text);
    QPointer<LicenseWidget> consent = m_window->consentWidget();
    QVERIFY(consent);
    QVERIFY(m_window->isVisible());
    QVERIFY(consent->isVisible());
    QVERIFY(!m_window->chatView()->isVisible() && !m_window->inputBar()->isVisible());
    QVERIFY(!m_controller->isRunning());
    QVERIFY(!AudioRecorder::getInstance()->isRecording());
    // Only one consent at a time.
    m_window->onWakeup(WakeupType(type), text);
    QCOMPARE(m_window->consentWidget(), consent.data());
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    if (type == WAKEUP_VOICE)
        shot(QStringLiteral("mainwidget-consent"));

    if (!ok) {
        consent->cancelButton()->click();
        QVERIFY(!m_window->isVisible());
        QTRY_VERIFY(consent.isNull());
        QVERIFY(!LicenseThread::hasConsent());
        QCOMPARE(m_engine->calls().filter(QStringLiteral("wakeup")).size(), 0);
        m_window->onWakeup(WakeupType(type), text);
        consent = m_window->consentWidget();
        QVERIFY(consent);
        QVERIFY(m_window->isVisible());
        QVERIFY(!m_controller->isRunning());
    }

    consent->okButton()->click();
    QVERIFY(LicenseThread::hasConsent());
    QTRY_VERIFY(consent.isNull());
    QVERIFY(m_window->isVisible());
    QVERIFY(m_window->chatView()->isVisible() && m_window->inputBar()->isVisible());
    QVERIFY(m_controller->isRunning());
    if (type == WAKEUP_ONESHOT) {
        QCOMPARE(m_engine->calls().filter(QStringLiteral("nlpPaser")), QStringList{"nlpPaser(" + text + ")"});
        QCOMPARE(textsOf(m_window->chatView()->bubbleWidgets()), QStringList{text});
        QCOMPARE(callCount(QStringLiteral("wakeup")), 0);
        QVERIFY(!AudioRecorder::getInstance()->isRecording());
    } else {
        QCOMPARE(callCount(QStringLiteral("wakeup")), 1);
        QVERIFY(AudioRecorder::getInstance()->isRecording());
        QVERIFY(m_window->inputBar()->isListening());
    }
}

// A dock-icon wake-up on a hidden window shows it listening on the welcome
// page; on a visible one it hides it. A voice wake-up while the microphone
// records changes nothing.
void TestMainWidget::dockWakeupTogglesTheWindow()
{
    m_window->onWakeup(WAKEUP_DOCK, QString());
    QVERIFY(m_window->isVisible());
    QCOMPARE(textsOf(m_window->chatView()->bubbleWidgets()),
             (QStringList{"What can I help you with?", "Speak or input text to start"}));
    QCOMPARE(callCount(QStringLiteral("wakeup")), 1);
    QVERIFY(AudioRecorder::getInstance()->isRecording());

    m_window->onWakeup(WAKEUP_VOICE, QString());
    QCOMPARE(callCount(QStringLiteral("wakeup")), 1);
    QVERIFY(m_controller->isRunning());

    m_window->onWakeup(WAKEUP_DOCK, QString());
    QVERIFY(!m_window->isVisible());
    QVERIFY(!m_controller->isRunning());
    QVERIFY(!AudioRecorder::getInstance()->isRecording());
}

void TestMainWidget::replyTypes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("answers"); // answer bubbles shown
    QTest::addColumn<bool>("spoken");
    QTest::addColumn<bool>("card");        // the widget in the chat
    QTest::addColumn<bool>("translation"); // the widget floating at the last release

    QTest::newRow("3: text shown and spoken, [k1] stripped")
        << 3 << QStringLiteral("[k1]北京[k1]晴") << QStringList{"北京晴"} << true << false << false;
    QTest::newRow("4: translation widget only") << 4 << QStringLiteral("译文") << QStringList() << false << false
                                                << true;
    QTest::newRow("10: card, spoken, no bubble") << 10 << QStringLiteral("天气") << QStringList() << true << true
                                                 << false;
    QTest::newRow("11: card with its text") << 11 << QStringLiteral("[k1]名片") << QStringList{"名片"} << true
                                            << true << false;
}

void TestMainWidget::replyTypes()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(QStringList, answers);
    QFETCH(bool, spoken);
    QFETCH(bool, card);
    QFETCH(bool, translation);

    m_window->onWakeup(WAKEUP_ONESHOT, QStringLiteral("问题"));
    QVERIFY(m_window->isVisible());
    const int before = m_window->chatView()->bubbleWidgets().size();

    Reply reply(0, text, type);
    reply.ttsText = QStringLiteral("[k1]说出来");
    auto *widget = new QLabel(QStringLiteral("widget"));
    reply.widget = widget;
    QPointer<QLabel> watched = widget;
    static_cast<IMainWidget *>(m_window)->processNaxoReply(reply);

    const QStringList shown = textsOf(m_window->chatView()->bubbleWidgets()).mid(before);
    QCOMPARE(shown, answers);
    // The spoken text is not changed here.
    QCOMPARE(m_engine->calls().filter("startTTS"),
             spoken ? QStringList{QStringLiteral("startTTS([k1]说出来)")} : QStringList());
    QCOMPARE(m_window->chatView()->isAncestorOf(widget), card);
    QCOMPARE(m_window->translationWidgets().contains(widget), translation);
    if (translation) {
        QCOMPARE(widget->parent(), nullptr);
        int x = -1, y = -1;
        EventMonitor::getInstance()->getMouseReleasePos(x, y);
        QCOMPARE(widget->pos(), QPoint(x, y));
    }
    // Reply widgets go when the window hides; a translation stays until the next.
    m_window->hide();
    // Deleted later, as is this one after them.
    QPointer<QObject> marker = new QObject;
    marker->deleteLater();
    QTRY_VERIFY(marker.isNull());
    QCOMPARE(watched.isNull(), !translation);
    delete watched.data();
}

void TestMainWidget::listeningAgain_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("endSession");
    QTest::addColumn<bool>("stopFirst"); // the turn is stopped before playback ends
    QTest::addColumn<bool>("listens");

    QTest::newRow("spoken, session open: listens") << "spoken" << false << false << true;
    QTest::newRow("spoken, session ended") << "spoken" << true << false << false;
    QTest::newRow("spoken, session open, turn stopped") << "spoken" << false << true << false;
    QTest::newRow("typed, session open") << "typed" << false << false << false;
    QTest::newRow("one-shot, session open: listens") << "one-shot" << false << false << true;
    QTest::newRow("one-shot, session ended") << "one-shot" << true << false << false;
}

bool TestMainWidget::answeredTurn(const QString &how, bool endSession)
{
    const QString answer = echoResult(QStringLiteral("好的"), endSession);
    if (how == QLatin1String("spoken")) {
        m_window->onWakeup(WAKEUP_VOICE, QString());
        if (!AudioRecorder::getInstance()->isRecording())
            return false;
        m_engine->sendNlpResult(answer);
    } else {
        m_engine->setTextAnswer(answer);
        if (how == QLatin1String("typed")) {
            m_window->onWakeup(WAKEUP_DOCK, QString());
            m_window->inputBar()->textField()->setText(QStringLiteral("你好"));
            QTest::keyClick(m_window->inputBar()->textField(), Qt::Key_Return);
        } else {
            m_window->onWakeup(WAKEUP_ONESHOT, QStringLiteral("你好"));
        }
    }
    // The echo plugin answers on a worker: its spoken text is "worker".
    return QTest::qWaitFor([this] { return callCount(QStringLiteral("startTTS(worker)")) == 1; }, 10000);
}

// After playback the window listens again only for a running turn that was
// spoken or started by voice and whose reply keeps the session open.
void TestMainWidget::listeningAgain()
{
    QFETCH(QString, how);
    QFETCH(bool, endSession);
    QFETCH(bool, stopFirst);
    QFETCH(bool, listens);

    QVERIFY(answeredTurn(how, endSession));
    const int wakeups = callCount(QStringLiteral("wakeup"));
    QVERIFY(!m_window->inputBar()->isListening());
    QSignalSpy stopped(AudioPlayerStream::getInstance(), &AudioPlayerStream::playerStopped);
    if (stopFirst) {
        m_controller->stop();
    } else {
        m_engine->sendTtsResult(tone(1600), false);
        m_engine->sendTtsResult(tone(1600), true);
    }
    QVERIFY(stopped.wait(10000) || stopped.count() > 0);
    // The window takes the player's signal queued, after the spy.
    QTRY_COMPARE(callCount(QStringLiteral("wakeup")) > wakeups || !listens, true);
    QCoreApplication::processEvents();
    QCOMPARE(callCount(QStringLiteral("wakeup")), wakeups + (listens ? 1 : 0));
    QCOMPARE(m_window->inputBar()->isListening(), listens);
    QCOMPARE(AudioRecorder::getInstance()->isRecording(), listens);
}

// The spinner shows only when an answer takes longer than the delay (2 s,
// shortened here); while it plays the input is off and voice wake-ups do
// nothing; the answer ends it.
void TestMainWidget::spinnerOnlyAfterTheDelay()
{
    QTimer *delay = m_window->spinnerDelay();
    QCOMPARE(delay->interval(), 2000);
    QCOMPARE(delay->isSingleShot(), false);
    QSignalSpy fired(delay, SIGNAL(timeout()));

    // An answer before the delay: no spinner ever.
    m_window->onWakeup(WAKEUP_ONESHOT, QStringLiteral("快的问题"));
    QVERIFY(delay->isActive());
    QVERIFY(!m_window->chatView()->isSpinnerPlaying());
    m_engine->sendNlpResult(echoResult(QStringLiteral("马上")));
    QTRY_VERIFY(!delay->isActive());
    QCOMPARE(fired.count(), 0);
    QVERIFY(!m_window->chatView()->isSpinnerPlaying());
    QVERIFY(m_window->inputBar()->textField()->isEnabled());

    // A slow answer: the spinner after the delay.
    delay->setInterval(30);
    m_window->inputBar()->textField()->setText(QStringLiteral("慢的问题"));
    QTest::keyClick(m_window->inputBar()->textField(), Qt::Key_Return);
    QVERIFY(delay->isActive());
    QTRY_VERIFY(m_window->chatView()->isSpinnerPlaying());
    QCOMPARE(fired.count(), 1);
    QVERIFY(!delay->isActive());
    QVERIFY(!m_window->inputBar()->textField()->isEnabled());
    QVERIFY(!m_window->inputBar()->voiceButton()->isEnabled());
    const QStringList calls = m_engine->calls();
    m_window->onWakeup(WAKEUP_VOICE, QString());
    m_window->onWakeup(WAKEUP_ONESHOT, QStringLiteral("别的"));
    QCOMPARE(m_engine->calls(), calls);
    QVERIFY(m_window->chatView()->isSpinnerPlaying());

    m_engine->sendNlpResult(echoResult(QStringLiteral("慢的回答")));
    QTRY_VERIFY(!m_window->chatView()->isSpinnerPlaying());
    QVERIFY(m_window->inputBar()->textField()->isEnabled());
    QCOMPARE(textsOf(m_window->chatView()->bubbleWidgets()).last(), QStringLiteral("慢的回答"));

    // After the end of speech of a spoken turn too, once its question shows.
    m_window->onWakeup(WAKEUP_CHANGEUI, QString());
    QVERIFY(AudioRecorder::getInstance()->isRecording());
    m_engine->sendIatResult(QStringLiteral(R"({"text":{"sn":1,"pgs":"apd","ls":true,"ws":[{"cw":[{"w":"说的"}]}]}})"));
    m_engine->sendEos();
    QTRY_VERIFY(m_window->chatView()->isSpinnerPlaying());
}

// Only the first listening time-out after showing shows the guide page.
void TestMainWidget::guidePageOnTheFirstTimeoutOnly()
{
    m_controller->setListeningTimeout(50);
    m_window->onWakeup(WAKEUP_VOICE, QString());
    QVERIFY(m_window->inputBar()->isListening());
    QTRY_VERIFY(!m_controller->isRunning());
    QTRY_VERIFY(textsOf(m_window->chatView()->bubbleWidgets()).contains(kGuideHeading));
    QVERIFY(!m_window->inputBar()->isListening());
    QVector<QPointer<QWidget>> guide;
    for (QWidget *bubble : m_window->chatView()->bubbleWidgets())
        guide << bubble;

    // A second time-out in the same showing: the page is not made again.
    m_window->onWakeup(WAKEUP_VOICE, QString());
    QVERIFY(m_window->inputBar()->isListening());
    QTRY_VERIFY(!m_window->inputBar()->isListening());
    QVERIFY(!m_controller->isRunning());
    QCOMPARE(m_window->chatView()->bubbleWidgets().size(), guide.size());
    for (int i = 0; i < guide.size(); ++i)
        QCOMPARE(m_window->chatView()->bubbleWidgets().at(i), guide.at(i).data());

    // Shown again: the first time-out shows it anew.
    m_window->hide();
    m_window->onWakeup(WAKEUP_VOICE, QString());
    QVERIFY(!textsOf(m_window->chatView()->bubbleWidgets()).contains(kGuideHeading));
    QTRY_VERIFY(textsOf(m_window->chatView()->bubbleWidgets()).contains(kGuideHeading));
}

// Hiding stops the turn and clears the dialogue history, deletes the reply
// widgets, and leaves a running dictation and reading alone.
void TestMainWidget::hidingStopsTheTurnAndLeavesThePanels()
{
    QVERIFY(m_world->resetAudioDaemon());
    m_window->onWakeup(WAKEUP_ONESHOT, QStringLiteral("讲个笑话"));
    QVERIFY(m_controller->isRunning());
    Reply reply(0, QStringLiteral("卡片"), REPLY_CARD);
    QPointer<QWidget> card = new QLabel(QStringLiteral("card"));
    reply.widget = card;
    static_cast<IMainWidget *>(m_window)->processNaxoReply(reply);
    QVERIFY(m_window->dictationPanel()->startIat());
    QVERIFY(m_window->readAloudPanel()->startTTS(QStringLiteral("朗读的文字")));
    m_engine->clearCalls();

    m_window->hide();
    QVERIFY(!m_controller->isRunning());
    QVERIFY(m_engine->calls().contains(QStringLiteral("clearhistory")));
    QVERIFY(m_window->dictationPanel()->isIatInWorking());
    QVERIFY(m_window->dictationPanel()->isVisible());
    QVERIFY(m_window->readAloudPanel()->isTTSInWorking());
    QTRY_VERIFY(card.isNull());
}

void TestMainWidget::triggerTtsOnTheSameTextStops()
{
    MessageLog log;
    m_window->TriggerTTS(QStringLiteral("第一段"));
    QVERIFY(m_window->isTTSInWorking());
    QTRY_VERIFY(readTexts().contains(QStringLiteral("第一段")));
    const int opened = m_tts->events("open").size();

    // The same text while it is read: stopped, not read again.
    m_window->TriggerTTS(QStringLiteral("第一段"));
    QVERIFY(!m_window->isTTSInWorking());
    QVERIFY(log.contains(QtInfoMsg, QStringLiteral("tts content is not change and tts is in working ,so stop tts!")));

    // Not being read: read again; another text while reading: read instead.
    m_window->TriggerTTS(QStringLiteral("第一段"));
    QVERIFY(m_window->isTTSInWorking());
    m_window->TriggerTTS(QStringLiteral("第二段"));
    QVERIFY(m_window->isTTSInWorking());
    QTRY_VERIFY(readTexts().contains(QStringLiteral("第二段")));
    QCOMPARE(m_tts->events("open").size() > opened, true);

    // White space only: the error sound, nothing read.
    m_window->stopTTSDirectly();
    QVERIFY(!m_window->isTTSInWorking());
    m_sink->clear();
    m_window->TriggerTTS(QStringLiteral(" \t "));
    QVERIFY(!m_window->isTTSInWorking());
    QVERIFY(soundPlayed());
}

// speechToText stops the turn and starts dictation, the next call stops it;
// a press anywhere (but on the panel's settings button) or a key press stops
// a running dictation, a release does not.
void TestMainWidget::dictationToggleAndInputElsewhere()
{
    QVERIFY(m_world->resetAudioDaemon());
    VoiceIatWidget *panel = m_window->dictationPanel();
    m_window->onWakeup(WAKEUP_ONESHOT, QStringLiteral("问题"));
    QVERIFY(m_controller->isRunning());
    m_window->speechToText();
    QVERIFY(!m_controller->isRunning());
    QVERIFY(panel->isIatInWorking());
    QVERIFY(panel->isVisible());
    m_window->speechToText();
    QVERIFY(!panel->isIatInWorking());
    QVERIFY(!panel->isVisible());

    QVERIFY(panel->startIat());
    m_window->slotMouseClicked(1, 5, 5);
    QVERIFY(panel->isIatInWorking());
    m_window->slotMouseClicked(0, 5, 5);
    QVERIFY(!panel->isIatInWorking());
    QVERIFY(panel->startIat());
    m_window->slotKeyPress(0);
    QVERIFY(!panel->isIatInWorking());
}

// startTrans: -2 with the switch off, -3 for an empty text or one space and
// while the last translation runs and is younger than 10 s, else 0; the next
// translation deletes the last one's widget.
void TestMainWidget::startTrans()
{
    MessageLog log;
    TransConfigManager::getInstance()->setTransEnable(false);
    QCOMPARE(m_window->startTrans(QStringLiteral("hello")), -2);
    TransConfigManager::getInstance()->setTransEnable(true);
    QVERIFY(m_window->translationWidgets().isEmpty());

    for (const QString &text : {QString(), QStringLiteral(" ")}) {
        m_sink->clear();
        QCOMPARE(m_window->startTrans(text), -3);
        QVERIFY(soundPlayed());
    }

    // One that never reports its end blocks the next for 10 s.
    QCOMPARE(m_window->startTrans(QStringLiteral("hold")), 0);
    QTRY_COMPARE(m_window->translationWidgets().size(), 1);
    QPointer<QWidget> held = m_window->translationWidgets().first();
    QCOMPARE(qobject_cast<QLabel *>(held.data())->text(), QStringLiteral("en|cn hold"));
    m_now += 9999;
    m_sink->clear();
    QCOMPARE(m_window->startTrans(QStringLiteral("too early")), -3);
    QVERIFY(log.contains(QtWarningMsg, QStringLiteral("The previous translation is not over yet, please try again later")));
    QVERIFY(soundPlayed());
    m_now += 1;
    // Two spaces are a text like any other.
    QCOMPARE(m_window->startTrans(QStringLiteral("  ")), 0);
    QTRY_VERIFY(held.isNull());
    // This one reports its end: the next is taken at once.
    QTRY_VERIFY(log.contains(QtInfoMsg, QStringLiteral("onTransFinished")));
    QCOMPARE(m_window->startTrans(QStringLiteral("fail")), 0);
    // A failed start counts as finished.
    QTRY_VERIFY(log.contains(QtCriticalMsg, QStringLiteral("start trans failed... please try it again")));
    QCOMPARE(m_window->startTrans(QStringLiteral("next")), 0);
    QTRY_COMPARE(m_window->translationWidgets().size(), 1);
    QCOMPARE(qobject_cast<QLabel *>(m_window->translationWidgets().first())->text(), QStringLiteral("en|cn next"));
}

void TestMainWidget::sizeByDockWidth_data()
{
    QTest::addColumn<int>("dockWidth");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("maxHeight");
    QTest::newRow("1920") << 1920 << QSize(384, 576) << 702;
    QTest::newRow("2560") << 2560 << QSize(512, 768) << 936;
    QTest::newRow("1200: at least 384") << 1200 << QSize(384, 576) << 702;
}

// The size follows the dock's width while hidden; shown, the window grows
// with the chat up to 1.83 times its width, its bar 55 above its bottom.
void TestMainWidget::sizeByDockWidth()
{
    QFETCH(int, dockWidth);
    QFETCH(QSize, size);
    QFETCH(int, maxHeight);

    QVERIFY(dock("SetPosition", {2}));
    QVERIFY(dock("SetFrontendWindowRect", {0, 1000, dockWidth, 80}));
    m_window->onWakeup(WAKEUP_DOCK, QString());
    QCOMPARE(m_window->size(), size);
    QCOMPARE(m_window->inputBar()->geometry(), QRect(0, size.height() - 55, size.width(), 56));
    const int chatHeight = m_window->chatView()->height();

    QMetaObject::invokeMethod(m_window, "chatWidgetScrollSize", Q_ARG(int, 0));
    QCOMPARE(m_window->size(), size);
    QMetaObject::invokeMethod(m_window, "chatWidgetScrollSize", Q_ARG(int, 40));
    QCOMPARE(m_window->size(), QSize(size.width(), size.height() + 40));
    QCOMPARE(m_window->chatView()->height(), chatHeight + 40);
    QMetaObject::invokeMethod(m_window, "chatWidgetScrollSize", Q_ARG(int, 5000));
    QCOMPARE(m_window->size(), QSize(size.width(), maxHeight));
    QCOMPARE(m_window->chatView()->height(), chatHeight + maxHeight - size.height());
    QCOMPARE(m_window->inputBar()->y(), maxHeight - 55);
    QMetaObject::invokeMethod(m_window, "chatWidgetScrollSize", Q_ARG(int, 10));
    QCOMPARE(m_window->height(), maxHeight);

    // Shrunk back only by the next showing.
    m_window->hide();
    m_window->onWakeup(WAKEUP_DOCK, QString());
    QCOMPARE(m_window->size(), size);
    QVERIFY(dock("SetFrontendWindowRect", {0, 1000, 1920, 80}));
}

void TestMainWidget::placementByDockEdge_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("displayMode"); // 0 floating: a margin of 10
    QTest::addColumn<QRect>("dockRect");
    QTest::addColumn<QPoint>("topLeft");

    QTest::newRow("bottom, right edge 1500, top 1000") << 2 << 1 << QRect(360, 1000, 1141, 80) << QPoint(1106, 414);
    QTest::newRow("bottom, floating") << 2 << 0 << QRect(360, 990, 1141, 80) << QPoint(1116, 404);
    QTest::newRow("top, floating") << 0 << 0 << QRect(360, 0, 1200, 60) << QPoint(1175, 69);
    QTest::newRow("right") << 1 << 1 << QRect(1860, 100, 60, 880) << QPoint(1466, 393);
    QTest::newRow("left, floating") << 3 << 0 << QRect(0, 100, 60, 880) << QPoint(69, 403);
    QTest::newRow("unknown edge") << 7 << 1 << QRect(100, 100, 60, 60) << QPoint(0, 0);
}

// The window keeps 10 pixels from the dock's far end; it follows the dock.
void TestMainWidget::placementByDockEdge()
{
    QFETCH(int, position);
    QFETCH(int, displayMode);
    QFETCH(QRect, dockRect);
    QFETCH(QPoint, topLeft);

    m_window->dockGeometry().setScreens({QRect(0, 0, 1920, 1080)});
    QVERIFY(dock("SetPosition", {position}));
    QVERIFY(dock("SetDisplayMode", {displayMode}));
    QVERIFY(dock("SetFrontendWindowRect", {0, 1000, 1920, 80}));
    QVERIFY(dock("SetGeometry", {dockRect.x(), dockRect.y(), dockRect.width(), dockRect.height()}));
    QTRY_COMPARE(m_window->dockGeometry().dockRect(), dockRect);
    QTRY_COMPARE(m_window->pos(), topLeft);
    QCOMPARE(m_window->size(), QSize(384, 576));
    // Shown, it is placed the same.
    m_window->onWakeup(WAKEUP_DOCK, QString());
    QCOMPARE(m_window->pos(), topLeft);

    QVERIFY(dock("SetPosition", {2}));
    QVERIFY(dock("SetDisplayMode", {1}));
    QVERIFY(dock("SetGeometry", {360, 1000, 1141, 80}));
    QTRY_COMPARE(m_window->dockGeometry().dockRect(), QRect(360, 1000, 1141, 80));
}

// A session without the dock daemon: the window sits at the bottom right of
// the primary screen's free area, not off the screen.
void TestMainWidget::placementWithoutDock()
{
    m_dock.reset();
    // The window has seen the dock go.
    QTRY_COMPARE(m_window->dockGeometry().currentScreenWidth(), 0);
    m_window->onWakeup(WAKEUP_DOCK, QString());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const int w = qMax(int(area.width() * 0.2), 384);
    QCOMPARE(m_window->size(), QSize(w, int(w * 1.5)));
    QCOMPARE(m_window->pos(), QPoint(area.right() - w - 10, area.bottom() + 1 - int(w * 1.5) - 10));
    QVERIFY(area.contains(m_window->geometry()));
    m_window->hide();
    QVERIFY(startDock());
}

QImage TestMainWidget::shot(const QString &name)
{
    if (VSpinner *spinner = m_window->chatView()->currentSpinner())
        spinner->stop();
    QCoreApplication::processEvents();
    // The translucent window over a mid-grey desktop.
    QImage image(m_window->size(), QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    QPainter painter(&image);
    painter.drawPixmap(0, 0, m_window->grab());
    painter.end();
    if (!keep(image, name))
        qWarning() << "could not keep" << name;
    return image;
}

void TestMainWidget::palettes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// The window's colour follows the palette: grey 241 on the light one, 28 on
// the dark one, under its translucent blur; the title's text is the bright
// text colour at alpha 178; the texts stand out against the background.
void TestMainWidget::palettes()
{
    QFETCH(bool, dark);
    VGuiApplicationHelper::instance()->setPaletteType(dark ? VGuiApplicationHelper::DarkType
                                                           : VGuiApplicationHelper::LightType);
    m_window->onWakeup(WAKEUP_ONESHOT, QStringLiteral("今天天气怎么样"));
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_engine->sendNlpResult(echoResult(QStringLiteral("今天晴，最高气温二十五度。")));
    QTRY_COMPARE(textsOf(m_window->chatView()->bubbleWidgets()).size(), 2);
    m_controller->stop();
    QTRY_VERIFY(!m_window->chatView()->isSpinnerPlaying());
    m_window->repaint();

    const QColor window = m_window->palette().color(QPalette::Window);
    QCOMPARE(window.rgb(), dark ? qRgb(28, 28, 28) : qRgb(241, 241, 241));
    const QColor title = m_window->titlebar()->palette().color(QPalette::WindowText);
    QCOMPARE(title.alpha(), 178);
    QCOMPARE(title.rgb(), m_window->titlebar()->palette().color(QPalette::BrightText).rgb());

    const QImage image = shot(QStringLiteral("mainwidget-chat-") + (dark ? "dark" : "light"));
    // Between the bubbles and the bar: the background alone.
    const QRgb background = image.pixel(3, m_window->inputBar()->y() - 4);
    const int back = luminance(background);
    if (dark)
        QVERIFY2(back < 100, qPrintable(QString::number(back)));
    else
        QVERIFY2(back > 170, qPrintable(QString::number(back)));
    for (QWidget *bubble : m_window->chatView()->bubbleWidgets()) {
        const QRect rect(bubble->mapTo(m_window, QPoint()), bubble->size());
        const Ink ink = inkIn(image, rect, background);
        QVERIFY2(ink.count > 50, qPrintable(QString::number(ink.count)));
    }
    VGuiApplicationHelper::instance()->setPaletteType(VGuiApplicationHelper::LightType);
}

// The staged zh_CN catalogue translates the window's, the panels' and the
// consent's texts in their own contexts.
void TestMainWidget::chineseCatalogue()
{
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(TZ_STAGE_ROOT "/usr/share/TesselZIRarududoz/translations/"
                                           "tesselzirarududoz_zh_CN.qm")));
    QVERIFY(QCoreApplication::installTranslator(&translator));
    QCOMPARE(QObject::tr("Desktop AI Assistant"), QStringLiteral("桌面智能助手"));

    m_window->onWakeup(WAKEUP_DOCK, QString());
    QCOMPARE(textsOf(m_window->chatView()->bubbleWidgets()),
             (QStringList{"有什么可以帮您？", "说话或输入文字即可开始"}));
    QCOMPARE(m_window->inputBar()->textField()->placeholderText(), QStringLiteral("请说话或在此输入文字"));
    m_controller->stop();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    shot(QStringLiteral("mainwidget-welcome-zh_CN"));
    m_window->hide();

    forgetConsent();
    m_window->onWakeup(WAKEUP_DOCK, QString());
    QVERIFY(m_window->consentWidget());
    QCOMPARE(m_window->consentWidget()->cancelButton()->text(), QStringLiteral("取消"));
    QCOMPARE(m_window->consentWidget()->okButton()->text(), QStringLiteral("确定"));
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    shot(QStringLiteral("mainwidget-consent-zh_CN"));
    m_window->consentWidget()->okButton()->click();
    m_window->hide();

    QVERIFY(m_world->setOnline(false));
    QVERIFY(!m_window->dictationPanel()->startIat());
    QStringList labels;
    for (VLabel *label : m_window->dictationPanel()->findChildren<VLabel *>())
        labels << label->text();
    QVERIFY2(labels.contains(QStringLiteral("网络不可用")), qPrintable(labels.join(',')));
    QCOMPARE(QCoreApplication::translate("VoiceIatWidget", "Settings"), QStringLiteral("设置"));
    QCOMPARE(QCoreApplication::translate("VoiceIatWidget", "Low input volume"), QStringLiteral("输入音量过低"));
    QCOMPARE(QCoreApplication::translate("VoiceIatWidget", "Speak now"), QStringLiteral("请开始说话"));
    QCoreApplication::removeTranslator(&translator);
}

QTEST_MAIN(TestMainWidget)
#include "tst_mainwidget.moc"
