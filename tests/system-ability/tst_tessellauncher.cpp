// The launcher and process abilities against the desktop peer (launcher, MIME
// defaults) and the session-manager peer's start manager; the applications
// folder lies under a private root.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "abilitycode.h"
#include "abilitytest.h"
#include "desktoppeer.h"
#include "linuxprocess.h"
#include "messagelog.h"
#include "peerprocess.h"
#include "tessellauncher.h"

namespace {
// Asks the session-manager peer over the session bus which paths reached Launch, and blocks until
// the reply arrives. A failed call gives an empty list too, because QDBusReply then returns a
// default value, so the result means something only while the peer is running.
QStringList launchCalls()
{
    const QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("com.tessel.SessionManager"), QStringLiteral("/control"),
                                       QStringLiteral("com.tessel.test.SessionManagerControl"),
                                       QStringLiteral("LaunchCalls"));
    return QDBusReply<QStringList>(QDBusConnection::sessionBus().call(call)).value();
}

// True only if opening, writing every byte and setting the permissions all succeed. The file is
// closed when the function returns, which matters for the script in runExecFileStarts: Linux can
// refuse to execute a file that is still open for writing.
bool writeFile(const QString &path, const QByteArray &content, QFile::Permissions permissions)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.setPermissions(permissions);
}
} // namespace

// Checks the way from a file name or MIME type to the Launch call: the launcher examines the path
// first, and only one that passes reaches the session-manager peer, whose record launchCalls reads
// back. Files are created once in initTestCase, in two temporary folders, and are only read by the
// table tests. Peers are created anew for each row, so every row starts with an empty record.
// LinuxProcess is tested on the same files but needs no peer.
class TestTesselLauncher : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void launchDesktop_data();
    void launchDesktop();
    void launchAnswer_data();
    void launchAnswer();
    void launchDefault_data();
    void launchDefault();
    void launchDefaultWithoutDaemon();
    void showLauncher_data();
    void showLauncher();
    void runExecFile_data();
    void runExecFile();
    void runExecFileStarts();

private:
    // Ends with a slash because names are appended directly. The slash is also part of the value
    // launchDefault compares with getDefAppDirectory().
    QString apps() const { return m_root.path() + "/usr/share/applications/"; }
    QString files() const { return m_files.path() + '/'; }

    // Both folders are deleted with their contents when the fixture is destroyed. This one stands
    // in for the file system root, the other holds the files passed by path.
    QTemporaryDir m_root;
    QTemporaryDir m_files;
};

void TestTesselLauncher::initTestCase()
{
    QVERIFY(m_root.isValid() && m_files.isValid());
    // Set before the first TesselLauncher is created, so that the applications folder is looked up
    // below the temporary root and not in the real system.
    qputenv("TESSEL_ZIR_ROOT", m_root.path().toUtf8());
    QVERIFY(QDir().mkpath(apps()));
    // No execute bit: runExecFile relies on this for the -10005 row, which uses data.txt.
    const QFile::Permissions plain = QFile::ReadOwner | QFile::WriteOwner;
    QVERIFY(writeFile(apps() + "editor.desktop", "[Desktop Entry]\n", plain));
    for (const char *name : {"upper.DESKTOP", "mixed.Desktop", "old.desktop.bak", "editor.desktop"})
        QVERIFY(writeFile(files() + name, "[Desktop Entry]\n", plain));
    // A directory whose name ends in .desktop, used both as a launch target and as a program that
    // cannot be started.
    QVERIFY(QDir().mkpath(files() + "folder.desktop"));
    QVERIFY(writeFile(files() + "data.txt", "text", plain));
}

