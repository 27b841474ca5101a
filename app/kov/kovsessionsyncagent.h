#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <memory>

// The process-wide reporter of interactions to the scheduling server: a
// begin and an end report per dialogue turn, each posted on a detached
// thread of its own, so both calls return at once. A report thread works on
// copies and on a shared state it co-owns, so it never touches the agent.
class KovSessionSyncAgent : public QObject
{
    Q_OBJECT
public:
    static KovSessionSyncAgent *getInstance();

    // The process uses getInstance(); tests build their own to read
    // "ruvo/url" again.
    KovSessionSyncAgent();
    ~KovSessionSyncAgent() override;

    // Restarts the session clock, makes a new session id and sends the begin report.
    void startSession();
    // Takes the session's duration and sends its end report; nlpResult (may
    // be empty) names the service and intent.
    void endSession(QString nlpResult, bool success);

    // The reports themselves, on the calling thread; the report threads run
    // the same on copies of the values.
    void startSessionFunc();
    void endSessionFunc(const QString &sessionId, qint64 responseTime, const QString &nlpResult, bool success);

    QString sessionId() const { return m_sessionId; }
    qint64 responseTime() const { return m_responseTime; }
    // The region learned from the first begin answer that carried one.
    QString region() const;

    // The report forms, every value percent-encoded where it could change the
    // form ("%", "&", "=", "+"); svcinfo holds the names as JSON strings.
    QString beginForm(const QString &region, qint64 timestamp) const;
    static QString endForm(const QString &sessionId, qint64 responseMs, const QString &nlpResult, bool success);
    static QString svcinfo(const QString &service, const QString &intent);

    // Reads a begin answer: false when it is no JSON; else its "ret" (0 when
    // absent or no number) and, when region is still empty, its "region" if
    // that is a string.
    static bool readBeginAnswer(const QString &text, int *ret, QString *region);

    // Report threads still running, in the process.
    static int runningReports();
    // Test seam: the wait for one answer (3000 ms).
    static void setReportTimeout(int ms);

    struct Shared;
    struct Snapshot;

private:
    Snapshot snapshot() const;

    QString m_serviceName;
    QString m_appId;
    QString m_appVersion;
    QString m_sessionId;
    QString m_userId;
    QString m_deviceId;
    QString m_assistantVersion;
    qint64 m_responseTime = 0;
    std::shared_ptr<Shared> m_shared;
    QElapsedTimer m_clock;
    QString m_serverUrl;
};
