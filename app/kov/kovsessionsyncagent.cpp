/*
 * Reports the begin and end of each session to the server without holding up the caller.
 * startSession and endSession copy the agent's values into a Snapshot and give it to startReport,
 * whose detached thread runs beginReport or endReport and waits there for the answer. The first
 * region a begin answer brings is kept in Shared, under its lock, and goes out with later begin
 * forms. startSession comes before endSession, since it sets the id and the clock that the end
 * report uses. A count of running reports lets the application's clean-up wait for them.
 */
#include "kovsessionsyncagent.h"

#include "infogather.h"
#include "kovrequest.h"
#include "naxoparser.h"
#include "ruvosettings.h"
#include "util.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// What report threads share with the agent: the region, learned once.
struct KovSessionSyncAgent::Shared
{
    mutable std::mutex lock;
    // Guarded by lock. Empty until a begin answer brings a non-empty string, then left unchanged;
    // while it is empty, begin forms carry "region=" with no value.
    QString region;
};

// The values one report sends, copied when it is started.
struct KovSessionSyncAgent::Snapshot
{
    QString serverUrl;
    QString deviceId;
    QString userId;
    QString sessionId;
    QString appId;
    QString appVersion;
    QString assistantVersion;
    QString serviceName;
    std::shared_ptr<Shared> shared;

    // The region is passed in rather than read from shared, so the locking stays with the caller.
    QString beginForm(const QString &region, qint64 timestamp) const
    {
        return KovRequest::form({ { QStringLiteral("did"), deviceId },
                                  { QStringLiteral("uid"), userId },
                                  { QStringLiteral("sid"), sessionId },
                                  { QStringLiteral("appid"), appId },
                                  { QStringLiteral("appver"), appVersion },
                                  { QStringLiteral("aisvcver"), assistantVersion },
                                  { QStringLiteral("svcname"), serviceName },
                                  { QStringLiteral("region"), region },
                                  { QStringLiteral("timestamp"), QString::number(timestamp) } });
    }
};

