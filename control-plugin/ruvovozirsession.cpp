/*
 * Opens and frees speech-daemon sessions over the session bus, one remembered per ability. The map
 * of paths has two uses: its keys are the accepted abilities, and an empty value means that no
 * session is open. A caller runs createSession() first and, on 0, fetches the object path with
 * queryObjectPath().
 */
#include "ruvovozirsession.h"

#include "com_sarnova_ruvovozir_session_interface.h"

#include <QDBusConnection>
#include <QtDebug>

namespace {
const QString kAppId = QStringLiteral("ovd-control-center");
} // namespace

RUVovozirSession *RUVovozirSession::instance()
{
    static RUVovozirSession session;
    return &session;
}

RUVovozirSession::RUVovozirSession()
    : m_session(new ComSarnovaRuvovozirSessionInterface(QStringLiteral("com.sarnova.ruvovozir"), QStringLiteral("/"),
                                                        QDBusConnection::sessionBus(), this))
{
    for (const char *ability : {"tts", "iat", "trans", "record", "aqc"})
        m_paths.insert(QLatin1String(ability), QString());
}

RUVovozirSession::~RUVovozirSession() = default;

int RUVovozirSession::createSession(QString ability)
{
    if (!m_paths.contains(ability))
        return -4;
    QDBusPendingReply<QDBusObjectPath, int> reply = m_session->createSession(kAppId, ability);
    // Blocks the calling thread until the daemon answers or the call times out.
    reply.waitForFinished();
    // The old path goes before the answer is checked, so after any failure queryObjectPath() gives
    // an empty string and not a stale path.
    m_paths[ability].clear();
    // Without a path the module has nothing to talk to: no proper answer is
    // a failure, never a session.
    if (reply.isError() || reply.reply().signature() != QLatin1String("oi")) {
        qWarning() << "RUVovozirSession createSession" << ability << "got no proper answer:" << reply.error().message();
        return -1;
    }
    const QString path = reply.argumentAt<0>().path();
    const int code = reply.argumentAt<1>();
    if (code != 0)
        return code;
    if (path.isEmpty() || path == QLatin1String("/")) {
        qWarning() << "RUVovozirSession createSession" << ability << "answered no session path";
        return -1;
    }
    m_paths[ability] = path;
    return 0;
}

QString RUVovozirSession::queryObjectPath(QString ability) const
{
    return m_paths.value(ability);
}

void RUVovozirSession::freeSession(QString ability)
{
    // value() inserts nothing, so an unknown ability ends here without becoming a key that
    // createSession() would accept.
    if (m_paths.value(ability).isEmpty())
        return;
    m_session->freeSession(kAppId, ability);
    m_paths[ability].clear();
}
