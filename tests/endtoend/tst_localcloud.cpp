// scripts/local-cloud leaves the user's session alone: in a sealed session
// whose HOME holds settings, caches and an autostart entry of its own, with
// the sound server up and no runtime folder named (as on a console), a run
// of the program with consent, a typed turn and a quit leave HOME and the
// temporary folder byte for byte as they were (no sound-server cookie or
// runtime link, no runtime or IPC files left behind, the run's runtime folder
// removed); the
// program's scheduling address and log land in the run's own HOME, and the
// run's scheduling peer saw the configuration requests and the turn's begin
// and end reports, every request on loopback.
#include "peerprocess.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <signal.h>

namespace {

// Everything under root (but the folder skip): folders, links with their
// targets, files with the digest of their bytes.
QMap<QString, QByteArray> snapshot(const QString &root, const QString &skip = QString())
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!skip.isEmpty() && (path == skip || path.startsWith(skip + QLatin1Char('/'))))
            continue;
        const QFileInfo info(path);
        QByteArray what;
        if (info.isSymLink()) {
            what = "link to " + info.symLinkTarget().toUtf8();
        } else if (info.isDir()) {
            what = "folder";
        } else {
            QFile file(path);
            what = file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()
                                                  : QByteArray("unreadable");
        }
        entries.insert(path.mid(root.size()), what);
    }
    return entries;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QList<QJsonObject> events(const QString &path)
{
    QList<QJsonObject> list;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (!object.isEmpty())
                list << object;
        }
    }
    return list;
}

} // namespace

class TstLocalCloud : public QObject
{
    Q_OBJECT

private slots:
    void runLeavesUserFoldersAlone();
};

