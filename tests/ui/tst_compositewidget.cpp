// The read-aloud panel on the real synthesis client against the loopback
// cloud peer, the streamed player on the session's sound server, and the
// network-manager and display peers.

#include "compositewidget.h"
#include "messagelog.h"
#include "panelworld.h"
#include "screenshot.h"
#include "soundserver.h"
#include "textsplit.h"
#include "ttsconfigmanager.h"
#include "vbuttons.h"
#include "vplatformwindowhandle.h"

#include <QCursor>
#include <QDir>
#include <QPainter>
#include <QPainterPath>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

// A peer that answers the first frame with audio and the final answer:
// 0.8 s in all, long enough for the output to be playing when the last
// piece has been handed to it.
const QByteArray kSpeaks = R"([{"after": 1, "send": [{"status": 1, "audioBytes": 12800},
                                                    {"status": 2, "audioBytes": 12800}]}])";

// Draws at one fixed size and in one pixel format, because QImage's == needs both to match before
// it compares pixels. frameShown relies on this to tell the frames apart.
QImage iconImage(const QIcon &icon)
{
    return icon.pixmap(30, 30).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage frameImage(int frame)
{
    return iconImage(QIcon(QStringLiteral(":/res/composite/reading%1.svg").arg(frame)));
}

} // namespace

// The tests share one panel, one world and one sink, built once, and cleanup brings the panel and
// the network back to idle, hidden and online between them. The tests of the icon frames and the
// screenshots build a panel of their own, since they depend on where a new panel starts its frame
// sequence.
class TestCompositeWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void placementAtThePointer_data();
    void placementAtThePointer();
    void readsTheTextUntilPlaybackEnds_data();
    void readsTheTextUntilPlaybackEnds();
    void secondStartRefused();
    void readsWithoutPanelWhenTheWindowIsOff();
    void networkLossStopsWithSound();
    void offlineStartRefusedWithSound();
    void iconFramesCarryIntoTheNextReading();
    void clickStopsAndSignals();
    void synthesisErrorStopsWithSound();
    void screenshots();

private:
    // Gives the number of the frame on the panel's button, 1 to 4, or 0 when the icon matches none
    // of them. A null panel means the shared one.
    int frameShown(CompositeWidget *panel = nullptr) const;
    bool soundPlayed();

    PanelWorld *m_world = nullptr;
    CompositeWidget *m_panel = nullptr;
    SinkMonitor *m_sink = nullptr;
};

void TestCompositeWidget::initTestCase()
{
    // The world comes up before the panel and the sink, and cleanupTestCase deletes it last, so
    // both have their peers around them for their whole life.
    m_world = new PanelWorld;
    QVERIFY(m_world->isReady());
    m_panel = new CompositeWidget;
    m_sink = new SinkMonitor;
    QVERIFY(m_sink->start());
}

void TestCompositeWidget::cleanupTestCase()
{
    delete m_panel;
    delete m_sink;
    delete m_world;
}

// QtTest runs this after each test and each data row, failed ones too, so a test may leave a
// reading running or the network off. The result of stopTTS is ignored because it is false when
// nothing is being read.
void TestCompositeWidget::cleanup()
{
    m_panel->stopTTS();
    m_panel->hide();
    TtsConfigManager::getInstance()->setEnableWindow(true);
    QVERIFY(m_world->setOnline(true));
}

int TestCompositeWidget::frameShown(CompositeWidget *panel) const
{
    // The icon is looked up through the child button, so the comparison covers what the button
    // really holds and not a counter inside the panel.
    const QImage shown = iconImage((panel ? panel : m_panel)->findChild<VIconButton *>()->icon());
    for (int frame = 1; frame <= 4; ++frame) {
        if (shown == frameImage(frame))
            return frame;
    }
    return 0;
}

