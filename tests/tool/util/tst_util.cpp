// Util: version strings, the bounded shell output, process names, the screen
// size at two device pixel ratios and the accessibility switch.

#include "controltesttools.h"
#include "peerprocess.h"
#include "util.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

class TestUtil : public QObject
{
    Q_OBJECT
private slots:
    void versions();
    void osVersion_data();
    void osVersion();
    void shellOutput_data();
    void shellOutput();
    void shellBufferBounds();
    void longCommandNotRun();
    void processName_data();
    void processName();
    void screenSize_data();
    void screenSize();
    void accessibility_data();
    void accessibility();
    void monotonicClock();
};

void TestUtil::versions()
{
    // The package version is a build setting ("1.9.17.8" by default).
    const QString version = QStringLiteral(TZ_PACKAGE_VERSION).trimmed();
    // The expected value is trimmed, so white space around the build setting must not reach the
    // caller.
    QCOMPARE(Util::getPackageVersion(), version);
    // escape() makes the dots of the version match only dots. Compiler version and build time
    // differ between builds, so only their shape is checked, while the platform is fixed to
    // x86_64.
    const QRegularExpression info("^version:" + QRegularExpression::escape(version)
                                  + ",platform:x86_64,gcc:\\d+\\.\\d+\\.\\d+,"
                                    "compile:\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$");
    QVERIFY2(info.match(Util::getBuildInfo()).hasMatch(), qPrintable(Util::getBuildInfo()));
}

void TestUtil::osVersion_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no version file
    QTest::addColumn<QString>("expected");

    QTest::newRow("no file") << QByteArray() << "qem---";
    // SystemName, OsBuild and the section line leave no trace in the result.
    QTest::newRow("three keys") << QByteArray("[Version]\nSystemName=Tessel\nMajorVersion=20\nMinorVersion=1050\n"
                                              "EditionName=Home\nOsBuild=11018.100\n")
                                << "qem-20-1050-Home";
    // The keys stand in another order than in the result, so they have to be found by name, and
    // the last one ends at the end of the file.
    QTest::newRow("no trailing line feed") << QByteArray("EditionName=Pro\nMinorVersion=1\nMajorVersion=23")
                                           << "qem-23-1-Pro";
    // A key that is not there leaves its place empty, but its dash stays.
    QTest::newRow("edition missing") << QByteArray("MajorVersion=20\nMinorVersion=1060\n") << "qem-20-1060-";
    QTest::newRow("empty file") << QByteArray("") << "qem---";
}

void TestUtil::osVersion()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);

    // The version file is looked up under the root prefix.
    QTemporaryDir root;
    QVERIFY(QDir().mkpath(root.path() + "/etc"));
    if (!file.isNull()) {
        // The file closes at the end of this block, which puts its buffered bytes on disk before
        // getOsVersion() reads them.
        QFile version(root.path() + "/etc/os-version");
        QVERIFY(version.open(QIODevice::WriteOnly));
        version.write(file);
    }
    const QByteArray oldRoot = qgetenv("TESSEL_ZIR_ROOT");
    qputenv("TESSEL_ZIR_ROOT", QFile::encodeName(root.path()));
    const QString version = Util::getOsVersion();
    // Restored before the comparison: a failing QCOMPARE returns at once and would leave the
    // variable naming a folder that is about to be deleted.
    qputenv("TESSEL_ZIR_ROOT", oldRoot);
    QCOMPARE(version, expected);
}

void TestUtil::shellOutput_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("one line") << "printf abc" << QByteArray("abc");
    QTest::newRow("lines kept") << "printf 'a\\nb\\n'" << QByteArray("a\nb\n");
    QTest::newRow("nothing printed") << "true" << QByteArray();
    QTest::newRow("exit status ignored") << "printf hi; exit 3" << QByteArray("hi");
    // One of the 1024 bytes holds the terminating zero, so 1023 is the longest output that comes
    // back whole.
    QTest::newRow("1023 bytes fit") << "head -c 1023 /dev/zero | tr '\\0' x" << QByteArray(1023, 'x');
    QTest::newRow("one line past the buffer") << "head -c 3000 /dev/zero | tr '\\0' y" << QByteArray(1023, 'y');
    // The numbers take 3893 bytes. The first 1023 are 288 for 1 to 99, 732 for 100 to 282, and
    // then "283" without its line feed, so the cut keeps the start of the output and may fall
    // inside a line.
    QByteArray numbers;
    for (int i = 1; i <= 1000; ++i)
        numbers += QByteArray::number(i) + '\n';
    QTest::newRow("many lines past the buffer") << "seq 1 1000" << numbers.left(1023);
}

