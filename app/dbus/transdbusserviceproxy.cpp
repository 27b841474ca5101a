/*
 * Passes each bus call straight to the one TransConfigManager and keeps nothing itself.
 */
#include "transdbusserviceproxy.h"

#include "transconfigmanager.h"

TransdbusServiceProxy::TransdbusServiceProxy(QObject *parent)
    : QObject(parent)
{
}

void TransdbusServiceProxy::setTransEnable(bool on)
{
    TransConfigManager::getInstance()->setTransEnable(on);
}

bool TransdbusServiceProxy::getTransEnable()
{
    return TransConfigManager::getInstance()->getTransEnable();
}

// Status is a second value beside the enable switch. The translation shortcut in
// UIdbusServiceProxy asks getTransEnable only, so changing the status does not change whether that
// shortcut is accepted.
void TransdbusServiceProxy::setTransStatus(bool on)
{
    TransConfigManager::getInstance()->setTransStatus(on);
}

bool TransdbusServiceProxy::getTransStatus()
{
    return TransConfigManager::getInstance()->getTransStatus();
}

void TransdbusServiceProxy::setTransLanguage(const QString &language)
{
    TransConfigManager::getInstance()->setTransLanguage(language);
}

QString TransdbusServiceProxy::getTransLanguage()
{
    return TransConfigManager::getInstance()->getTransLanguage();
}