namespace {

// Atomic because report threads read it while another thread may set it. Each report loads it when
// it posts, so a change does not affect a wait already begun.
std::atomic<int> s_reportTimeoutMs{KovRequest::kTimeoutMs};

// The report threads of the process; the application object's clean-up
// waits for them while what they use is still there.
struct ReportThreads
{
    std::mutex lock;
    std::condition_variable idle;
    // Guarded by lock. A report counts from before its thread is created until its work has
    // returned.
    int running = 0;
};

ReportThreads &reportThreads()
{
    // Never destroyed: a thread may end after static destruction began.
    static ReportThreads *const threads = new ReportThreads;
    return *threads;
}

// Runs from the application object's destructor and blocks it until the count is zero. The wait
// releases the lock while it sleeps, which lets finishing threads lower the count.
void waitForReports()
{
    ReportThreads &threads = reportThreads();
    std::unique_lock<std::mutex> locker(threads.lock);
    threads.idle.wait(locker, [&] { return threads.running == 0; });
}

template <typename F>
void startReport(F report)
{
    ReportThreads &threads = reportThreads();
    {
        std::lock_guard<std::mutex> locker(threads.lock);
        static bool cleanUpAdded = false;
        // Without an application object the routine is not added yet, and the next report tries
        // again. The flag is read and set under the lock, so two threads starting reports cannot
        // both add it.
        if (!cleanUpAdded && QCoreApplication::instance()) {
            qAddPostRoutine(waitForReports);
            cleanUpAdded = true;
        }
        // Counted here and not in the new thread: otherwise the clean-up could see zero and go on
        // while a thread was about to start.
        ++threads.running;
    }
    std::thread([report = std::move(report)]() mutable {
        report();
        ReportThreads &threads = reportThreads();
        std::lock_guard<std::mutex> locker(threads.lock);
        --threads.running;
        threads.idle.notify_all();
    }).detach();
}

// A JSON document is written from an array or object, so the text is wrapped in a one-element
// array and the two brackets are cut off again: a"b gives ["a\"b"], then "a\"b" with its quotes
// kept.
QString jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

void beginReport(const KovSessionSyncAgent::Snapshot &values)
{
    const qint64 timestamp = QDateTime::currentSecsSinceEpoch();
    QString region;
    {
        // Held only for the copy, so that region() and other reports do not wait for the network.
        std::lock_guard<std::mutex> locker(values.shared->lock);
        region = values.shared->region;
    }
    const QString form = values.beginForm(region, timestamp);
    const KovRequest::Result answer =
        KovRequest::post(values.serverUrl + QStringLiteral("/schedSvr/session/begin"), form, s_reportTimeoutMs.load(),
                         [&] { qDebug().noquote() << "kovstart request:" << form; });
    if (answer.timedOut) {
        qCritical() << "KovAgent::startSession network timeout ";
        return;
    }
    if (answer.error != QNetworkReply::NoError) {
        qCritical().noquote() << "KovAgent::startSession result errorCode: " + KovRequest::errorName(answer.error);
        return;
    }
    const QString text = KovRequest::bodyText(answer.body);
    qDebug().noquote() << "kovstart response:" << text << "sid:" << values.sessionId;

    int ret = 0;
    bool parsed;
    {
        // Held across the parse because readBeginAnswer tests the region for being empty and then
        // writes it; of two answers arriving together, only the first to get here can set it.
        std::lock_guard<std::mutex> locker(values.shared->lock);
        parsed = KovSessionSyncAgent::readBeginAnswer(text, &ret, &values.shared->region);
    }
    // An answer that is not JSON counts as accepted: it is logged as a warning and the region
    // stays as it was.
    if (!parsed) {
        qWarning() << "KovAgent::startSession parse json error!but we should take it as ok!";
        return;
    }
    if (ret != 0)
        qCritical().noquote() << "KovAgent::startSession failed!!!" << text;
}

void endReport(const KovSessionSyncAgent::Snapshot &values, qint64 responseTime, const QString &nlpResult,
               bool success)
{
    const QString form = KovSessionSyncAgent::endForm(values.sessionId, responseTime, nlpResult, success);
    const KovRequest::Result answer =
        KovRequest::post(values.serverUrl + QStringLiteral("/schedSvr/session/end"), form, s_reportTimeoutMs.load(),
                         [&] { qDebug().noquote() << "kovend request:" << form; });
    if (answer.timedOut) {
        qCritical() << "KovAgent::EndSessionFunc time out";
        return;
    }
    // Logged before the error check, so that the body of an error answer shows up too; beginReport
    // returns before reading such a body.
    qDebug().noquote() << "kovend response:" << KovRequest::bodyText(answer.body);
    if (answer.error != QNetworkReply::NoError)
        qCritical().noquote() << "KovAgent::EndSessionFunc result errorCode: " + KovRequest::errorName(answer.error);
}

} // namespace

KovSessionSyncAgent *KovSessionSyncAgent::getInstance()
{
    static KovSessionSyncAgent instance;
    return &instance;
}

// Makes an id and starts the clock at once, so an end report without a startSession still has an
// id and a duration counted from here. The server address is read once; a later change in the
// settings does not reach this instance.
KovSessionSyncAgent::KovSessionSyncAgent()
    : m_serviceName(QStringLiteral("nlp")),
      m_appId(QStringLiteral("TesselZIRarududoz")),
      m_sessionId(KovRequest::newSessionId()),
      m_shared(std::make_shared<Shared>())
{
    InfoGather *info = InfoGather::getInstance();
    m_deviceId = info->deviceId();
    m_userId = QString::number(info->userId());
    m_assistantVersion = Util::getPackageVersion();
    m_clock.start();
    m_serverUrl = RuvoSettings().serverUrl();
}

KovSessionSyncAgent::~KovSessionSyncAgent() = default;

QString KovSessionSyncAgent::region() const
{
    std::lock_guard<std::mutex> locker(m_shared->lock);
    return m_shared->region;
}