void TestUtil::shellOutput()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, expected);
    QCOMPARE(Util::execShellCmd(command).toLatin1(), expected);
}

void TestUtil::shellBufferBounds()
{
    // The caller's buffer is 1024 bytes: guard bytes around it stay untouched
    // and what it already holds is appended to, never overrun.
    struct {
        char before[16];
        char result[Util::kShellResultSize];
        char after[64];
    } frame;
    // The whole frame gets the guard value first and only result is cleared after it. The char
    // arrays lie side by side without padding, so a write one byte too far changes after[0].
    memset(&frame, 0x5a, sizeof frame);
    memset(frame.result, 0, sizeof frame.result);
    strcpy(frame.result, "head:");
    Util::execShellCmd("head -c 5000 /dev/zero | tr '\\0' z", frame.result);
    // "head:" takes 5 bytes, which leaves room for 1018 of the 5000 z before the terminating zero.
    QCOMPARE(strlen(frame.result), size_t(1023));
    QCOMPARE(QByteArray(frame.result, 5), QByteArray("head:"));
    QCOMPARE(frame.result[1023], '\0');
    QCOMPARE(QByteArray(frame.after, sizeof frame.after), QByteArray(sizeof frame.after, 0x5a));
    QCOMPARE(QByteArray(frame.before, sizeof frame.before), QByteArray(sizeof frame.before, 0x5a));
}

void TestUtil::longCommandNotRun()
{
    // Cutting a command to the buffer would run another command.
    QTemporaryDir dir;
    const QString marker = dir.path() + "/ran";
    // Everything after # is a shell comment, so the command cut at any point in the spaces would
    // still create the marker and give itself away.
    QString command = "touch " + marker + " #";
    command += QString(1100, QLatin1Char(' '));
    QCOMPARE(Util::execShellCmd(command), QString());
    // touch prints nothing, so the empty result above proves little; the absent marker does.
    QVERIFY(!QFile::exists(marker));
    // The same command short enough runs.
    QCOMPARE(Util::execShellCmd("touch " + marker + "; printf ok"), QStringLiteral("ok"));
    QVERIFY(QFile::exists(marker));
}

void TestUtil::processName_data()
{
    QTest::addColumn<QString>("exeLink");    // empty: no link
    QTest::addColumn<QByteArray>("cmdline"); // null: no file
    QTest::addColumn<QString>("expected");

    // The lengths are given because a QByteArray made from a plain literal would stop at the first
    // zero byte.
    QTest::newRow("exe link") << "/usr/local/bin/foo" << QByteArray("ignored\0", 8) << "foo";
    // At 16 characters the name is longer than the 15 that Linux keeps in a process's comm, and it
    // must still come back whole.
    QTest::newRow("exe link wins over cmdline") << "/opt/x/tesselvoice-note" << QByteArray("/usr/bin/other\0", 15)
                                                << "tesselvoice-note";
    // Some programs write their arguments into one string: the name ends at the space, then the
    // folders are taken off.
    QTest::newRow("cmdline: first argument with an option") << "" << QByteArray("/opt/app/bar --option\0-x\0", 25)
                                                            << "bar";
    QTest::newRow("cmdline: arguments") << "" << QByteArray("/opt/app/baz\0--flag\0", 20) << "baz";
    QTest::newRow("cmdline: bare name") << "" << QByteArray("qux\0", 4) << "qux";
    QTest::newRow("cmdline empty") << "" << QByteArray("") << "";
    QTest::newRow("neither") << "" << QByteArray() << "";
}

