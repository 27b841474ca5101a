// The identity the scheduling requests send, from the synchronisation daemon
// peer: present, absent or failing. Each row runs kov-probe, since a process
// reads it once.
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <memory>

#include "kovtestsupport.h"
#include "peerprocess.h"

using namespace KovTest;

// Checks each identity in two places against the same expected columns: the JSON line the probe
// prints and the form body of the request it sends.
class TestInfoGather : public QObject
{
    Q_OBJECT
private slots:
    void identity_data();
    void identity();
};

void TestInfoGather::identity_data()
{
    QTest::addColumn<QStringList>("daemon"); // arguments; empty: no daemon
    QTest::addColumn<QString>("hardwareId");
    QTest::addColumn<int>("userId");

    // Longer than the 64 characters a device id may have: the hardware id must come back whole,
    // the device id as its first 64.
    const QString long80 = QString(80, QLatin1Char('f'));
    QTest::newRow("daemon answers") << QStringList { "--hardware-id", "abc123", "--user-info", R"({"UserID":7})" }
                                    << "abc123" << 7;
    // Without --user-info the peer reports user 1000, and the rows without --hardware-id expect
    // its default id.
    QTest::newRow("long hardware id") << QStringList { "--hardware-id", long80 } << long80 << 1000;
    // A number given as text is converted, "55" to 55; text that is no number falls back to 0, as
    // in the next row.
    QTest::newRow("user id as text") << QStringList { "--user-info", R"({"UserID":"55"})" } << "hw-0123456789abcdef"
                                     << 55;
    QTest::newRow("user id no number") << QStringList { "--user-info", R"({"UserID":"none"})" }
                                       << "hw-0123456789abcdef" << 0;
    QTest::newRow("no user id") << QStringList { "--user-info", R"({"name":"x"})" } << "hw-0123456789abcdef" << 0;
    // A daemon that answers with errors must look the same as none at all: empty id, user 0.
    QTest::newRow("daemon fails") << QStringList { "--mode", "error" } << "" << 0;
    QTest::newRow("daemon absent") << QStringList() << "" << 0;
}

void TestInfoGather::identity()
{
    QFETCH(QStringList, daemon);
    QFETCH(QString, hardwareId);
    QFETCH(int, userId);

    // Declared outside the branch so that the daemon outlives it and is still there when the probe
    // reads the identity.
    std::unique_ptr<PeerProcess> peer;
    if (!daemon.isEmpty()) {
        peer.reset(new PeerProcess(PeerProcess::peerPath("syncdaemon-peer"), daemon));
        QVERIFY(peer->start("com.tessel.sync.Daemon"));
    }
    SchedulingServer server;
    QVERIFY(server.start());

    QProcess probe;
    // Keeps diagnostics out of standard output, which is parsed below.
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The address argument makes the probe store it as ruvo/url and synchronise once; without it
    // the probe would only print.
    probe.start(QStringLiteral(KOV_PROBE), { server.url() });
    // This blocks the test's own event loop, which works because the scheduling peer answers from
    // a process of its own.
    QVERIFY(probe.waitForFinished(30000));
    // The probe returns 1 when its synchronisation has not finished by the wait limit.
    QCOMPARE(probe.exitCode(), 0);
    // Only the first line is the identity. Without output, value(0) is empty and the comparisons
    // below fail on an empty object.
    const QJsonObject identity = QJsonDocument::fromJson(probe.readAllStandardOutput().split('\n').value(0)).object();
    QCOMPARE(identity.value("hardwareId").toString(), hardwareId);
    QCOMPARE(identity.value("userId").toInt(), userId);
    QCOMPARE(identity.value("deviceId").toString(), hardwareId.left(64));

    // What the requests carry: "did" empty and "uid" "0" without a daemon.
    QVERIFY(server.waitForRequests(kBasePath, 1));
    const QList<QJsonObject> requests = server.requests(kBasePath);
    // The agent repeats a failed attempt, so a single request also shows that the first answer was
    // accepted.
    QCOMPARE(requests.size(), 1);
    const auto fields = formFields(requests.at(0).value("body").toString());
    QCOMPARE(value(fields, "did"), hardwareId.left(64));
    QCOMPARE(value(fields, "uid"), QString::number(userId));
}

QTEST_GUILESS_MAIN(TestInfoGather)
#include "tst_infogather.moc"
