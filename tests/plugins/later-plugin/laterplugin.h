#pragma once

#include <QAtomicInt>
#include <QObject>

#include <mutex>
#include <thread>
#include <vector>

#include "servicepluginbase.h"

// Serves "Later": answers "working" at once, then "later answer" from a
// thread of its own through the message handle after echo.delayMs (default
// 50 ms). "sent" and "dropped" count the later answers.
class LaterPlugin : public QObject, public ServicePluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IServicePlugin_iid)
    Q_INTERFACES(IServicePlugin)
    Q_PROPERTY(int sent READ sent)
    Q_PROPERTY(int dropped READ dropped)
public:
    LaterPlugin();
    ~LaterPlugin() override;

    int sent() const { return m_sent.loadAcquire(); }
    int dropped() const { return m_dropped.loadAcquire(); }

    void answerLater(int delayMs);

protected:
    IService *newService(const QString &name) override;

private:
    QAtomicInt m_sent;
    QAtomicInt m_dropped;
    std::mutex m_threadsMutex;
    std::vector<std::thread> m_threads;
};
