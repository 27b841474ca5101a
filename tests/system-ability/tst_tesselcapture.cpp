// The capture and mail abilities start stand-in programs under a private root
// that log their arguments; the manual ability calls the desktop peer's manual.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "abilitycode.h"
#include "abilitytest.h"
#include "desktoppeer.h"
#include "messagelog.h"
#include "tesselcapture.h"
#include "tesselmail.h"
#include "tesselmanual.h"

namespace {
// What each start passes, one line per argument after the count.
const QByteArray kLogger = "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > \"$0.tmp\"\n"
                           "mv \"$0.tmp\" \"$0.args\"\n";
} // namespace

// Every test gets an empty program folder, puts in it just what its row needs, and then looks at
// the return code, the log and the traces a started program leaves behind.
class TestTesselCapture : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void starts_data();
    void starts();
    void programChecks_data();
    void programChecks();
    void notImplemented();
    void manual_data();
    void manual();

private:
    // Gives the path where a program is expected below the private root. The logging script writes
    // its output next to itself, as this path with .args added.
    QString program(const QString &name) const { return m_root.path() + "/usr/bin/" + name; }
    QTemporaryDir m_root;
};

// The variable has to be set before an ability looks for a program, so that the search stays
// within the temporary root and never starts the machine's own recorder or mail client.
void TestTesselCapture::initTestCase()
{
    QVERIFY(m_root.isValid());
    qputenv("TESSEL_ZIR_ROOT", m_root.path().toUtf8());
}

// Removing the whole folder also drops .args files from earlier rows, which would otherwise look
// like a program that had just been started.
void TestTesselCapture::init()
{
    QDir(m_root.path() + "/usr/bin").removeRecursively();
    QVERIFY(QDir().mkpath(m_root.path() + "/usr/bin"));
}

// The expected text begins with the argument count: "0\n" means no arguments, and
// "1\nscreenRecord\n" means one, which is all that sets recording apart from a capture.
void TestTesselCapture::starts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("args");

    QTest::newRow("capture") << "tessel-screen-recorder" << "capture" << QByteArray("0\n");
    QTest::newRow("record") << "tessel-screen-recorder" << "record" << QByteArray("1\nscreenRecord\n");
    QTest::newRow("mail") << "xdg-email" << "mail" << QByteArray("0\n");
}

void TestTesselCapture::starts()
{
    QFETCH(QString, name);
    QFETCH(QString, operation);
    QFETCH(QByteArray, args);

    QFile file(program(name));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(kLogger) == kLogger.size());
    // The script must be complete on disk and no longer open for writing, or the system may refuse
    // to run it.
    file.close();
    // New files have no execute bit, and without one the ability would report an error instead of
    // starting the script.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    MessageLog messages;
    TesselCapture capture;
    TesselMail mail;
    const int result = operation == "capture" ? capture.startCapture()
                       : operation == "record" ? capture.startRecord()
                                               : mail.writeMail();
    QCOMPARE(result, 0);
    QVERIFY_NO_CRITICAL(messages);
    // The start returns without waiting for the program, so its output may come later. The script
    // writes to a .tmp file and then renames it, so once .args exists it is complete and can be
    // read at once.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(program(name) + ".args"), 20000);
    QFile logged(program(name) + ".args");
    QVERIFY(logged.open(QIODevice::ReadOnly));
    QCOMPARE(logged.readAll(), args);
}

// A 0 in the three code columns means that the operation is not tried in that row, not that it
// should succeed.
void TestTesselCapture::programChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("state"); // "missing", "plain" (no execute bit) or "directory" (cannot start)
    QTest::addColumn<int>("capture");
    QTest::addColumn<int>("record");
    QTest::addColumn<int>("mail");
    QTest::addColumn<QString>("log");

    QTest::newRow("recorder missing") << "tessel-screen-recorder" << "missing" << -12102 << -12102 << 0 << "";
    QTest::newRow("recorder not executable") << "tessel-screen-recorder" << "plain" << -12103 << -12103 << 0 << "";
    // A directory exists and has its execute bit set, so it passes the checks made beforehand and
    // fails only at the start itself. That is the one case of the three that logs a critical
    // message.
    QTest::newRow("recorder cannot start") << "tessel-screen-recorder" << "directory" << -12101 << -12101 << 0
                                           << "Cannot start screen";
    QTest::newRow("mail launcher missing") << "xdg-email" << "missing" << 0 << 0 << -11201 << "";
    QTest::newRow("mail launcher not executable") << "xdg-email" << "plain" << 0 << 0 << -11202 << "";
    QTest::newRow("mail launcher cannot start") << "xdg-email" << "directory" << 0 << 0 << -11001
                                                << "Cannot launch the email client";
}

