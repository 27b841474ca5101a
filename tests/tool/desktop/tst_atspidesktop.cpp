// The accessibility-bus listener against real applications on the session's
// X display and accessibility bus: a Qt and a GTK text field application.
// Focus capture (never of this process), coalesced bursts, the reset on the
// recorded application's deactivation, the insertion statuses and the
// selection read back.

#include "atspidesktop.h"
#include <sys/types.h>
#include <csignal>
#include <QElapsedTimer>
#include "controltesttools.h"
#include "desktoppeers.h"
#include "messagelog.h"
#include "testscale.h"

#include <QApplication>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>

namespace {
struct Intake
{
    QString type;
    int pid;
    bool queued;
};
} // namespace

class TestAtspiDesktop : public QObject
{
    Q_OBJECT
public:
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void capturesOtherProcessesOnly();
    void burstIsCoalesced();
    void deactivationAfterTheFocus();
    void insertion_data();
    void insertion();
    void selectionReadBack();
    void guiLoopTakesNoReply();
    void stopInTheMiddleOfAnEvent();
    void stoppedApplicationHoldsNoCaller();

private:
    // Focus into the target's field (from the other target's) until the
    // listener holds it.
    bool capture(TextTarget &target);
    TextTarget &other(TextTarget &target) { return &target == m_qt.get() ? *m_gtk : *m_qt; }
    QList<Intake> intake();

    std::unique_ptr<GSettingsOnPath> m_gsettings;
    std::unique_ptr<MessageLog> m_log;
    A11yBus m_bus;
    std::unique_ptr<AtspiDesktop> m_desktop;
    std::unique_ptr<TextTarget> m_qt;
    std::unique_ptr<TextTarget> m_gtk;
    int m_callBound = 0;
    int m_eventBound = 0;
    std::mutex m_intakeMutex; // a standard lock, which the thread sanitizer sees
    QList<Intake> m_intake;
};

void TestAtspiDesktop::initTestCase()
{
    QVERIFY(m_bus.start());
    m_gsettings.reset(new GSettingsOnPath(GSettingsOnPath::answering("true")));
    m_log.reset(new MessageLog);
    // Only the tests about the callers' wait and an event's calls keep their bounds.
    m_callBound = scaledMs(AtspiDesktop::callBound());
    m_eventBound = scaledMs(AtspiDesktop::eventBound());
    AtspiDesktop::setCallBound(m_callBound);
    AtspiDesktop::setEventBound(m_eventBound);
    m_desktop.reset(new AtspiDesktop);
    m_desktop->setIntakeObserver([this](const QString &type, int pid, bool queued) {
        std::lock_guard<std::mutex> lock(m_intakeMutex);
        m_intake << Intake{type, pid, queued};
    });
    m_desktop->start(QThread::InheritPriority);
    // Events count only once the listener is registered for them.
    QTRY_VERIFY_WITH_TIMEOUT(!m_log->find(QtDebugMsg, {"enter deactive:"}).isEmpty(), scaledMs(10000));
    QVERIFY(m_log->containsText("Starting [atspi status"));

    m_qt.reset(new TextTarget(QStringLiteral("textfield-qt")));
    m_gtk.reset(new TextTarget(QStringLiteral("textfield-gtk")));
    QVERIFY(m_qt->start());
    QVERIFY(m_gtk->start());
}

void TestAtspiDesktop::cleanupTestCase()
{
    m_desktop.reset();
    QVERIFY(m_log->containsText("end listener_register atspi_event_main"));
    m_qt.reset();
    m_gtk.reset();
}

// A case that fails half-way must not leave its setting to the cases after it
// (a GTK field still taken for this process fails every GTK row).
void TestAtspiDesktop::cleanup()
{
    if (!m_desktop)
        return;
    m_desktop->setOwnPid(int(QCoreApplication::applicationPid()));
    m_desktop->setHandlingObserver(nullptr);
    m_desktop->holdWorker(false);
    AtspiDesktop::setCallBound(m_callBound);
    AtspiDesktop::setEventBound(m_eventBound);
    for (TextTarget *target : {m_qt.get(), m_gtk.get()})
        if (target && target->pid() > 0)
            ::kill(pid_t(target->pid()), SIGCONT);
}

QList<Intake> TestAtspiDesktop::intake()
{
    std::lock_guard<std::mutex> lock(m_intakeMutex);
    return m_intake;
}

