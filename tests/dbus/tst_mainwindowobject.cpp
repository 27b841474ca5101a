// The main-window object: the voice wake-up gate against the desktop peers
// (session manager, contacts application, the conference program's process),
// the shortcut rate limit on an injected clock, the lock signal and the
// selected-text sources.

#include "contactspeer.h"
#include "controltesttools.h"
#include "iatconfigmanager.h"
#include "idesktopselection.h"
#include "peerprocess.h"
#include "transconfigmanager.h"
#include "ttsconfigmanager.h"
#include "uidbusserviceproxy.h"
#include "voicewakeupcontrol.h"

#include <QClipboard>
#include <QDBusInterface>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

namespace {
// The gate's wait, shortened from its 3000 ms default. Rows that must not
// wait show it by the timer's warning missing (a time bound would depend on
// the machine's load); their bound only catches a hang.
const int kWaitMs = 1500;
// 4500 ms, the same ceiling the waiting rows get, so maxMs cannot tell a row that waited 1500 ms
// from one that did not.
const int kNoWaitMs = kWaitMs + 3000;

// Asks the contacts peer, through its control object, which requests it has received. A failed
// call comes back as a one-entry list holding the error text: an empty list would pass for "the
// contacts application was not asked".
QStringList contactCalls()
{
    QDBusInterface control("com.tessel.tesselid.Contact", "/control", "com.tessel.test.ContactControl");
    const QDBusReply<QStringList> reply = control.call("Calls");
    return reply.isValid() ? reply.value() : QStringList{"no reply: " + reply.error().message()};
}

// Selection sources of the desktop integration, as the test sets them.
class FixedSelection : public IDesktopSelection
{
public:
    int focusPid = 0;
    bool captureOk = false;
    // Counts starts, so that selectedText can tell both a missing start and a repeated one.
    int monitorStarts = 0;

    int getFocusPid() override { return focusPid; }
    bool isCaptureTextSuccess() override { return captureOk; }
    QString getSelectedContext() override { return QStringLiteral("accessible text"); }
    void startSelectionMonitor() override { ++monitorStarts; }
    QString getMonitoredSelection() override { return QStringLiteral("monitored text"); }
    QString lastWaylandSelection() override { return waylandText; }
    QString waylandText;
};
} // namespace

// Each test function builds its own proxy and window, so neither a lock state nor the time of the
// last shortcut passes from one row to the next. The answer timeout and the three config managers
// are shared by the whole process: a test that changes them must put them back or set them afresh
// in each row.
class TestMainWindowObject : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test calls a _data slot first, then runs the slot of the same name once for each row it
    // added.
    void voiceWakeup_data();
    void voiceWakeup();
    void answerWaitDefaultsTo3000ms();
    void lockChange();
    void windowMethods();
    void shortcuts_data();
    void shortcuts();
    void selectedText_data();
    void selectedText();

private:
    // Held as a member so that the "false" answer is still there for the tests after initTestCase;
    // selectedText sets up its own for each row.
    std::unique_ptr<GSettingsOnPath> m_noAccessibility;
};

void TestMainWindowObject::initTestCase()
{
    // The conference check sees every process of the machine.
    QVERIFY2(!VoiceWakeupControl::isConferenceProgramRunning(), "a process named parlix already runs");
    m_noAccessibility.reset(new GSettingsOnPath(GSettingsOnPath::answering("false")));
    VoiceWakeupControl::setAnswerTimeout(kWaitMs);
}

