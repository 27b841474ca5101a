// The X primary-selection memory on the session's X display: selections of
// a Qt and a GTK application filed under the process the accessibility-bus
// listener reports as focused, trimmed; blanks change nothing; the query
// follows the focus; ended processes are purged; with no focus known the
// key is -1.

#include "atspidesktop.h"
#include "controltesttools.h"
#include "desktoppeers.h"
#include "qselectionmonitor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtTest>

#include <memory>

class TestQSelectionMonitor : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void noFocusFilesUnderMinusOne();
    void filedUnderTheFocusedProcess();
    void endedProcessesArePurged();

private:
    // Focus into the target until the listener reports its process.
    bool focus(TextTarget &target, TextTarget *other = nullptr);
    // Waits until the display announced one more primary-selection change.
    bool waitForSelectionChange(int before);

    std::unique_ptr<GSettingsOnPath> m_gsettings;
    A11yBus m_bus;
    std::unique_ptr<QSelectionMonitor> m_monitor;
    int m_changes = 0;
};

void TestQSelectionMonitor::initTestCase()
{
    QVERIFY(m_bus.start());
    m_gsettings.reset(new GSettingsOnPath(GSettingsOnPath::answering("true")));
    // A short purge interval: the wait is the memory's own, not the test's.
    m_monitor.reset(new QSelectionMonitor(100));
    connect(QGuiApplication::clipboard(), &QClipboard::selectionChanged, this, [this] { ++m_changes; });
}

bool TestQSelectionMonitor::focus(TextTarget &target, TextTarget *other)
{
    return focusUntil(target, other, [&] { return AtspiDesktop::getInstance()->getFocusPid() == int(target.pid()); });
}

bool TestQSelectionMonitor::waitForSelectionChange(int before)
{
    QElapsedTimer timer;
    timer.start();
    while (m_changes <= before && timer.elapsed() < 10000)
        QTest::qWait(10);
    return m_changes > before;
}

void TestQSelectionMonitor::noFocusFilesUnderMinusOne()
{
    // The listener has not run yet: no focused process is known.
    QCOMPARE(AtspiDesktop::getInstance()->getFocusPid(), -1);
    // No process -1 exists, so the next purge pass drops the entry: a monitor
    // on the real 5 s interval, lest a loaded machine see the short one's pass
    // between the two reads.
    QSelectionMonitor monitor(5000);
    const int before = m_changes;
    QGuiApplication::clipboard()->setText(QStringLiteral("  mine \n"), QClipboard::Selection);
    QVERIFY(waitForSelectionChange(before));
    QCOMPARE(monitor.entries().value("-1"), QString("mine"));
    QCOMPARE(monitor.getSelectedText(), QString("mine"));
}

void TestQSelectionMonitor::filedUnderTheFocusedProcess()
{
    AtspiDesktop::getInstance()->start(QThread::InheritPriority);
    TextTarget qt(QStringLiteral("textfield-qt"));
    TextTarget gtk(QStringLiteral("textfield-gtk"));
    QVERIFY(qt.start());
    QVERIFY(gtk.start());
    const QString qtKey = QString::number(qt.pid());
    const QString gtkKey = QString::number(gtk.pid());

    QVERIFY(focus(qt));
    int before = m_changes;
    qt.send("primary  word ");
    QVERIFY(waitForSelectionChange(before));
    QCOMPARE(m_monitor->entries().value(qtKey), QString("word"));

    // Blanks only: announced, not filed.
    before = m_changes;
    qt.send("primary    ");
    QVERIFY(waitForSelectionChange(before));
    QCOMPARE(m_monitor->entries().value(qtKey), QString("word"));

    QVERIFY(focus(gtk, &qt));
    before = m_changes;
    gtk.send("primary gtk text");
    QVERIFY(waitForSelectionChange(before));
    QCOMPARE(m_monitor->entries().value(gtkKey), QString("gtk text"));
    QCOMPARE(m_monitor->getSelectedText(), QString("gtk text"));
    QVERIFY(focus(qt, &gtk));
    QCOMPARE(m_monitor->getSelectedText(), QString("word"));
}

void TestQSelectionMonitor::endedProcessesArePurged()
{
    QString key;
    {
        TextTarget qt(QStringLiteral("textfield-qt"));
        QVERIFY(qt.start());
        key = QString::number(qt.pid());
        QVERIFY(focus(qt));
        const int before = m_changes;
        qt.send("primary short-lived");
        QVERIFY(waitForSelectionChange(before));
        QCOMPARE(m_monitor->entries().value(key), QString("short-lived"));
        QCOMPARE(m_monitor->getSelectedText(), QString("short-lived"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_monitor->entries().contains(key), 5000);
    // The focus pid still names the ended process: nothing is filed for it.
    QCOMPARE(m_monitor->getSelectedText(), QString());
}

QTEST_MAIN(TestQSelectionMonitor)
#include "tst_qselectionmonitor.moc"