void TestTesselLauncher::launchDesktop_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("log"); // empty: success, the path reaches Launch

    QTest::newRow("desktop file") << "editor.desktop" << 0 << "";
    // The suffix is compared with its case, so neither DESKTOP nor Desktop is accepted.
    QTest::newRow("DESKTOP") << "upper.DESKTOP" << -10004 << "Target file's is not *.desktop: ";
    QTest::newRow("Desktop") << "mixed.Desktop" << -10004 << "Target file's is not *.desktop: ";
    // .desktop has to be the end of the name; occurring within it is not enough.
    QTest::newRow(".desktop.bak") << "old.desktop.bak" << -10004 << "Target file's is not *.desktop: ";
    QTest::newRow("other suffix") << "data.txt" << -10004 << "Target file's is not *.desktop: ";
    // The file is missing and has the wrong suffix as well. The result is -10002 and not -10004,
    // which shows that existence is checked first.
    QTest::newRow("missing, suffix not looked at") << "gone.txt" << -10002 << "Target file does not exist: ";
    QTest::newRow("missing desktop file") << "gone.desktop" << -10002 << "Target file does not exist: ";
    // Only existence and suffix are examined, so a directory with the right name is passed on to
    // Launch.
    QTest::newRow("directory x.desktop") << "folder.desktop" << 0 << "";
}

void TestTesselLauncher::launchDesktop()
{
    QFETCH(QString, name);
    QFETCH(int, expected);
    QFETCH(QString, log);

    // A new peer for each row, so launchCalls returns only what this row caused.
    PeerProcess sessionManager(PeerProcess::peerPath("sessionmanager-peer"));
    QVERIFY(sessionManager.start("com.tessel.SessionManager"));
    MessageLog messages;
    TesselLauncher launcher;
    QCOMPARE(launcher.launchDesktop(files() + name), expected);
    if (log.isEmpty()) {
        QVERIFY_NO_CRITICAL(messages);
        QCOMPARE(launchCalls(), QStringList{files() + name});
    } else {
        QVERIFY_ONE_CRITICAL(messages, log);
        // A rejected path must stop before the session manager is asked.
        QCOMPARE(launchCalls(), QStringList());
    }
}

void TestTesselLauncher::launchAnswer_data()
{
    // A non-empty answer is handed to the peer as its --launch argument.
    QTest::addColumn<QString>("answer"); // empty: no start manager
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("log");

    QTest::newRow("true") << "true" << 0 << "";
    // A reply of false is logged with its status, a failed call with its error message; the return
    // code is -10001 for both.
    QTest::newRow("false") << "false" << -10001 << "Start the program failed, Status:  false";
    QTest::newRow("error") << "error" << -10001 << "Start the program failed, Error message: ";
    QTest::newRow("absent") << "" << -10001 << "Start the program failed, Error message: ";
}

void TestTesselLauncher::launchAnswer()
{
    QFETCH(QString, answer);
    QFETCH(int, expected);
    QFETCH(QString, log);

    // The object is built for the absent row too, but it is never started there, so no start
    // manager answers.
    PeerProcess sessionManager(PeerProcess::peerPath("sessionmanager-peer"), {"--launch", answer});
    if (!answer.isEmpty())
        QVERIFY(sessionManager.start("com.tessel.SessionManager"));
    MessageLog messages;
    TesselLauncher launcher;
    QCOMPARE(launcher.launchDesktop(files() + "editor.desktop"), expected);
    if (log.isEmpty())
        QVERIFY_NO_CRITICAL(messages);
    else
        QVERIFY_ONE_CRITICAL(messages, log);
    // The error text sent by the peer, with the full path in it, has to appear in the log.
    if (answer == "error")
        QVERIFY(messages.messages(QtCriticalMsg).first().contains("cannot start " + files() + "editor.desktop"));
    // The call is recorded even when the answer is false or an error. The absent row is left out,
    // as there is nobody to ask for a record.
    if (!answer.isEmpty())
        QCOMPARE(launchCalls(), QStringList{files() + "editor.desktop"});
}

