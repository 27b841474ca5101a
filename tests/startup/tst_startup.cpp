/*
 * Runs the real program as a child process and judges its start-up from its log, its exit status,
 * the session bus and the window title. A test builds a Program, starts it, in most cases waits
 * for the log text that ends initialisation, and then checks the output collected so far. Tests
 * share one bus name and, with one exception, one temporary folder for the single-instance keys,
 * so a program left running would disturb the next test. That is why init waits for the name to be
 * free and why Program kills its child on destruction.
 */
#include "util.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The name the program asks for; the tests use it to see whether an instance is up, and one test
// takes it first.
const char kService[] = "com.sarnova.zirarududoz";
// Once this text is in the output, the messages of start-up are there too and can be searched
// without further waiting.
const char kInitFinished[] = "[time measurement] TesselZIRarududoz init finished";

// One run of the program with its output collected.
class Program
{
public:
    // An empty root, folder or locale leaves the value inherited from the test. The child is only
    // prepared here, so a test can still change its environment before start.
    explicit Program(const QString &tmpDir, const QString &root = QString(), const QString &cwd = QString(),
                     const QString &locale = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!locale.isEmpty())
            env.insert(QStringLiteral("LC_ALL"), locale);
        // The single-instance keys live in the temporary folder: keep them
        // away from other sessions.
        env.insert(QStringLiteral("TMPDIR"), tmpDir);
        if (!root.isEmpty())
            env.insert(QStringLiteral("TESSEL_ZIR_ROOT"), root);
        m_process.setProcessEnvironment(env);
        // Keeps messages from both streams in one text, which the tests on message order depend
        // on.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        if (!cwd.isEmpty())
            m_process.setWorkingDirectory(cwd);
    }
    // A failed QVERIFY leaves the test function at once; this ends the child then, which would
    // otherwise keep the bus name and the instance mark.
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Has an effect only before start, since a process gets its environment when it is launched.
    // Reading the current set back keeps what the constructor put in.
    void setEnvironment(const QString &name, const QString &value)
    {
        QProcessEnvironment env = m_process.processEnvironment();
        env.insert(name, value);
        m_process.setProcessEnvironment(env);
    }
    void start() { m_process.start(QStringLiteral(TZ_PROGRAM), QStringList()); }
    QProcess &process() { return m_process; }

    // Reading empties the process's buffer, so the text is added to m_output and each call returns
    // everything since the start.
    QString output()
    {
        m_output += QString::fromLocal8Bit(m_process.readAll());
        return m_output;
    }
    // Searches the whole output, so text that arrived before the call counts too. Gives up at the
    // timeout or when the program has ended.
    bool waitForOutput(const QString &text, int timeoutMs = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!output().contains(text)) {
            // Looks once more before giving up: the program may have written the text and ended
            // just after the loop's last look.
            if (timer.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning)
                return output().contains(text);
            // Returns as soon as there is output, after 100 ms at the latest, so the end of the
            // program and the timeout are noticed soon.
            m_process.waitForReadyRead(100);
        }
        return true;
    }
    // Ends the program as the desktop does and checks that it left cleanly.
    void terminateCleanly()
    {
        ::kill(pid_t(m_process.processId()), SIGTERM);
        // A failed check here leaves only this method; the test is marked as failed, but its
        // caller goes on.
        QVERIFY(m_process.waitForFinished(60000));
        // Read after the end, so messages from the shutdown are included.
        const QString all = output();
        QVERIFY2(m_process.exitStatus() == QProcess::NormalExit, qPrintable(all));
        QVERIFY2(m_process.exitCode() == 0, qPrintable(all));
        // Qt prints this when a QThread object is destroyed while its thread still runs.
        QVERIFY2(!all.contains(QLatin1String("QThread: Destroyed")), qPrintable(all));
    }

private:
    QProcess m_process;
    QString m_output;
};

// Asks the bus itself, so it tells that somebody owns the name, not who. A failed query counts as
// not owned.
bool nameOwned()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QString::fromLatin1(kService));
}

