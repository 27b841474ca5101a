/*
 * Passes each bus call straight to the one IatConfigManager and holds no copy of a setting, so bus
 * clients and the program itself work on the same values.
 */
#include "iatdbusserviceproxy.h"

#include "iatconfigmanager.h"

IatdbusServiceProxy::IatdbusServiceProxy(QObject *parent)
    : QObject(parent)
{
}

void IatdbusServiceProxy::setIatEnable(bool on)
{
    IatConfigManager::getInstance()->setIatEnable(on);
}

bool IatdbusServiceProxy::getIatEnable()
{
    return IatConfigManager::getInstance()->getIatEnable();
}

void IatdbusServiceProxy::setIatLanguage(const QString &language)
{
    IatConfigManager::getInstance()->setIatLanguage(language);
}

QString IatdbusServiceProxy::getIatLanguage()
{
    return IatConfigManager::getInstance()->getIatLanguage();
}

// The result goes back to the bus client and is its only sign of a refusal: setEos(10001) returns
// false and the former value stays, while setEos(10000) is stored. setBos and setBosWarning behave
// the same way.
bool IatdbusServiceProxy::setEos(int eos)
{
    return IatConfigManager::getInstance()->setEos(eos);
}

int IatdbusServiceProxy::getEos()
{
    return IatConfigManager::getInstance()->getEos();
}

bool IatdbusServiceProxy::setBos(int bos)
{
    return IatConfigManager::getInstance()->setBos(bos);
}

int IatdbusServiceProxy::getBos()
{
    return IatConfigManager::getInstance()->getBos();
}

bool IatdbusServiceProxy::setBosWarning(int warningTime)
{
    return IatConfigManager::getInstance()->setBosWarning(warningTime);
}

int IatdbusServiceProxy::getBosWarning()
{
    return IatConfigManager::getInstance()->getBosWarning();
}