void TestTesselLauncher::launchDefault_data()
{
    QTest::addColumn<QString>("kind"); // the MIME daemon's answer: "value" or "error"
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("launched"); // the path reaching Launch, relative to the applications folder

    // The launched path is the applications folder followed by the Id, here
    // <root>/usr/share/applications/editor.desktop.
    QTest::newRow("Id in the folder") << "value" << QVariant(R"({"Id":"editor.desktop"})") << 0 << "" << "editor.desktop";
    // Without an Id nothing is appended and the path is the folder itself. That exists, so the
    // first check passes and the suffix check rejects it with -10004.
    QTest::newRow("no Id: the folder itself") << "value" << QVariant(R"({"Name":"x"})") << -10004
                                              << "Target file's is not *.desktop: " << "";
    QTest::newRow("empty Id") << "value" << QVariant(R"({"Id":""})") << -10004 << "Target file's is not *.desktop: "
                              << "";
    // A number is treated like an empty Id and not as a parse error, so this row ends at the
    // suffix check too.
    QTest::newRow("Id not text") << "value" << QVariant(R"({"Id":7})") << -10004
                                 << "Target file's is not *.desktop: " << "";
    // The Id is a valid file name, so the path is built and the existence check is the one that
    // fails.
    QTest::newRow("Id not in the folder") << "value" << QVariant(R"({"Id":"other.desktop"})") << -10002
                                          << "Target file does not exist: " << "";
    // Only a JSON object is accepted; an array is refused even if its element would be a valid
    // answer.
    QTest::newRow("array") << "value" << QVariant(R"([{"Id":"editor.desktop"}])") << -10003
                           << "Parse default app json error" << "";
    QTest::newRow("text") << "value" << QVariant("editor.desktop") << -10003 << "Parse default app json error" << "";
    QTest::newRow("empty answer") << "value" << QVariant("") << -10003 << "Parse default app json error" << "";
    QTest::newRow("error") << "error" << QVariant("no default application") << -10003
                           << "Failed to get default apps." << "";
    // The reply arrives but holds an integer instead of a string, and is reported like a failed
    // call, not like bad JSON.
    QTest::newRow("wrong type") << "value" << QVariant(42) << -10003 << "Failed to get default apps." << "";
    // The Id becomes part of a path: only a plain file name is taken.
    QTest::newRow("Id with a slash") << "value" << QVariant(R"({"Id":"../../../../tmp/x.desktop"})") << -10003
                                     << "Default app id is not a file name: " << "";
    QTest::newRow("Id in a subfolder") << "value" << QVariant(R"({"Id":"sub/editor.desktop"})") << -10003
                                       << "Default app id is not a file name: " << "";
    // Has no slash, so looking for slashes alone would let this row and the next one through.
    QTest::newRow("Id .") << "value" << QVariant(R"({"Id":"."})") << -10003 << "Default app id is not a file name: "
                          << "";
    QTest::newRow("Id ..") << "value" << QVariant(R"({"Id":".."})") << -10003
                           << "Default app id is not a file name: " << "";
}

void TestTesselLauncher::launchDefault()
{
    QFETCH(QString, kind);
    QFETCH(QVariant, answer);
    QFETCH(int, expected);
    QFETCH(QString, log);
    QFETCH(QString, launched);

    PeerProcess sessionManager(PeerProcess::peerPath("sessionmanager-peer"));
    QVERIFY(sessionManager.start("com.tessel.SessionManager"));
    DesktopPeer desktop;
    QVERIFY(desktop.start());
    // The answer travels as a QVariant so that a row can supply text as well as the integer of the
    // wrong type row.
    QVERIFY(desktop.script("mime.GetDefaultApp", kind, answer));

    MessageLog messages;
    TesselLauncher launcher;
    // Shows that the root set in initTestCase is in effect; the expected paths below are built on
    // it.
    QCOMPARE(launcher.getDefAppDirectory(), apps());
    QCOMPARE(launcher.launchDefault("text/plain"), expected);
    QCOMPARE(desktop.calls(), QStringList{R"(mime.GetDefaultApp ["text/plain"])"});
    if (log.isEmpty())
        QVERIFY_NO_CRITICAL(messages);
    else
        QVERIFY_ONE_CRITICAL(messages, log);
    // An empty launched column means no Launch call at all, not a call with the bare folder path.
    QCOMPARE(launchCalls(), launched.isEmpty() ? QStringList() : QStringList{apps() + launched});
}

