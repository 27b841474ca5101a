/*
 * Serves two kinds of bus call: settings go to the one TtsConfigManager, while the running state
 * and the stop request go to the main window. The settings therefore work without a window.
 */
#include "ttsdbusserviceproxy.h"

#include "imainwidget.h"
#include "ttsconfigmanager.h"

#include <QDebug>

TtsdbusServiceProxy::TtsdbusServiceProxy(IMainWidget *mainWindow)
    : QObject(nullptr)
    , m_mainWindow(mainWindow)
{
}

void TtsdbusServiceProxy::setTTSEnable(bool enable)
{
    TtsConfigManager::getInstance()->setTTSEnable(enable);
}

bool TtsdbusServiceProxy::getTTSEnable()
{
    return TtsConfigManager::getInstance()->getTTSEnable();
}

void TtsdbusServiceProxy::setEnableWindow(bool enable)
{
    TtsConfigManager::getInstance()->setEnableWindow(enable);
}

bool TtsdbusServiceProxy::getEnableWindow()
{
    return TtsConfigManager::getInstance()->getEnableWindow();
}

void TtsdbusServiceProxy::setSpeaker(const QString &speaker)
{
    TtsConfigManager::getInstance()->setSpeaker(speaker);
}

QString TtsdbusServiceProxy::getSpeaker()
{
    return TtsConfigManager::getInstance()->getSpeaker();
}

bool TtsdbusServiceProxy::isTTSInWorking()
{
    // Without a main window nothing can be read aloud, so the answer is false.
    const bool working = m_mainWindow && m_mainWindow->isTTSInWorking();
    qInfo() << "isTTSInWorking" << working;
    return working;
}

void TtsdbusServiceProxy::stopTTSDirectly()
{
    // Does nothing without a main window. The enable switch is left as it is, so a later shortcut
    // can start reading again.
    if (m_mainWindow)
        m_mainWindow->stopTTSDirectly();
}
