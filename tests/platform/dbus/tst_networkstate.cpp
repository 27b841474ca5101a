// The network manager's state as the window, the translation plugin and the
// settings module ask it: each answer of the network-manager peer, and a
// silent one within the bound.
#include <QElapsedTimer>
#include <QTest>

#include <memory>

#include "networkstate.h"
#include "peerprocess.h"

class TestNetworkState : public QObject
{
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
};

void TestNetworkState::answers_data()
{
    QTest::addColumn<QStringList>("peer"); // its arguments; none: no network manager
    QTest::addColumn<bool>("asked");
    QTest::addColumn<quint32>("state");

    QTest::newRow("online") << QStringList{"--state", "70"} << true << 70u;
    QTest::newRow("connecting") << QStringList{"--state", "50"} << true << 50u;
    QTest::newRow("error") << QStringList{"--state", "70", "--error"} << false << 0u;
    QTest::newRow("silent") << QStringList{"--state", "70", "--silent"} << false << 0u;
    QTest::newRow("absent") << QStringList() << false << 0u;
}

void TestNetworkState::answers()
{
    QFETCH(QStringList, peer);
    QFETCH(bool, asked);
    QFETCH(quint32, state);

    std::unique_ptr<PeerProcess> manager;
    if (!peer.isEmpty()) {
        manager = std::make_unique<PeerProcess>(PeerProcess::peerPath("tz_peer_networkmanager"), peer);
        QVERIFY(manager->start("org.freedesktop.NetworkManager", PeerProcess::SystemBus));
    }
    quint32 answer = 0;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(networkManagerState(&answer, 300), asked);
    // The bus default would be 25 s.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(answer, state);
}

QTEST_GUILESS_MAIN(TestNetworkState)
#include "tst_networkstate.moc"
