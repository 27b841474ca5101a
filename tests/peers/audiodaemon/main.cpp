// The desktop audio daemon on the session bus: "com.tessel.daemon.Audio" at
// "/com/tessel/daemon/Audio", with the default source as the property
// DefaultSource and its change as the signal DefaultSourceChanged(o). A test
// changes the default source through "com.tessel.test.AudioDaemonControl":
// SetDefaultSource(name) makes the named source the sound server's default
// (with pactl, on the session's private sound server) and then signals it.
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QRegularExpression>
#include <cstdio>

class AudioDaemon : public QObject
{
    Q_OBJECT
public:
    QDBusObjectPath defaultSource{QStringLiteral("/com/tessel/daemon/Audio/Source_default")};

signals:
    void defaultSourceChanged(const QDBusObjectPath &value);
};

class AudioAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tessel.daemon.Audio")
    Q_PROPERTY(QDBusObjectPath DefaultSource READ defaultSource)
public:
    explicit AudioAdaptor(AudioDaemon *daemon) : QDBusAbstractAdaptor(daemon), m_daemon(daemon)
    {
        connect(daemon, &AudioDaemon::defaultSourceChanged, this, &AudioAdaptor::DefaultSourceChanged);
    }
    QDBusObjectPath defaultSource() const { return m_daemon->defaultSource; }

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
    void SetDefaultSource(const QString &name, const QDBusMessage &message)
    {
        QProcess pactl;
        pactl.setProcessChannelMode(QProcess::ForwardedChannels);
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), name});
        if (!pactl.waitForFinished(5000) || pactl.exitStatus() != QProcess::NormalExit || pactl.exitCode() != 0) {
            message.setDelayedReply(true);
            QDBusConnection::sessionBus().send(
                message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such source: ") + name));
            return;
        }
        QString element = name;
        element.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")), QStringLiteral("_"));
        m_daemon->defaultSource = QDBusObjectPath(QStringLiteral("/com/tessel/daemon/Audio/Source_") + element);
        emit m_daemon->defaultSourceChanged(m_daemon->defaultSource);
    }

private:
    AudioDaemon *m_daemon;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    AudioDaemon daemon;
    new AudioAdaptor(&daemon);
    new ControlAdaptor(&daemon);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/com/tessel/daemon/Audio"), &daemon)
        || !bus.registerService(QStringLiteral("com.tessel.daemon.Audio"))) {
        std::fprintf(stderr, "audiodaemon peer: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    return app.exec();
}

#include "main.moc"
