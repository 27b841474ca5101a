// The process-table count on a process folder tree of the test's own, and
// once on this machine's /proc with a process of this test.
#include "runningprogram.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using Processes = QList<QPair<QString, QString>>; // pid, command line ("|" between words; "" = kernel thread named by comm)

class TestRunningProgram : public QObject
{
    Q_OBJECT
private slots:
    void count_data();
    void count();
    void liveProcess();
};

// One process folder: its cmdline (words joined by NUL) and comm.
static void addProcess(const QString &root, const QString &pid, const QByteArray &cmdline, const QByteArray &comm)
{
    QVERIFY(QDir().mkpath(root + "/" + pid));
    QFile cmd(root + "/" + pid + "/cmdline");
    QVERIFY(cmd.open(QIODevice::WriteOnly));
    cmd.write(cmdline);
    QFile name(root + "/" + pid + "/comm");
    QVERIFY(name.open(QIODevice::WriteOnly));
    name.write(comm + "\n");
}

void TestRunningProgram::count_data()
{
    QTest::addColumn<Processes>("processes");
    QTest::addColumn<int>("expected");

    QTest::newRow("running by path") << Processes {{"10", "/usr/bin/parlix|--flag|x"}, {"11", "/bin/sh|"}} << 1;
    QTest::newRow("running by bare name") << Processes {{"12", "parlix|"}} << 1;
    QTest::newRow("two instances") << Processes {{"13", "/opt/parlix"}, {"14", "/usr/bin/parlix"}} << 2;
    QTest::newRow("absent") << Processes {{"15", "/usr/bin/bash"}, {"16", "/usr/bin/vim|parlix"}} << 0;
    QTest::newRow("a name that is a prefix of another")
        << Processes {{"17", "/usr/bin/parlixd"}, {"18", "/usr/bin/parli"}, {"19", "/usr/bin/xparlix"}} << 0;
    QTest::newRow("named only in a folder") << Processes {{"20", "/usr/parlix/bin/tool"}} << 0;
    QTest::newRow("no command line: the kernel's name") << Processes {{"21", ""}} << 1;
    QTest::newRow("not a process folder") << Processes {{"self-test", "/usr/bin/parlix"}} << 0;
}

void TestRunningProgram::count()
{
    QFETCH(Processes, processes);
    QFETCH(int, expected);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    for (const auto &process : processes)
        addProcess(root.path(), process.first, process.second.toUtf8().replace('|', '\0'),
                   process.second.isEmpty() ? "parlix" : "other");
    QCOMPARE(runningProgramCount("parlix", root.path()), expected);
    QCOMPARE(runningProgramCount(QString(), root.path()), 0);
}

// A real process of this test under the machine's /proc: counted while it
// runs, not once it has ended.
void TestRunningProgram::liveProcess()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = QStringLiteral("tzcount%1").arg(QCoreApplication::applicationPid());
    const QString program = dir.filePath(name);
    QVERIFY(QFile::link("/bin/sleep", program));
    QCOMPARE(runningProgramCount(name), 0);
    QProcess process;
    process.start(program, {"30"});
    QVERIFY(process.waitForStarted());
    QTRY_COMPARE(runningProgramCount(name), 1);
    process.kill();
    QVERIFY(process.waitForFinished());
    QCOMPARE(runningProgramCount(name), 0);
}

QTEST_GUILESS_MAIN(TestRunningProgram)

#include "tst_runningprogram.moc"
