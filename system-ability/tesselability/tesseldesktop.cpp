/*
 * Drives the desktop over the session bus: it opens the choosers, reads and sets wallpapers, and
 * steps through the wallpaper list. A switch reads the current wallpaper, then the full list,
 * picks a position in it and sets that entry on the primary monitor. No list or position is kept
 * in the object, so a change made elsewhere is seen by the next switch. D-Bus failures in the
 * chooser and wallpaper calls are logged and turned into ERR_DESKTOP_CALL_FAILED, while the screen
 * saver switches answer RET_NOT_IMPLEMENTED.
 */
#include "tesseldesktop.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRandomGenerator>

#include <KWindowSystem>

#include "__appearance_interface.h"
#include "__display_interface.h"
#include "__wm_interface.h"
#include "abilitycode.h"
#include "guithread.h"
#include "displaymonitors.h"

namespace {
// Serves as both the service name and the interface name in showChooser.
const QString kDesktop = QStringLiteral("com.tessel.ovd.desktop");
const QString kDesktopPath = QStringLiteral("/com/tessel/ovd/desktop");
const QString kAppearance = QStringLiteral("com.tessel.daemon.Appearance");
const QString kAppearancePath = QStringLiteral("/com/tessel/daemon/Appearance");
const QString kDisplay = QStringLiteral("com.tessel.daemon.Display");
const QString kDisplayPath = QStringLiteral("/com/tessel/daemon/Display");

// Opens one of the desktop front end's choosers.
int showChooser(const QString &method, const char *failure)
{
    QDBusInterface desktop(kDesktop, kDesktopPath, kDesktop, QDBusConnection::sessionBus());
    // The call blocks until the front end replies or the bus reports an error, so RET_OK means the
    // request was answered, not that the user has chosen anything.
    const QDBusMessage reply = desktop.call(method);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCritical() << failure << "Error message: " << reply.errorMessage();
        return ERR_DESKTOP_CALL_FAILED;
    }
    return RET_OK;
}
} // namespace

TesselDesktop::TesselDesktop(QObject *parent) : QObject(parent) {}

TesselDesktop::~TesselDesktop() = default;

int TesselDesktop::showDesktop()
{
    // KWindowSystem is the GUI thread's; the plugins call from their workers.
    return onGuiThread([] {
        KWindowSystem::setShowingDesktop(true);
        return RET_OK;
    });
}

int TesselDesktop::showWallPaperSetting()
{
    return showChooser(QStringLiteral("ShowWallpaperChooser"), "Failed to set wall paper");
}

int TesselDesktop::switchToNextWallPaper()
{
    return switchWallPaper(SwitchToNext);
}

int TesselDesktop::switchToPrevWallPaper()
{
    return switchWallPaper(SwitchToPrev);
}

int TesselDesktop::switchRandomeWallPaper()
{
    return switchWallPaper(SwitchRandom);
}

int TesselDesktop::showScreenSaverSetting()
{
    return showChooser(QStringLiteral("ShowScreensaverChooser"), "Failed to set screen saver paper");
}

int TesselDesktop::switchToNextScreenSaver()
{
    return RET_NOT_IMPLEMENTED;
}

int TesselDesktop::switchToPrevScreenSaver()
{
    return RET_NOT_IMPLEMENTED;
}

int TesselDesktop::switchRandomeScreenSaver()
{
    return RET_NOT_IMPLEMENTED;
}

int TesselDesktop::getCurWallPaper(QString &wallpaper)
{
    __wm wm(QStringLiteral("com.tessel.wm"), QStringLiteral("/com/tessel/wm"), QDBusConnection::sessionBus(), this);
    QDBusPendingReply<QString> reply = wm.GetCurrentWorkspaceBackground();
    reply.waitForFinished();
    if (reply.isError()) {
        qCritical() << "Failed to get current vm background wall paper." << "Error message: "
                    << reply.error().message();
        return ERR_DESKTOP_CALL_FAILED;
    }
    // Written only after the error check, so a failed call leaves the caller's string as it was.
    wallpaper = reply.value();
    return RET_OK;
}

