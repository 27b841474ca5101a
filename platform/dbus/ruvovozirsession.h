#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class ComSarnovaRuvovozirSessionInterface;

// Opens and frees the speech-service daemon's sessions under one application
// id and remembers, per ability, the object path of the session last opened.
// The assistant, its translation plugin and the settings module each hold
// one, with their own application id, abilities and rules (Options).
class RUVovozirSession : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString appId;
        QStringList abilities;
        // Bound of the create call's wait in milliseconds; -1: the bus default.
        int timeoutMs = -1;
        // Strict: an answer without a session path is no session, a path is
        // kept only for an open session, and only an open session is freed
        // (and forgotten). Otherwise the answered path is kept whatever the
        // code, and a free is sent for every known ability.
        bool strict = false;
    };

    // The assistant's: "TesselZIRarududoz", "tts" and "iat", the bus's wait.
    static RUVovozirSession &instance();

    explicit RUVovozirSession(const Options &options, QObject *parent = nullptr);
    ~RUVovozirSession() override;

    // 0 when the daemon opened the session; -4 for an ability not in the
    // options (nothing is sent); the daemon's code, or -1 when it gave no
    // proper answer in time (an error, another signature, strictly also an
    // empty path).
    int openSession(const QString &ability);
    // openSession(ability) == 0.
    bool createSession(QString ability);
    QString queryObjectPath(QString ability) const;
    // Sends freeSession without waiting (see Options::strict).
    void destroySession(QString ability);

private:
    Options m_options;
    ComSarnovaRuvovozirSessionInterface *m_session;
    QMap<QString, QString> m_paths;
};
