// The Debian packages: cpack makes them from a clean install of the tree;
// installed with dpkg into a scratch root, every library's needs resolve
// on the installed paths with only system folders (no build-tree run path),
// the /etc/xdg files are conffiles, no file holds the build or source
// folder's path, the binaries are stripped, each package carries its
// copyright file, lintian finds no error but those README explains, and the
// program started from that root owns its bus name and wakes on the spoken
// wake phrase through the installed speech library and engine.
#include "voicewakeupstore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

namespace {

const QString kProgramPackage = QStringLiteral("tessel-zirarududoz");
const QString kSpeechPackage = QStringLiteral("libzsr");

struct Run
{
    int code = -1;
    QString output;
};

Run run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
        int timeoutMs = 900000)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.output = QStringLiteral("timed out: ");
    }
    result.output += QString::fromLocal8Bit(process.readAll());
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

bool isElf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("\x7f" "ELF");
}

// A folder of the system's own (where Debian's packages put libraries).
bool isSystemFolder(const QString &path)
{
    return path.startsWith(QLatin1String("/usr/lib/")) || path.startsWith(QLatin1String("/lib/"))
        || path.startsWith(QLatin1String("/lib64/")) || path == QLatin1String("/usr/lib") || path == QLatin1String("/lib");
}

} // namespace

class TstPackage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void librariesResolveOnInstalledPaths();
    void etcFilesAreConffiles();
    void noBuildPathAndStripped();
    void copyrightAndDependencies();
    void lintianFindsOnlyExplainedErrors();
    void installedProgramWakesOnTheWakePhrase();

private:
    QString deb(const QString &package) const { return m_debs.value(package); }
    QStringList files(bool elfOnly) const;

    QTemporaryDir m_dir;
    QString m_root;
    QStringList m_conffilesUnpacked;
    QMap<QString, QString> m_debs;
};

void TstPackage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString out = m_dir.filePath(QStringLiteral("out"));
    const Run cpack = run(QStringLiteral(TZ_CPACK),
                          {QStringLiteral("--config"), QStringLiteral(TZ_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), out});
    QVERIFY2(cpack.code == 0, qPrintable(cpack.output.right(4000)));
    for (const QFileInfo &file : QDir(out).entryInfoList({QStringLiteral("*.deb")}, QDir::Files))
        m_debs.insert(file.fileName().section(QLatin1Char('_'), 0, 0), file.filePath());
    QVERIFY2(m_debs.contains(kProgramPackage) && m_debs.contains(kSpeechPackage),
             qPrintable(QStringList(m_debs.values()).join(QLatin1Char(' '))));

    // Installed with dpkg into a scratch root of its own database, unpacked
    // but not configured (configuring would run the packages' ldconfig call
    // inside that root); the system's libraries stand for the dependencies.
    m_root = m_dir.filePath(QStringLiteral("root"));
    for (const char *folder : {"/var/lib/dpkg/info", "/var/lib/dpkg/updates", "/var/lib/dpkg/triggers"})
        QVERIFY(QDir().mkpath(m_root + QLatin1String(folder)));
    QFile status(m_root + QStringLiteral("/var/lib/dpkg/status"));
    QVERIFY(status.open(QIODevice::WriteOnly));
    status.close();
    const Run install = run(QStringLiteral("dpkg"), {QStringLiteral("--root=") + m_root, QStringLiteral("--force-not-root"),
                                                     QStringLiteral("--force-depends"), QStringLiteral("--log=/dev/null"),
                                                     QStringLiteral("--unpack"), deb(kSpeechPackage), deb(kProgramPackage)});
    QVERIFY2(install.code == 0, qPrintable(install.output));
    // dpkg unpacks a conffile as NAME.dpkg-new until configuration renames it.
    for (const QString &path : files(false)) {
        if (path.endsWith(QLatin1String(".dpkg-new"))) {
            const QString name = path.chopped(int(qstrlen(".dpkg-new")));
            QVERIFY(QFile::rename(path, name));
            m_conffilesUnpacked << name.mid(m_root.size());
        }
    }
    for (const QString &package : m_debs.keys()) {
        const Run control = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-e"), deb(package), m_dir.filePath(package + ".control")});
        QVERIFY2(control.code == 0, qPrintable(control.output));
    }
}

QStringList TstPackage::files(bool elfOnly) const
{
    QStringList list;
    QDirIterator it(m_root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!QFileInfo(path).isSymLink() && !path.startsWith(m_root + QStringLiteral("/var/lib/dpkg/"))
            && (!elfOnly || isElf(path)))
            list << path;
    }
    return list;
}