// Polls until the name is owned or free, as asked; false means that the timeout passed first.
bool waitForName(bool owned, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (nameOwned() != owned) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // Runs the event loop while waiting, so the state of child processes is kept up to date.
        QTest::qWait(50);
    }
    return true;
}

// The unique bus name of the process, or an empty text.
QString uniqueNameOf(qint64 pid)
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    // A process may own several names; only those starting with a colon, such as ":1.42", are the
    // bus's own names for a connection. This finds the program even when its well-known name
    // belongs to another process.
    for (const QString &name : bus->registeredServiceNames().value()) {
        if (name.startsWith(QLatin1Char(':')) && bus->servicePid(name).value() == uint(pid))
            return name;
    }
    return QString();
}

} // namespace

class TstStartup : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test function and each data row. The bus frees the name only after the last
    // program's connection has closed, so a new start has to wait for that.
    void init()
    {
        QVERIFY(m_tmp.isValid());
        QVERIFY(waitForName(false));
    }

    void oneOfTwoSimultaneousStartsRuns();
    void startAfterKillSucceeds();
    void leftoverSegmentOnNewKeyFile();
    void takenBusNameKeepsObjectsAndOrder();
    void noSessionBusLogsEachFailedObject();
    void workingDirectory_data();
    void workingDirectory();
    void translatorByLocale_data();
    void translatorByLocale();
    void stagedChineseCatalogue();

private:
    // Not a slot, so QtTest does not run it as a test of its own.
    void showsTitle(const QString &root, const QString &locale, const QString &title);

    QTemporaryDir m_tmp;
};

void TstStartup::oneOfTwoSimultaneousStartsRuns()
{
    // Both get the same temporary folder and therefore compete for the same key.
    Program first(m_tmp.path()), second(m_tmp.path());
    // The second start does not wait for the first, so that both are in their instance check at
    // about the same time.
    first.start();
    second.start();
    QVERIFY(first.process().waitForStarted() && second.process().waitForStarted());

    // Whichever lost the race ends on its own.
    QElapsedTimer timer;
    timer.start();
    // Ends as soon as either one has stopped.
    while (first.process().state() != QProcess::NotRunning && second.process().state() != QProcess::NotRunning
           && timer.elapsed() < 60000)
        QTest::qWait(50);
    // If neither has stopped, this picks the second, and the check below fails with the output of
    // both. If both have stopped, the first is the loser and the wait for the winner's output
    // fails.
    Program &loser = first.process().state() == QProcess::NotRunning ? first : second;
    Program &winner = &loser == &first ? second : first;
    QVERIFY2(loser.process().state() == QProcess::NotRunning, qPrintable(first.output() + second.output()));
    // An exit status keeps only the low 8 bits, so -1 arrives as 255.
    QCOMPARE(loser.process().exitCode(), 255); // -1
    QVERIFY2(loser.output().contains(QStringLiteral("TesselZIRarududoz(%1) is already running,so exit...")
                                         .arg(Util::getPackageVersion())),
             qPrintable(loser.output()));
    // It left before any log appender: no formatted lines.
    QVERIFY(!loser.output().contains(QLatin1String("start init")));

    QVERIFY(winner.waitForOutput(QString::fromLatin1(kInitFinished)));
    // The loser's exit must not have cost the winner its name or its run.
    QVERIFY(waitForName(true));
    QCOMPARE(winner.process().state(), QProcess::Running);
    winner.terminateCleanly();
}

void TstStartup::startAfterKillSucceeds()
{
    {
        Program killed(m_tmp.path());
        killed.start();
        // Killed only once it owns the name, so it is well past its instance check and has made
        // its mark.
        QVERIFY(waitForName(true));
        killed.process().kill(); // SIGKILL: the segment is left behind
        QVERIFY(killed.process().waitForFinished());
    }
    // The bus drops the name when the killed process's connection closes. Without this wait the
    // next instance could find it taken, and the later wait for the name could be met by the old
    // owner.
    QVERIFY(waitForName(false));

    Program next(m_tmp.path());
    next.start();
    QVERIFY2(next.waitForOutput(QString::fromLatin1(kInitFinished)), qPrintable(next.output()));
    QVERIFY(!next.output().contains(QLatin1String("is already running")));
    QVERIFY(waitForName(true));
    next.terminateCleanly();
}

