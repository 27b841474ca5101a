#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "iserviceplugin.h"
#include "qacmdprocessor.h"
#include "reply.h"

Q_DECLARE_METATYPE(IServicePlugin *)

class DispatchGate;

struct PluginRecord
{
    QString filePath;
    QString pluginId; // the plugin's file name
    QStringList services;
    IServicePlugin *plugin = nullptr; // owned by the plugin library
};

// Turns one dialogue result into exactly one Reply: a plugin service's answer
// (on a detached worker thread unless the plugin asks for the GUI thread), an
// answer of the local command table, or the default answer. Every answer
// reaches pluginFinishedReplySig on the GUI thread.
class PluginDispatcher : public QObject
{
    Q_OBJECT
public:
    static PluginDispatcher *getInstance();

    // The process uses getInstance(); tests build dispatchers of their own.
    PluginDispatcher();
    ~PluginDispatcher() override;

    void loadPlugins();
    bool dispatchNlpResult(const QString &nlpJson);
    bool dispatch(QString service, QString intent, QString data);
    IServicePlugin *findServicePlugin(const QString &service, const QString &intent);
    // One plugin call. The gate stands in for the dispatcher: the worker may
    // outlive it.
    static void work(std::shared_ptr<DispatchGate> gate, IServicePlugin *plugin, IService *pService, QString service,
                     QString data);
    void resetCurrentService();

signals:
    void pluginFinishedReplySig(Reply reply);
    void workFinishedReplySig(IServicePlugin *servicePlugin, IService *pService, Reply reply);

public slots:
    void workFinishedReplySlot(IServicePlugin *servicePlugin, IService *pService, Reply reply);

private:
    MessageHandle messageHandle() const;
    void takeLaterReply(quint64 generation, Reply reply);
    static void closeInstanceGate();

    std::vector<PluginRecord> m_plugins;
    QACmdProcessor m_cmdProcessor;
    IService *m_currentService = nullptr;
    IServicePlugin *m_currentPlugin = nullptr;
    bool m_shouldEndSession = true;
    // Counts dispatches; a later answer carries the count of its dispatch.
    quint64 m_generation = 0;
    std::shared_ptr<DispatchGate> m_gate;
};
