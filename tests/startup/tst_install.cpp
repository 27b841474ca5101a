// The install rules: "cmake --install" of the tree into a DESTDIR puts
// every deliverable at its fixed path, and the installed program, run in the
// sealed session with the root prefix at that DESTDIR (its libraries found
// there), owns its bus name and loads every one of the twelve plugins.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

// QtTest runs initTestCase once before the other slots and skips them if it fails, so both tests
// can rely on a filled m_destdir.
class TstInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fixedPaths_data();
    void fixedPaths();
    void installedProgramLoadsEveryPlugin();

private:
    // Holds the one installed tree that both tests read; it is removed with the test object.
    QTemporaryDir m_destdir;
};

namespace {

// Used twice: for the library paths that must exist and for the load messages the program must
// print.
const QStringList kPlugins{
    "os-control-plugin", "app-store-plugin", "file-manager-plugin", "manual-plugin", "browser-plugin", "map-plugin",
    "capture-record-plugin", "mail-plugin", "voice-note-plugin", "contact-plugin", "translation-plugin", "weather-plugin"};

} // namespace

void TstInstall::initTestCase()
{
    QVERIFY(m_destdir.isValid());
    QProcess install;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // CMake puts DESTDIR in front of each absolute install path, so nothing lands in the real /usr
    // or /etc.
    env.insert(QStringLiteral("DESTDIR"), m_destdir.path());
    install.setProcessEnvironment(env);
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(TZ_CMAKE), {QStringLiteral("--install"), QStringLiteral(TZ_BUILD_DIR)});
    // Also false when cmake could not be started, not just after the five minutes.
    QVERIFY(install.waitForFinished(300000));
    // The exit code has a meaning only after a normal exit, so the status is tested first.
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0, install.readAll().constData());
}

void TstInstall::fixedPaths_data()
{
    // One row per path, so a missing file is reported by name and does not hide the others.
    QTest::addColumn<QString>("path");
    QStringList paths{"/usr/bin/TesselZIRarududoz",
                      "/usr/lib/libtessel-system-ability.so",
                      "/usr/lib/libzsr.so",
                      "/usr/lib/ovd-control-center/modules/libassistant-control-plugin.so",
                      "/etc/xdg/TesselZIRarududoz/command.json",
                      "/etc/xdg/TesselZIRarududoz/guide.json",
                      "/etc/xdg/tessel-zirarududoz-plugins/os-control-plugin.json",
                      "/etc/xdg/tessel-zirarududoz-plugins/contact-plugin.json",
                      "/etc/xdg/tessel-zirarududoz-plugins/manual-plugin.json",
                      "/usr/share/TesselZIRarududoz/NAXO/cfg/naxows.cfg",
                      "/usr/share/TesselZIRarududoz/translations/tesselzirarududoz_zh_CN.qm",
                      "/usr/share/TesselZIRarududoz/translations/trans-plugin_zh_CN.qm"};
    for (const char *code : {"zh_CN", "zh_HK", "zh_TW", "bo", "en", "ug"})
        paths << QStringLiteral("/usr/share/TesselZIRarududoz/translations/assistant-control-plugin_%1.qm").arg(code);
    for (const QString &plugin : kPlugins)
        paths << QStringLiteral("/usr/lib/tessel-zirarududoz/serivce-plugins/lib%1.so").arg(plugin);
    // The native libraries, where the tree builds them.
    for (const QString &extra : QStringLiteral(TZ_NATIVE_LIBRARIES).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        paths << extra;
    for (const QString &path : paths)
        QTest::newRow(qPrintable(path)) << path;
}

void TstInstall::fixedPaths()
{
    QFETCH(QString, path);
    const QFileInfo file(m_destdir.path() + path);
    // isFile follows symbolic links, so a library link passes only if its target exists; the size
    // check rejects an empty file.
    QVERIFY2(file.isFile() && file.size() > 0, qPrintable(file.filePath()));
    if (path.startsWith(QLatin1String("/usr/bin/")))
        QVERIFY(file.isExecutable());
}

void TstInstall::installedProgramLoadsEveryPlugin()
{
    QTemporaryDir tmp;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Plugins and data are looked for under the DESTDIR, which the load messages checked below
    // confirm.
    env.insert(QStringLiteral("TESSEL_ZIR_ROOT"), m_destdir.path());
    // The installed libraries, the tree's libzsr among them.
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), m_destdir.path() + QStringLiteral("/usr/lib"));
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    program.setProcessEnvironment(env);
    // One channel for both streams, so the load messages are found whichever stream they were
    // written to.
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(m_destdir.path() + QStringLiteral("/usr/bin/TesselZIRarududoz"), QStringList());
    QVERIFY(program.waitForStarted());
    const auto owned = [&program] {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("com.sarnova.zirarududoz"))
            .value();
    };
    // Stops early if the program ends before it owns the name, instead of waiting out the full
    // minute.
    QTRY_VERIFY_WITH_TIMEOUT(owned() || program.state() == QProcess::NotRunning, 60000);
    // The program's last 3000 characters tell why it did not get that far.
    if (!owned())
        QFAIL(program.readAll().right(3000).constData());
    ::kill(pid_t(program.processId()), SIGTERM);
    // Once the program has ended, the read below gets its complete output, shutdown messages
    // included.
    QVERIFY(program.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(program.readAll());
    QCOMPARE(program.exitCode(), 0);
    for (const QString &plugin : kPlugins) {
        // The match takes in the two spaces and the quotes of the log line. The full path shows
        // that the copy in the DESTDIR was loaded and not one from the build tree.
        const QString loaded = QStringLiteral("Successful to load plugin:  \"%1/usr/lib/tessel-zirarududoz/serivce-plugins/lib%2.so\"")
                                   .arg(m_destdir.path(), plugin);
        QVERIFY2(output.contains(loaded), qPrintable(plugin + QStringLiteral("\n") + output.right(3000)));
    }
    // The loop above would not notice an additional plugin that failed, so the failure text is
    // looked for as well.
    QVERIFY2(!output.contains(QLatin1String("Failed to load plugin")), qPrintable(output.right(3000)));
}

// The test itself opens no window; the program it starts is a process with its own application
// object.
QTEST_GUILESS_MAIN(TstInstall)
#include "tst_install.moc"