// Sound reached the null sink: the reading's audio or, where the peer sends
// none, the error sound.
bool TestCompositeWidget::soundPlayed()
{
    // Passes as soon as the recorded data is not silent, or fails after 5 seconds. Callers clear
    // the sink just before the step under test, as sound left from an earlier reading would pass
    // at once.
    return QTest::qWaitFor([this] { return !isSilent(m_sink->data()); }, 5000);
}

// The screen is 1920x1080 and the panel 48x48. Too far right, x is held at 1920 - 48 = 1872. Too
// low, the panel goes above the pointer instead: 1060 - 48 = 1012, and 1079 - 48 = 1031, not the
// 1032 that holding it at the edge would give. At 1872, 1032 it ends exactly on both edges and
// stays at the pointer.
void TestCompositeWidget::placementAtThePointer_data()
{
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QPoint>("position");
    QTest::newRow("right edge") << QPoint(1900, 1000) << QPoint(1872, 1000);
    QTest::newRow("bottom edge: above the pointer") << QPoint(100, 1060) << QPoint(100, 1012);
    QTest::newRow("both edges") << QPoint(1919, 1079) << QPoint(1872, 1031);
    QTest::newRow("fits") << QPoint(300, 200) << QPoint(300, 200);
    QTest::newRow("exactly fits") << QPoint(1872, 1032) << QPoint(1872, 1032);
}

void TestCompositeWidget::placementAtThePointer()
{
    QFETCH(QPoint, pointer);
    QFETCH(QPoint, position);
    MessageLog log;
    // No row expects 0, 0, so a right position afterwards can only come from showing the panel,
    // not from the row before.
    m_panel->move(0, 0);
    QCursor::setPos(pointer);
    m_panel->show();
    QVERIFY(log.contains(QtInfoMsg, "[time measurement] tts window show finished"));
    QTRY_COMPARE(m_panel->pos(), position);
    // The logged line carries the final position, the panel's size and the screen's size. A count
    // of one also shows that the placement ran once for this show.
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("================ %1 %2 48 48 QSize(1920, 1080)")
                                         .arg(position.x())
                                         .arg(position.y())),
             1);
}

// The column "read" is what the peer must receive. Up to 5000 it is the text itself; above that
// the panel reads a notice in its place, of which the first frame carries the first piece.
void TestCompositeWidget::readsTheTextUntilPlaybackEnds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("read");
    const QString notice = QString::fromUtf8("您选择的文本已超过5000字符限制。");
    QTest::newRow("a sentence") << QStringLiteral("Read this") << QStringLiteral("Read this");
    QTest::newRow("5000 characters") << QString(5000, 'a') << QString(5000, 'a');
    QTest::newRow("5001 characters") << QString(5001, 'a') << splitSynthesisText(notice).value(0);
    // The emoji takes two UTF-16 code units, so 4999 + 2 = 5001 although a reader counts 5000
    // characters. The limit goes by QString's length, and the notice is read.
    QTest::newRow("5001 code units, 5000 characters")
        << QString(4999, 'a') + QString::fromUtf8("😀") << splitSynthesisText(notice).value(0);
}

void TestCompositeWidget::readsTheTextUntilPlaybackEnds()
{
    QFETCH(QString, text);
    QFETCH(QString, read);
    auto peer = m_world->cloud().startPeer("/v2/tts", kSpeaks);
    QVERIFY(peer);
    m_sink->clear();

    QVERIFY(m_panel->startTTS(text));
    QVERIFY(m_panel->isTTSInWorking());
    QVERIFY(m_panel->isVisible());
    QVERIFY(peer->waitForCount("frame", 1));
    // The first frame is enough to tell which text was chosen, since the notice and the row's text
    // differ from their first character.
    QCOMPARE(peer->events("frame").at(0).value("data").toObject().value("text").toString(), read);

    // Both pieces are played out; the end of the stream ends the reading.
    QTRY_VERIFY_WITH_TIMEOUT(!m_panel->isTTSInWorking(), 10000);
    QVERIFY(!m_panel->isVisible());
    QVERIFY(soundPlayed());
    // Ending by itself must leave the same state as stopTTS: the idle frame shown and the timer at
    // rest.
    QCOMPARE(frameShown(), 1);
    QVERIFY(!m_panel->iconTimer()->isActive());
    QVERIFY(peer->waitForCount("closed", 1));
    // One connection served the whole reading, both audio pieces included.
    QCOMPARE(peer->events("open").size(), 1);
}

