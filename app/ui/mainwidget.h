#pragma once

#include "imainwidget.h"
#include "vmainwindow.h"

// The assistant's main window in its least form: hidden until the first
// wake-up, then shown and raised. It does not build the interaction controller
// yet (the dialogue engine it needs does not exist), so the turn, dictation,
// reading-aloud and translation operations do nothing.
class MainWidget : public VMainWindow, public IMainWidget
{
    Q_OBJECT
public:
    MainWidget();

    void onWakeup(WakeupType type, QString text) override;
    void processNaxoReply(Reply &reply) override;
    void speechToText() override;
    void TriggerTTS(const QString &text) override;
    int startTrans(const QString &text) override;
    bool isTTSInWorking() override;
    void stopTTSDirectly() override;
    void stopAllInteractions() override;
};