bool TestAtspiDesktop::capture(TextTarget &target)
{
    return focusUntil(target, &other(target), [&] {
        return m_desktop->isCaptureTextSuccess() && m_desktop->getFocusPid() == int(target.pid());
    });
}

void TestAtspiDesktop::capturesOtherProcessesOnly()
{
    QVERIFY(capture(*m_qt));
    QVERIFY2(m_desktop->appInfo().contains("toolkit(Qt)"), qPrintable(m_desktop->appInfo()));

    // The GTK application stands in for this process: its focus is seen and
    // dropped, while the Qt application's window deactivation, the only
    // event queued, empties the record.
    const int gtkPid = int(m_gtk->pid());
    m_desktop->setOwnPid(gtkPid);
    {
        std::lock_guard<std::mutex> lock(m_intakeMutex);
        m_intake.clear();
    }
    QVERIFY(m_gtk->focus());
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop->appInfo().isEmpty(), scaledMs(10000));
    // On failure, what did come (an event whose process was not read, or none).
    const auto seenText = [&] {
        QStringList seen;
        for (const Intake &one : intake())
            seen << QStringLiteral("%1 %2%3").arg(one.type).arg(one.pid).arg(one.queued ? " queued" : "");
        return QStringLiteral("GTK %1, Qt %2: ").arg(gtkPid).arg(m_qt->pid()) + seen.join(QStringLiteral("; "));
    };
    QTRY_VERIFY2_WITH_TIMEOUT(
        [&] {
            for (const Intake &seen : intake())
                if (seen.pid == gtkPid && seen.type == "object:state-changed:focused")
                    return true;
            return false;
        }(),
        qPrintable(seenText()), scaledMs(10000));
    bool deactivated = false;
    for (const Intake &seen : intake()) {
        if (seen.pid == gtkPid)
            QVERIFY2(!seen.queued, qPrintable(seen.type));
        deactivated |= seen.type == "window:deactivate" && seen.pid == int(m_qt->pid()) && seen.queued;
    }
    QVERIFY(deactivated);
    QCOMPARE(m_desktop->getFocusPid(), int(m_qt->pid()));
    QVERIFY(!m_desktop->isCaptureTextSuccess());
    QVERIFY(m_desktop->getSelectedContext().isNull());
    QVERIFY(m_log->containsText("m_AtspiText is nullptr or pid error:"));
    // Nothing to insert into: the insertion tool's fallback serves.
    QVERIFY(!m_desktop->atspiInsertText("x", 0, true));

    m_desktop->setOwnPid(int(QCoreApplication::applicationPid()));
    QVERIFY(capture(*m_gtk));
    QVERIFY(m_desktop->appInfo().contains("toolkit(gtk)"));
}

void TestAtspiDesktop::burstIsCoalesced()
{
    QVERIFY(capture(*m_qt));
    m_qt->send("set ");
    m_qt->send("set2 mark");
    QVERIFY(m_qt->waitForState([](const TextTarget::State &s) { return s.text.isEmpty() && s.second == "mark"; }));
    const int qtPid = int(m_qt->pid());
    // A window's activation may still be settling (a toolkit takes the focus
    // back a while after another client took it): its events can come
    // before or after the burst's, so neither count nor order is assumed.
    const auto queued = [&](bool focusOfQt) {
        int count = 0;
        for (const Intake &seen : intake())
            count += seen.queued
                  && (!focusOfQt || (seen.pid == qtPid && seen.type == "object:state-changed:focused"));
        return count;
    };
    {
        std::lock_guard<std::mutex> lock(m_intakeMutex);
        m_intake.clear();
    }
    // Three focus changes within the window queue three focus events.
    m_desktop->holdWorker(true);
    const int handledBefore = m_desktop->handledEvents();
    m_qt->send("focus2");
    m_qt->send("focus");
    m_qt->send("focus2");
    QTRY_VERIFY_WITH_TIMEOUT(queued(true) >= 3, scaledMs(10000));
    const int queuedAtRelease = queued(false);
    int windowsAfterFocus = 0;
    for (const Intake &seen : intake()) {
        if (seen.queued)
            windowsAfterFocus = seen.type == "object:state-changed:focused" ? 0 : windowsAfterFocus + 1;
    }
    m_desktop->holdWorker(false);

    // The newest, the second field, is the one captured: its selection, made
    // after the changes, tells it from the first field, which has none.
    m_qt->send("select2 0 4");
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop->getSelectedContext(), QString("mark"), scaledMs(10000));
    // All that was queued at the release up to its newest focus is handled
    // as one event, each window event after that on its own; an event queued
    // after the release at most once more. Handled ones were queued first.
    const int handled = m_desktop->handledEvents() - handledBefore;
    const int queuedLate = queued(false) - queuedAtRelease;
    QVERIFY2(handled >= 1 && handled <= 1 + windowsAfterFocus + queuedLate,
             qPrintable(QStringLiteral("%1 handled, %2 queued at the release (%3 window events after the newest "
                                       "focus), %4 after")
                            .arg(handled)
                            .arg(queuedAtRelease)
                            .arg(windowsAfterFocus)
                            .arg(queuedLate)));

    QVERIFY(m_desktop->atspiInsertText("burst", 0, true));
    QVERIFY(m_qt->waitForState([](const TextTarget::State &s) { return s.second == "burst"; }));
    QCOMPARE(m_qt->state().text, QString());

    // Back to the first field for the tests that follow.
    const int handledNow = m_desktop->handledEvents();
    QVERIFY(m_qt->focus());
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop->handledEvents() > handledNow, scaledMs(10000));
}

