#pragma once

#include <QHash>
#include <QMap>
#include <QPair>
#include <QString>

#include <memory>
#include <mutex>

class KovConfigurationSyncAgent;

// The process-wide holder of what the scheduling server configures: service
// addresses, the plugin per service and intent, and the log switch and
// level. Its sources are the store "zirarududoz-ruvo" (forced private-cloud
// addresses) and the two encrypted caches the synchronisation writes; it
// never talks to the network itself. Both lookups answer a null string in
// this system, whatever the tables hold.
class KovConfigurationLocalReader
{
public:
    static KovConfigurationLocalReader *getInstance();

    // The process uses getInstance(); tests build their own to start from
    // the store as it stands. Waits for a synchronisation still running.
    KovConfigurationLocalReader();
    ~KovConfigurationLocalReader();
    KovConfigurationLocalReader(const KovConfigurationLocalReader &) = delete;
    KovConfigurationLocalReader &operator=(const KovConfigurationLocalReader &) = delete;

    // Keeps both, then loads the base and the custom cache.
    void reloadConfiguration(const QString &product, const QString &version);
    // Keeps both, synchronises the caches (waiting at most 3000 ms) and reloads.
    void syncAndReloadConfiguration(const QString &product, const QString &version);

    QString queryServiceAddress(const QString &service);
    // Null unless a test set an id for the pair (setPluginId).
    QString queryPluginId(const QString &service, const QString &intent);
    bool getLogSwitch() const { return m_logSwitch; }
    QString getLogLevel() const { return m_logLevel; }

    // The decrypted text of one cache file, empty when it cannot be opened.
    QString loadConfiguration(const QString &path);
    void loadBaseConfiguration();
    void loadCustomConfiguration();

    // What the loads filled (the lookups never answer from them).
    QMap<QString, QString> serviceAddresses() const;
    QMap<QString, QString> pluginTable() const { return m_pluginTable; }
    bool forceEnabled() const { return m_forceEnabled; }
    KovConfigurationSyncAgent *syncAgent() const { return m_agent.get(); }

    // The dispatcher's test seam: sets (or, with an empty id, removes) the
    // plugin id queryPluginId answers for a service and intent.
    void setPluginId(const QString &service, const QString &intent, const QString &pluginId);
    void clearPluginIds();

private:
    QString m_product;
    QString m_version;
    std::unique_ptr<KovConfigurationSyncAgent> m_agent;
    mutable std::mutex m_mutex;
    QMap<QString, QString> m_pluginTable;
    QMap<QString, QString> m_addressTable;
    bool m_forceEnabled = false;
    bool m_logSwitch = false;
    QString m_logLevel;

    std::mutex m_overrideMutex;
    QHash<QPair<QString, QString>, QString> m_pluginOverrides;
};
