#include "vplatformwindowhandle.h"

#include <QWidget>

VPlatformWindowHandle::VPlatformWindowHandle(QWidget *window, QObject *parent)
    : QObject(parent)
    , m_window(window)
{
}

void VPlatformWindowHandle::setEnableSystemMove(bool enable)
{
    m_systemMove = enable;
}