// The application the focus left may tell of its window's deactivation
// after the next one told of its focus: in one burst, that focus still
// stands (the deactivation, handled as the newest, emptied the record).
void TestAtspiDesktop::deactivationAfterTheFocus()
{
    const int qtPid = int(m_qt->pid());
    const pid_t gtkPid = pid_t(m_gtk->pid());
    const auto lastQueued = [&](int pid, const QString &type) {
        const QList<Intake> seen = intake();
        for (auto it = seen.crbegin(); it != seen.crend(); ++it)
            if (it->queued && it->pid == pid)
                return it->type == type;
        return false;
    };
    const auto clearIntake = [&] {
        std::lock_guard<std::mutex> lock(m_intakeMutex);
        m_intake.clear();
    };
    QVERIFY(capture(*m_qt));
    clearIntake();
    QVERIFY(capture(*m_gtk));
    // Until the Qt application has let its window go, a "focus" may find it
    // still active and change nothing.
    QTRY_VERIFY_WITH_TIMEOUT(lastQueued(qtPid, "window:deactivate"), scaledMs(10000));
    clearIntake();
    m_desktop->holdWorker(true);
    // Stopped, the GTK application reads of its lost focus only once the Qt
    // application's focus is queued.
    QCOMPARE(::kill(gtkPid, SIGSTOP), 0);
    QVERIFY(m_qt->focus());
    QTRY_VERIFY_WITH_TIMEOUT(lastQueued(qtPid, "object:state-changed:focused"), scaledMs(10000));
    ::kill(gtkPid, SIGCONT);
    QTRY_VERIFY_WITH_TIMEOUT(lastQueued(int(gtkPid), "window:deactivate"), scaledMs(10000));
    m_desktop->holdWorker(false);
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop->isCaptureTextSuccess() && m_desktop->getFocusPid() == qtPid,
                             scaledMs(10000));
    QVERIFY2(m_desktop->appInfo().contains("toolkit(Qt)"), qPrintable(m_desktop->appInfo()));
}