QString KovSessionSyncAgent::beginForm(const QString &region, qint64 timestamp) const
{
    // Goes through a snapshot, so this is the same form a report thread would build.
    return snapshot().beginForm(region, timestamp);
}

QString KovSessionSyncAgent::svcinfo(const QString &service, const QString &intent)
{
    // Escaped JSON strings, "skill" first: a name the cloud sends cannot
    // break the object.
    return QStringLiteral("{\"skill\":") + jsonString(service) + QStringLiteral(",\"intent\":") + jsonString(intent)
           + QLatin1Char('}');
}

// The names are escaped twice, for JSON in svcinfo and then for the form by KovRequest::form: an
// intent a=b ends up as "intent":"a%3Db", while quotes and braces stay as they are.
QString KovSessionSyncAgent::endForm(const QString &sessionId, qint64 responseMs, const QString &nlpResult,
                                     bool success)
{
    NaxoParser parser;
    parser.parse(nlpResult);
    return KovRequest::form({ { QStringLiteral("sid"), sessionId },
                              { QStringLiteral("resptime"), QString::number(responseMs) },
                              { QStringLiteral("success"), success ? QStringLiteral("true") : QStringLiteral("false") },
                              { QStringLiteral("svcinfo"), svcinfo(parser.service, parser.intent) } });
}

// On false, neither output is touched. JSON that is an array reads as an empty object, so it gives
// true with ret 0 and no region; {"ret":"5"} also gives 0, as a string is no number. Both pointers
// must be valid, and a caller sharing the region holds its lock.
bool KovSessionSyncAgent::readBeginAnswer(const QString &text, int *ret, QString *region)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    const QJsonObject answer = document.object();
    const QJsonValue learned = answer.value(QStringLiteral("region"));
    if (region->isEmpty() && learned.isString())
        *region = learned.toString();
    *ret = answer.value(QStringLiteral("ret")).toInt(0);
    return true;
}

// Reads the members without a lock, so it belongs on the thread that calls startSession and
// endSession. The strings become independent values, while shared points to the same state as the
// agent's.
KovSessionSyncAgent::Snapshot KovSessionSyncAgent::snapshot() const
{
    Snapshot values;
    values.serverUrl = m_serverUrl;
    values.deviceId = m_deviceId;
    values.userId = m_userId;
    values.sessionId = m_sessionId;
    values.appId = m_appId;
    values.appVersion = m_appVersion;
    values.assistantVersion = m_assistantVersion;
    values.serviceName = m_serviceName;
    values.shared = m_shared;
    return values;
}

void KovSessionSyncAgent::startSession()
{
    m_clock.restart();
    // Must precede the snapshot, or the begin report would carry the previous session's id.
    m_sessionId = KovRequest::newSessionId();
    startReport([values = snapshot()] { beginReport(values); });
}

void KovSessionSyncAgent::startSessionFunc()
{
    // Sends the current id again without restarting the clock, and blocks until the answer or the
    // timeout.
    beginReport(snapshot());
}

void KovSessionSyncAgent::endSession(QString nlpResult, bool success)
{
    // Measured before the thread starts, so neither its start nor the network adds to the
    // duration. The clock runs on: a second call reports the same id with a longer time.
    m_responseTime = m_clock.elapsed();
    startReport([values = snapshot(), responseTime = m_responseTime, nlpResult, success] {
        endReport(values, responseTime, nlpResult, success);
    });
}

void KovSessionSyncAgent::endSessionFunc(const QString &sessionId, qint64 responseTime, const QString &nlpResult,
                                         bool success)
{
    Snapshot values = snapshot();
    // Replaces the current id in the copy only, so a session other than the agent's present one
    // can be ended.
    values.sessionId = sessionId;
    endReport(values, responseTime, nlpResult, success);
}

int KovSessionSyncAgent::runningReports()
{
    ReportThreads &threads = reportThreads();
    std::lock_guard<std::mutex> locker(threads.lock);
    return threads.running;
}

void KovSessionSyncAgent::setReportTimeout(int ms)
{
    s_reportTimeoutMs = ms;
}
