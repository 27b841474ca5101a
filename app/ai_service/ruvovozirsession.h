#pragma once

#include <QMap>
#include <QObject>
#include <QString>

class ComSarnovaRuvovozirSessionInterface;

// Opens and frees the speech-service daemon's sessions for this process and
// remembers, per ability, the object path of the session last opened.
class RUVovozirSession : public QObject
{
    Q_OBJECT
public:
    static RUVovozirSession &instance();
    ~RUVovozirSession() override;

    // True when the daemon answered with code 0; the answered path is stored
    // in every case (empty when the call failed).
    bool createSession(QString ability);
    QString queryObjectPath(QString ability) const;
    // Sends freeSession without waiting; the stored path stays.
    void destroySession(QString ability);

private:
    RUVovozirSession();

    ComSarnovaRuvovozirSessionInterface *m_session;
    QMap<QString, QString> m_paths;
};
