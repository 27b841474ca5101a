// The desktop audio daemon on the session bus: "com.tessel.daemon.Audio" at
// "/com/tessel/daemon/Audio", with the default source as the property
// DefaultSource and its change as the signal DefaultSourceChanged(o). A test
// changes the default source through "com.tessel.test.AudioDaemonControl":
// SetDefaultSource(name) makes the named source the sound server's default
// (with pactl, on the session's private sound server) and then signals it.
//
// --state-only [--source NAME]... [--sink NAME]... [--max-ui-volume V]: no sound
// server; devices at "/com/tessel/daemon/Audio/Source_NAME" and "Sink_NAME" with
// Mute and Volume (false and 0.5 at first; SetMute and SetVolume change them),
// the first of each kind the default. Then SetDefaultSource(name) and
// SetDefaultSink(name) only move the default (to a device that may not exist),
// SetFailing(b) makes every device refuse its setters, and "DefaultSink" and
// "MaxUIVolume" (default 1.5) are served too.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QRegularExpression>
#include <cstdio>
#include <memory>
#include <vector>

#include "device.h"
#include "sink_adaptor.h"
#include "source_adaptor.h"

class AudioDaemon : public QObject
{
    Q_OBJECT
public:
    QDBusObjectPath defaultSource{QStringLiteral("/com/tessel/daemon/Audio/Source_default")};
    QDBusObjectPath defaultSink{QStringLiteral("/com/tessel/daemon/Audio/Sink_default")};
    double maxUiVolume = 1.5;
    bool stateOnly = false;
    bool failing = false;

signals:
    void defaultSourceChanged(const QDBusObjectPath &value);
};

class AudioAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tessel.daemon.Audio")
    Q_PROPERTY(QDBusObjectPath DefaultSource READ defaultSource)
    Q_PROPERTY(QDBusObjectPath DefaultSink READ defaultSink)
    Q_PROPERTY(double MaxUIVolume READ maxUiVolume)
public:
    explicit AudioAdaptor(AudioDaemon *daemon) : QDBusAbstractAdaptor(daemon), m_daemon(daemon)
    {
        connect(daemon, &AudioDaemon::defaultSourceChanged, this, &AudioAdaptor::DefaultSourceChanged);
    }
    QDBusObjectPath defaultSource() const { return m_daemon->defaultSource; }
    QDBusObjectPath defaultSink() const { return m_daemon->defaultSink; }
    double maxUiVolume() const { return m_daemon->maxUiVolume; }

signals:
    void DefaultSourceChanged(const QDBusObjectPath &value);

private:
    AudioDaemon *m_daemon;
};

class ControlAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tessel.test.AudioDaemonControl")
public:
    explicit ControlAdaptor(AudioDaemon *daemon) : QDBusAbstractAdaptor(daemon), m_daemon(daemon) {}

public slots:
    void SetDefaultSink(const QString &name) { m_daemon->defaultSink = devicePath("Sink_", name); }
    void SetFailing(bool failing) { m_daemon->failing = failing; }
    void SetDefaultSource(const QString &name, const QDBusMessage &message)
    {
        if (m_daemon->stateOnly) {
            m_daemon->defaultSource = devicePath("Source_", name);
            emit m_daemon->defaultSourceChanged(m_daemon->defaultSource);
            return;
        }
        QProcess pactl;
        pactl.setProcessChannelMode(QProcess::ForwardedChannels);
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), name});
        if (!pactl.waitForFinished(5000) || pactl.exitStatus() != QProcess::NormalExit || pactl.exitCode() != 0) {
            message.setDelayedReply(true);
            QDBusConnection::sessionBus().send(
                message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such source: ") + name));
            return;
        }
        m_daemon->defaultSource = devicePath("Source_", name);
        emit m_daemon->defaultSourceChanged(m_daemon->defaultSource);
    }

public:
    static QDBusObjectPath devicePath(const char *kind, const QString &name)
    {
        QString element = name;
        element.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")), QStringLiteral("_"));
        return QDBusObjectPath(QStringLiteral("/com/tessel/daemon/Audio/") + QLatin1String(kind) + element);
    }

private:
    AudioDaemon *m_daemon;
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
    new AudioAdaptor(&daemon);
    new ControlAdaptor(&daemon);
    QDBusConnection bus = QDBusConnection::sessionBus();
    std::vector<std::unique_ptr<Device>> devices;
    for (const char *kind : {"Source_", "Sink_"}) {
        const bool source = kind[1] == 'o';
        const QStringList names = parser.values(QLatin1String(source ? "source" : "sink"));
        for (const QString &name : names) {
            devices.emplace_back(new Device(&daemon.failing));
            if (source)
                new SourceAdaptor(devices.back().get());
            else
                new SinkAdaptor(devices.back().get());
            if (!bus.registerObject(ControlAdaptor::devicePath(kind, name).path(), devices.back().get())) {
                std::fprintf(stderr, "audiodaemon peer: %s\n", qPrintable(bus.lastError().message()));
                return 1;
            }
        }
        if (!names.isEmpty())
            (source ? daemon.defaultSource : daemon.defaultSink) = ControlAdaptor::devicePath(kind, names.first());
    }
    if (!bus.registerObject(QStringLiteral("/com/tessel/daemon/Audio"), &daemon)
        || !bus.registerService(QStringLiteral("com.tessel.daemon.Audio"))) {
        std::fprintf(stderr, "audiodaemon peer: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    return app.exec();
}

#include "main.moc"
