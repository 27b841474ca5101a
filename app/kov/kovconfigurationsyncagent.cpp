/*
 * Downloads two configurations on a thread of its own and stores each one encrypted. syncAndWait
 * starts run and sleeps on m_finishedChanged until run sets m_finished or the limit passes; both
 * sync methods share syncConfiguration for the request, the check and the write. A process-wide
 * registry lists the living agents so that stopAll can end their threads at application exit.
 * Interruption is looked at only between attempts, so stopping can take about as long as one
 * request.
 */
#include "kovconfigurationsyncagent.h"

#include "infogather.h"
#include "kovrequest.h"
#include "passphrasecipher.h"
#include "ruvosettings.h"
#include "threadhandoff.h"
#include "util.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QSaveFile>
#include <QtDebug>

#include <chrono>
#include <set>

namespace {

// Counted per configuration. Six failing requests of 3000 ms each, with a pause of 50 ms after
// each one, make a run last about 18300 ms, well past the 3000 ms that syncAndWait waits by
// default.
constexpr int kAttempts = 3;
constexpr unsigned long kPauseMs = 50;

// Atomic because a setter may run on another thread than the agent that reads the value; a change
// also reaches agents already alive.
std::atomic<int> s_requestTimeoutMs{KovRequest::kTimeoutMs};
std::atomic<int> s_waitLimitMs{3000};

// The agents alive, for the clean-up at exit. Never destroyed: the reader
// that owns an agent is itself a static and may go after these would.
std::mutex &registryLock()
{
    static std::mutex *const lock = new std::mutex;
    return *lock;
}

std::set<KovConfigurationSyncAgent *> &registry()
{
    static auto *const agents = new std::set<KovConfigurationSyncAgent *>;
    return *agents;
}

void stopAllAtExit()
{
    KovConfigurationSyncAgent::stopAll();
}

} // namespace

KovConfigurationSyncAgent::KovConfigurationSyncAgent(const QString &product, const QString &version)
    : QThread(nullptr), m_product(product), m_version(version)
{
    InfoGather *info = InfoGather::getInstance();
    m_deviceId = info->deviceId();
    m_userId = QString::number(info->userId());
    m_serverUrl = RuvoSettings().serverUrl();

    std::lock_guard<std::mutex> locker(registryLock());
    registry().insert(this);
    // A thread still requesting at exit ends while the application object,
    // and what its network access manager needs, is still there.
    static bool cleanUpAdded = false;
    // The registry lock held here also guards cleanUpAdded. Without an application object the flag
    // stays false, and a later agent tries again.
    if (!cleanUpAdded && QCoreApplication::instance()) {
        qAddPostRoutine(stopAllAtExit);
        cleanUpAdded = true;
    }
}

KovConfigurationSyncAgent::~KovConfigurationSyncAgent()
{
    {
        std::lock_guard<std::mutex> locker(registryLock());
        registry().erase(this);
    }
    // The thread uses this object's members, so it has to end before they are destroyed; the wait
    // has no time limit.
    requestInterruption();
    wait();
    ThreadHandOff::joined();
}

void KovConfigurationSyncAgent::stopAll()
{
    std::set<KovConfigurationSyncAgent *> agents;
    {
        // The set is copied so that the lock is free during the waits; otherwise creating or
        // destroying an agent elsewhere would block until the threads have ended.
        std::lock_guard<std::mutex> locker(registryLock());
        agents = registry();
    }
    for (KovConfigurationSyncAgent *agent : agents) {
        agent->requestInterruption();
        agent->wait();
        ThreadHandOff::joined();
    }
}

void KovConfigurationSyncAgent::setRequestTimeout(int ms)
{
    s_requestTimeoutMs = ms;
}

void KovConfigurationSyncAgent::setWaitLimit(int ms)
{
    s_waitLimitMs = ms;
}

void KovConfigurationSyncAgent::syncAndWait()
{
    {
        // An agent is good for one run: a second call returns at once, even while the thread is
        // still working.
        std::lock_guard<std::mutex> locker(m_finishLock);
        if (m_started)
            return;
        m_started = true;
    }
    start();
    std::unique_lock<std::mutex> locker(m_finishLock);
    m_finishedChanged.wait_for(locker, std::chrono::milliseconds(s_waitLimitMs.load()),
                               [this] { return m_finished.load(); });
}