void TestAtspiDesktop::insertion_data()
{
    QTest::addColumn<bool>("gtk");
    QTest::addColumn<QString>("initial");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("selectionStart"); // -1: none
    QTest::addColumn<int>("selectionEnd");
    QTest::addColumn<QStringList>("requests"); // "status:text"
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("expectedCaret"); // -1: not looked at

    for (bool gtk : {false, true}) {
        const QByteArray kit = gtk ? "gtk: " : "qt: ";
        // GTK is given bytes and its caret is moved; Qt is given characters.
        QTest::newRow(kit + "begin inserts at the caret") << gtk << "abcd" << 2 << -1 << -1 << QStringList{"0:你好"}
                                                          << "ab你好cd" << (gtk ? 4 : -1);
        QTest::newRow(kit + "begin with empty text changes nothing")
            << gtk << "abcd" << 1 << -1 << -1 << QStringList{"0:"} << "abcd" << 1;
        QTest::newRow(kit + "a selection is deleted first")
            << gtk << "abcdef" << 0 << 1 << 4 << QStringList{"0:X"} << "aXef" << -1;
        QTest::newRow(kit + "status 3 only deletes the selection")
            << gtk << "abcdef" << 0 << 1 << 4 << QStringList{"3:X"} << "aef" << -1;
        QTest::newRow(kit + "status 3 without selection") << gtk << "abcd" << 2 << -1 << -1 << QStringList{"3:X"}
                                                          << "abcd" << 2;
        QTest::newRow(kit + "finish then replace replaces what it placed")
            << gtk << "abcd" << 2 << -1 << -1 << QStringList{"2:", "1:你", "1:你好", "2:"} << "ab你好cd"
            << (gtk ? 4 : -1);
        QTest::newRow(kit + "replace without a start deletes nothing")
            << gtk << "abcd" << 2 << -1 << -1 << QStringList{"1:X"} << "abXcd" << -1;
        QTest::newRow(kit + "replace after the caret moved replaces only its own text")
            << gtk << "abcd" << 2 << -1 << -1 << QStringList{"2:xy", "caret:0", "1:Z"} << "abZcd" << -1;
        QTest::newRow(kit + "replace after its text was edited deletes nothing")
            << gtk << "abcd" << 2 << -1 << -1 << QStringList{"2:xy", "set:abQQcd", "caret:1", "1:Z"} << "aZbQQcd"
            << -1;
        QTest::newRow(kit + "replace in a new dictation deletes nothing")
            << gtk << "abcd" << 2 << -1 << -1 << QStringList{"2:xy", "end", "caret:0", "1:Z"} << "Zabxycd" << -1;
    }
}

void TestAtspiDesktop::insertion()
{
    QFETCH(bool, gtk);
    QFETCH(QString, initial);
    QFETCH(int, caret);
    QFETCH(int, selectionStart);
    QFETCH(int, selectionEnd);
    QFETCH(QStringList, requests);
    QFETCH(QString, expected);
    QFETCH(int, expectedCaret);

    TextTarget &target = gtk ? *m_gtk : *m_qt;
    QVERIFY(capture(target));
    target.send("set " + initial);
    target.send("caret " + QString::number(caret));
    if (selectionStart >= 0)
        target.send(QStringLiteral("select %1 %2").arg(selectionStart).arg(selectionEnd));
    QVERIFY(target.waitForState([&](const TextTarget::State &s) { return s.text == initial; }));
    QTRY_COMPARE_WITH_TIMEOUT(target.state().caret, selectionStart >= 0 ? selectionEnd : caret, scaledMs(10000));
    m_desktop->endInsertion();

    m_log->clear();
    for (const QString &request : requests) {
        const QString kind = request.section(':', 0, 0);
        const QString text = request.section(':', 1);
        if (kind == "caret") {
            target.send("caret " + text);
            QTRY_COMPARE_WITH_TIMEOUT(target.state().caret, text.toInt(), scaledMs(10000));
            continue;
        }
        if (kind == "end") {
            m_desktop->endInsertion();
            continue;
        }
        if (kind == "set") {
            target.send("set " + text);
            QVERIFY(target.waitForState([&](const TextTarget::State &s) { return s.text == text; }));
            continue;
        }
        QVERIFY(m_desktop->atspiInsertText(text, kind.toInt(), true));
    }
    QVERIFY2(target.waitForState([&](const TextTarget::State &s) { return s.text == expected; }),
             qPrintable(target.state().text));
    if (expectedCaret >= 0)
        QTRY_COMPARE_WITH_TIMEOUT(target.state().caret, expectedCaret, scaledMs(10000));
    QCOMPARE(m_log->count(QtDebugMsg, "iat delete pos:"), selectionStart >= 0 ? 1 : 0);
}

void TestAtspiDesktop::selectionReadBack()
{
    for (TextTarget *target : {m_qt.get(), m_gtk.get()}) {
        QVERIFY(capture(*target));
        target->send("set hello 世界");
        QVERIFY(target->waitForState([](const TextTarget::State &s) { return s.text == "hello 世界"; }));
        target->send("caret 0");
        QTRY_COMPARE_WITH_TIMEOUT(target->state().caret, 0, scaledMs(10000));
        m_log->clear();
        QVERIFY(m_desktop->getSelectedContext().isNull());
        QVERIFY(m_log->containsText("select pos:"));
        target->send("select 6 8");
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop->getSelectedContext(), QString("世界"), scaledMs(10000));
    }
}