void TestCompositeWidget::secondStartRefused()
{
    // This peer gets no script of audio to send, so the reading is still open when the second
    // start arrives.
    auto peer = m_world->cloud().startPeer("/v2/tts");
    QVERIFY(peer);
    QVERIFY(m_panel->startTTS(QStringLiteral("first")));
    QVERIFY(peer->waitForCount("frame", 1));

    // The refusal must leave the running reading alone: it stays in work, visible and animated.
    QVERIFY(!m_panel->startTTS(QStringLiteral("second")));
    QVERIFY(m_panel->isTTSInWorking());
    QVERIFY(m_panel->isVisible());
    QVERIFY(m_panel->iconTimer()->isActive());
    QVERIFY(m_panel->stopTTS());
    // A second stop finds nothing to stop and says so with false.
    QVERIFY(!m_panel->stopTTS());
    QVERIFY(peer->waitForCount("closed", 1));
    // Counted after the connection has closed, so a connection or frame caused by the refused
    // start would have shown up by now.
    QCOMPARE(peer->events("open").size(), 1);
    QCOMPARE(peer->events("frame").size(), 1);
}

void TestCompositeWidget::readsWithoutPanelWhenTheWindowIsOff()
{
    // Set before the start, because it decides whether startTTS shows the panel. cleanup turns it
    // on again for the tests that expect to see it.
    TtsConfigManager::getInstance()->setEnableWindow(false);
    auto peer = m_world->cloud().startPeer("/v2/tts", kSpeaks);
    QVERIFY(peer);
    m_sink->clear();
    QVERIFY(m_panel->startTTS(QStringLiteral("no window")));
    // Checked right after the start and again at the end, so neither starting nor finishing may
    // bring the panel up.
    QVERIFY(!m_panel->isVisible());
    QVERIFY(m_panel->isTTSInWorking());
    QTRY_VERIFY_WITH_TIMEOUT(!m_panel->isTTSInWorking(), 10000);
    QVERIFY(soundPlayed());
    QVERIFY(!m_panel->isVisible());
}

void TestCompositeWidget::networkLossStopsWithSound()
{
    auto peer = m_world->cloud().startPeer("/v2/tts");
    QVERIFY(peer);
    QVERIFY(m_panel->startTTS(QStringLiteral("until the network goes")));
    QVERIFY(peer->waitForCount("frame", 1));
    // Cleared only once the reading is under way, so the sound found later belongs to the loss of
    // the network.
    m_sink->clear();
    MessageLog log;

    QVERIFY(m_world->setOnline(false));
    // The stop follows from the change of network state and reaches the panel through events,
    // hence the wait instead of a plain check.
    QTRY_VERIFY(!m_panel->isTTSInWorking());
    QVERIFY(!m_panel->isVisible());
    QVERIFY(log.contains(QtWarningMsg, "Network is offline , can not continue TTS and stopTTS"));
    QVERIFY(soundPlayed());
    QVERIFY(peer->waitForCount("closed", 1));
    QCOMPARE(peer->events("closed").at(0).value("code").toInt(), 1000);
}

void TestCompositeWidget::offlineStartRefusedWithSound()
{
    auto peer = m_world->cloud().startPeer("/v2/tts");
    QVERIFY(peer);
    // Offline before the start, unlike the test above: here startTTS itself must refuse, and its
    // error sound must still play.
    QVERIFY(m_world->setOnline(false));
    m_sink->clear();
    MessageLog log;
    QVERIFY(!m_panel->startTTS(QStringLiteral("offline")));
    QVERIFY(log.contains(QtCriticalMsg, "Network is not Online , can not startTTS"));
    QVERIFY(!m_panel->isTTSInWorking());
    QVERIFY(!m_panel->isVisible());
    QVERIFY(soundPlayed());
    // The peer was listening all along, so zero connections means the refusal came before any
    // attempt to reach it.
    QCOMPARE(peer->events("open").size(), 0);
}