void KovConfigurationSyncAgent::run()
{
    qDebug() << "Enter KovConfigurationSyncAgent::run";
    // The custom configuration is asked for whatever became of the base one.
    for (bool (KovConfigurationSyncAgent::*sync)() :
         { &KovConfigurationSyncAgent::syncBaseConfiguration, &KovConfigurationSyncAgent::syncCustomConfiguration }) {
        for (int attempt = 0; attempt < kAttempts && !isInterruptionRequested(); ++attempt) {
            if ((this->*sync)())
                break;
            msleep(kPauseMs);
        }
    }
    {
        // m_finished is atomic for isSyncFinished, yet it is set under the lock: otherwise it
        // could change between the waiter's check and its sleep, and the lost notification would
        // make the waiter sleep out the whole limit. It says that run is through, not that a cache
        // was written.
        std::lock_guard<std::mutex> locker(m_finishLock);
        m_finished = true;
    }
    m_finishedChanged.notify_all();
    qDebug() << "Leave KovConfigurationSyncAgent::run";
    ThreadHandOff::finished();
}

QString KovConfigurationSyncAgent::requestForm(const QString &sessionId, qint64 timestamp) const
{
    return KovRequest::form({ { QStringLiteral("did"), m_deviceId },
                              { QStringLiteral("uid"), m_userId },
                              { QStringLiteral("sid"), sessionId },
                              { QStringLiteral("os"), Util::getOsVersion() },
                              { QStringLiteral("package"), m_product },
                              { QStringLiteral("version"), m_version },
                              { QStringLiteral("timestamp"), QString::number(timestamp) },
                              { QStringLiteral("assistver"), m_version } });
}

bool KovConfigurationSyncAgent::syncConfiguration(const QString &url, const QString &filePath)
{
    // Each retry is a new request with its own session id and timestamp.
    const QString sessionId = KovRequest::newSessionId();
    const QString form = requestForm(sessionId, QDateTime::currentSecsSinceEpoch());
    const KovRequest::Result answer = KovRequest::post(url, form, s_requestTimeoutMs.load(), [&] {
        qDebug().noquote() << "KovConfigurationSyncAgent request url:" << url << "param:" << form;
    });
    if (answer.timedOut) {
        qCritical() << "KovConfigurationSyncAgent network timeout";
        return false;
    }
    if (answer.error != QNetworkReply::NoError) {
        qCritical().noquote() << "KovConfigurationSyncAgent result errorCode: " + KovRequest::errorName(answer.error);
        return false;
    }
    const QString text = KovRequest::bodyText(answer.body);
    qDebug().noquote() << "===sync===:" << text << "sid:" << sessionId;

    QJsonParseError error;
    // Only the syntax is checked: the parsed document is thrown away and the text is stored as
    // received.
    QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning() << "KovConfigurationSyncAgent parse json error!but we should take it as ok!";
        return false;
    }

    // The old cache stays whole until the new one is complete: a crash
    // mid-write or a reader at the same time never sees half a file.
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        qCritical().noquote() << "save ruvo sync file failed:" << filePath;
        return false;
    }
    // QSaveFile remembers a failed write and makes commit return false, so the result is not
    // tested here; without a successful commit the old file remains.
    file.write(PassPhraseCipher::encrypt(text.toUtf8()));
    if (!file.commit()) {
        qCritical().noquote() << "save ruvo sync file failed:" << filePath;
        return false;
    }
    qInfo().noquote() << "success write to file " + filePath;
    return true;
}

bool KovConfigurationSyncAgent::syncBaseConfiguration()
{
    return syncConfiguration(m_serverUrl + QStringLiteral("/schedSvr/config/client/get"), RuvoSettings::baseCachePath());
}

bool KovConfigurationSyncAgent::syncCustomConfiguration()
{
    return syncConfiguration(m_serverUrl + QStringLiteral("/schedSvr/appconf/client/get"),
                             RuvoSettings::customCachePath());
}