int TesselDesktop::getAllWallPaper(QStringList &wallpapers)
{
    __Appearance appearance(kAppearance, kAppearancePath, QDBusConnection::sessionBus(), this);
    QDBusPendingReply<QString> reply = appearance.List(QStringLiteral("background"));
    reply.waitForFinished();
    if (reply.isError()) {
        qCritical() << "Failed to list all background wall paper." << "Error message: " << reply.error().message();
        return ERR_DESKTOP_CALL_FAILED;
    }
    const QString text = reply.value();
    // An unusable answer empties the caller's list, unlike a failed call, which returns above and
    // leaves the list untouched.
    if (text.isEmpty()) {
        wallpapers.clear();
        return ERR_WALLPAPER_LIST_INVALID;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Malformed JSON gives a null document, for which isArray() is false, so this one test covers
    // parse errors, a non-array and an empty array.
    if (!document.isArray() || document.array().isEmpty()) {
        qDebug() << "Failed to parse wall paper list string: " << text << "Error message: " << int(error.error);
        wallpapers.clear();
        return ERR_WALLPAPER_LIST_INVALID;
    }
    // Built in a local list and assigned once complete. An entry without a string "Id" still adds
    // an empty string, so positions match those in the daemon's array.
    QStringList ids;
    for (const QJsonValue &entry : document.array())
        ids.append(entry.toObject().value(QStringLiteral("Id")).toString());
    wallpapers = ids;
    return RET_OK;
}

int TesselDesktop::setWallPaper(const QString &wallpaper)
{
    __Appearance appearance(kAppearance, kAppearancePath, QDBusConnection::sessionBus(), this);
    QDBusPendingReply<> reply = appearance.Set(QStringLiteral("background"), wallpaper);
    reply.waitForFinished();
    if (reply.isError()) {
        qCritical() << "Failed to set background: " << wallpaper;
        return ERR_DESKTOP_CALL_FAILED;
    }
    return RET_OK;
}

int TesselDesktop::setWallPaper(const QString &monitor, const QString &wallpaper)
{
    // Calls by method name through a generic interface, whereas the overload without a monitor
    // uses the generated proxy's Set.
    QDBusInterface appearance(kAppearance, kAppearancePath, kAppearance, QDBusConnection::sessionBus());
    const QDBusMessage reply = appearance.call(QStringLiteral("SetMonitorBackground"), monitor, wallpaper);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCritical() << "Execute setWallPaper failed:\n" << "Error Message: " << reply.errorMessage() << "\n";
        return ERR_DESKTOP_CALL_FAILED;
    }
    return RET_OK;
}

// The reads and the final set go through virtual methods, so a subclass that overrides them also
// changes what a switch works on.
int TesselDesktop::switchWallPaper(SwitchOperation operation)
{
    QString current;
    int result = getCurWallPaper(current);
    if (result != RET_OK)
        return result;
    QStringList list;
    result = getAllWallPaper(list);
    if (result != RET_OK)
        return result;
    // With one wallpaper or none there is nothing different to switch to.
    const int n = list.size();
    if (n <= 1)
        return ERR_WALLPAPER_SWITCH_FAILED;

    // Gives -1 when the current wallpaper is not in the list; the cases below rely on that value.
    // With duplicates the last match counts.
    const int index = list.lastIndexOf(current);
    int position = 0;
    switch (operation) {
    case SwitchToNext:
        // Wraps at the end: with n = 4, index 3 gives 0. An unlisted current wallpaper (-1) also
        // gives 0, the first entry.
        position = (index + 1) % n;
        break;
    case SwitchToPrev:
        // Both the first entry and an unlisted one (-1) go to the end, so with n = 4 index 0 gives
        // 3 and index 2 gives 1. The test avoids a negative position.
        position = index <= 0 ? n - 1 : index - 1;
        break;
    case SwitchRandom: {
        position = -1;
        // Redraws while the candidate equals the current wallpaper, at most ten times so that the
        // loop has a fixed bound. When index is -1 the first draw is accepted.
        for (int draw = 0; draw < 10 && position < 0; ++draw) {
            const int candidate = int(QRandomGenerator::global()->generate() % quint32(n));
            if (candidate != index)
                position = candidate;
        }
        // Reached when all ten draws hit the current entry, about 1 time in 1024 for n = 2. Taking
        // the next entry still guarantees a different position.
        if (position < 0)
            position = (index + 1) % n;
        break;
    }
    }
    position = qBound(0, position, n - 1);

    QString monitor;
    getPrimaryMonitorName(monitor);
    return setWallPaper(monitor, list.at(position));
}

int TesselDesktop::getMonitorNames(QStringList &names)
{
    readDisplayMonitorNames(this, names);
    return RET_OK;
}

int TesselDesktop::getPrimaryMonitorName(QString &name)
{
    __Display display(kDisplay, kDisplayPath, QDBusConnection::sessionBus(), this);
    name = display.primary();
    return RET_OK;
}