// The running mark is a segment keyed by its key file's inode number cut to
// 16 bits. Segments left behind (by no instance of this program) on the keys
// of the inodes a new key file can get must not keep the first instance from
// making its mark: a second start then still finds it.
void TstStartup::leftoverSegmentOnNewKeyFile()
{
    // A folder of its own: the shared one may hold a key file from an earlier test, and then no
    // new inode would be handed out.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QByteArray name("TesselZIRarududoz");
    // The file name QSharedMemory forms for this key: a prefix, the letters of the key and its
    // SHA-1 in hex.
    const QByteArray keyFile = QFile::encodeName(
        tmp.path() + QStringLiteral("/qipc_sharedmemory_") + QString::fromLatin1(name)
        + QString::fromLatin1(QCryptographicHash::hash(name, QCryptographicHash::Sha1).toHex()));
    // A file made and removed here: a new file in the folder gets its inode
    // again, or on some file systems one of the next ones.
    const int fd = ::open(keyFile.constData(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    QVERIFY(fd >= 0);
    struct stat info = {};
    // Taken while the file exists; the device and inode numbers are what the keys below are made
    // from.
    QCOMPARE(::fstat(fd, &info), 0);
    ::close(fd);
    // Frees the inode, so that the program's key file can get it.
    QCOMPARE(::unlink(keyFile.constData()), 0);
    std::vector<int> leftovers;
    // 64 steps in a row cover file systems that hand out one of the following inodes instead of
    // the same one.
    for (unsigned step = 0; step < 64; ++step) {
        // Computed as ftok does it: 'Q' on top, 8 bits of the device, 16 bits of the inode. With
        // device 0x803 and inode 0x12345 step 0 gives 0x51032345. The mask comes after the
        // addition, so inode 0xffff goes on at 0x0000 and does not spill into the device bits.
        const key_t key = key_t(('Q' << 24) | ((info.st_dev & 0xff) << 16) | ((info.st_ino + step) & 0xffff));
        // IPC_EXCL makes this fail for a key already in use. Such a segment belongs to somebody
        // else and is not recorded, so the clean-up leaves it alone.
        const int id = ::shmget(key, 1, IPC_CREAT | IPC_EXCL | 0600);
        if (id >= 0)
            leftovers.push_back(id);
    }
    // With no segment made here the test would pass without having tried anything.
    QVERIFY(!leftovers.empty());
    // These segments outlive the process, so they are removed on an early return too. Declared
    // before the two programs, the guard runs after both have been destroyed.
    const auto dropLeftovers = qScopeGuard([&leftovers] {
        for (int id : leftovers)
            ::shmctl(id, IPC_RMID, nullptr);
    });

    Program first(tmp.path());
    first.start();
    QVERIFY2(first.waitForOutput(QString::fromLatin1(kInitFinished)), qPrintable(first.output()));
    // Reaching the end of start-up is not enough: the program could have gone on without a mark.
    QVERIFY2(!first.output().contains(QLatin1String("cannot mark")), qPrintable(first.output()));

    Program second(tmp.path());
    second.start();
    // The first is still running here, so the second has to find its mark and end by itself.
    QVERIFY2(second.process().waitForFinished(60000), qPrintable(second.output()));
    QVERIFY2(second.output().contains(QLatin1String("is already running,so exit...")), qPrintable(second.output()));
    first.terminateCleanly();
}

// Without a session bus no object can be registered: each failure is a
// warning, none is reported as registered, and start-up goes on.
void TstStartup::noSessionBusLogsEachFailedObject()
{
    Program program(m_tmp.path());
    // A socket path that does not exist, set for the child alone; the test keeps its own
    // connection to the real bus.
    program.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + m_tmp.path() + QStringLiteral("/no-bus"));
    program.start();
    // Without a bus there is no name to wait for, so the log is the only sign that start-up went
    // on to its end.
    QVERIFY2(program.waitForOutput(QString::fromLatin1(kInitFinished)), qPrintable(program.output()));
    const QString out = program.output();
    QVERIFY2(!out.contains(QLatin1String("D-Bus object registered:")), qPrintable(out));
    for (const char *path : {"/zirarududoz/tesselmain", "/zirarududoz/iat", "/zirarududoz/tts",
                             "/zirarududoz/trans", "/zirarududoz/voicewakeuper"}) {
        const QString failed = QStringLiteral("D-Bus object registration failed: %1").arg(QLatin1String(path));
        const int at = out.indexOf(failed);
        QVERIFY2(at >= 0, qPrintable(failed + QLatin1Char('\n') + out));
        // Start of the line holding the message. With no line break before it, lastIndexOf gives
        // -1 and the sum is 0, the start of the text.
        const int lineStart = out.lastIndexOf(QLatin1Char('\n'), at) + 1;
        // Looks only at the part of that line before the message, so a warning on another line
        // does not count.
        QVERIFY(out.mid(lineStart, at - lineStart).contains(QLatin1String("[Warning]")));
    }
    program.terminateCleanly();
}

void TstStartup::takenBusNameKeepsObjectsAndOrder()
{
    // A named connection of its own, so that it can be closed at the end without touching the
    // shared session connection.
    QDBusConnection own = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("holder"));
    // Has to come before the program starts, or the program would get the name itself.
    QVERIFY(own.registerService(QString::fromLatin1(kService)));

    Program program(m_tmp.path());
    program.start();
    QVERIFY2(program.waitForOutput(QString::fromLatin1(kInitFinished)), qPrintable(program.output()));
    const QString out = program.output();
    // The position is kept because the checks below compare it with those of other messages to
    // prove the order.
    const int critical = out.indexOf(
        QLatin1String("error: service 'com.sarnova.zirarududoz' is already registered by another application"));
    QVERIFY2(critical >= 0, qPrintable(out));
    const int lineStart = out.lastIndexOf(QLatin1Char('\n'), critical) + 1;
    QVERIFY(out.mid(lineStart, critical - lineStart).contains(QLatin1String("[Critical]")));
    // The wake-up was started before the name was asked for.
    const int wakeup = out.indexOf(QLatin1String("WKX disabled!"));
    // The first half matters: a missing message gives -1, which would otherwise pass as being
    // earlier.
    QVERIFY(wakeup >= 0 && wakeup < critical);
    // Every object was registered, in the fixed order, before the wake-up started.
    int previous = -1;
    for (const char *path : {"/zirarududoz/tesselmain", "/zirarududoz/iat", "/zirarududoz/tts",
                             "/zirarududoz/trans", "/zirarududoz/voicewakeuper"}) {
        const int registered = out.indexOf(QStringLiteral("D-Bus object registered: %1").arg(QLatin1String(path)));
        // Starting from -1, the first path only has to be found, as a missing one gives -1 and is
        // not greater. Each later path must then come after the one before it.
        QVERIFY2(registered > previous && registered < wakeup, path);
        previous = registered;
    }

    // Every object is on the connection and answers.
    const QString unique = uniqueNameOf(program.process().processId());
    QVERIFY(!unique.isEmpty());
    for (const char *path : {"/zirarududoz/tesselmain", "/zirarududoz/iat", "/zirarududoz/tts",
                             "/zirarududoz/trans", "/zirarududoz/voicewakeuper"}) {
        // Addressed by the unique name, since the well-known one leads to this test's own
        // connection.
        QDBusInterface introspect(unique, QString::fromLatin1(path),
                                  QStringLiteral("org.freedesktop.DBus.Introspectable"));
        QDBusReply<QString> xml = introspect.call(QStringLiteral("Introspect"));
        QVERIFY2(xml.isValid(), path);
        // The description must name one of the program's interfaces; a bare path node would answer
        // too, but without it.
        QVERIFY2(xml.value().contains(QLatin1String("com.sarnova.zirarududoz")), path);
    }
    // The event loop runs: a call to the main-window object is answered.
    QDBusInterface ui(unique, QStringLiteral("/zirarududoz/tesselmain"),
                      QStringLiteral("com.sarnova.zirarududoz.mainWindow"));
    // Valid means that a bool came back and no error; its value does not matter here.
    QVERIFY(QDBusReply<bool>(ui.call(QStringLiteral("getBootUp"))).isValid());

    program.terminateCleanly();
    // Given up so that init can see the name free before the next test.
    own.unregisterService(QString::fromLatin1(kService));
    QDBusConnection::disconnectFromBus(QStringLiteral("holder"));
}