void TstPackage::librariesResolveOnInstalledPaths()
{
    const QStringList elves = files(true);
    QVERIFY(elves.size() > 15);
    // The scratch root's library folder stands for /usr/lib; everything else
    // the system's own.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), m_root + QStringLiteral("/usr/lib"));
    const QRegularExpression resolved(QStringLiteral("^\\s*(\\S+) => (\\S+)"));
    for (const QString &path : elves) {
        const QString name = path.mid(m_root.size());
        const Run dynamic = run(QStringLiteral("readelf"), {QStringLiteral("-d"), path});
        QVERIFY2(dynamic.code == 0, qPrintable(name + dynamic.output));
        const QRegularExpression runPath(QStringLiteral("\\((?:RUNPATH|RPATH)\\)\\s+Library r\\w*path: \\[([^\\]]*)\\]"));
        for (auto m = runPath.globalMatch(dynamic.output); m.hasNext();) {
            for (const QString &folder : m.next().captured(1).split(QLatin1Char(':')))
                QVERIFY2(isSystemFolder(folder), qPrintable(name + " runs from " + folder));
        }
        const Run ldd = run(QStringLiteral("ldd"), {path}, env);
        QVERIFY2(ldd.code == 0, qPrintable(name + ldd.output));
        QVERIFY2(!ldd.output.contains(QLatin1String("not found")), qPrintable(name + "\n" + ldd.output));
        for (const QString &line : ldd.output.split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch m = resolved.match(line);
            if (!m.hasMatch())
                continue;
            const QString found = m.captured(2);
            QVERIFY2(found.startsWith(m_root + QStringLiteral("/usr/lib/")) || isSystemFolder(found),
                     qPrintable(name + ": " + line));
        }
    }
}

void TstPackage::etcFilesAreConffiles()
{
    // As dpkg recorded them on install.
    QFile conffiles(m_root + QStringLiteral("/var/lib/dpkg/info/%1.conffiles").arg(kProgramPackage));
    QVERIFY(conffiles.open(QIODevice::ReadOnly));
    QStringList listed = QString::fromUtf8(conffiles.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList installed;
    for (const QString &path : files(false)) {
        if (path.startsWith(m_root + QStringLiteral("/etc/")))
            installed << path.mid(m_root.size());
    }
    QVERIFY(installed.contains(QStringLiteral("/etc/xdg/TesselZIRarududoz/command.json")));
    QVERIFY(installed.contains(QStringLiteral("/etc/xdg/tessel-zirarududoz-plugins/os-control-plugin.json")));
    listed.sort();
    installed.sort();
    QCOMPARE(listed, installed);
    // and dpkg handled each of them as one.
    m_conffilesUnpacked.sort();
    QCOMPARE(m_conffilesUnpacked, installed);
}

// GCC's undefined-behaviour checks keep the source file's name as the compiler
// was given it (sources, headers, included moc and .inc files), whatever the prefix map says; a sanitizer tree (which this
// test packages to save a second build) holds those, a release tree none.
static bool isSanitizerSourceLocation(const QByteArray &text)
{
#if defined(__SANITIZE_ADDRESS__)
    static const QRegularExpression source(QStringLiteral("^/[^\\s:]+\\.(cpp|cc|c|cxx|h|hpp|inc|moc)$"));
    return source.match(QString::fromUtf8(text)).hasMatch();
#else
    Q_UNUSED(text);
    return false;
#endif
}

void TstPackage::noBuildPathAndStripped()
{
    // In 8-bit text and as Qt's string literals keep it (UTF-16).
    QList<QByteArray> forms;
    for (const QString &folder : {QStringLiteral(TZ_BUILD_DIR), QStringLiteral(TZ_SOURCE_DIR "/")}) {
        forms << folder.toUtf8()
              << QByteArray(reinterpret_cast<const char *>(folder.utf16()), int(folder.size() * sizeof(char16_t)));
    }
    for (const QString &path : files(false)) {
        const QString name = path.mid(m_root.size());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        for (const QByteArray &form : forms) {
            for (int at = bytes.indexOf(form); at >= 0; at = bytes.indexOf(form, at + 1)) {
                const QByteArray text(bytes.constData() + at); // up to its terminating zero
                QVERIFY2(isSanitizerSourceLocation(text),
                         qPrintable(name + " holds the build or source folder's path: " + QString::fromUtf8(text.left(200))));
            }
        }
        if (!isElf(path))
            continue;
        const Run sections = run(QStringLiteral("readelf"), {QStringLiteral("-S"), QStringLiteral("-W"), path});
        QVERIFY2(!sections.output.contains(QLatin1String(".symtab")) && !sections.output.contains(QLatin1String(".debug_")),
                 qPrintable(name + " is not stripped"));
    }
}

void TstPackage::copyrightAndDependencies()
{
    for (const QString &package : {kProgramPackage, kSpeechPackage}) {
        QFile copyright(m_root + QStringLiteral("/usr/share/doc/%1/copyright").arg(package));
        QVERIFY2(copyright.open(QIODevice::ReadOnly), qPrintable(copyright.fileName()));
        QVERIFY(copyright.readAll().startsWith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"));
    }
    // The speech library's package holds the library where the speech
    // maker's would be, the engine it runs and the resource set.
    const Run contents = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb(kSpeechPackage)});
    for (const char *path : {"./usr/lib/libzsr.so", "./usr/lib/libdide_wkx.so",
                             "./usr/share/TesselZIRarududoz/zsr/res/wkx/wakeupresource.jet"})
        QVERIFY2(contents.output.contains(QLatin1String(path)), path);
    const Run depends = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb(kProgramPackage), QStringLiteral("Depends")});
    QVERIFY2(depends.output.contains(QStringLiteral("libzsr (= " TZ_PACKAGE_VERSION ")")), qPrintable(depends.output));
    // dpkg-shlibdeps named android-libutils through libnaxo's run path.
    QVERIFY2(depends.output.contains(QLatin1String("android-libutils")), qPrintable(depends.output));
}

