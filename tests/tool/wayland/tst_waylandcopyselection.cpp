// The Wayland primary-selection reader: the bounded pipe read on its own,
// an X11 session without a compositor, and, on a headless compositor with
// data control, selections set by wl-copy and by a selection owner of the
// tests that can hold a request open.

#include "desktoppeers.h"
#include "messagelog.h"
#include "peerprocess.h"
#include "pipereader.h"
#include "waylandcopyselection.h"

#include <QProcess>
#include <QtTest>

#include <memory>
#include <sys/eventfd.h>
#include <unistd.h>

class TestWaylandCopySelection : public QObject
{
    Q_OBJECT
private slots:
    void pipeRead_data();
    void pipeRead();
    void noCompositorGivesNull();
    void compositorSelections();

private:
    // The selection owner of the tests, steered over its standard input.
    bool ownerSays(QProcess &owner, const QByteArray &line);
};

void TestWaylandCopySelection::pipeRead_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<bool>("close");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QByteArray>("read");
    QTest::newRow("finished") << QByteArray("hello\0world", 11) << true << false << int(PipeRead::Finished)
                              << QByteArray("hello\0world", 11);
    QTest::newRow("empty") << QByteArray() << true << false << int(PipeRead::Finished) << QByteArray();
    QTest::newRow("over the cap") << QByteArray(100, 'x') << true << false << int(PipeRead::TooLarge)
                                  << QByteArray(64, 'x');
    QTest::newRow("writer never closes") << QByteArray("partial") << false << false << int(PipeRead::TimedOut)
                                         << QByteArray("partial");
    QTest::newRow("cancelled") << QByteArray("partial") << false << true << int(PipeRead::Cancelled)
                               << QByteArray();
}

void TestWaylandCopySelection::pipeRead()
{
    QFETCH(QByteArray, written);
    QFETCH(bool, close);
    QFETCH(bool, cancel);
    QFETCH(int, outcome);
    QFETCH(QByteArray, read);
    int fds[2];
    QCOMPARE(::pipe(fds), 0);
    const int wake = ::eventfd(0, EFD_CLOEXEC);
    QVERIFY(::write(fds[1], written.constData(), size_t(written.size())) == written.size());
    if (close)
        ::close(fds[1]);
    if (cancel) {
        const uint64_t one = 1;
        QCOMPARE(::write(wake, &one, sizeof one), ssize_t(sizeof one));
    }
    // A cancelled read must not wait for the deadline: a long one shows it.
    QElapsedTimer timer;
    timer.start();
    const PipeRead result = readPipe(fds[0], cancel ? 60000 : 200, 64, wake);
    QCOMPARE(int(result.outcome), outcome);
    QCOMPARE(result.data, read);
    if (cancel)
        QVERIFY(timer.elapsed() < 30000);
    ::close(fds[0]);
    if (!close)
        ::close(fds[1]);
    ::close(wake);
}

void TestWaylandCopySelection::noCompositorGivesNull()
{
    // The session has no compositor: the reader stays idle.
    QVERIFY(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
    MessageLog log;
    WaylandCopySelection reader;
    // The connection thread's last word: after it, no device can come.
    QTRY_VERIFY(log.containsText("no wayland compositor"));
    QVERIFY(!reader.hasDataDevice());
    QVERIFY(WaylandCopySelection::lastSelectedText().isNull());
}

bool TestWaylandCopySelection::ownerSays(QProcess &owner, const QByteArray &line)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        if (owner.canReadLine()) {
            if (owner.readLine().trimmed() == line)
                return true;
            continue;
        }
        if (owner.state() != QProcess::Running)
            return false;
        owner.waitForReadyRead(20);
    }
    return false;
}

