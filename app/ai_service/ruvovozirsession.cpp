/*
 * Asks the speech daemon over the session bus for a session per ability and keeps the object path
 * it answers with. The constructor fixes the accepted abilities as map keys; createSession refuses
 * others and blocks its caller until the daemon has answered.
 */
#include "ruvovozirsession.h"

#include "com_sarnova_ruvovozir_session_interface.h"

#include <QDBusConnection>
#include <QtDebug>

namespace {
const QString kService = QStringLiteral("com.sarnova.ruvovozir");
const QString kAppId = QStringLiteral("TesselZIRarududoz");
} // namespace

RUVovozirSession &RUVovozirSession::instance()
{
    static RUVovozirSession session;
    return session;
}

RUVovozirSession::RUVovozirSession()
    : m_session(new ComSarnovaRuvovozirSessionInterface(kService, QStringLiteral("/"), QDBusConnection::sessionBus(), this))
{
    m_paths.insert(QStringLiteral("tts"), QString());
    m_paths.insert(QStringLiteral("iat"), QString());
}

RUVovozirSession::~RUVovozirSession()
{
    delete m_session;
}

bool RUVovozirSession::createSession(QString ability)
{
    if (!m_paths.contains(ability))
        return false;
    QDBusPendingReply<QDBusObjectPath, int> reply = m_session->createSession(kAppId, ability);
    reply.waitForFinished();
    if (reply.isError()) {
        qWarning() << "RUVovozirSession createSession" << ability << "failed:" << reply.error();
        // A path left from an earlier session is dropped, so queryObjectPath cannot hand it out
        // after a failed call.
        m_paths[ability].clear();
        return false;
    }
    m_paths[ability] = reply.argumentAt<0>().path();
    return reply.argumentAt<1>() == 0;
}

QString RUVovozirSession::queryObjectPath(QString ability) const
{
    // value() returns an empty string for an unknown ability without inserting a key, which
    // createSession would then accept.
    return m_paths.value(ability);
}

void RUVovozirSession::destroySession(QString ability)
{
    if (m_paths.contains(ability))
        m_session->freeSession(kAppId, ability);
}