void TstStartup::workingDirectory_data()
{
    QTest::addColumn<bool>("installedData");
    QTest::addColumn<bool>("userDirExists");
    // Names the folder the program should end up in; workingDirectory turns it into the log line
    // to look for.
    QTest::addColumn<QString>("expected"); // "app", "user" or "start"

    // The per-user folder exists here too, which shows that it is not used without installed data.
    QTest::newRow("no installed data: program folder") << false << true << "app";
    QTest::newRow("installed data: per-user folder") << true << true << "user";
    QTest::newRow("installed data, per-user folder missing: unchanged") << true << false << "start";
}

void TstStartup::workingDirectory()
{
    QFETCH(bool, installedData);
    QFETCH(bool, userDirExists);
    QFETCH(QString, expected);

    // root starts empty and stands for the installed system; start is the folder the program is
    // launched in, which the third row expects unchanged.
    QTemporaryDir root, start;
    if (installedData)
        QVERIFY(QDir().mkpath(root.path() + QStringLiteral("/usr/share/TesselZIRarududoz")));
    // The program inherits the test's home, so both mean the same folder. The row without it
    // deletes the folder with all it contains.
    const QString userDir = QDir::homePath() + QStringLiteral("/.cache/sarnova/TesselZIRarududoz");
    if (userDirExists)
        QVERIFY(QDir().mkpath(userDir));
    else
        QDir(userDir).removeRecursively();

    Program program(m_tmp.path(), root.path(), start.path());
    program.start();
    QVERIFY2(program.waitForOutput(QString::fromLatin1(kInitFinished)), qPrintable(program.output()));
    const QString out = program.output();

    QString line;
    // For a file, canonicalPath gives the folder it lies in with links resolved, not the file
    // itself.
    if (expected == QLatin1String("app"))
        line = QStringLiteral("after set(applicationDirPath) currentPath: \"%1\"")
                   .arg(QFileInfo(QStringLiteral(TZ_PROGRAM)).canonicalPath());
    else
        line = QStringLiteral("after set(local) currentPath: \"%1\"")
                   .arg(expected == QLatin1String("user") ? QDir(userDir).canonicalPath()
                                                          : QDir(start.path()).canonicalPath());
    // The paths compared are canonical ones, so a temporary or home folder reached through a link
    // still matches.
    QVERIFY2(out.contains(line), qPrintable(out));
    program.terminateCleanly();
}

