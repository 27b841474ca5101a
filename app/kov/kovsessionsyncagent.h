#pragma once

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QString>

// The process-wide reporter of interactions to the scheduling service: one
// begin and one end report per dialogue turn. Both calls return at once.
// So far it keeps the session id and clock and writes the end report's form
// to the log ("kovend request:"); sending the reports comes with the
// scheduling service's client.
class KovSessionSyncAgent : public QObject
{
    Q_OBJECT
public:
    static KovSessionSyncAgent *getInstance();

    // Restarts the session clock and makes a new session id.
    void startSession();
    // Ends the current session; nlpResult (may be empty) names its service and intent.
    void endSession(QString nlpResult, bool success);

    QString sessionId() const;

    // The end report's form: "sid=..&resptime=..&success=..&svcinfo=..".
    static QString endForm(const QString &sessionId, qint64 responseMs, const QString &nlpResult, bool success);

private:
    KovSessionSyncAgent();

    mutable QMutex m_mutex;
    QString m_sessionId;
    qint64 m_responseTime = 0;
    QElapsedTimer m_clock;
};