// The rows follow the gate's order: the lock, then the number of conference processes, then the
// contacts application's answer. The gate fails open. A ret of exactly "True" or "False" stops the
// wake-up, while an error, a timeout, unreadable JSON or another value lets it through.
void TestMainWindowObject::voiceWakeup_data()
{
    QTest::addColumn<QString>("text");         // null: voiceWakeup, else voiceWakeupOneshot
    QTest::addColumn<bool>("locked");
    QTest::addColumn<int>("conference");       // processes named parlix
    QTest::addColumn<QStringList>("contacts"); // peer arguments; "absent": no contacts service
    QTest::addColumn<bool>("wakes");
    QTest::addColumn<bool>("asked");           // the contacts application was asked
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");
    // Left null where a row has no message to look for; voiceWakeup then skips that check.
    QTest::addColumn<QString>("logLine");

    // A marker for the test itself: the peer is not started for it, so the word does not reach a
    // peer as an argument.
    const QStringList absent{"absent"};
    const auto answer = [](const char *ret) { return QStringList{"--answer", ret}; };
    const QString meeting = "**************************isExcVoiceWakeup is in meeting voiceWakeup";
    const QString timeout = "Invoke contact<Is Conference Host>interface response timeout ...";
    const QString none;

    // A conference runs and the contacts application would answer "True", yet it is not asked: the
    // lock is decided first.
    QTest::newRow("locked") << none << true << 1 << answer("{\"ret\":\"True\"}") << false << false << 0 << kNoWaitMs
                            << "voiceWakeup system is locked,so ignore wakeup!";
    QTest::newRow("no conference") << none << false << 0 << answer("{\"ret\":\"True\"}") << true << false << 0
                                   << kNoWaitMs << none;
    QTest::newRow("host True") << none << false << 1 << answer("{\"ret\":\"True\"}") << false << true << 0 << kNoWaitMs
                               << meeting;
    // "False" blocks just as "True" does, since either answer means a meeting is going on.
    QTest::newRow("host False") << none << false << 1 << answer("{\"ret\":\"False\"}") << false << true << 0 << kNoWaitMs
                                << meeting;
    QTest::newRow("answer yes") << none << false << 1 << answer("{\"ret\":\"yes\"}") << true << true << 0 << kNoWaitMs
                                << none;
    // Pairs with "host True": the value is compared with its case, so "true" does not count as a
    // meeting.
    QTest::newRow("answer true lower case") << none << false << 1 << answer("{\"ret\":\"true\"}") << true << true
                                            << 0 << kNoWaitMs << none;
    QTest::newRow("answer without ret") << none << false << 1 << answer("{}") << true << true << 0 << kNoWaitMs << none;
    QTest::newRow("answer not JSON") << none << false << 1 << answer("True") << true << true << 0 << kNoWaitMs
                                     << "response error.error:";
    // Logs the same line as a real timeout but returns at once, which the missing timer warning
    // confirms.
    QTest::newRow("empty answer") << none << false << 1 << answer("") << true << true << 0 << kNoWaitMs << timeout;
    QTest::newRow("no answer") << none << false << 1 << QStringList{"--mode", "silent"} << true << true << kWaitMs
                               << kWaitMs + 3000 << timeout;
    // A reply that belongs to a different action must not end the wait, so this row lasts the full
    // 1500 ms like the silent one.
    QTest::newRow("answer to another action") << none << false << 1 << QStringList{"--mode", "other-action"} << true
                                              << true << kWaitMs << kWaitMs + 3000 << timeout;
    // The bus call's own time-out ends this one: Qt runs it on a coarse
    // timer, which may fire up to 5 % early.
    QTest::newRow("invoke never answered") << none << false << 1 << QStringList{"--mode", "no-reply"} << true << true
                                           << kWaitMs - kWaitMs / 20 << kWaitMs + 3000
                                           << "Invoke contact<Is Conference Host>interface failed : ";
    QTest::newRow("D-Bus error") << none << false << 1 << QStringList{"--mode", "error"} << true << true << 0 << kNoWaitMs
                                 << "Invoke contact<Is Conference Host>interface failed : contact service failed";
    QTest::newRow("no contacts service") << none << false << 1 << absent << true << false << 0 << kNoWaitMs << none;
    // The contacts application is asked when exactly one conference process runs. With two, as
    // with none, the gate opens without a question, although the answer here would have been
    // "True".
    QTest::newRow("two conference processes") << none << false << 2 << answer("{\"ret\":\"True\"}") << true << false
                                              << 0 << kNoWaitMs << none;
    // The answer comes while the gate is already waiting, and must still be taken. The lower bound
    // of 90 ms shows that the call did wait for it.
    QTest::newRow("answer after 100 ms") << none << false << 1
                                         << QStringList{"--answer", "{\"ret\":\"True\"}", "--delay", "100"} << false
                                         << true << 90 << kNoWaitMs << meeting;
    // The text is empty but not null, so this goes through voiceWakeupOneshot and expects
    // "onWakeup(3,)".
    QTest::newRow("one-shot empty text") << "" << false << 0 << absent << true << false << 0 << kNoWaitMs << none;
    QTest::newRow("one-shot text") << "open the browser" << false << 1 << answer("{\"ret\":\"no\"}") << true << true
                                   << 0 << kNoWaitMs << none;
    QTest::newRow("one-shot locked") << "open the browser" << true << 0 << absent << false << false << 0 << kNoWaitMs
                                     << "voiceWakeupOneshot system is locked,so ignore wakeup!";
    QTest::newRow("one-shot in meeting") << "open the browser" << false << 1 << answer("{\"ret\":\"False\"}") << false
                                         << true << 0 << kNoWaitMs
                                         << "**************************isExcVoiceWakeup is in meeting "
                                            "voiceWakeupOneshot";
}

