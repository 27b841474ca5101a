// The desktop audio daemon on the session bus: "com.tessel.daemon.Audio" at
// "/com/tessel/daemon/Audio", with the properties DefaultSource, DefaultSink
// and MaxUIVolume (default 1.5) and the signal DefaultSourceChanged(o). Its
// devices, "/com/tessel/daemon/Audio/Source_NAME" and "Sink_NAME", answer
// Mute and Volume (false and 0.5 at first) of "com.tessel.daemon.Audio.Source"
// or ".Sink", which their SetMute(b) and SetVolume(d, b) change. Without
// options the sound server is the session's: the source "default" exists and
// is the default. A test steers it through "com.tessel.test.AudioDaemonControl"
// on the daemon's object:
// - SetDefaultSource(name) makes the named source the sound server's default
//   (with pactl) and then signals it; SetDefaultSink(name) moves the default sink;
// - SetFailing(b) makes every device refuse its setters;
// - SetMode(mode): "normal"; "empty-path" (DefaultSource holds an empty text
//   instead of an object path); "fail-default-source", "fail-mute",
//   "fail-volume" (that property read answers with an error); "silent" (no
//   property read is ever answered);
// - Calls() lists the property reads as "Get PATH INTERFACE NAME", in order.
//
// --state-only [--source NAME]... [--sink NAME]... [--max-ui-volume V]: no sound
// server; only the devices named, the first of each kind the default.
// SetDefaultSource(name) and SetDefaultSink(name) then only move the default
// (to a device that may not exist).
//
// Every message is answered by hand, so that the modes can bend the replies.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <cstdio>

namespace {

const QString kRoot = QStringLiteral("/com/tessel/daemon/Audio");
const QString kAudio = QStringLiteral("com.tessel.daemon.Audio");
const QString kSource = QStringLiteral("com.tessel.daemon.Audio.Source");
const QString kSink = QStringLiteral("com.tessel.daemon.Audio.Sink");
const QString kControl = QStringLiteral("com.tessel.test.AudioDaemonControl");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Object path elements allow only letters, digits and underscores, so each other character of the
// name becomes an underscore. The source "mic.usb-1" gets
// "/com/tessel/daemon/Audio/Source_mic_usb_1". Names that differ only in replaced characters, such
// as "a.b" and "a-b", share one path and so one entry in the device map.
QString devicePath(const char *kind, const QString &name)
{
    QString element = name;
    element.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")), QStringLiteral("_"));
    return kRoot + QLatin1Char('/') + QLatin1String(kind) + element;
}

// Appended to the description of the root and of every device, since a virtual object has to
// describe its property interface itself. Set is left out: such a call ends as UnknownMethod in
// answer().
const char *kPropertiesXml = R"(<interface name="org.freedesktop.DBus.Properties">
  <method name="Get"><arg name="interface_name" type="s" direction="in"/><arg name="property_name" type="s" direction="in"/><arg name="value" type="v" direction="out"/></method>
  <method name="GetAll"><arg name="interface_name" type="s" direction="in"/><arg name="values" type="a{sv}" direction="out"/></method>
</interface>
)";

const char *kRootXml = R"(<interface name="com.tessel.daemon.Audio">
  <property name="DefaultSource" type="o" access="read"/>
  <property name="DefaultSink" type="o" access="read"/>
  <property name="MaxUIVolume" type="d" access="read"/>
  <signal name="DefaultSourceChanged"><arg name="value" type="o"/></signal>
</interface>
<interface name="com.tessel.test.AudioDaemonControl">
  <method name="SetDefaultSource"><arg name="name" type="s" direction="in"/></method>
  <method name="SetDefaultSink"><arg name="name" type="s" direction="in"/></method>
  <method name="SetFailing"><arg name="failing" type="b" direction="in"/></method>
  <method name="SetMode"><arg name="mode" type="s" direction="in"/></method>
  <method name="Calls"><arg type="as" direction="out"/></method>
</interface>
)";

// introspect() fills %1 with the source or the sink interface, so both kinds share one
// description.
const char *kDeviceXml = R"(<interface name="%1">
  <property name="Mute" type="b" access="read"/>
  <property name="Volume" type="d" access="read"/>
  <method name="SetMute"><arg name="mute" type="b" direction="in"/></method>
  <method name="SetVolume"><arg name="volume" type="d" direction="in"/><arg name="isPlay" type="b" direction="in"/></method>
