/*
 * Brings up the shutdown and lock screens by calling "Show" on their session bus front ends. Both
 * requests share one helper and differ in the service they address and the error code they return.
 */
#include "tesselshutdownrequest.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDebug>

#include "abilitycode.h"

namespace {
// Calls "Show" on the front end whose service, path and interface share one name.
QDBusMessage showFront(const QString &name, const QString &path)
{
    QDBusInterface front(name, path, name, QDBusConnection::sessionBus());
    // Returns the whole reply so that the caller can log its own message and choose its own code.
    // An unreachable service also comes back as an ErrorMessage.
    return front.call(QStringLiteral("Show"));
}
} // namespace

TesselShutdownRequest::TesselShutdownRequest(QObject *parent) : QObject(parent) {}

TesselShutdownRequest::~TesselShutdownRequest() = default;

int TesselShutdownRequest::requestConfirm()
{
    const QDBusMessage reply =
        showFront(QStringLiteral("com.tessel.ovd.shutdownFront"), QStringLiteral("/com/tessel/ovd/shutdownFront"));
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCritical() << "Failed to switch to shutdown front" << "Error message: " << reply.errorMessage();
        return ERR_SHUTDOWN_FRONT_FAILED;
    }
    // Means that the front end answered "Show", not that a shutdown was confirmed.
    return RET_OK;
}

int TesselShutdownRequest::requestLockScreen()
{
    const QDBusMessage reply =
        showFront(QStringLiteral("com.tessel.ovd.lockFront"), QStringLiteral("/com/tessel/ovd/lockFront"));
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCritical() << "Failed to lock front" << "Error message: " << reply.errorMessage();
        return ERR_LOCK_SCREEN_FAILED;
    }
    return RET_OK;
}