// Sets up the desktop a row describes, makes one wake-up call and checks its result, log, duration
// and the question put to the contacts application. The checks follow directly, with no event loop
// between, so the call has to return with its decision carried out.
void TestMainWindowObject::voiceWakeup()
{
    QFETCH(QString, text);
    QFETCH(bool, locked);
    QFETCH(int, conference);
    QFETCH(QStringList, contacts);
    QFETCH(bool, wakes);
    QFETCH(bool, asked);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);
    QFETCH(QString, logLine);

    // The peers and conference processes are up before the proxy exists, so the gate meets the
    // row's state from its first look.
    PeerProcess sessionManager(PeerProcess::peerPath("sessionmanager-peer"),
                               locked ? QStringList{"--locked"} : QStringList());
    QVERIFY(sessionManager.start("com.tessel.SessionManager"));
    PeerProcess contactsApp(PeerProcess::peerPath("contacts-peer"), contacts);
    if (contacts != QStringList{"absent"})
        QVERIFY(contactsApp.start("com.tessel.tesselid.Contact"));
    ConferencePrograms programs;
    QVERIFY(programs.start(conference));

    RecordingMainWidget window;
    UIdbusServiceProxy proxy(&window);
    // Created after the proxy, so that the log covers the wake-up call and not the construction.
    MessageLog log;
    QElapsedTimer timer;
    timer.start();
    if (text.isNull())
        proxy.voiceWakeup();
    else
        proxy.voiceWakeupOneshot(text);
    const qint64 elapsed = timer.elapsed();

    // The first value tells the two calls apart, the second carries the text: "onWakeup(3,open the
    // browser)" for a one-shot, "onWakeup(2,)" for a plain wake-up.
    const QString expected = text.isNull() ? "onWakeup(2,)" : "onWakeup(3," + text + ")";
    QCOMPARE(window.calls, wakes ? QStringList{expected} : QStringList());
    if (!logLine.isEmpty())
        QVERIFY2(log.containsText(logLine), qPrintable(logLine));
    QVERIFY2(elapsed >= minMs && elapsed <= maxMs, qPrintable(QString::number(elapsed)));
    // Takes in the "invoke never answered" row as well: its minMs is 1500 - 75 = 1425, so the test
    // also proves that the bus call's time-out ended it and not the answer timer.
    if (minMs < kWaitMs)
        QVERIFY(!log.contains(QtWarningMsg, "*** m_recvTimer timeout"));
    // Without the peer, contactCalls would return its "no reply" entry, which matches neither
    // list.
    if (contacts != QStringList{"absent"})
        QCOMPARE(contactCalls(), asked ? QStringList{"Is Conference Host|"} : QStringList());
}

