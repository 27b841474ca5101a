/*
 * Gives two answers per request: the service replies at once and asks the plugin for a thread that
 * sleeps, then sends a second reply through sendMessage. The plugin keeps these threads in a list
 * under a mutex, and its destructor joins them, so none outlives the counters it updates.
 */
#include "laterplugin.h"

#include <QJsonDocument>
#include <QThread>

#include "testservice.h"

namespace {

class LaterService : public TestService
{
public:
    LaterService(const QString &name, LaterPlugin *plugin) : TestService(name), m_plugin(plugin) {}

protected:
    void answer(const QJsonObject &echo) override
    {
        m_reply = Reply(0, QStringLiteral("working"), REPLY_TEXT);
        m_reply.shouldEndSession = false;
        // A missing or non-numeric delayMs, or data that is no JSON object, falls back to 50 ms.
        m_plugin->answerLater(echo.value("delayMs").toInt(50));
    }

public:
    // The delay is for the later answer, not for this one.
    IRet service(const QString &data) override
    {
        answer(QJsonDocument::fromJson(data.toUtf8()).object().value("echo").toObject());
        return 0;
    }

private:
    LaterPlugin *m_plugin;
};

} // namespace

LaterPlugin::LaterPlugin() : ServicePluginBase({QStringLiteral("Later")}) {}

LaterPlugin::~LaterPlugin()
{
    // The lambda does not lock this mutex, so joining under it cannot block on the lambda.
    std::lock_guard<std::mutex> lock(m_threadsMutex);
    for (std::thread &t : m_threads)
        t.join();
}

void LaterPlugin::answerLater(int delayMs)
{
    std::lock_guard<std::mutex> lock(m_threadsMutex);
    m_threads.emplace_back([this, delayMs] {
        QThread::msleep(delayMs);
        Reply reply(0, QStringLiteral("later answer"), REPLY_TEXT);
        reply.shouldEndSession = false; // the host must end the session anyway
        if (sendMessage(reply))
            m_sent.ref();
        else
            m_dropped.ref();
    });
}

IService *LaterPlugin::newService(const QString &name)
{
    return new LaterService(name, this);
}