void TestTesselCapture::programChecks()
{
    QFETCH(QString, name);
    QFETCH(QString, state);
    QFETCH(int, capture);
    QFETCH(int, record);
    QFETCH(int, mail);
    QFETCH(QString, log);

    if (state == "plain") {
        QFile file(program(name));
        // Written just as in starts, but the permissions are left alone, so the file lacks the
        // execute bit.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(kLogger) == kLogger.size());
    } else if (state == "directory") {
        QVERIFY(QDir().mkpath(program(name)));
    }
    TesselCapture recorder;
    TesselMail mailer;
    // Pairs each expected code with its call, to be made later in the loop under a log of its own.
    const QList<QPair<int, std::function<int()>>> checks{
        {capture, [&] { return recorder.startCapture(); }},
        {record, [&] { return recorder.startRecord(); }},
        {mail, [&] { return mailer.writeMail(); }},
    };
    for (const auto &check : checks) {
        // The program for this operation is not in the folder either, as init emptied it, so
        // calling it would give an error the row does not describe.
        if (check.first == 0)
            continue;
        MessageLog messages;
        QCOMPARE(check.second(), check.first);
        if (log.isEmpty())
            QVERIFY_NO_CRITICAL(messages);
        else
            QVERIFY_ONE_CRITICAL(messages, log);
    }
    // The check looks only at presence and permission, so it accepts the directory with 0 and
    // otherwise gives the same code as the start. Mail rows have capture at 0 and skip this.
    if (capture)
        QCOMPARE(recorder.checkExec(), state == "directory" ? 0 : capture);
    // Whatever the reason for the refusal, no program may have run.
    QVERIFY(!QFile::exists(program(name) + ".args"));
}

// Sending and receiving return a fixed code and write no message at all, not even at debug level.
void TestTesselCapture::notImplemented()
{
    MessageLog messages;
    TesselMail mail;
    QCOMPARE(mail.sendMail(), -23);
    QCOMPARE(mail.recvMail(), -23);
    QVERIFY(messages.all().isEmpty());
}

void TestTesselCapture::manual_data()
{
    QTest::addColumn<QString>("state"); // "present", "error" or "absent"
    QTest::newRow("present") << "present";
    QTest::newRow("error reply") << "error";
    QTest::newRow("absent") << "absent";
}

// Both calls are made in each state, so a failure of the first must not keep the second from
// reaching the peer.
void TestTesselCapture::manual()
{
    QFETCH(QString, state);

    DesktopPeer desktop(state == "absent" ? QStringList{"manual"} : QStringList());
    QVERIFY(desktop.start());
    if (state == "error") {
        // Each method is scripted by itself, since an answer applies to one method name.
        QVERIFY(desktop.script("manual.ShowManual", "error", "no such manual"));
        QVERIFY(desktop.script("manual.Search", "error", "no such manual"));
    }
    TesselManual manual;
    {
        // The braces end this log before the next call, so each failure is counted alone.
        MessageLog messages;
        QCOMPARE(manual.showCategory(""), state == "present" ? 0 : -11001);
        if (state != "present")
            QVERIFY_ONE_CRITICAL(messages, "Call ShowManual() failed:  ");
    }
    {
        MessageLog messages;
        QCOMPARE(manual.searchKeywork("打印机"), state == "present" ? 0 : -11001);
        if (state != "present")
            QVERIFY_ONE_CRITICAL(messages, "Call Search() failed:  ");
    }
    // The empty category and the Chinese keyword arrive unchanged. Calls answered with an error
    // are recorded too, so only the absent manual leaves the list empty.
    const QStringList calls{R"(manual.ShowManual [""])", R"(manual.Search ["打印机"])"};
    QCOMPARE(desktop.calls(), state == "absent" ? QStringList() : calls);
}

QTEST_GUILESS_MAIN(TestTesselCapture)
#include "tst_tesselcapture.moc"