// The GUI thread runs its event loop (the default GLib context) while the
// worker handles the applications' focus events: GTK's direct connection is
// dispatched by the listener only, and no reply to the worker's calls goes
// astray (one that did held the worker for the whole bound, and the event
// was dropped).
void TestAtspiDesktop::guiLoopTakesNoReply()
{
    const int eventBound = AtspiDesktop::eventBound();
    AtspiDesktop::setEventBound(scaledMs(5000));
    m_log->clear();
    for (int round = 0; round < 10; ++round) {
        QVERIFY(capture(*m_qt));
        QVERIFY(capture(*m_gtk));
    }
    AtspiDesktop::setEventBound(eventBound);
    QCOMPARE(m_log->find(QtWarningMsg, {"dropped: its application did not answer"}), QStringList());
}

// An application that stops answering in the middle of an event: the event is
// dropped within its bound, and an insertion queued behind it still lands in
// the recorded field within the callers' wait.
void TestAtspiDesktop::stopInTheMiddleOfAnEvent()
{
    QVERIFY(capture(*m_gtk));
    m_gtk->send("set ");
    QTRY_VERIFY_WITH_TIMEOUT(m_gtk->state().text.isEmpty(), scaledMs(10000));
    // The GTK application stands in for this process: only the Qt
    // application's events are handled, the record stays the GTK field's.
    m_desktop->setOwnPid(int(m_gtk->pid()));
    const int qtPid = int(m_qt->pid());
    std::atomic<bool> stopped{false};
    m_desktop->setHandlingObserver([&](const QString &, int pid) {
        if (pid == qtPid && !stopped.exchange(true))
            ::kill(pid_t(qtPid), SIGSTOP);
    });
    const int callBound = AtspiDesktop::callBound();
    const int eventBound = AtspiDesktop::eventBound();
    AtspiDesktop::setCallBound(0);
    AtspiDesktop::setEventBound(0);
    m_log->clear();
    // No wait for its report: it may be stopped before it writes it.
    m_qt->send("focus");
    QTRY_VERIFY_WITH_TIMEOUT(stopped, scaledMs(10000));
    const bool inserted = m_desktop->atspiInsertText("mid", 0, true);
    ::kill(pid_t(qtPid), SIGCONT);
    m_desktop->setHandlingObserver(nullptr);
    AtspiDesktop::setCallBound(callBound);
    AtspiDesktop::setEventBound(eventBound);
    m_desktop->setOwnPid(int(QCoreApplication::applicationPid()));
    QVERIFY(inserted);
    QVERIFY(m_gtk->waitForState([](const TextTarget::State &s) { return s.text == "mid"; }));
    // The Qt application's event (its focus, or its window's deactivation)
    // went, told once.
    QTRY_COMPARE_WITH_TIMEOUT(
        m_log->count(QtWarningMsg, "dropped: its application did not answer within 400 ms"), 1, scaledMs(10000));
}

// An application that stops answering while the worker talks to it: the
// callers wait for the worker at most the bound, not for the library's own
// time-outs (each call of it 800 ms, the first one of an application 15 s).
void TestAtspiDesktop::stoppedApplicationHoldsNoCaller()
{
    QVERIFY(capture(*m_qt));
    m_qt->send("set ");
    QVERIFY(m_qt->waitForState([](const TextTarget::State &s) { return s.text.isEmpty(); }));
    AtspiDesktop::setCallBound(100);
    const pid_t pid = pid_t(m_qt->pid());
    QCOMPARE(::kill(pid, SIGSTOP), 0);
    QElapsedTimer clock;
    clock.start();
    m_desktop->atspiInsertText("late", 0, true);
    const QString selected = m_desktop->getSelectedContext();
    m_desktop->endInsertion();
    const qint64 elapsed = clock.elapsed();
    ::kill(pid, SIGCONT);
    AtspiDesktop::setCallBound(0);
    QCOMPARE(AtspiDesktop::callBound(), 800);
    QVERIFY(selected.isNull());
    QVERIFY2(elapsed < 700, qPrintable(QString::number(elapsed)));
    // The worker comes back to the callers once the application answers.
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop->isCaptureTextSuccess(), scaledMs(20000));
}

QTEST_MAIN(TestAtspiDesktop)
#include "tst_atspidesktop.moc"
