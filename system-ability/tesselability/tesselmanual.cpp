/*
 * Opens the manual at a category or runs a search in it, both through one helper that makes a
 * blocking session bus call with a single string argument.
 */
#include "tesselmanual.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDebug>

#include "abilitycode.h"

namespace {
int callManual(const QString &method, const QString &argument, const char *failure)
{
    const QString name = QStringLiteral("com.tessel.Manual.Open");
    // The service and the interface have the same name; the object path is that name with slashes
    // for dots.
    QDBusInterface manual(name, QStringLiteral("/com/tessel/Manual/Open"), name, QDBusConnection::sessionBus());
    const QDBusMessage reply = manual.call(method, argument);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // The failure text names the D-Bus method, since both callers return the same error code.
        qCritical() << failure << reply.errorMessage();
        return ERR_MANUAL_FAILED;
    }
    return RET_OK;
}
} // namespace

TesselManual::TesselManual(QObject *parent) : QObject(parent) {}

TesselManual::~TesselManual() = default;

int TesselManual::showCategory(const QString &category)
{
    return callManual(QStringLiteral("ShowManual"), category, "Call ShowManual() failed: ");
}

int TesselManual::searchKeywork(const QString &keyword)
{
    return callManual(QStringLiteral("Search"), keyword, "Call Search() failed: ");
}
