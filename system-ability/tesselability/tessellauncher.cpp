/*
 * Opens the launcher and starts applications through the session's D-Bus services. launchDefault
 * asks the MIME service for an application id, turns it into a path under the applications folder
 * and passes it to launchDesktop, which checks the file before asking the start manager to run it.
 * Both ways of starting a program therefore share the same file checks and error codes.
 */
#include "tessellauncher.h"

#include <QDBusConnection>
#include <QDBusPendingReply>
#include <QDebug>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "__launcher_interface.h"
#include "__mime_interface.h"
#include "__startmanager_interface.h"
#include "abilitycode.h"
#include "tzpaths.h"

TesselLauncher::TesselLauncher(QObject *parent) : QObject(parent) {}

TesselLauncher::~TesselLauncher() = default;

int TesselLauncher::showLauncher()
{
    __Launcher launcher(QStringLiteral("com.tessel.ovd.Launcher"), QStringLiteral("/com/tessel/ovd/Launcher"),
                        QDBusConnection::sessionBus(), this);
    QDBusPendingReply<> reply = launcher.Show();
    reply.waitForFinished();
    if (reply.isError()) {
        qCritical() << "Failed to call Show()" << "Error message: " << reply.error().message();
        return ERR_LAUNCHER_FAILED;
    }
    return RET_OK;
}

int TesselLauncher::launchDesktop(const QString &desktopFile)
{
    const QFileInfo info(desktopFile);
    if (!info.exists()) {
        qCritical() << "Target file does not exist: " << desktopFile;
        return ERR_FILE_NOT_EXIST;
    }
    // suffix() is the text after the last dot and the comparison is case-sensitive:
    // "org.app.desktop" passes, "app.DESKTOP" is refused.
    if (info.suffix() != QLatin1String("desktop")) {
        qCritical() << "Target file's is not *.desktop: " << desktopFile;
        return ERR_NOT_DESKTOP_FILE;
    }
    __StartManager manager(QStringLiteral("com.tessel.SessionManager"), QStringLiteral("/com/tessel/StartManager"),
                           QDBusConnection::sessionBus(), this);
    QDBusPendingReply<bool> reply = manager.Launch(desktopFile);
    reply.waitForFinished();
    if (reply.isError()) {
        qCritical() << "Start the program failed, Error message: " << reply.error();
        return ERR_LAUNCH_FAILED;
    }
    // The bus call can succeed while the manager answers false, so the value needs its own check;
    // both failures return the same code.
    if (!reply.value()) {
        qCritical() << "Start the program failed, Status: " << false;
        return ERR_LAUNCH_FAILED;
    }
    return RET_OK;
}

int TesselLauncher::launchDefault(const QString &mimeType)
{
    __Mime mime(QStringLiteral("com.tessel.daemon.Mime"), QStringLiteral("/com/tessel/daemon/Mime"),
                QDBusConnection::sessionBus(), this);
    QDBusPendingReply<QString> reply = mime.GetDefaultApp(mimeType);
    reply.waitForFinished();
    if (reply.isError()) {
        qCritical() << "Failed to get default apps." << "Error message: " << reply.error().message();
        return ERR_NO_DEFAULT_APP;
    }
    const QJsonDocument document = QJsonDocument::fromJson(reply.value().toUtf8());
    // Text that is not valid JSON gives a null document, and an array or other non-object is
    // refused as well.
    if (document.isNull() || !document.isObject()) {
        qCritical() << "Parse default app json error";
        return ERR_NO_DEFAULT_APP;
    }
    // A missing or non-string "Id" gives an empty string. The path is then the folder itself,
    // which launchDesktop refuses.
    const QString id = document.object().value(QStringLiteral("Id")).toString();
    // The daemon's answer becomes part of a path: only a plain file name stays
    // inside the applications folder.
    if (id.contains(QLatin1Char('/')) || id == QLatin1String(".") || id == QLatin1String("..")) {
        qCritical() << "Default app id is not a file name: " << id;
        return ERR_NO_DEFAULT_APP;
    }
    // Plain concatenation, which relies on the folder ending in a slash: "text.desktop" becomes
    // ".../applications/text.desktop".
    return launchDesktop(getDefAppDirectory() + id);
}

QString TesselLauncher::getDefAppDirectory()
{
    return TzPaths::systemPath(QStringLiteral("/usr/share/applications/"));
}
