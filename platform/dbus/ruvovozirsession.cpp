/*
 * Opens and frees speech sessions on the session bus and keeps one object path per ability in
 * m_paths. openSession blocks until the daemon answers or the bound passes, then records the path
 * that queryObjectPath hands out; destroySession does not wait. Options::strict decides whether a
 * recorded path also means an open session.
 */
#include "ruvovozirsession.h"

#include "com_sarnova_ruvovozir_session_interface.h"

#include <QDBusConnection>
#include <QtDebug>

namespace {
const QString kService = QStringLiteral("com.sarnova.ruvovozir");
} // namespace

RUVovozirSession &RUVovozirSession::instance()
{
    static RUVovozirSession session(
        Options {QStringLiteral("TesselZIRarududoz"), {QStringLiteral("tts"), QStringLiteral("iat")}, -1, false});
    return session;
}

RUVovozirSession::RUVovozirSession(const Options &options, QObject *parent)
    : QObject(parent),
      m_options(options),
      m_session(new ComSarnovaRuvovozirSessionInterface(kService, QStringLiteral("/"), QDBusConnection::sessionBus(), this))
{
    m_session->setTimeout(options.timeoutMs);
    // The keys are the list of known abilities, tested before anything is sent; an empty value
    // means no path.
    for (const QString &ability : options.abilities)
        m_paths.insert(ability, QString());
}

RUVovozirSession::~RUVovozirSession() = default;

int RUVovozirSession::openSession(const QString &ability)
{
    if (!m_paths.contains(ability))
        return -4;
    QDBusPendingReply<QDBusObjectPath, int> reply = m_session->createSession(m_options.appId, ability);
    reply.waitForFinished();
    // Forgotten before the reply is judged, so that a failed create leaves no old path behind.
    m_paths[ability].clear();
    if (reply.isError() || reply.reply().signature() != QLatin1String("oi")) {
        qWarning() << "RUVovozirSession createSession" << ability << "got no proper answer:" << reply.error();
        return -1;
    }
    const QString path = reply.argumentAt<0>().path();
    const int code = reply.argumentAt<1>();
    // With code 3, for example, the path is kept and 3 returned: createSession is false while
    // queryObjectPath still gives that path.
    if (!m_options.strict) {
        m_paths[ability] = path;
        return code;
    }
    if (code != 0)
        return code;
    // Without a path there is nothing to talk to: no session.
    if (path.isEmpty() || path == QLatin1String("/")) {
        qWarning() << "RUVovozirSession createSession" << ability << "answered no session path";
        return -1;
    }
    m_paths[ability] = path;
    return 0;
}

bool RUVovozirSession::createSession(QString ability)
{
    return openSession(ability) == 0;
}

QString RUVovozirSession::queryObjectPath(QString ability) const
{
    return m_paths.value(ability);
}

void RUVovozirSession::destroySession(QString ability)
{
    if (!m_paths.contains(ability))
        return;
    if (m_options.strict) {
        if (m_paths.value(ability).isEmpty())
            return;
        // Cleared along with the free, so a second destroySession finds no path and sends nothing.
        m_paths[ability].clear();
    }
    m_session->freeSession(m_options.appId, ability);
}
