#include "plugindispatcher.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>
#include <QThread>
#include <QThreadPool>

#include <mutex>
#include <thread>

#include "kovconfigurationlocalreader.h"
#include "naxoparser.h"
#include "threadhandoff.h"
#include "tzpaths.h"

// What worker threads and message handles reach the dispatcher through. It is
// closed when the application object or the dispatcher goes away; a plugin
// call still running at process exit then ends without touching either.
class DispatchGate
{
public:
    explicit DispatchGate(PluginDispatcher *dispatcher) : m_dispatcher(dispatcher) { }

    void close()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dispatcher = nullptr;
    }

    // Runs f(dispatcher, onItsThread) while the gate is open. Other threads
    // hold the lock through f, so closing waits for them; the dispatcher's
    // own thread, the only one that closes, drops it first since f may
    // dispatch again.
    template<class F> void withDispatcher(F f)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        PluginDispatcher *dispatcher = m_dispatcher;
        if (!dispatcher)
            return;
        if (QThread::currentThread() == dispatcher->thread()) {
            lock.unlock();
            f(dispatcher, true);
        } else {
            f(dispatcher, false);
        }
    }

private:
    std::mutex m_mutex;
    PluginDispatcher *m_dispatcher;
};

namespace {

const char kPluginDir[] = "/usr/lib/tessel-zirarududoz/serivce-plugins/";

Reply defaultAnswer()
{
    return Reply(-20, QStringLiteral("抱歉，机器人也不是万能的噢，这个我也不知道呢。"), REPLY_TEXT);
}

} // namespace

PluginDispatcher *PluginDispatcher::getInstance()
{
    static PluginDispatcher instance;
    static const bool closesWithApplication = (qAddPostRoutine(closeInstanceGate), true);
    Q_UNUSED(closesWithApplication);
    return &instance;
}

void PluginDispatcher::closeInstanceGate()
{
    getInstance()->m_gate->close();
}

PluginDispatcher::PluginDispatcher() : m_gate(std::make_shared<DispatchGate>(this))
{
    QThreadPool::globalInstance()->setMaxThreadCount(2);
    qRegisterMetaType<Reply>("Reply");
    qRegisterMetaType<IService *>("IService*");
    qRegisterMetaType<IServicePlugin *>("IServicePlugin*");
    connect(this, &PluginDispatcher::workFinishedReplySig, this, &PluginDispatcher::workFinishedReplySlot);
}

PluginDispatcher::~PluginDispatcher()
{
    m_gate->close();
}

void PluginDispatcher::loadPlugins()
{
    const QDir dir(TzPaths::systemPath(QLatin1String(kPluginDir)));
    for (const QString &entry : dir.entryList(QDir::Files)) {
        if (QFileInfo(entry).suffix() != QLatin1String("so"))
            continue;
        PluginRecord record;
        record.pluginId = entry;
        record.filePath = dir.absoluteFilePath(entry);

        // The loader need not stay: nothing unloads a plugin.
        QPluginLoader loader(record.filePath);
        QObject *instance = loader.instance();
        if (!instance) {
            qCritical() << "Failed to load plugin: " << entry << "Error message: " << loader.errorString();
            continue;
        }
        record.plugin = qobject_cast<IServicePlugin *>(instance);
        if (!record.plugin) {
            qWarning() << "Failed to load plugin: " << record.filePath << "!!!";
            continue;
        }
        record.services = record.plugin->getSupportService();
        record.plugin->init(); // a plugin whose configuration failed stays usable
        qInfo() << "Successful to load plugin: " << record.filePath << "support service:" << record.services;
        m_plugins.push_back(record);
    }
}

bool PluginDispatcher::dispatchNlpResult(const QString &nlpJson)
{
    NaxoParser parser;
    parser.parse(nlpJson);
    m_shouldEndSession = parser.shouldEndSession;
    return dispatch(parser.service, parser.intent, nlpJson);
}

