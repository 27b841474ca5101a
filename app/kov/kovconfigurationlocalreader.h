#pragma once

#include <QHash>
#include <QMutex>
#include <QPair>
#include <QString>

// The process-wide reader of the synchronised scheduling configuration. It
// answers which plugin is configured for a service and intent; nothing is
// configured until the configuration synchronisation fills it.
class KovConfigurationLocalReader
{
public:
    static KovConfigurationLocalReader *getInstance();

    // The configured plugin id (a plugin file name), or a null string.
    QString queryPluginId(const QString &service, const QString &intent);

    // Sets (or, with an empty id, removes) the plugin id for a service and intent.
    void setPluginId(const QString &service, const QString &intent, const QString &pluginId);
    void clearPluginIds();

private:
    KovConfigurationLocalReader() = default;

    QMutex m_mutex;
    QHash<QPair<QString, QString>, QString> m_pluginIds;
};