void TestTesselLauncher::launchDefaultWithoutDaemon()
{
    // No session manager is started either: the failure comes while asking for the default
    // application, before anything could be launched.
    DesktopPeer desktop({"mime"});
    QVERIFY(desktop.start());
    MessageLog messages;
    TesselLauncher launcher;
    QCOMPARE(launcher.launchDefault("text/plain"), -10003);
    QVERIFY_ONE_CRITICAL(messages, "Failed to get default apps.");
}

void TestTesselLauncher::showLauncher_data()
{
    QTest::addColumn<QString>("state"); // "present", "error" or "absent"
    QTest::addColumn<int>("expected");

    QTest::newRow("present") << "present" << 0;
    // An error reply and an absent launcher share code and message prefix. Only the error row has
    // the peer's own text to look for in the log.
    QTest::newRow("error reply") << "error" << -11901;
    QTest::newRow("absent") << "absent" << -11901;
}

void TestTesselLauncher::showLauncher()
{
    QFETCH(QString, state);
    QFETCH(int, expected);

    DesktopPeer desktop(state == "absent" ? QStringList{"launcher"} : QStringList());
    QVERIFY(desktop.start());
    if (state == "error")
        QVERIFY(desktop.script("launcher.Show", "error", "launcher broken"));
    MessageLog messages;
    TesselLauncher launcher;
    QCOMPARE(launcher.showLauncher(), expected);
    if (expected == 0) {
        QVERIFY_NO_CRITICAL(messages);
    } else {
        QVERIFY_ONE_CRITICAL(messages, "Failed to call Show() Error message: ");
    }
    if (state == "error")
        QVERIFY(messages.messages(QtCriticalMsg).first().contains("launcher broken"));
    // The refused call counts as recorded; only an absent launcher leaves the log empty.
    QCOMPARE(desktop.calls(), state == "absent" ? QStringList() : QStringList{"launcher.Show []"});
}

void TestTesselLauncher::runExecFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("log");

    QTest::newRow("missing") << "gone" << -10002 << "Target file does not exist: ";
    // The file exists, so the first check passes and the missing execute bit decides.
    QTest::newRow("no execute permission") << "data.txt" << -10005 << "Target file has not execute permission: ";
    // A directory carries the execute bit, passes both checks and cannot start.
    QTest::newRow("directory") << "folder.desktop" << -10001 << "Failed to create process: ";
}

void TestTesselLauncher::runExecFile()
{
    QFETCH(QString, name);
    QFETCH(int, expected);
    QFETCH(QString, log);

    MessageLog messages;
    LinuxProcess process;
    // The argument list is empty because none of these rows gets as far as running a program.
    QCOMPARE(process.runExecFile(files() + name, {}), expected);
    QVERIFY_ONE_CRITICAL(messages, log);
}

void TestTesselLauncher::runExecFileStarts()
{
    // Each argument reaches the program as one, untouched by any shell.
    const QString out = files() + "args.out";
    const QString program = files() + "record-args";
    // The script writes each argument on a line of its own to a temporary file beside itself and
    // then renames it to args.out. The rename makes the result appear complete in one step, so its
    // mere existence is enough to wait for.
    QVERIFY(writeFile(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\nmv \"$0.tmp\" \"" + out.toUtf8() + "\"\n",
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    MessageLog messages;
    LinuxProcess process;
    // A shell in between would split the first argument at the space, expand the second and end
    // the command at the semicolon in the third.
    QCOMPARE(process.runExecFile(program, {"two words", "$HOME", "a;b"}), 0);
    QVERIFY_NO_CRITICAL(messages);
    // A result of 0 says that the program was started, not that it has finished, so the output is
    // polled for up to 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 20000);
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("two words\n$HOME\na;b\n"));
}

QTEST_GUILESS_MAIN(TestTesselLauncher)
#include "tst_tessellauncher.moc"