void TestUtil::processName()
{
    QFETCH(QString, exeLink);
    QFETCH(QByteArray, cmdline);
    QFETCH(QString, expected);

    // A proc folder of the test: root sees every real exe link, so the
    // unreadable-link case only exists here.
    QTemporaryDir proc;
    const int pid = 4242;
    const QString dir = proc.path() + "/4242";
    QVERIFY(QDir().mkpath(dir));
    // The link may point to nothing, as the name is to come from the link's text.
    if (!exeLink.isEmpty())
        QVERIFY(QFile::link(exeLink, dir + "/exe"));
    if (!cmdline.isNull()) {
        QFile file(dir + "/cmdline");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(cmdline);
    }
    QCOMPARE(Util::getProcessName(proc.path(), pid), expected);
}

void TestUtil::screenSize_data()
{
    QTest::addColumn<QString>("ratio");
    QTest::addColumn<QStringList>("daemon"); // empty: no display daemon
    QTest::addColumn<QString>("expected");

    QTest::newRow("ratio 2") << "2" << QStringList{"3840", "2160"} << "1920x1080";
    // 1366 / 1.25 is 1092.8 and 768 / 1.25 is 614.4, so rounding to the nearest gives 1093x614
    // where cutting would give 1092.
    QTest::newRow("ratio 1.25 rounds") << "1.25" << QStringList{"1366", "768"} << "1093x614";
    QTest::newRow("ratio 1") << "1" << QStringList{"1280", "800"} << "1280x800";
    QTest::newRow("no daemon") << "1" << QStringList() << "0x0";
}

void TestUtil::screenSize()
{
    QFETCH(QString, ratio);
    QFETCH(QStringList, daemon);
    QFETCH(QString, expected);

    PeerProcess display(PeerProcess::peerPath("display-peer"), daemon);
    if (!daemon.isEmpty())
        QVERIFY(display.start("com.tessel.daemon.Display"));

    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the child gets the scale factor; this process keeps its own environment.
    env.insert("QT_SCALE_FACTOR", ratio);
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QCoreApplication::applicationDirPath() + "/screensizeprobe", QStringList());
    QVERIFY(probe.waitForFinished(20000));
    QCOMPARE(probe.exitCode(), 0);
    QCOMPARE(QString::fromLatin1(probe.readAllStandardOutput()).trimmed(), expected);
}

void TestUtil::accessibility_data()
{
    QTest::addColumn<QByteArray>("gsettings"); // null: no gsettings on PATH
    QTest::addColumn<bool>("expected");

    QTest::newRow("true") << GSettingsOnPath::answering("true") << true;
    QTest::newRow("false") << GSettingsOnPath::answering("false") << false;
    QTest::newRow("True is not true") << GSettingsOnPath::answering("True") << false;
    // The command needs 6 seconds and accessibility() allows less than 5, so a call that waited
    // for the end would fail. With the next row this puts the time-out between 1 and 5 seconds.
    QTest::newRow("answer after the time-out") << QByteArray("sleep 6; echo true") << false;
    QTest::newRow("answer before the time-out") << QByteArray("sleep 1; echo true") << true;
    QTest::newRow("fails, prints nothing") << QByteArray("exit 1") << false;
}

void TestUtil::accessibility()
{
    QFETCH(QByteArray, gsettings);
    QFETCH(bool, expected);

    GSettingsOnPath onPath(gsettings);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(Util::isAccessibilityEnabled(), expected);
    // The time-out ends the wait, not the command.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
}

void TestUtil::monotonicClock()
{
    QElapsedTimer timer;
    timer.start();
    const qint64 first = Util::getMonotonicMsecs();
    QTest::qSleep(300);
    const qint64 second = Util::getMonotonicMsecs();
    const qint64 elapsed = timer.elapsed();
    // The timer starts before the first reading and is read after the second, so it spans both.
    // The extra 1 covers whole milliseconds: 10.9 and 311.0 read as 10 and 311, a difference of
    // 301 for 300.1 passed.
    QVERIFY2(second - first >= 300 && second - first <= elapsed + 1, qPrintable(QString::number(second - first)));
}

QTEST_GUILESS_MAIN(TestUtil)
#include "tst_util.moc"
