// The shutdown and lock front ends of the desktop peer, each present,
// refusing or absent on its own.
#include <QTest>

#include "abilitycode.h"
#include "abilitytest.h"
#include "desktoppeer.h"
#include "messagelog.h"
#include "tesselshutdownrequest.h"

// Runs one TesselShutdownRequest through all combinations of the two front ends being present,
// refusing or absent. Each row sets up the peer, requests the confirmation and then the lock, and
// checks code and log after each request. Because both requests share the peer and the ability
// object, a row also shows that the state of one front end does not affect the other. The peer's
// record is compared last, in the order of the requests.
class TestTesselShutdownRequest : public QObject
{
    Q_OBJECT
private slots:
    void fronts_data();
    void fronts();
};

void TestTesselShutdownRequest::fronts_data()
{
    QTest::addColumn<QString>("shutdown"); // "present", "error" or "absent"
    QTest::addColumn<QString>("lock");

    const QStringList states{"present", "error", "absent"};
    // Three states for each front end give 3 x 3 = 9 rows.
    for (const QString &shutdown : states)
        for (const QString &lock : states)
            QTest::addRow("shutdown %s, lock %s", qPrintable(shutdown), qPrintable(lock)) << shutdown << lock;
}

void TestTesselShutdownRequest::fronts()
{
    QFETCH(QString, shutdown);
    QFETCH(QString, lock);

    QStringList absent;
    if (shutdown == "absent")
        absent << "shutdown";
    if (lock == "absent")
        absent << "lock";
    DesktopPeer desktop(absent);
    QVERIFY(desktop.start());
    if (shutdown == "error")
        QVERIFY(desktop.script("shutdown.Show", "error", "shutdown refused"));
    if (lock == "error")
        QVERIFY(desktop.script("lock.Show", "error", "lock refused"));

    TesselShutdownRequest request;
    {
        // Each block has its own log, so a message from the first request is not counted against
        // the second.
        MessageLog messages;
        QCOMPARE(request.requestConfirm(), shutdown == "present" ? 0 : -12001);
        if (shutdown == "present")
            QVERIFY_NO_CRITICAL(messages);
        else
            QVERIFY_ONE_CRITICAL(messages, "Failed to switch to shutdown front Error message: ");
        if (shutdown == "error")
            QVERIFY(messages.messages(QtCriticalMsg).first().contains("shutdown refused"));
    }
    {
        MessageLog messages;
        QCOMPARE(request.requestLockScreen(), lock == "present" ? 0 : -11701);
        if (lock == "present")
            QVERIFY_NO_CRITICAL(messages);
        else
            QVERIFY_ONE_CRITICAL(messages, "Failed to lock front Error message: ");
    }
    // A refusing front end still records the call; only an absent one adds nothing.
    QStringList expected;
    if (shutdown != "absent")
        expected << "shutdown.Show []";
    if (lock != "absent")
        expected << "lock.Show []";
    QCOMPARE(desktop.calls(), expected);
}

QTEST_GUILESS_MAIN(TestTesselShutdownRequest)
#include "tst_tesselshutdownrequest.moc"
