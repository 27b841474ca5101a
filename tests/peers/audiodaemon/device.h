#pragma once

// An audio device of the state-only mode, behind the adaptors generated from
// platform/dbus/com.tessel.daemon.Audio.Source.xml and .Sink.xml: its mute
// and volume change only when set, and every set fails while failing is on.
#include <QDBusContext>
#include <QObject>

class Device : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_PROPERTY(bool Mute READ mute)
    Q_PROPERTY(double Volume READ volume)
public:
    explicit Device(const bool *failing) : m_failing(failing) {}
    bool mute() const { return m_mute; }
    double volume() const { return m_volume; }

public slots:
    void SetMute(bool mute)
    {
        if (!refused())
            m_mute = mute;
    }
    void SetVolume(double volume, bool)
    {
        if (!refused())
            m_volume = volume;
    }

private:
    bool refused()
    {
        if (*m_failing)
            sendErrorReply(QStringLiteral("com.tessel.test.Error.Failed"), QStringLiteral("device refused"));
        return *m_failing;
    }

    const bool *m_failing;
    bool m_mute = false;
    double m_volume = 0.5;
};
