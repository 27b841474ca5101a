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

    // The private address configured for a service; empty here.
    QString queryServiceAddress(const QString &service);

    // Sets (or, with an empty id, removes) the plugin id for a service and intent.
    void setPluginId(const QString &service, const QString &intent, const QString &pluginId);
    void clearPluginIds();

    // Keeps the product and version; the cached configurations are read here
    // once the configuration synchronisation writes them.
    void reloadConfiguration(const QString &product, const QString &version);
    // Keeps both and reloads; no synchronisation thread runs yet, so it
    // returns at once instead of waiting up to 3000 ms.
    void syncAndReloadConfiguration(const QString &product, const QString &version);

private:
    KovConfigurationLocalReader() = default;

    QMutex m_mutex;
    QHash<QPair<QString, QString>, QString> m_pluginIds;
    QString m_product;
    QString m_version;
};