// The real wait once: a silent contacts application is given up on after
// 3000 ms, never earlier.
void TestMainWindowObject::answerWaitDefaultsTo3000ms()
{
    PeerProcess contactsApp(PeerProcess::peerPath("contacts-peer"), {"--mode", "silent"});
    QVERIFY(contactsApp.start("com.tessel.tesselid.Contact"));
    // Zero selects the built-in default, as the next line confirms.
    VoiceWakeupControl::setAnswerTimeout(0);
    QCOMPARE(VoiceWakeupControl::answerTimeout(), 3000);
    QElapsedTimer timer;
    timer.start();
    {
        VoiceWakeupControl gate(nullptr);
        // Besides keeping the message out of the output, this makes the test fail if the message
        // does not come.
        QTest::ignoreMessage(QtCriticalMsg, "Invoke contact<Is Conference Host>interface response timeout ...");
        QVERIFY(!gate.executeInvokeAction("Is Conference Host"));
    }
    const qint64 elapsed = timer.elapsed();
    // The timeout is static. It is set back before the duration is checked, because a failing
    // QVERIFY leaves the function and later tests would then wait 3000 ms.
    VoiceWakeupControl::setAnswerTimeout(kWaitMs);
    QVERIFY2(elapsed >= 3000 && elapsed < 6000, qPrintable(QString::number(elapsed)));
}

// Changes the lock while the proxy is alive, so the new state has to arrive by signal and not from
// a query at construction.
void TestMainWindowObject::lockChange()
{
    PeerProcess sessionManager(PeerProcess::peerPath("sessionmanager-peer"));
    QVERIFY(sessionManager.start("com.tessel.SessionManager"));
    RecordingMainWidget window;
    UIdbusServiceProxy proxy(&window);
    QDBusInterface control("com.tessel.SessionManager", "/control", "com.tessel.test.SessionManagerControl");

    MessageLog log;
    QVERIFY(control.call("SetLocked", true).type() == QDBusMessage::ReplyMessage);
    // The signal is delivered by the event loop, which QTRY_VERIFY keeps running. Calling
    // voiceWakeup without this wait could still meet the old state.
    QTRY_VERIFY(log.contains(QtDebugMsg, "LockedChanged true"));
    proxy.voiceWakeup();
    QCOMPARE(window.calls, QStringList());

    QVERIFY(control.call("SetLocked", false).type() == QDBusMessage::ReplyMessage);
    QTRY_VERIFY(log.contains(QtDebugMsg, "LockedChanged false"));
    proxy.voiceWakeup();
    // A single entry: the wake-up refused under the lock is dropped, not kept for the unlock.
    QCOMPARE(window.calls, QStringList{"onWakeup(2,)"});
}

void TestMainWindowObject::windowMethods()
{
    // Without a session manager the session counts as unlocked.
    RecordingMainWidget window;
    UIdbusServiceProxy proxy(&window);
    // Recorded as "onWakeup(1,)", while dockWakeup gives "onWakeup(0,)"; the list below compares
    // the order too.
    QCOMPARE(proxy.changeui(), 0);
    proxy.dockWakeup();
    proxy.stopAllInteractions();
    proxy.voiceWakeup();
    QCOMPARE(window.calls,
             (QStringList{"onWakeup(1,)", "onWakeup(0,)", "stopAllInteractions()", "onWakeup(2,)"}));
}

