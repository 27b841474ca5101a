// How the real program ends: on SIGTERM and SIGINT, and when its display or
// its session bus goes away first. Each row gives the program an X server
// and a session bus of its own, so that the row can end them; the program
// must end with status 0 (or by the signal sent), never by SIGSEGV or with a
// sanitizer report, and say why it quit.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

namespace {

const char kService[] = "com.sarnova.zirarududoz";

// A process started by the test and ended by it at the latest on destruction.
class Child
{
public:
    ~Child()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    QProcess process;
};

} // namespace

class TstLostConnection : public QObject
{
    Q_OBJECT

private slots:
    void ends_data();
    void ends();
};

void TstLostConnection::ends_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("line");
    QTest::newRow("SIGTERM") << "SIGTERM" << "";
    QTest::newRow("SIGINT") << "SIGINT" << "";
    QTest::newRow("display first") << "display" << "the display connection is gone: quitting";
    QTest::newRow("session bus first") << "bus" << "the session bus connection is gone: quitting";
}

void TstLostConnection::ends()
{
    QFETCH(QString, what);
    QFETCH(QString, line);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());

    // An X server of the program's own: it writes its display number to
    // the descriptor it is given.
    Child xvfb;
    const QString displayFile = tmp.filePath(QStringLiteral("display"));
    xvfb.process.setStandardOutputFile(displayFile);
    xvfb.process.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                               QStringLiteral("0"), QStringLiteral("1280x800x24"),
                                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QVERIFY(xvfb.process.waitForStarted());
    QString display;
    const auto readDisplay = [&] {
        QFile file(displayFile);
        if (file.open(QIODevice::ReadOnly))
            display = QString::fromLatin1(file.readAll()).trimmed();
        return !display.isEmpty();
    };
    QTRY_VERIFY_WITH_TIMEOUT(readDisplay(), 20000);

    // A session bus of its own, printing its address.
    Child bus;
    bus.process.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                      QStringLiteral("--print-address=1")});
    QVERIFY(bus.process.waitForStarted());
    while (!bus.process.canReadLine() && bus.process.waitForReadyRead(20000)) {
    }
    const QString address = QString::fromLatin1(bus.process.readLine()).trimmed();
    QVERIFY(!address.isEmpty());
    QDBusConnection watcher = QDBusConnection::connectToBus(address, QStringLiteral("tst_lostconnection-") + what);
    QVERIFY(watcher.isConnected());

    Child program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    program.process.setProcessEnvironment(env);
    program.process.setProcessChannelMode(QProcess::MergedChannels);
    program.process.start(QStringLiteral(TZ_PROGRAM), QStringList());
    QVERIFY(program.process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(watcher.interface()->isServiceRegistered(QString::fromLatin1(kService)), 60000);

    int signal = 0;
    if (what == QLatin1String("SIGTERM"))
        signal = SIGTERM;
    else if (what == QLatin1String("SIGINT"))
        signal = SIGINT;
    if (signal) {
        ::kill(pid_t(program.process.processId()), signal);
    } else {
        QProcess &peer = what == QLatin1String("display") ? xvfb.process : bus.process;
        peer.terminate();
        QVERIFY(peer.waitForFinished(20000));
    }
    QVERIFY(program.process.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(program.process.readAll());
    const auto context = qPrintable(output.right(4000));
    if (program.process.exitStatus() == QProcess::CrashExit) {
        // Only the signal the row sent may end it.
        QVERIFY2(signal != 0 && program.process.exitCode() == signal, context);
    } else {
        QVERIFY2(program.process.exitCode() == 0, context);
    }
    QVERIFY2(!output.contains(QLatin1String("AddressSanitizer")) && !output.contains(QLatin1String("runtime error:"))
                 && !output.contains(QLatin1String("LeakSanitizer")),
             context);
    if (!line.isEmpty())
        QVERIFY2(output.contains(line), context);
}

QTEST_GUILESS_MAIN(TstLostConnection)
#include "tst_lostconnection.moc"
