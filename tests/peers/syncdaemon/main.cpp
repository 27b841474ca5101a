// The desktop's synchronisation daemon on the private session bus:
// "com.tessel.sync.Daemon" with the object "/com/tessel/tesselid", interface
// "com.tessel.sync.Daemon.TesselId" and its read-only properties
// "HardwareID" (s) and "UserInfo" (a{sv}).
//
// Arguments:
//   --hardware-id TEXT  the hardware id (default "hw-0123456789abcdef")
//   --user-info JSON    the user information (default {"UserID":1000}); whole
//                       numbers are sent as int32
//   --mode MODE         answer (default) | error (every call gets a D-Bus error)
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

#include <cmath>
#include <cstdio>

namespace {

const QString kInterface = QStringLiteral("com.tessel.sync.Daemon.TesselId");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

class TesselId : public QDBusVirtualObject
{
public:
    TesselId(const QString &hardwareId, const QVariantMap &userInfo, bool failing)
        : m_hardwareId(hardwareId), m_userInfo(userInfo), m_failing(failing) {}

    QString introspect(const QString &) const override
    {
        return QStringLiteral("<interface name=\"%1\">"
                              "<property name=\"HardwareID\" type=\"s\" access=\"read\"/>"
                              "<property name=\"UserInfo\" type=\"a{sv}\" access=\"read\"/>"
                              "</interface>")
            .arg(kInterface);
    }

    // Every branch sends one reply and returns true, which tells Qt that the message is dealt
    // with; a branch that returned true without sending would leave the caller waiting for its
    // time-out.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Comes first so that this mode fails every call, property reads included.
        if (m_failing) {
            connection.send(message.createErrorReply(QStringLiteral("com.tessel.sync.Error.Failed"),
                                                     QStringLiteral("sync daemon failed")));
            return true;
        }
        const QList<QVariant> args = message.arguments();
        // The argument count is tested before at() is used, which must not go past the end of the
        // list. A Get for another interface or property falls through to the error at the end.
        if (message.interface() == kProperties && message.member() == QLatin1String("Get") && args.size() == 2
            && args.at(0).toString() == kInterface) {
            const QString name = args.at(1).toString();
            if (name == QLatin1String("HardwareID") || name == QLatin1String("UserInfo")) {
                // Both arms are wrapped in QVariant because a string and a map have no common type
                // for the conditional.
                const QVariant value = name == QLatin1String("HardwareID") ? QVariant(m_hardwareId)
                                                                           : QVariant(m_userInfo);
                // Get has to answer a D-Bus variant. Without the QDBusVariant wrapper the reply
                // would carry a bare string or map, with a different signature.
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
                return true;
            }
        }
        if (message.interface() == kProperties && message.member() == QLatin1String("GetAll")) {
            QVariantMap all { { QStringLiteral("HardwareID"), m_hardwareId },
                              { QStringLiteral("UserInfo"), m_userInfo } };
            connection.send(message.createReply(QVariant(all)));
            return true;
        }
        // Attempts to set a property end here as well, since only Get and GetAll are served.
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                                 QStringLiteral("unknown call: ") + message.member()));
        return true;
    }

private:
    QString m_hardwareId;
    QVariantMap m_userInfo;
    bool m_failing;
};

// Converts top-level members one by one: 1000 becomes an int, 1.5 stays a double, and nested
// objects or arrays go through toVariant whole. Whole numbers are expected to fit in an int.
QVariantMap userInfoFrom(const QJsonObject &object)
{
    QVariantMap info;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue value = it.value();
        if (value.isDouble() && std::floor(value.toDouble()) == value.toDouble())
            info.insert(it.key(), int(value.toDouble()));
        else
            info.insert(it.key(), value.toVariant());
    }
    return info;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({
        { "hardware-id", "The hardware id.", "text", "hw-0123456789abcdef" },
        { "user-info", "The user information (JSON object).", "json", "{\"UserID\":1000}" },
        { "mode", "answer | error", "mode", "answer" },
    });
    parser.process(app);
    const QString mode = parser.value("mode");
    const QJsonDocument info = QJsonDocument::fromJson(parser.value("user-info").toUtf8());
    // Text that does not parse gives a null document, which is no object, so bad JSON is refused
    // here, before the bus is used. Exit code 2 means bad arguments, 1 a failed registration.
    if ((mode != QLatin1String("answer") && mode != QLatin1String("error")) || !info.isObject()) {
        fprintf(stderr, "syncdaemon-peer: bad --mode or --user-info\n");
        return 2;
    }

    // Must live until exec returns, as the bus keeps only a pointer to it.
    TesselId tesselId(parser.value("hardware-id"), userInfoFrom(info.object()), mode == QLatin1String("error"));
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is registered before the name, so a client that waits for the name finds the
    // object in place.
    if (!bus.registerVirtualObject(QStringLiteral("/com/tessel/tesselid"), &tesselId)
        || !bus.registerService(QStringLiteral("com.tessel.sync.Daemon"))) {
        fprintf(stderr, "syncdaemon-peer: cannot register: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    return app.exec();
}
