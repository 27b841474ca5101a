/*
 * Steers each reply by the request's "echo" object and counts the module's live and destroyed
 * services, with atomics so that different threads can create, destroy and count them.
 */
#include "testservice.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QThread>

namespace {
QAtomicInt g_live;
QAtomicInt g_destroyed;
} // namespace

TestService::TestService(const QString &name) : m_name(name)
{
    g_live.ref();
}

TestService::~TestService()
{
    g_live.deref();
    g_destroyed.ref();
}

int TestService::liveCount()
{
    return g_live.loadAcquire();
}

int TestService::destroyedCount()
{
    return g_destroyed.loadAcquire();
}

QString TestService::threadMarker()
{
    const bool gui = QCoreApplication::instance()
                     && QThread::currentThread() == QCoreApplication::instance()->thread();
    return gui ? QStringLiteral("gui") : QStringLiteral("worker");
}

IRet TestService::service(const QString &data)
{
    // Bad JSON or a missing "echo" gives an empty object: no delay, and by default code 0 with the
    // service's name as text.
    const QJsonObject echo = QJsonDocument::fromJson(data.toUtf8()).object().value("echo").toObject();
    const int delayMs = echo.value("delayMs").toInt();
    if (delayMs > 0)
        QThread::msleep(delayMs);
    answer(echo);
    return 0;
}

void TestService::answer(const QJsonObject &echo)
{
    m_reply = Reply(echo.value("code").toInt(0), echo.value("text").toString(m_name), REPLY_TEXT);
    // Must follow the assignment above, which replaces the whole reply.
    m_reply.ttsText = threadMarker();
}