void TestWaylandCopySelection::compositorSelections()
{
    HeadlessCompositor compositor;
    const QString why = compositor.start();
    if (!why.isEmpty())
        QSKIP(qPrintable("no headless compositor here: " + why));
    qputenv("WAYLAND_DISPLAY", compositor.display().toUtf8());
    MessageLog log;

    WaylandCopySelection reader;
    QTRY_VERIFY_WITH_TIMEOUT(reader.hasDataDevice(), 10000);

    const auto wlCopy = [](const QByteArray &bytes) {
        QProcess copy;
        copy.start("wl-copy", {"--primary", "--type", "text/plain"});
        copy.write(bytes);
        copy.closeWriteChannel();
        // wl-copy leaves a child serving the selection and ends.
        return copy.waitForFinished(10000) && copy.exitCode() == 0;
    };
    QVERIFY(wlCopy("hello wayland"));
    QTRY_COMPARE_WITH_TIMEOUT(WaylandCopySelection::lastSelectedText(), QString("hello wayland"), 10000);
    QVERIFY(wlCopy(QByteArray("cut\0after the zero", 18)));
    QTRY_COMPARE_WITH_TIMEOUT(WaylandCopySelection::lastSelectedText(), QString("cut"), 10000);
    QVERIFY(log.containsText("offeredMimeTypes"));

    QProcess owner;
    owner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    owner.start(PeerProcess::peerPath("wlselection-peer"), QStringList());
    QVERIFY(owner.waitForStarted(10000));
    QVERIFY(ownerSays(owner, "ready"));

    // A read held open: the text is null while it is under way; a newer
    // read that finishes first sets its text, the older one ending later is
    // dropped (a stale selection would be read aloud).
    owner.write("hold\nset " + QByteArray("first").toHex() + "\n");
    QVERIFY(ownerSays(owner, "held"));
    QTRY_VERIFY_WITH_TIMEOUT(WaylandCopySelection::lastSelectedText().isNull(), 10000);
    owner.write("set " + QByteArray("second").toHex() + "\n");
    QVERIFY(ownerSays(owner, "sent"));
    QTRY_COMPARE_WITH_TIMEOUT(WaylandCopySelection::lastSelectedText(), QString("second"), 10000);
    owner.write("release\n");
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QtDebugMsg, "older selection read dropped"), 1, 10000);
    QCOMPARE(WaylandCopySelection::lastSelectedText(), QString("second"));

    // 20 offers whose reads all stay open: at most 16 readers; once released
    // the newest offer's text wins, whichever read ends last.
    log.clear();
    owner.write("hold-all\n");
    for (int i = 1; i <= 20; ++i) {
        owner.write("set " + QByteArray("offer " + QByteArray::number(i)).toHex() + "\n");
        QVERIFY(ownerSays(owner, "held"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QtDebugMsg, "selection read waits for a free reader"), 4, 10000);
    for (const QString &line : log.find(QtDebugMsg, {"Max thread:  16 active thread: "}))
        QVERIFY2(line.section("active thread: ", 1).trimmed().toInt() <= 16, qPrintable(line));
    QCOMPARE(log.count(QtDebugMsg, "Max thread:  16 active thread:  16"), 4);
    owner.write("release\n");
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QtDebugMsg, "older selection read dropped"), 16, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(WaylandCopySelection::lastSelectedText(), QString("offer 20"), 10000);
    log.clear();

    // An owner that never ends its answer: the read gives up at its deadline
    // and leaves nothing.
    reader.setReadLimits(300, WaylandCopySelection::kMaxSelectionBytes);
    owner.write("hold\nset " + QByteArray("never").toHex() + "\n");
    QVERIFY(ownerSays(owner, "held"));
    QTRY_VERIFY_WITH_TIMEOUT(log.containsText("selection owner sent no end within 300 ms"), 10000);
    QVERIFY(WaylandCopySelection::lastSelectedText().isNull());
    owner.write("release\n");

    // Over the size cap: the first bytes, without a character cut in two.
    reader.setReadLimits(3000, 8);
    owner.write("set " + QString("abcdef世界").toUtf8().toHex() + "\n");
    QVERIFY(ownerSays(owner, "sent"));
    QTRY_COMPARE_WITH_TIMEOUT(WaylandCopySelection::lastSelectedText(), QString("abcdef"), 10000);
    QVERIFY(log.containsText("selection cut at 8 bytes"));

    owner.write("quit\n");
    owner.waitForFinished(3000);
}

QTEST_MAIN(TestWaylandCopySelection)
#include "tst_waylandcopyselection.moc"
