#pragma once

#include <QDBusContext>
#include <QDBusObjectPath>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QVariantMap>

class SpeechService;

// One dictation session at the path createSession answered.
class IatSession : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.sarnova.ruvovozir.iat")
public:
    IatSession(SpeechService *service, const QString &path, int number);
    QString path() const { return m_path; }

public slots:
    QString startIat(const QVariantMap &params);
    void putAudio(const QByteArray &data, bool finish);
    void stopIat();

signals:
    void onResult(const QString &result);
    void onError(const QString &errInfo);
    void onEnd();

private:
    void play(QJsonArray events);
    void listen(const QByteArray &data);
    QString heardText(const QJsonObject &listen) const;
    void finish(const QString &text);

    SpeechService *m_service;
    QString m_path;
    QString m_sessionId;
    bool m_started = false;
    bool m_played = false;
    // Listening ("listen" in the script): the dictation's own time-outs and
    // what its level gate has heard so far, in ms of audio.
    int m_bosMs = 2000;
    int m_eosMs = 600;
    qint64 m_audioMs = 0;
    qint64 m_speechMs = 0;
    qint64 m_quietMs = 0;
    int m_frameSamples = 0;
    double m_frameEnergy = 0;
};

// One audio-quality check at the path createSession answered for "aqc": counts
// the bytes it is given and, after stopAqc (or once "aqcNotifyAfterBytes"
// have come), notifies the script's "aqcVerdict".
class AqcSession : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.sarnova.ruvovozir.aqc")
public:
    AqcSession(SpeechService *service, const QString &path);
    QString path() const { return m_path; }

public slots:
    void putAudio(const QByteArray &audio_buf, bool finish);
    QString startAqc();
    QString stopAqc();

signals:
    void onNotify(const QString &result);

private:
    void notify();

    SpeechService *m_service;
    QString m_path;
    qint64 m_bytes = 0;
    bool m_notified = false;
};

// The daemon's session interface at "/" and the peer's control object.
class SpeechService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.sarnova.ruvovozir.session")
public:
    SpeechService();

    void record(QJsonObject call);
    const QJsonObject &script() const { return m_script; }
    void setScript(const QJsonObject &script) { m_script = script; }

public slots:
    QDBusObjectPath createSession(const QString &appId, const QString &ability, int &code);
    int freeSession(const QString &appId, const QString &ability);

private:
    friend class PeerControl;
    QJsonObject m_script;
    QJsonArray m_calls;
    QList<QObject *> m_sessions;
    int m_count = 0;
};

// Steering of the peer by the tests: the script of the next answers and the
// log of what the daemon's interfaces received.
class PeerControl : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "local.speechservice.Control")
public:
    explicit PeerControl(SpeechService *service) : m_service(service) {}

public slots:
    void configure(const QString &script);
    QString calls() const;
    void clearCalls();

private:
    SpeechService *m_service;
};
