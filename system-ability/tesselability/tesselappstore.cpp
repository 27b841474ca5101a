#include "tesselappstore.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDebug>

#include "__appstore_interface.h"
#include "abilitycode.h"

namespace {
const QString kService = QStringLiteral("com.tessel.AppStore");
const QString kPath = QStringLiteral("/com/tessel/AppStore");
} // namespace

TesselAppStore::TesselAppStore(QObject *parent) : QObject(parent) {}

TesselAppStore::~TesselAppStore() = default;

namespace {
// One store call on its proxy: the answer's code, or -15001 with the log.
template <typename Call>
int storeCall(TesselAppStore *ability, Call call, const char *failure, const QString *app)
{
    __AppStore store(kService, kPath, QDBusConnection::sessionBus(), ability);
    QDBusPendingReply<QVariantMap> reply = call(store);
    reply.waitForFinished();
    if (reply.isError()) {
        if (app)
            qCritical() << failure << *app << "\n" << "Error: " << reply.error().message();
        else
            qCritical() << failure << "Error: " << reply.error().message();
        return ERR_APPSTORE_FAILED;
    }
    return ability->convertErrorMessage(reply.value());
}
} // namespace

int TesselAppStore::installApp(const QString &app)
{
    return storeCall(this, [&app](__AppStore &store) { return store.Install(app); }, "Install app failed: ", &app);
}

int TesselAppStore::uninstallApp(const QString &app)
{
    return storeCall(this, [&app](__AppStore &store) { return store.Uninstall(app); }, "Uninstall app failed: ",
                     &app);
}

int TesselAppStore::updateApp(const QString &app)
{
    return storeCall(this, [&app](__AppStore &store) { return store.Update(app); }, "Update app failed: ", &app);
}

int TesselAppStore::updateAllApp()
{
    return storeCall(this, [](__AppStore &store) { return store.UpdateAll(); }, "Update all apps failed.\n", nullptr);
}

int TesselAppStore::showCategory(const QString &category)
{
    QDBusInterface store(kService, kPath, kService, QDBusConnection::sessionBus());
    const QDBusMessage reply = store.call(QStringLiteral("OpenCategory"), category);
    QString error;
    QVariantMap answer;
    if (reply.type() == QDBusMessage::ErrorMessage) {
        error = reply.errorMessage();
    } else if (reply.signature() != QLatin1String("a{sv}")) {
        error = QStringLiteral("Unexpected reply signature: got \"%1\", expected \"a{sv}\"").arg(reply.signature());
    } else {
        answer = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    }
    if (!error.isEmpty()) {
        qCritical() << "Open category failed.\n" << "Error Message: " << error;
        return ERR_APPSTORE_FAILED;
    }
    return convertErrorMessage(answer);
}

int TesselAppStore::convertErrorMessage(const QVariantMap &reply)
{
    const auto found = reply.constFind(QStringLiteral("error_type"));
    if (found == reply.constEnd())
        return RET_OK;
    const QString type = found->toString();
    static const QList<QPair<QString, int>> codes{
        {QStringLiteral("app_multiple"), ERR_APP_MULTIPLE},
        {QStringLiteral("not_found"), ERR_APP_NOT_FOUND},
        {QStringLiteral("app_not_found"), ERR_APP_NOT_FOUND},
        {QStringLiteral("app_not_installed"), ERR_APP_NOT_INSTALLED},
        {QStringLiteral("app_installed"), ERR_APP_INSTALLED},
        {QStringLiteral("app_is_latest"), ERR_APP_IS_LATEST},
        {QStringLiteral("network_error"), ERR_APPSTORE_NETWORK},
    };
    for (const auto &code : codes)
        if (type == code.first)
            return code.second;
    qCritical() << "NEVER REACH HERE, unsupport error type.";
    return ERR_APPSTORE_FAILED;
}