void TstPackage::lintianFindsOnlyExplainedErrors()
{
    // Each of these is explained in README ("Installing").
    const QStringList explained{QStringLiteral("custom-library-search-path")};
    const Run lintian = run(QStringLiteral("lintian"), {QStringLiteral("--no-cfg"), deb(kProgramPackage), deb(kSpeechPackage)});
    QVERIFY2(!lintian.output.contains(QLatin1String("timed out")), qPrintable(lintian.output.right(3000)));
    const QRegularExpression error(QStringLiteral("^E: (\\S+): (\\S+)"), QRegularExpression::MultilineOption);
    QStringList unexplained;
    for (auto m = error.globalMatch(lintian.output); m.hasNext();) {
        const QRegularExpressionMatch found = m.next();
        if (!explained.contains(found.captured(2)))
            unexplained << found.captured(0);
    }
    QVERIFY2(unexplained.isEmpty(), qPrintable(unexplained.join(QLatin1Char('\n'))));
}

void TstPackage::installedProgramWakesOnTheWakePhrase()
{
    QTemporaryDir tmp;
    QVERIFY(writeVoiceWakeupOn());

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESSEL_ZIR_ROOT"), m_root);
    // The scratch root's /usr/lib: the program finds libzsr there, and libzsr
    // the engine next to it.
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), m_root + QStringLiteral("/usr/lib"));
    env.remove(QStringLiteral("ZSR_CONTROL_DIR"));
    env.remove(QStringLiteral("ZSR_WKX_ENGINE"));
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(m_root + QStringLiteral("/usr/bin/TesselZIRarududoz"), QStringList());
    QVERIFY(program.waitForStarted());
    QString output;
    const auto read = [&] { return output += QString::fromLocal8Bit(program.readAll()); };
    const auto stop = qScopeGuard([&] {
        if (program.state() != QProcess::NotRunning) {
            ::kill(pid_t(program.processId()), SIGTERM);
            if (!program.waitForFinished(60000))
                program.kill();
            program.waitForFinished();
        }
    });
    const auto owned = [] {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("com.sarnova.zirarududoz")).value();
    };
    QTRY_VERIFY_WITH_TIMEOUT(owned() || program.state() == QProcess::NotRunning, 60000);
    QVERIFY2(owned(), qPrintable(read().right(3000)));
    QTRY_VERIFY2_WITH_TIMEOUT(read().contains(QLatin1String("start record, use device")), qPrintable(output.right(3000)), 30000);
    QVERIFY2(output.contains(QLatin1String("WKX enabled!")), qPrintable(output.right(3000)));

    const QRegularExpression woken(QStringLiteral("voiceWakeup\\s*$"), QRegularExpression::MultilineOption);
    QProcess say;
    say.setProcessChannelMode(QProcess::ForwardedChannels);
    say.start(QStringLiteral("bash"), {QStringLiteral(TZ_SAY), QStringLiteral("你好小岚")});
    QVERIFY(say.waitForFinished(60000));
    QCOMPARE(say.exitCode(), 0);
    QTRY_VERIFY2_WITH_TIMEOUT(woken.match(read()).hasMatch(), qPrintable(output.right(3000)), 30000);
}

QTEST_GUILESS_MAIN(TstPackage)
#include "tst_package.moc"
