/*
 * Runs the network monitor against a peer process that takes the network manager's name on the
 * system bus. A test tells the peer through setState which state to report, and the monitor
 * answers each report with sentStateSignal and each flip of its online flag with stateChanged.
 * Tests wait on the first signal to know a report has been handled, then judge the second and
 * isOnline. The static checkNetworkState is a separate path that asks the manager directly. The
 * first two tests need the bus without a manager, and the peer started in the second serves those
 * after it until checkAsksNowAndLeavesFlag replaces it.
 */
#include "networkmonitor.h"
#include "peerprocess.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

// The monitor is a process-wide singleton: the functions run in order and
// share one instance, created while no network manager runs.
class TestNetworkMonitor : public QObject
{
    Q_OBJECT

private slots:
    void checkWithoutManagerAnswersZero();
    void missingManagerReadsOfflineUntilReported();
    void reportsGiveOneChangePerTransition_data();
    void reportsGiveOneChangePerTransition();
    void receiverMayWaitForTheNextReport();
    void checkAsksNowAndLeavesFlag();
    void checkWithErrorReplyAnswersZero();
    void cleanupTestCase();

private:
    bool startPeer(const QStringList &arguments = {});
    void setState(quint32 state);

    std::unique_ptr<PeerProcess> m_peer;
};

bool TestNetworkMonitor::startPeer(const QStringList &arguments)
{
    // The running peer goes first, so that the bus name is free when its successor starts and no
    // test talks to the old one.
    m_peer.reset();
    m_peer.reset(new PeerProcess(PeerProcess::peerPath("tz_peer_networkmanager"), arguments));
    return m_peer->start("org.freedesktop.NetworkManager", PeerProcess::SystemBus);
}

// The reply only shows that the peer took the call, not that the monitor has seen the report, so
// callers wait on a spy afterwards. A failed QCOMPARE here leaves this helper only; the calling
// test runs on, already marked as failed.
void TestNetworkMonitor::setState(quint32 state)
{
    QDBusInterface control("org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                           "com.tessel.test.NetworkManagerControl", QDBusConnection::systemBus());
    const QDBusMessage reply = control.call("SetState", state);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
}

void TestNetworkMonitor::checkWithoutManagerAnswersZero()
{
    // An ignored message is also a required one: the test fails if it is not logged.
    QTest::ignoreMessage(QtCriticalMsg, "dbus call network manager state failed");
    QCOMPARE(NetworkMonitor::checkNetworkState(), 0u);
}

void TestNetworkMonitor::missingManagerReadsOfflineUntilReported()
{
    QTest::ignoreMessage(QtCriticalMsg, "dbus call network manager state failed");
    NetworkMonitor *monitor = NetworkMonitor::getInstance();
    QVERIFY(!monitor->isOnline());

    QVERIFY(startPeer());
    QSignalSpy changed(monitor, &NetworkMonitor::stateChanged);
    // 70 is the state that counts as online, so the flag goes from false to true and gives one
    // change carrying true.
    setState(70);
    QTRY_COMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toBool(), true);
    QVERIFY(monitor->isOnline());
}

void TestNetworkMonitor::reportsGiveOneChangePerTransition_data()
{
    QTest::addColumn<QList<quint32>>("reports");
    QTest::addColumn<QList<bool>>("changes");
    QTest::addColumn<bool>("online");

    // From offline, the first 70 gives true, the second changes nothing and 60 gives false.
    QTest::newRow("70 70 60") << QList<quint32>{70, 70, 60} << QList<bool>{true, false} << false;
    QTest::newRow("60 while offline") << QList<quint32>{60} << QList<bool>{} << false;
    QTest::newRow("50 60 20") << QList<quint32>{50, 60, 20} << QList<bool>{} << false;
    // 71 takes the monitor offline again, so online means exactly 70 and not 70 or more.
    QTest::newRow("undefined 71 after 70") << QList<quint32>{70, 71} << QList<bool>{true, false} << false;
    QTest::newRow("70 stays") << QList<quint32>{70, 70, 70} << QList<bool>{true} << true;
}