void TstLocalCloud::runLeavesUserFoldersAlone()
{
    const QString home = QDir::homePath();
    QVERIFY(writeFile(home + "/.config/sarnova/zirarududoz.conf", "[marker]\nowner=user\n"));
    QVERIFY(writeFile(home + "/.config/TesselZIRarududoz/license.conf", "[marker]\nowner=user\n"));
    QVERIFY(writeFile(home + "/.config/autostart/marker.desktop", "[Desktop Entry]\nName=marker\n"));
    QVERIFY(writeFile(home + "/.cache/sarnova/TesselZIRarududoz/marker", "user cache\n"));
    QVERIFY(writeFile(home + "/.local/share/sarnova/marker", "user data\n"));

    // A dock along the bottom of the screen, which the window is placed by.
    PeerProcess dock(PeerProcess::peerPath(QStringLiteral("tz_peer_dock")));
    QVERIFY(dock.start(QStringLiteral("com.tessel.ovd.daemon.Dock")));
    QDBusMessage geometry = QDBusMessage::createMethodCall(
        QStringLiteral("com.tessel.ovd.daemon.Dock"), QStringLiteral("/control"), QStringLiteral("local.dock.Control"),
        QStringLiteral("SetGeometry"));
    geometry << 0 << 740 << 1280 << 60;
    QCOMPARE(QDBusConnection::sessionBus().call(geometry).type(), QDBusMessage::ReplyMessage);
    QTemporaryDir tmp;
    const QString tempFolder = QDir::tempPath();
    const QMap<QString, QByteArray> before = snapshot(home);
    const QMap<QString, QByteArray> tempBefore = snapshot(tempFolder, tmp.path());

    const QString runHome = tmp.filePath(QStringLiteral("run-home"));
    // The consent a first run of the run's HOME gave (the end-to-end test
    // presses it), with the autostart entry it wrote.
    QVERIFY(writeFile(runHome + "/.config/TesselZIRarududoz/license.conf", "[General]\nglobalFirstLoading=true\n"));
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    QVERIFY(!env.value(QStringLiteral("PULSE_SERVER")).isEmpty()); // the session's sound server
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral(TZ_LOCAL_CLOUD),
              {QStringLiteral("--build"), QStringLiteral(TZ_BUILD_DIR), QStringLiteral("--root"), QStringLiteral(TZ_STAGE_ROOT),
               QStringLiteral("--home"), runHome, QStringLiteral("--"), QStringLiteral(TZ_PROGRAM)});
    QVERIFY(run.waitForStarted());
    QString output;
    const auto read = [&] { return output += QString::fromLocal8Bit(run.readAll()); };
    const auto cleanup = qScopeGuard([&] {
        if (run.state() != QProcess::NotRunning) {
            run.kill();
            run.waitForFinished(10000);
        }
        QDir().mkpath(QStringLiteral(TZ_ARTIFACT_DIR));
        QFile log(QStringLiteral(TZ_ARTIFACT_DIR "/localcloud-program.log"));
        if (log.open(QIODevice::WriteOnly))
            log.write(read().toUtf8());
    });
    QTRY_VERIFY_WITH_TIMEOUT(
        QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("com.sarnova.zirarududoz")).value()
            || run.state() == QProcess::NotRunning,
        60000);
    QVERIFY2(run.state() == QProcess::Running, qPrintable(read()));
    // The run's temporary folder, where its peers keep their events.
    const QRegularExpressionMatch named
        = QRegularExpression(QStringLiteral("credentials in (\\S+), removed at exit")).match(read());
    QVERIFY2(named.hasMatch(), qPrintable(output));
    const QString world = named.captured(1);

    // A typed request.
    QDBusMessage oneshot = QDBusMessage::createMethodCall(
        QStringLiteral("com.sarnova.zirarududoz"), QStringLiteral("/zirarududoz/tesselmain"),
        QStringLiteral("com.sarnova.zirarududoz.mainWindow"), QStringLiteral("voiceWakeupOneshot"));
    oneshot << QStringLiteral("今天天气");
    QCOMPARE(QDBusConnection::sessionBus().call(oneshot).type(), QDBusMessage::ReplyMessage);
    QTRY_VERIFY_WITH_TIMEOUT(read().contains(QStringLiteral("processNaxoReply naxo reply type is: 10")), 30000);

    // The scheduling peer saw both configurations and the turn's reports.
    const auto requested = [&](const QString &path) {
        for (const QJsonObject &event : events(world + QStringLiteral("/scheduling-peer.log"))) {
            if (event.value("event").toString() == QLatin1String("request") && event.value("path").toString() == path)
                return true;
        }
        return false;
    };
    for (const char *path : {"/schedSvr/config/client/get", "/schedSvr/appconf/client/get", "/schedSvr/session/begin",
                             "/schedSvr/session/end"})
        QTRY_VERIFY2_WITH_TIMEOUT(requested(QLatin1String(path)), path, 30000);

    ::kill(pid_t(run.processId()), SIGTERM);
    QVERIFY(run.waitForFinished(60000));
    read();
    if (run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
        // The test log cuts a long message: the end of the run's output line by line.
        const QStringList lines = output.split(QLatin1Char('\n'));
        for (int i = qMax(0, lines.size() - 150); i < lines.size(); ++i)
            qWarning().noquote() << lines.at(i);
    }
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0,
             qPrintable(QStringLiteral("status %1, code %2").arg(int(run.exitStatus())).arg(run.exitCode())));

    // Every request the program made went to loopback peers.
    QVERIFY(!output.contains(QStringLiteral(TZ_RUVO_URL)));
    const QStringList urls = output.split(QLatin1Char('\n')).filter(QStringLiteral("request url:"));
    QVERIFY(!urls.isEmpty());
    for (const QString &line : urls)
        QVERIFY2(line.contains(QStringLiteral("request url: http://127.0.0.1:")), qPrintable(line));

    // The user's folders are as they were; the run's HOME holds what the
    // program wrote.
    QCOMPARE(snapshot(home), before);
    QCOMPARE(snapshot(tempFolder, tmp.path()), tempBefore);
    // The run's runtime folder, next to its HOME, is gone.
    QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("run-home")});
    QSettings ruvo(runHome + QStringLiteral("/.config/sarnova/zirarududoz-ruvo.conf"), QSettings::IniFormat);
    QVERIFY(ruvo.value(QStringLiteral("ruvo/url")).toString().startsWith(QLatin1String("http://127.0.0.1:")));
    QVERIFY(QFile::exists(runHome + QStringLiteral("/.local/share/sarnova/TesselZIRarududoz/TesselZIRarududoz.log")));
}

QTEST_MAIN(TstLocalCloud)
#include "tst_localcloud.moc"