// The shortcuts share one last-accepted time, and the gap needed depends on the shortcut now
// pressed: 2000 ms for translation, 1000 ms for dictation and read-aloud. The tooFrequent column
// counts refusals by that limit, not those by a switch.
void TestMainWindowObject::shortcuts_data()
{
    QTest::addColumn<QString>("switches"); // dictation, read-aloud, translation: 1 on, 0 off
    QTest::addColumn<QString>("steps");    // S dictation, R read-aloud, T translation @ clock ms
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("tooFrequent"); // refusals by the rate limit

    const QString stt = "speechToText()", tts = "TriggerTTS()", trans = "startTrans()";
    QTest::newRow("dictation twice 500 ms apart") << "111" << "S@10000 S@10500" << QStringList{stt} << 1;
    QTest::newRow("dictation twice 1000 ms apart") << "111" << "S@10000 S@11000" << QStringList{stt, stt} << 0;
    QTest::newRow("read-aloud 999 ms apart") << "111" << "R@10000 R@10999" << QStringList{tts} << 1;
    QTest::newRow("dictation then translation 1500 ms") << "111" << "S@10000 T@11500" << QStringList{stt} << 1;
    QTest::newRow("dictation then translation 2000 ms") << "111" << "S@10000 T@12000" << QStringList{stt, trans}
                                                        << 0;
    // The press at 11500 is refused and leaves 10000 as the last time, so 12000 is exactly 2000 ms
    // later and passes. Had the refusal been recorded, the gap would be 500 ms.
    QTest::newRow("refusal keeps the time") << "111" << "S@10000 T@11500 T@12000" << QStringList{stt, trans} << 1;
    // After a translation, dictation needs its own 1000 ms and not the translation's 2000: 10999
    // is 1 ms short, 11000 passes.
    QTest::newRow("translation delays dictation") << "111" << "T@10000 S@10999 S@11000" << QStringList{trans, stt}
                                                  << 1;
    // The switch is tested before the limit and a switched-off press is not recorded, so
    // read-aloud passes 1 ms later.
    QTest::newRow("switch off keeps the time") << "011" << "S@10000 R@10001" << QStringList{tts} << 0;
    QTest::newRow("read-aloud off") << "101" << "R@10000 S@10001" << QStringList{stt} << 0;
    QTest::newRow("translation off") << "110" << "T@10000 R@10001" << QStringList{tts} << 0;
    // The last time starts at 0, so the limit applies to the first press too: 999 is refused, 1000
    // passes.
    QTest::newRow("first after start at 999 ms") << "111" << "S@999 S@1000" << QStringList{stt} << 1;
    QTest::newRow("first translation at 1999 ms") << "111" << "T@1999 T@2000" << QStringList{trans} << 1;
    // The gap is -5000 ms here. A clock that went back must not block the shortcuts until it
    // catches up.
    QTest::newRow("clock earlier than the last") << "111" << "S@10000 S@5000" << QStringList{stt, stt} << 0;
}

void TestMainWindowObject::shortcuts()
{
    QFETCH(QString, switches);
    QFETCH(QString, steps);
    QFETCH(QStringList, calls);
    QFETCH(int, tooFrequent);

    // All three switches are set in each row, since the managers are singletons and keep the
    // previous row's values.
    IatConfigManager::getInstance()->setIatEnable(switches[0] == '1');
    TtsConfigManager::getInstance()->setTTSEnable(switches[1] == '1');
    TransConfigManager::getInstance()->setTransEnable(switches[2] == '1');

    RecordingMainWidget window;
    UIdbusServiceProxy proxy(&window);
    qint64 now = 0;
    // The clock reads now by reference, so assigning it in the loop moves the proxy's time without
    // any real waiting.
    proxy.setClock([&now] { return now; });
    MessageLog log;
    for (const QString &step : steps.split(' ')) {
        // "S@10500" gives the letter S and, past the first two characters, the time 10500.
        now = step.mid(2).toLongLong();
        switch (step[0].toLatin1()) {
        case 'S': proxy.SpeechToText(); break;
        case 'R': proxy.TextToSpeech(); break;
        case 'T': proxy.TextToTranslate(); break;
        }
    }
    QCOMPARE(window.calls, calls);
    QCOMPARE(log.count(QtWarningMsg, "Shortcut operation is too frequent, please try again later"), tooFrequent);
    if (switches[0] == '0' && steps.contains('S'))
        QVERIFY(log.contains(QtWarningMsg, "Iat switch is off . return "));
    if (switches[1] == '0' && steps.contains('R'))
        QVERIFY(log.contains(QtWarningMsg, "Tts switch is off . return "));
    if (switches[2] == '0' && steps.contains('T'))
        QVERIFY(log.contains(QtWarningMsg, "Trans switch is off . return "));
    if (calls.contains("speechToText()"))
        QVERIFY(log.contains(QtInfoMsg, "[time measurement] trigger iat"));
}