bool PluginDispatcher::dispatch(QString service, QString intent, QString data)
{
    if (m_currentPlugin)
        m_currentPlugin->setMessageHandle(MessageHandle());
    ++m_generation;
    // Whatever serves this request, an answer still due to an older one is stale.
    m_currentService = nullptr;

    m_currentPlugin = findServicePlugin(service, intent);
    if (m_currentPlugin) {
        IServicePlugin *plugin = m_currentPlugin;
        plugin->setMessageHandle(messageHandle());
        m_currentService = plugin->createService(service);
        if (plugin->needRunInDifferentThread())
            std::thread(&PluginDispatcher::work, m_gate, plugin, m_currentService, service, data).detach();
        else
            work(m_gate, plugin, m_currentService, service, data);
    } else if (m_cmdProcessor.processCommand(service, data)) {
        emit workFinishedReplySig(nullptr, nullptr, m_cmdProcessor.getReply());
    } else {
        qWarning() << "dispatch failed, no plugin found to support:" << service << "-" << intent;
        emit workFinishedReplySig(nullptr, nullptr, defaultAnswer());
    }
    return true;
}

IServicePlugin *PluginDispatcher::findServicePlugin(const QString &service, const QString &intent)
{
    const QString configuredId = KovConfigurationLocalReader::getInstance()->queryPluginId(service, intent);
    const PluginRecord *winner = nullptr;
    for (const PluginRecord &record : m_plugins) {
        if (configuredId.isEmpty()) {
            if (record.services.contains(service)) {
                winner = &record;
                break;
            }
        } else if (record.pluginId == configuredId) {
            if (!record.services.contains(service)) {
                qWarning() << "plugin:" << configuredId << "not support service:" << service;
                return nullptr;
            }
            winner = &record;
            break;
        }
    }
    if (!winner) {
        qWarning() << "no plugin:" << configuredId << "found for service:" << service << "intent:" << intent;
        return nullptr;
    }
    qInfo() << "pluginId:" << winner->pluginId << " found for service:" << service << " and intent:" << intent;
    return winner->plugin;
}

void PluginDispatcher::work(std::shared_ptr<DispatchGate> gate, IServicePlugin *plugin, IService *pService,
                            QString service, QString data)
{
    Reply reply;
    if (!pService)
        qWarning() << "createService:" << service << "failed!";
    else
        pService->service(data); // the answer is the service's own reply
    gate->withDispatcher([&](PluginDispatcher *dispatcher, bool onItsThread) {
        if (onItsThread) {
            emit dispatcher->workFinishedReplySig(plugin, pService, reply);
            return;
        }
        ThreadHandOff::post(dispatcher, [dispatcher, plugin, pService, reply] {
            emit dispatcher->workFinishedReplySig(plugin, pService, reply);
        });
    });
}

void PluginDispatcher::workFinishedReplySlot(IServicePlugin *servicePlugin, IService *pService, Reply reply)
{
    if (!pService) {
        emit pluginFinishedReplySig(reply);
        return;
    }
    // Currency first: taking a stale service's reply would hand its widget
    // out to nobody (a translation window that floats and stays); released
    // untaken, the service deletes it.
    if (pService != m_currentService) {
        qWarning() << "====ignore plugin response====";
        servicePlugin->releaseService(pService);
        return;
    }
    reply = pService->getServiceReply();
    qDebug() << "workFinishedReplySlot"
             << "autodetect:" << servicePlugin->isAutoDetectSession() << "code:" << reply.code
             << "end:" << m_shouldEndSession;
    if (servicePlugin->isAutoDetectSession())
        reply.detectSession(m_shouldEndSession);
    emit pluginFinishedReplySig(reply);
    servicePlugin->releaseService(pService);
}

void PluginDispatcher::resetCurrentService()
{
    m_currentService = nullptr;
    // A later answer through a handle of the cleared request is stale too.
    ++m_generation;
}

MessageHandle PluginDispatcher::messageHandle() const
{
    const std::shared_ptr<DispatchGate> gate = m_gate;
    const quint64 generation = m_generation;
    return [gate, generation](IServicePlugin *, Reply reply) {
        reply.shouldEndSession = true; // a later answer always ends the session
        gate->withDispatcher([&](PluginDispatcher *dispatcher, bool onItsThread) {
            if (onItsThread) {
                dispatcher->takeLaterReply(generation, reply);
                return;
            }
            ThreadHandOff::post(dispatcher,
                                [dispatcher, generation, reply] { dispatcher->takeLaterReply(generation, reply); });
        });
    };
}

void PluginDispatcher::takeLaterReply(quint64 generation, Reply reply)
{
    // The plugin may have copied the handle before a newer dispatch cleared it.
    if (generation != m_generation) {
        qWarning() << "====ignore plugin response====";
        return;
    }
    workFinishedReplySlot(nullptr, nullptr, reply);
}
