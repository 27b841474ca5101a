#pragma once

#include <QMap>
#include <QObject>
#include <QString>

class ComSarnovaRuvovozirSessionInterface;

// The settings module's sessions with the speech-service daemon, opened under
// the module's own application id; per ability the path of the last one.
class RUVovozirSession : public QObject
{
    Q_OBJECT
public:
    static RUVovozirSession *instance();
    ~RUVovozirSession() override;

    // 0 when the daemon opened the session; -4 for an ability the module does
    // not use; the daemon's code, or -1 when it gave no proper answer (an
    // error, another signature or an empty path).
    int createSession(QString ability);
    QString queryObjectPath(QString ability) const;
    // Sends freeSession without waiting when a session of the ability is
    // open, and forgets its path.
    void freeSession(QString ability);

private:
    RUVovozirSession();

    ComSarnovaRuvovozirSessionInterface *m_session;
    QMap<QString, QString> m_paths;
};
