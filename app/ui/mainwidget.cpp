#include "mainwidget.h"

#include <QDebug>

MainWidget::MainWidget()
{
    qRegisterMetaType<WakeupType>("WakeupType");
    resize(420, 640);
}

void MainWidget::onWakeup(WakeupType type, QString text)
{
    qInfo() << "onWakeup type:" << int(type) << "text:" << text;
    show();
    raise();
    activateWindow();
}

void MainWidget::processNaxoReply(Reply &) {}

void MainWidget::speechToText() {}

void MainWidget::TriggerTTS(const QString &) {}

int MainWidget::startTrans(const QString &)
{
    return -3; // nothing can translate yet: refused
}

bool MainWidget::isTTSInWorking()
{
    return false;
}

void MainWidget::stopTTSDirectly() {}

void MainWidget::stopAllInteractions() {}
