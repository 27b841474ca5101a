/*
 * Switches the voice wake-up through the one WkxWrapper and joins its signals to the main-window
 * object. Results are integers: 0 for done, -1 for a failed start, and 1 or 0 for the two queries.
 */
#include "wakeupdbusserviceproxy.h"

#include "uidbusserviceproxy.h"
#include "wkxwrapper.h"

#include <QtDebug>

WakeupdbusServiceProxy::WakeupdbusServiceProxy(UIdbusServiceProxy *mainProxy, QObject *parent)
    : QObject(parent)
    , m_mainProxy(mainProxy)
{
    WkxWrapper *wkx = WkxWrapper::getInstance();
    // The receiver is mainProxy, not this object, so the wake-ups keep arriving after this object
    // is gone. A second instance would connect again and deliver each wake-up twice.
    connect(wkx, &WkxWrapper::wakeup, m_mainProxy, &UIdbusServiceProxy::voiceWakeup);
    connect(wkx, &WkxWrapper::wakeupOneShot, m_mainProxy, &UIdbusServiceProxy::voiceWakeupOneshot);
}

int WakeupdbusServiceProxy::disableWkx()
{
    qDebug() << "disableWkx";
    WkxWrapper::getInstance()->DisableWKX();
    return 0;
}

int WakeupdbusServiceProxy::disableOneshot()
{
    qDebug() << "disableOneshot";
    WkxWrapper::getInstance()->disableOneshot();
    return 0;
}

int WakeupdbusServiceProxy::enableWkx()
{
    qDebug() << "enableWkx";
    // The only switch here that can report failure; the other three return 0 whatever happens.
    return WkxWrapper::getInstance()->EnableWKX() ? 0 : -1;
}

int WakeupdbusServiceProxy::enableOneshot()
{
    qDebug() << "enableOneshot";
    WkxWrapper::getInstance()->enableOneshot();
    return 0;
}

int WakeupdbusServiceProxy::isInOneShotMode()
{
    qDebug() << "isInOneShotMode";
    return WkxWrapper::getInstance()->isOneshotStored() ? 1 : 0;
}

int WakeupdbusServiceProxy::queryStatus()
{
    qDebug() << "queryStatus";
    return WkxWrapper::getInstance()->isEnableStored() ? 1 : 0;
}
