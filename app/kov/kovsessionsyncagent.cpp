#include "kovsessionsyncagent.h"

#include <QMutexLocker>
#include <QUuid>
#include <QtDebug>

#include "naxoparser.h"

namespace {
QString newSessionId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
} // namespace

KovSessionSyncAgent *KovSessionSyncAgent::getInstance()
{
    static KovSessionSyncAgent instance;
    return &instance;
}

KovSessionSyncAgent::KovSessionSyncAgent() : m_sessionId(newSessionId())
{
    m_clock.start();
}

void KovSessionSyncAgent::startSession()
{
    QMutexLocker locker(&m_mutex);
    m_clock.restart();
    m_sessionId = newSessionId();
}

void KovSessionSyncAgent::endSession(QString nlpResult, bool success)
{
    QMutexLocker locker(&m_mutex);
    m_responseTime = m_clock.elapsed();
    qDebug().noquote() << "kovend request:" << endForm(m_sessionId, m_responseTime, nlpResult, success);
}

QString KovSessionSyncAgent::sessionId() const
{
    QMutexLocker locker(&m_mutex);
    return m_sessionId;
}

QString KovSessionSyncAgent::endForm(const QString &sessionId, qint64 responseMs, const QString &nlpResult,
                                     bool success)
{
    NaxoParser parser;
    parser.parse(nlpResult);
    // The server takes the names as they are, unescaped.
    const QString svcinfo = QStringLiteral(R"({"skill":"%1","intent":"%2"})").arg(parser.service, parser.intent);
    return QStringLiteral("sid=%1&resptime=%2&success=%3&svcinfo=%4")
        .arg(sessionId)
        .arg(responseMs)
        .arg(success ? QStringLiteral("true") : QStringLiteral("false"), svcinfo);
}
