#include "kovconfigurationlocalreader.h"

#include <QDebug>
#include <QMutexLocker>

KovConfigurationLocalReader *KovConfigurationLocalReader::getInstance()
{
    static KovConfigurationLocalReader instance;
    return &instance;
}

QString KovConfigurationLocalReader::queryPluginId(const QString &service, const QString &intent)
{
    QMutexLocker locker(&m_mutex);
    return m_pluginIds.value(qMakePair(service, intent));
}

QString KovConfigurationLocalReader::queryServiceAddress(const QString &)
{
    return QString();
}

void KovConfigurationLocalReader::setPluginId(const QString &service, const QString &intent, const QString &pluginId)
{
    QMutexLocker locker(&m_mutex);
    if (pluginId.isEmpty())
        m_pluginIds.remove(qMakePair(service, intent));
    else
        m_pluginIds.insert(qMakePair(service, intent), pluginId);
}

void KovConfigurationLocalReader::clearPluginIds()
{
    QMutexLocker locker(&m_mutex);
    m_pluginIds.clear();
}

void KovConfigurationLocalReader::reloadConfiguration(const QString &product, const QString &version)
{
    QMutexLocker locker(&m_mutex);
    m_product = product;
    m_version = version;
}

void KovConfigurationLocalReader::syncAndReloadConfiguration(const QString &product, const QString &version)
{
    qInfo() << "no configuration synchronisation for" << product << version << ", using the cached configuration";
    reloadConfiguration(product, version);
}