</interface>
)";

// The initial values matter to main(), which stores a plain Device() as the session's default
// source.
struct Device
{
    bool source = true;
    bool mute = false;
    double volume = 0.5;
    QString interface() const { return source ? kSource : kSink; }
};

} // namespace

// Qt hands every message for the root and the paths below it to handleMessage(), so devices are
// plain map entries and not exported objects. The defaults are kept as paths, apart from the map,
// and may name a device that is not in it. main() sets the public fields before the object is
// registered.
class AudioDaemon : public QDBusVirtualObject
{
public:
    bool stateOnly = false;
    double maxUiVolume = 1.5;
    QString defaultSource = devicePath("Source_", QStringLiteral("default"));
    QString defaultSink = devicePath("Sink_", QStringLiteral("default"));
    // Keyed by full object path as devicePath() builds it, so that the path of an incoming message
    // finds its device directly.
    QMap<QString, Device> devices;

    QString introspect(const QString &path) const override
    {
        if (path == kRoot)
            return QLatin1String(kRootXml) + QLatin1String(kPropertiesXml);
        if (devices.contains(path))
            return QString::fromLatin1(kDeviceXml).arg(devices.value(path).interface()) + QLatin1String(kPropertiesXml);
        return QString();
    }

    // Returning true tells Qt that the message is dealt with, whether or not a reply was sent;
    // false leaves it to Qt's own handling, which is how introspect() comes to be called.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString interface = message.interface();
        if (interface == QLatin1String("org.freedesktop.DBus.Introspectable"))
            return false; // answered from introspect()
        // Claiming the message without sending a reply leaves the caller waiting until its own
        // timeout. The arguments are not unpacked here, so the logged entry ends in "unanswered"
        // in place of the interface and the property name.
        if (m_mode == QLatin1String("silent") && interface == kProperties && message.member() == QLatin1String("Get")) {
            m_calls << QStringLiteral("Get %1 unanswered").arg(message.path());
            return true;
        }
        // The connection arrives const while answer() takes it by plain reference; the copy refers
        // to the same underlying connection.
        QDBusConnection bus(connection);
        bus.send(answer(message, bus));
        return true;
    }