// With accessibility on, a focused voice-note process gives the monitored text; otherwise the
// accessible text is used if the capture succeeded, and the monitored text if not. With it off, a
// Wayland session gives the Wayland text and any other row the X primary selection.
void TestMainWindowObject::selectedText_data()
{
    QTest::addColumn<bool>("accessibility");
    QTest::addColumn<QString>("focus");       // "voice-note": a voice-note process; "self": this test
    QTest::addColumn<bool>("captureOk");
    QTest::addColumn<QByteArray>("sessionType");
    QTest::addColumn<QByteArray>("waylandDisplay");
    QTest::addColumn<QString>("expected");

    // captureOk is true here, so the focused process has to outrank a successful capture.
    QTest::newRow("voice-note focused") << true << "voice-note" << true << QByteArray() << QByteArray()
                                        << "monitored text";
    QTest::newRow("accessible text") << true << "self" << true << QByteArray() << QByteArray() << "accessible text";
    QTest::newRow("no accessible text") << true << "self" << false << QByteArray() << QByteArray()
                                        << "monitored text";
    QTest::newRow("accessibility wins over wayland") << true << "self" << true << QByteArray("wayland")
                                                     << QByteArray() << "accessible text";
    QTest::newRow("wayland session") << false << "self" << true << QByteArray("wayland") << QByteArray()
                                     << "wayland text";
    QTest::newRow("wayland session, empty") << false << "self" << true << QByteArray("wayland") << QByteArray()
                                            << "";
    // The session type does not say Wayland, so the display name alone must decide, and its
    // capital W must not prevent the match.
    QTest::newRow("wayland display name") << false << "self" << true << QByteArray("tty") << QByteArray("Wayland-1")
                                          << "wayland text";
    QTest::newRow("x11 primary selection") << false << "self" << true << QByteArray("x11") << QByteArray(":0")
                                           << "primary selection";
}

void TestMainWindowObject::selectedText()
{
    QFETCH(bool, accessibility);
    QFETCH(QString, focus);
    QFETCH(bool, captureOk);
    QFETCH(QByteArray, sessionType);
    QFETCH(QByteArray, waylandDisplay);
    QFETCH(QString, expected);

    // The gsettings answer and the environment must be in place before the proxy is built: its
    // constructor already decides whether to start the monitor.
    GSettingsOnPath gsettings(GSettingsOnPath::answering(accessibility ? "true" : "false"));
    qputenv("XDG_SESSION_TYPE", sessionType);
    qputenv("WAYLAND_DISPLAY", waylandDisplay);

    FixedSelection selection;
    selection.captureOk = captureOk;
    // The empty row shows the empty Wayland text wins over the X selection.
    if (!QByteArray(QTest::currentDataTag()).endsWith("empty"))
        selection.waylandText = QStringLiteral("wayland text");
    selection.focusPid = int(QCoreApplication::applicationPid());
    // Declared before the process, so it is destroyed after it, and the copied program is not
    // removed while still in use by a live QProcess.
    QTemporaryDir dir;
    QProcess voiceNote;
    if (focus == "voice-note") {
        // A process whose executable's name holds "voice-note".
        const QString program = dir.path() + "/tessel-voice-note";
        // QFile::copy carries the permissions over, so the copy can be executed.
        QVERIFY(QFile::copy("/bin/sleep", program));
        voiceNote.start(program, {"30"});
        QVERIFY(voiceNote.waitForStarted());
        selection.focusPid = int(voiceNote.processId());
    }
    // Set in every row, so a row that expects another source also shows that this one was passed
    // over.
    QGuiApplication::clipboard()->setText("primary selection", QClipboard::Selection);

    RecordingMainWidget window;
    UIdbusServiceProxy proxy(&window, &selection);
    QCOMPARE(selection.monitorStarts, accessibility ? 1 : 0);
    QCOMPARE(proxy.getSelectedString(), expected);

    qunsetenv("XDG_SESSION_TYPE");
    qunsetenv("WAYLAND_DISPLAY");
    // In rows without a voice-note process both calls return at once, as nothing was started.
    voiceNote.kill();
    voiceNote.waitForFinished();
}

QTEST_MAIN(TestMainWindowObject)
#include "tst_mainwindowobject.moc"