// The place in the frame sequence outlives stopTTS. Ticks show 2, 3, 4 and then 2 again, as frame
// 1 is for idle only. Stopped at 3, the panel shows 1, starts the next reading with 1, and its
// first tick goes on to 4, then 2.
void TestCompositeWidget::iconFramesCarryIntoTheNextReading()
{
    auto peer = m_world->cloud().startPeer("/v2/tts");
    QVERIFY(peer);
    // The first readings of a panel just built.
    CompositeWidget panel;
    QCOMPARE(frameShown(&panel), 1);
    QVERIFY(!panel.iconTimer()->isActive());

    // The timer ticks once a second; each tick is run here as the timer runs it.
    auto tick = [&panel] { QVERIFY(QMetaObject::invokeMethod(&panel, "slotBtnIconChange")); };
    QVERIFY(panel.startTTS(QStringLiteral("first reading")));
    QVERIFY(panel.iconTimer()->isActive());
    QCOMPARE(panel.iconTimer()->interval(), 1000);
    QCOMPARE(panel.iconTimer()->timerType(), Qt::PreciseTimer);
    QVERIFY(!panel.iconTimer()->isSingleShot());
    QCOMPARE(frameShown(&panel), 1);
    QList<int> frames;
    // The ticks are called directly without returning to the event loop, so the running timer
    // cannot add one of its own between them.
    for (int second = 1; second <= 4; ++second) {
        tick();
        frames << frameShown(&panel);
    }
    QCOMPARE(frames, (QList<int>{2, 3, 4, 2}));
    tick(); // 3
    QVERIFY(panel.stopTTS());
    QCOMPARE(frameShown(&panel), 1);
    QVERIFY(!panel.iconTimer()->isActive());

    QVERIFY(panel.startTTS(QStringLiteral("second reading")));
    QCOMPARE(frameShown(&panel), 1);
    tick();
    QCOMPARE(frameShown(&panel), 4);
    tick();
    QCOMPARE(frameShown(&panel), 2);
}

void TestCompositeWidget::clickStopsAndSignals()
{
    // The spy stores signal arguments as QVariant, which needs the enum registered with the
    // meta-type system before the spy is built.
    qRegisterMetaType<SystemMode>("SystemMode");
    auto peer = m_world->cloud().startPeer("/v2/tts");
    QVERIFY(peer);
    QSignalSpy stopped(m_panel, &CompositeWidget::signalStopTTS);
    QVERIFY(m_panel->startTTS(QStringLiteral("click me")));
    QVERIFY(peer->waitForCount("frame", 1));
    auto *button = m_panel->findChild<VIconButton *>();
    // The button covers the whole 48x48 panel, so a click anywhere on it stops the reading.
    QCOMPARE(button->geometry(), QRect(0, 0, 48, 48));
    QCOMPARE(button->iconSize(), QSize(30, 30));

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(stopped.size(), 1);
    QCOMPARE(stopped.at(0).at(0).value<SystemMode>(), SYS_READ_ALOUD);
    QVERIFY(!m_panel->isTTSInWorking());
    QVERIFY(!m_panel->isVisible());
    QVERIFY(peer->waitForCount("closed", 1));

    // Idle, a click still signals.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(stopped.size(), 2);
}

