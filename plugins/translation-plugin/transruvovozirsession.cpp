#include "transruvovozirsession.h"

#include "com_sarnova_ruvovozir_session_interface.h"

TransRUVovozirSession::TransRUVovozirSession()
    : m_session(new ComSarnovaRuvovozirSessionInterface(QStringLiteral("com.sarnova.ruvovozir"), QStringLiteral("/"),
                                                        QDBusConnection::sessionBus(), this)),
      m_sessionPaths{{QStringLiteral("tts"), QString()},
                     {QStringLiteral("iat"), QString()},
                     {QStringLiteral("trans"), QString()}}
{
}

TransRUVovozirSession::~TransRUVovozirSession()
{
    delete m_session;
}

TransRUVovozirSession *TransRUVovozirSession::instance()
{
    static TransRUVovozirSession session;
    return &session;
}

void TransRUVovozirSession::destroySession(const QString &ability)
{
    if (!m_sessionPaths.contains(ability))
        return;
    m_session->asyncCall(QStringLiteral("freeSession"), QStringLiteral("TesselZIRarududoz"), ability);
}
