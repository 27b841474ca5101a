// The desktop audio daemon on the session bus: "com.tessel.daemon.Audio" at
// "/com/tessel/daemon/Audio", with the default source as the property
// DefaultSource and its change as the signal DefaultSourceChanged(o). The
// default source's object answers the properties Mute (b) and Volume (d) of
// "com.tessel.daemon.Audio.Source". A test steers it through
// "com.tessel.test.AudioDaemonControl" on the daemon's object:
// - SetDefaultSource(name) makes the named source the sound server's default
//   (with pactl, on the session's private sound server) and then signals it;
// - SetMute(b) and SetVolume(d) set what the default source reports
//   (not muted, 1.0 at start);
// - SetMode(mode): "normal"; "empty-path" (DefaultSource holds an empty
//   text instead of an object path); "fail-default-source", "fail-mute",
//   "fail-volume" (that property read answers with an error);
// - Calls() lists the property reads as "Get PATH INTERFACE NAME", in order.
// The properties are answered by hand so that the modes can bend them.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <cstdio>

namespace {

const QString kRoot = QStringLiteral("/com/tessel/daemon/Audio");
const QString kAudio = QStringLiteral("com.tessel.daemon.Audio");
const QString kSource = QStringLiteral("com.tessel.daemon.Audio.Source");
const QString kControl = QStringLiteral("com.tessel.test.AudioDaemonControl");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

} // namespace

class AudioDaemon : public QDBusVirtualObject
{
public:
    QString introspect(const QString &path) const override
    {
        if (path == kRoot) {
            return QStringLiteral(R"(<interface name="com.tessel.daemon.Audio">
  <property name="DefaultSource" type="o" access="read"/>
  <signal name="DefaultSourceChanged"><arg name="value" type="o"/></signal>
</interface>
<interface name="com.tessel.test.AudioDaemonControl">
  <method name="SetDefaultSource"><arg name="name" type="s" direction="in"/></method>
  <method name="SetMute"><arg name="mute" type="b" direction="in"/></method>
  <method name="SetVolume"><arg name="volume" type="d" direction="in"/></method>
  <method name="SetMode"><arg name="mode" type="s" direction="in"/></method>
  <method name="Calls"><arg type="as" direction="out"/></method>
</interface>
)") + propertiesXml();
        }
        if (path == m_defaultSource) {
            return QStringLiteral(R"(<interface name="com.tessel.daemon.Audio.Source">
  <property name="Mute" type="b" access="read"/>
  <property name="Volume" type="d" access="read"/>
</interface>
)") + propertiesXml();
        }
        return QString();
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString path = message.path();
        const QString interface = message.interface();
        const QString member = message.member();
        if (interface == kProperties && member == QLatin1String("Get")) {
            const QString propertyInterface = message.arguments().value(0).toString();
            const QString name = message.arguments().value(1).toString();
            m_calls << QStringLiteral("Get %1 %2 %3").arg(path, propertyInterface, name);
            connection.send(get(message, path, propertyInterface, name));
            return true;
        }
        if (path == kRoot && interface == kControl) {
            connection.send(control(message, connection));
            return true;
        }
        // Introspection is answered from introspect().
        if (interface == QLatin1String("org.freedesktop.DBus.Introspectable"))
            return false;
        connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no such method: ") + member));
        return true;
    }

private:
    static QString propertiesXml()
    {
        return QStringLiteral(R"(<interface name="org.freedesktop.DBus.Properties">
  <method name="Get"><arg name="interface_name" type="s" direction="in"/><arg name="property_name" type="s" direction="in"/><arg name="value" type="v" direction="out"/></method>
</interface>
)");
    }

    QDBusMessage get(const QDBusMessage &message, const QString &path, const QString &interface, const QString &name)
    {
        auto failed = [&message](const QString &what) {
            return message.createErrorReply(QDBusError::Failed, what + QStringLiteral(" cannot be read now"));
        };
        QVariant value;
        if (path == kRoot && interface == kAudio && name == QLatin1String("DefaultSource")) {
            if (m_mode == QLatin1String("fail-default-source"))
                return failed(name);
            value = m_mode == QLatin1String("empty-path") ? QVariant(QString())
                                                          : QVariant::fromValue(QDBusObjectPath(m_defaultSource));
        } else if (path == m_defaultSource && interface == kSource && name == QLatin1String("Mute")) {
            if (m_mode == QLatin1String("fail-mute"))
                return failed(name);
            value = m_mute;
        } else if (path == m_defaultSource && interface == kSource && name == QLatin1String("Volume")) {
            if (m_mode == QLatin1String("fail-volume"))
                return failed(name);
            value = m_volume;
        } else {
            return message.createErrorReply(QDBusError::UnknownProperty,
                                            QStringLiteral("no property %1 of %2 at %3").arg(name, interface, path));
        }
        return message.createReply(QVariant::fromValue(QDBusVariant(value)));
    }

    QDBusMessage control(const QDBusMessage &message, const QDBusConnection &connection)
    {
        const QString member = message.member();
        const QVariant argument = message.arguments().value(0);
        if (member == QLatin1String("SetDefaultSource"))
            return setDefaultSource(message, connection, argument.toString());
        if (member == QLatin1String("SetMute")) {
            m_mute = argument.toBool();
        } else if (member == QLatin1String("SetVolume")) {
            m_volume = argument.toDouble();
        } else if (member == QLatin1String("SetMode")) {
            static const QStringList modes{"normal", "empty-path", "fail-default-source", "fail-mute", "fail-volume"};
            if (!modes.contains(argument.toString()))
                return message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such mode: ") + argument.toString());
            m_mode = argument.toString();
        } else if (member == QLatin1String("Calls")) {
            return message.createReply(m_calls);
        } else {
            return message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no such method: ") + member);
        }
        return message.createReply();
    }

    QDBusMessage setDefaultSource(const QDBusMessage &message, const QDBusConnection &connection, const QString &name)
    {
        QProcess pactl;
        pactl.setProcessChannelMode(QProcess::ForwardedChannels);
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), name});
        if (!pactl.waitForFinished(5000) || pactl.exitStatus() != QProcess::NormalExit || pactl.exitCode() != 0)
            return message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such source: ") + name);
        QString element = name;
        element.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")), QStringLiteral("_"));
        m_defaultSource = kRoot + QStringLiteral("/Source_") + element;
        QDBusMessage signal = QDBusMessage::createSignal(kRoot, kAudio, QStringLiteral("DefaultSourceChanged"));
        signal << QVariant::fromValue(QDBusObjectPath(m_defaultSource));
        connection.send(signal);
        return message.createReply();
    }

    QString m_defaultSource = kRoot + QStringLiteral("/Source_default");
    QString m_mode = QStringLiteral("normal");
    bool m_mute = false;
    double m_volume = 1.0;
    QStringList m_calls;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    AudioDaemon daemon;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerVirtualObject(kRoot, &daemon, QDBusConnection::SubPath)
        || !bus.registerService(QStringLiteral("com.tessel.daemon.Audio"))) {
        std::fprintf(stderr, "audiodaemon peer: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    return app.exec();
}