void TstStartup::translatorByLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("title"); // the window title the program shows

    // A title "title <tag>" names the catalogue that was loaded; the plain English title means
    // that none was.
    QTest::newRow("zh_CN") << "zh_CN.UTF-8" << "title zh_CN";
    QTest::newRow("bo_CN: the bo file") << "bo_CN.UTF-8" << "title bo";
    QTest::newRow("en_GB: the en file") << "en_GB.UTF-8" << "title en";
    // Chinese files for other regions exist, but none of them may stand in for this one.
    QTest::newRow("zh_SG: none") << "zh_SG.UTF-8" << "Desktop AI Assistant";
    QTest::newRow("de_DE: none") << "de_DE.UTF-8" << "Desktop AI Assistant";
}

// Each tag's file translates the title into "title <tag>"; the title shows
// on the window that the first wake-up maps.
void TstStartup::translatorByLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, title);

    QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/usr/share/TesselZIRarududoz/translations");
    QVERIFY(QDir().mkpath(folder));
    // All six files are installed for each row, so a wrong choice shows as another tag's title and
    // not just as a missing one.
    for (const char *tag : {"zh_CN", "zh_HK", "zh_TW", "bo", "en", "ug"}) {
        // The source file stays outside the translations folder, which then holds compiled files
        // only.
        const QString ts = QStringLiteral("%1/%2.ts").arg(root.path(), tag);
        QFile file(ts);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><!DOCTYPE TS><TS version=\"2.1\">"
                                  "<context><name>QObject</name><message><source>Desktop AI Assistant</source>"
                                  "<translation>title %1</translation></message></context></TS>")
                       .arg(tag)
                       .toUtf8());
        // Writes out what is still buffered; lrelease opens the file by name and must find it
        // complete.
        file.close();
        // execute waits for the end and gives the exit code, or a negative value if the tool
        // crashed or could not be started.
        QCOMPARE(QProcess::execute(QStringLiteral("lrelease"),
                                   {QStringLiteral("-silent"), ts, QStringLiteral("-qm"),
                                    QStringLiteral("%1/tesselzirarududoz_%2.qm").arg(folder, tag)}),
                 0);
    }

    showsTitle(root.path(), locale, title);
}