private:
    // Picks the handler by interface and path together: a sink's interface called on a source's
    // path, or a control call on a device, falls through to UnknownMethod. Missing arguments read
    // as empty strings or zero values because args.value() does not fail on a bad index.
    QDBusMessage answer(const QDBusMessage &message, QDBusConnection &bus)
    {
        const QString path = message.path();
        const QString interface = message.interface();
        const QString member = message.member();
        const QVariantList args = message.arguments();
        if (interface == kProperties && member == QLatin1String("Get")) {
            const QString propertyInterface = args.value(0).toString();
            const QString name = args.value(1).toString();
            // Logged before the read, so that reads which end in an error are listed by Calls()
            // too.
            m_calls << QStringLiteral("Get %1 %2 %3").arg(path, propertyInterface, name);
            QVariant value;
            // read() reports success with a default-constructed message, whose type is not
            // ErrorMessage; only a real error is passed on as the reply.
            if (QDBusMessage error = read(message, path, propertyInterface, name, value);
                error.type() == QDBusMessage::ErrorMessage)
                return error;
            // Get has to return a D-Bus variant. Without the QDBusVariant wrapper the reply would
            // carry the bare boolean, double or path, and its signature would not match the
            // declared one.
            return message.createReply(QVariant::fromValue(QDBusVariant(value)));
        }
        if (interface == kProperties && member == QLatin1String("GetAll"))
            return getAll(message, path, args.value(0).toString());
        if (path == kRoot && interface == kControl)
            return control(message, bus);
        // devices[path] gives a reference into the map, so deviceCall() changes the stored device.
        // The contains() test before it keeps operator[] from inserting a new device for an
        // unknown path.
        if (devices.contains(path) && interface == devices.value(path).interface())
            return deviceCall(message, devices[path]);
        return message.createErrorReply(QDBusError::UnknownMethod,
                                        QStringLiteral("no method %1.%2 at %3").arg(interface, member, path));
    }

    // An error reply, or an invalid message with value set.
    QDBusMessage read(const QDBusMessage &message, const QString &path, const QString &interface,
                      const QString &name, QVariant &value) const
    {
        auto failed = [&message, &name] {
            return message.createErrorReply(QDBusError::Failed, name + QStringLiteral(" cannot be read now"));
        };
        if (path == kRoot && interface == kAudio) {
            if (name == QLatin1String("DefaultSource")) {
                if (m_mode == QLatin1String("fail-default-source"))
                    return failed();
                // The variant then has type "s" where a client expects "o". An empty text cannot
                // be sent as an object path, which D-Bus requires to begin with a slash.
                value = m_mode == QLatin1String("empty-path") ? QVariant(QString())
                                                              : QVariant::fromValue(QDBusObjectPath(defaultSource));
                return QDBusMessage();
            }
            if (name == QLatin1String("DefaultSink")) {
                value = QVariant::fromValue(QDBusObjectPath(defaultSink));
                return QDBusMessage();
            }
            if (name == QLatin1String("MaxUIVolume")) {
                value = maxUiVolume;
                return QDBusMessage();
            }
        }
        if (devices.contains(path) && interface == devices.value(path).interface()) {
            const Device &device = devices.value(path);
            if (name == QLatin1String("Mute")) {
                // The failing modes bend sources only: with "fail-mute" the Mute of a sink is
                // still answered.
                if (device.source && m_mode == QLatin1String("fail-mute"))
                    return failed();
                value = device.mute;
                return QDBusMessage();
            }
            if (name == QLatin1String("Volume")) {
                if (device.source && m_mode == QLatin1String("fail-volume"))
                    return failed();
                value = device.volume;
                return QDBusMessage();
            }
        }
        // Reached when nothing above matched. A path without an object is told apart from an
        // existing object that lacks the property or was asked under the wrong interface.
        if (path != kRoot && !devices.contains(path))
            return message.createErrorReply(QDBusError::UnknownObject, QStringLiteral("no object at ") + path);
        return message.createErrorReply(QDBusError::UnknownProperty,
                                        QStringLiteral("no property %1 of %2 at %3").arg(name, interface, path));
    }

    // Collects the values through read(), so the modes apply here as well: under "fail-mute" a
    // source's GetAll fails as a whole, although its Volume could be read. An interface that the
    // path does not have yields an empty map, not an error. These reads are not logged.
    QDBusMessage getAll(const QDBusMessage &message, const QString &path, const QString &interface) const
    {
        QStringList names;
        if (path == kRoot && interface == kAudio)
            names = QStringList{"DefaultSource", "DefaultSink", "MaxUIVolume"};
        else if (devices.contains(path) && interface == devices.value(path).interface())
            names = QStringList{"Mute", "Volume"};
        QVariantMap values;
        for (const QString &name : qAsConst(names)) {
            QVariant value;
            if (QDBusMessage error = read(message, path, interface, name, value);
                error.type() == QDBusMessage::ErrorMessage)
                return error;
            values.insert(name, value);
        }
        return message.createReply(values);
    }

    // The member name is checked before the failing flag, so an unknown method is reported as such
    // even while setters are refused. A refused setter leaves the device as it was. The volume is
    // stored as given, without a limit from maxUiVolume, and the second argument of SetVolume has
    // no effect.
    QDBusMessage deviceCall(const QDBusMessage &message, Device &device)
    {
        const QString member = message.member();
        if (member != QLatin1String("SetMute") && member != QLatin1String("SetVolume"))
            return message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no such method: ") + member);
        if (m_failing)
            return message.createErrorReply(QStringLiteral("com.tessel.test.Error.Failed"), QStringLiteral("device refused"));
        if (member == QLatin1String("SetMute"))
            device.mute = message.arguments().value(0).toBool();
        else
            device.volume = message.arguments().value(0).toDouble();
        return message.createReply();
    }

    QDBusMessage control(const QDBusMessage &message, QDBusConnection &bus)
    {
        const QString member = message.member();
        const QVariant argument = message.arguments().value(0);
        if (member == QLatin1String("SetDefaultSource"))
            return setDefaultSource(message, bus, argument.toString());
        if (member == QLatin1String("SetDefaultSink")) {
            // Only the stored path moves, with or without a sound server, and no signal is sent.
            defaultSink = devicePath("Sink_", argument.toString());
        } else if (member == QLatin1String("SetFailing")) {
            m_failing = argument.toBool();
        } else if (member == QLatin1String("SetMode")) {
            // An unknown mode is refused and the previous one stays in force. A new mode replaces
            // the old one, so one mode holds at a time, while SetFailing is a separate flag that
            // can be combined with it.
            static const QStringList modes{"normal", "empty-path", "fail-default-source", "fail-mute", "fail-volume", "silent"};
            if (!modes.contains(argument.toString()))
                return message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such mode: ") + argument.toString());
            m_mode = argument.toString();
        } else if (member == QLatin1String("Calls")) {
            // The list is not emptied by reading it: it grows from the start of the process, so a
            // test compares against an earlier length or looks at the tail.
            return message.createReply(m_calls);
        } else {
            return message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no such method: ") + member);
        }
        return message.createReply();
    }

    // With a sound server, pactl must succeed before the stored default moves, so a failure leaves
    // the property unchanged and sends no signal. The wait blocks the event loop for up to five
    // seconds, during which no other message is answered.
    QDBusMessage setDefaultSource(const QDBusMessage &message, QDBusConnection &bus, const QString &name)
    {
        if (!stateOnly) {
            QProcess pactl;
            pactl.setProcessChannelMode(QProcess::ForwardedChannels);
            pactl.start(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), name});
            // A pactl that cannot be started, crashes, runs too long or exits non-zero gives the
            // same error reply.
            if (!pactl.waitForFinished(5000) || pactl.exitStatus() != QProcess::NormalExit || pactl.exitCode() != 0)
                return message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such source: ") + name);
        }
        defaultSource = devicePath("Source_", name);
        QDBusMessage signal = QDBusMessage::createSignal(kRoot, kAudio, QStringLiteral("DefaultSourceChanged"));
        signal << QVariant::fromValue(QDBusObjectPath(defaultSource));
        // Sent before handleMessage() sends the reply on the same connection, so the signal goes
        // out ahead of the method's return. A read made in response already finds the new path.
        bus.send(signal);
        return message.createReply();
    }

    QString m_mode = QStringLiteral("normal");
    bool m_failing = false;
    QStringList m_calls;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("state-only"), QStringLiteral("devices of its own, no sound server")});
    parser.addOption({QStringLiteral("source"), QStringLiteral("a source (state-only)"), QStringLiteral("name")});
    parser.addOption({QStringLiteral("sink"), QStringLiteral("a sink (state-only)"), QStringLiteral("name")});
    parser.addOption({QStringLiteral("max-ui-volume"), QStringLiteral("MaxUIVolume"), QStringLiteral("volume"),
                      QStringLiteral("1.5")});
    parser.process(app);

    AudioDaemon daemon;
    daemon.stateOnly = parser.isSet(QStringLiteral("state-only"));
    daemon.maxUiVolume = parser.value(QStringLiteral("max-ui-volume")).toDouble();
    if (daemon.stateOnly) {
        // Each kind is handled on its own. With "--source a --source b" and no sink, two sources
        // are stored, Source_a becomes the default, and the default sink keeps its initial path
        // although no device is there.
        for (const bool source : {true, false}) {
            const char *kind = source ? "Source_" : "Sink_";
            const QStringList names = parser.values(QLatin1String(source ? "source" : "sink"));
            for (const QString &name : names) {
                Device device;
                device.source = source;
                daemon.devices.insert(devicePath(kind, name), device);
            }
            // The first name in command line order counts; the map itself is sorted by path and
            // could not tell.
            if (!names.isEmpty())
                (source ? daemon.defaultSource : daemon.defaultSink) = devicePath(kind, names.first());
        }
    } else {
        // Without --state-only the source and sink options have no effect, and this one source is
        // the only device.
        daemon.devices.insert(daemon.defaultSource, Device());
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    // SubPath routes the device paths below the root to the daemon as well. The object is
    // registered before the bus name, so a client that sees the name appear can call at once.
    if (!bus.registerVirtualObject(kRoot, &daemon, QDBusConnection::SubPath)
        || !bus.registerService(QStringLiteral("com.tessel.daemon.Audio"))) {
        std::fprintf(stderr, "audiodaemon peer: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    return app.exec();
}