void TestNetworkMonitor::reportsGiveOneChangePerTransition()
{
    QFETCH(QList<quint32>, reports);
    QFETCH(QList<bool>, changes);
    QFETCH(bool, online);

    NetworkMonitor *monitor = NetworkMonitor::getInstance();
    // Every row starts offline.
    QSignalSpy reported(monitor, &NetworkMonitor::sentStateSignal);
    // A report raises sentStateSignal even when the flag stays as it was. Waiting for it here
    // keeps a change left over from the previous row out of the spy on stateChanged below.
    setState(0);
    QTRY_COMPARE(reported.count(), 1);
    QVERIFY(!monitor->isOnline());

    QSignalSpy changed(monitor, &NetworkMonitor::stateChanged);
    reported.clear();
    for (quint32 state : reports)
        setState(state);
    // The wait is for the number of reports, because a row that expects no change would have
    // nothing else to wait for.
    QTRY_COMPARE(reported.count(), reports.size());
    QList<bool> seen;
    for (const QList<QVariant> &arguments : changed)
        seen << arguments.at(0).toBool();
    QCOMPARE(seen, changes);
    QCOMPARE(monitor->isOnline(), online);
}

// A receiver connected directly that runs a nested event loop (as the wake-up
// gate does on the one-shot path) sees the next report inside its handler.
void TestNetworkMonitor::receiverMayWaitForTheNextReport()
{
    NetworkMonitor *monitor = NetworkMonitor::getInstance();
    QSignalSpy reported(monitor, &NetworkMonitor::sentStateSignal);
    setState(20);
    QTRY_COMPARE(reported.count(), 1);

    QList<bool> seen;
    bool nestedReportSeen = false;
    const QMetaObject::Connection connection
        = connect(monitor, &NetworkMonitor::stateChanged, this, [&](bool online) {
              seen << online;
              // The report of 20 sent below calls this handler again from inside the nested loop;
              // returning here ends the recursion at that second level.
              if (!online)
                  return;
              // Taken before the new report is requested, so only a later one can make
              // nestedReportSeen true.
              const int before = reported.count();
              setState(20);
              QEventLoop loop;
              QTimer guard;
              guard.setSingleShot(true);
              connect(monitor, &NetworkMonitor::sentStateSignal, &loop, &QEventLoop::quit);
              connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
              // Without a report the loop ends after 10 seconds and the test fails instead of
              // hanging.
              guard.start(10000);
              loop.exec();
              nestedReportSeen = reported.count() > before;
          });
    setState(70);
    QTRY_COMPARE(seen, (QList<bool>{true, false}));
    // The handler holds references to locals of this function, while the monitor lives on into the
    // next tests.
    disconnect(connection);
    QVERIFY(nestedReportSeen);
    QVERIFY(!monitor->isOnline());
}

void TestNetworkMonitor::checkAsksNowAndLeavesFlag()
{
    NetworkMonitor *monitor = NetworkMonitor::getInstance();
    QSignalSpy reported(monitor, &NetworkMonitor::sentStateSignal);
    setState(20);
    QTRY_COMPARE(reported.count(), 1);

    // A manager at 70 that has not reported it: the check sees it, the flag does not.
    QVERIFY(startPeer({"--state", "70"}));
    QCOMPARE(NetworkMonitor::checkNetworkState(), 70u);
    QVERIFY(!monitor->isOnline());
    QDBusInterface control("org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                           "com.tessel.test.NetworkManagerControl", QDBusConnection::systemBus());
    QDBusReply<quint32> calls = control.call("StateCalls");
    // The new peer counted one request, the one from checkNetworkState: the monitor did not query
    // the manager by itself when it appeared.
    QCOMPARE(calls.value(), 1u);
}

void TestNetworkMonitor::checkWithErrorReplyAnswersZero()
{
    // The peer is at 70 but answers with an error, which must read the same as no manager: 0 and
    // the logged message.
    QVERIFY(startPeer({"--state", "70", "--error"}));
    QTest::ignoreMessage(QtCriticalMsg, "dbus call network manager state failed");
    QCOMPARE(NetworkMonitor::checkNetworkState(), 0u);
}

void TestNetworkMonitor::cleanupTestCase()
{
    // The peer's stop waits on the bus for its name to go: here, while the
    // test run is still up, not from the test object's destructor.
    m_peer.reset();
}

QTEST_GUILESS_MAIN(TestNetworkMonitor)
#include "tst_networkmonitor.moc"