// The catalogue the build stages: a Chinese session's window is titled in Chinese.
void TstStartup::stagedChineseCatalogue()
{
    QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/usr/share/TesselZIRarududoz/translations");
    QVERIFY(QDir().mkpath(folder));
    // A symbolic link is made even if its target does not exist, so a catalogue that was not
    // staged shows up later as a wrong title.
    QVERIFY(QFile::link(QStringLiteral(TZ_STAGE_ROOT "/usr/share/TesselZIRarududoz/translations/"
                                       "tesselzirarududoz_zh_CN.qm"),
                        folder + QStringLiteral("/tesselzirarududoz_zh_CN.qm")));

    // The expected text is the real translation, so this also checks the content of the catalogue,
    // not just that it loads.
    showsTitle(root.path(), QStringLiteral("zh_CN.UTF-8"), QStringLiteral("桌面智能助手"));
}

// Under the root and locale given, the window that the first wake-up maps
// shows the title.
void TstStartup::showsTitle(const QString &root, const QString &locale, const QString &title)
{
    Program program(m_tmp.path(), root, QString(), locale);
    program.start();
    // The object called next has to be registered and its event loop about to run, which this
    // message stands for.
    QVERIFY2(program.waitForOutput(QString::fromLatin1(kInitFinished)), qPrintable(program.output()));
    QDBusInterface ui(uniqueNameOf(program.process().processId()), QStringLiteral("/zirarududoz/tesselmain"),
                      QStringLiteral("com.sarnova.zirarududoz.mainWindow"));
    // The reply has no value to read; valid means that the call did not end in an error.
    QVERIFY(QDBusReply<void>(ui.call(QStringLiteral("dockWakeup"))).isValid());

    QElapsedTimer timer;
    timer.start();
    // Starts as not found, so a loop that ends without a match fails the check below.
    int found = 1;
    // xprop ends with 0 only if a window of that name exists, so its status is the answer and its
    // output is not needed. The window may be mapped some time after the call returns, hence up to
    // 30 seconds of tries.
    while (timer.elapsed() < 30000
           && (found = QProcess::execute(QStringLiteral("xprop"), {QStringLiteral("-name"), title,
                                                                     QStringLiteral("_NET_WM_NAME")})) != 0)
        QTest::qWait(100);
    QVERIFY2(found == 0, qPrintable(program.output()));
    program.terminateCleanly();
}

QTEST_MAIN(TstStartup)
#include "tst_startup.moc"
