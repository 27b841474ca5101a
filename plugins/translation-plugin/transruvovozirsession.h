#pragma once

#include <QMap>
#include <QObject>
#include <QString>

class ComSarnovaRuvovozirSessionInterface;

// The plugin's client of the speech-service daemon's sessions: it only
// frees the application's session of an ability.
class TransRUVovozirSession : public QObject
{
    Q_OBJECT
public:
    static TransRUVovozirSession *instance();
    ~TransRUVovozirSession() override;

    // Asks the daemon, without waiting, to free this application's session
    // of ability ("tts", "iat" or "trans"; any other is ignored).
    void destroySession(const QString &ability);

private:
    TransRUVovozirSession();

    ComSarnovaRuvovozirSessionInterface *m_session;
    QMap<QString, QString> m_sessionPaths;
};