// The client's error ends the reading with the error sound; the next reading starts.
void TestCompositeWidget::synthesisErrorStopsWithSound()
{
    auto peer = m_world->cloud().startPeer(
        "/v2/tts", R"([{"conn": 1, "after": 1, "send": [{"code": 10160, "message": "parse request json error"}]}])");
    QVERIFY(peer);
    m_sink->clear();
    MessageLog log;
    QVERIFY(m_panel->startTTS(QStringLiteral("fails")));
    QTRY_VERIFY_WITH_TIMEOUT(!m_panel->isTTSInWorking(), 10000);
    QVERIFY(!m_panel->isVisible());
    QVERIFY(!m_panel->iconTimer()->isActive());
    QCOMPARE(frameShown(), 1);
    // The peer's code 10160 does not reach the log. The panel is given the client's own code, 201,
    // while the peer's message comes through unchanged.
    QVERIFY(log.contains(QtWarningMsg, "TTS error code = 201, error msg = parse request json error"));
    QVERIFY(soundPlayed());

    QVERIFY(m_panel->startTTS(QStringLiteral("next")));
    // The count includes the failed reading's connection, so two means that the next reading
    // opened a fresh one. It is left running for cleanup to stop.
    QVERIFY(peer->waitForCount("open", 2));
}

// The idle frame and the three reading frames, each checked for the icon's ink.
void TestCompositeWidget::screenshots()
{
    QVERIFY(QDir().mkpath(QStringLiteral(TZ_SCREENSHOT_DIR)));
    auto peer = m_world->cloud().startPeer("/v2/tts");
    QVERIFY(peer);
    CompositeWidget panel;
    // The window manager rounds the window by the radius its handle asks for.
    auto *handle = panel.findChild<VPlatformWindowHandle *>();
    QVERIFY(handle);
    // Half of the 48 pixel side, which makes the rounded window a full circle.
    QCOMPARE(handle->windowRadius(), 24);
    auto grab = [&panel, handle](int frame) {
        // Over a desktop's grey, as a window manager without blur shows it.
        QImage image(panel.size(), QImage::Format_ARGB32);
        // An opaque grey fills the image first, so whatever the round clip leaves out keeps
        // exactly this colour and can be compared by value.
        image.fill(QColor(90, 90, 90));
        QPainter painter(&image);
        QPainterPath round;
        round.addRoundedRect(QRectF(panel.rect()), handle->windowRadius(), handle->windowRadius());
        painter.setClipPath(round);
        painter.drawPixmap(0, 0, panel.grab());
        painter.end();
        Screenshot::keep(image, QStringLiteral("composite-frame%1").arg(frame));
        return image;
    };
    const QRgb grey = qRgb(90, 90, 90);
    // The 30 pixel icon is centred in the 48 pixel panel: (48 - 30) / 2 = 9.
    const QRect icon(9, 9, 30, 30);
    const QImage idle = grab(1);
    // The panel's own fill, inside the circle and beside the icon.
    const QRgb fill = idle.pixel(24, 4);
    QVERIFY(Screenshot::inkIn(idle, icon, fill).count > 60);
    // Round: the corners show the desktop, the rim the panel's fill.
    QCOMPARE(idle.pixel(0, 0), grey);
    QCOMPARE(idle.pixel(47, 47), grey);
    QVERIFY(idle.pixel(24, 1) != grey);

    QVERIFY(panel.startTTS(QStringLiteral("pictures")));
    int previous = Screenshot::inkIn(idle, icon, fill).count;
    // Needs a new panel, whose first tick shows frame 2. Frame 2 is not compared with the idle
    // picture, only 3 with 2 and 4 with 3.
    for (int frame = 2; frame <= 4; ++frame) {
        QVERIFY(QMetaObject::invokeMethod(&panel, "slotBtnIconChange"));
        const int ink = Screenshot::inkIn(grab(frame), icon, fill).count;
        // Every frame adds a sound wave to the last.
        if (frame > 2)
            QVERIFY2(ink > previous, qPrintable(QStringLiteral("%1 <= %2").arg(ink).arg(previous)));
        previous = ink;
    }
}

// The class is declared in a source file, so its moc output has to be included here after it.
QTEST_MAIN(TestCompositeWidget)
#include "tst_compositewidget.moc"
