#pragma once

#include <QObject>

class UIdbusServiceProxy;

// "com.sarnova.zirarududoz.voicewakeuper" at "/zirarududoz/voicewakeuper":
// switches the voice wake-up and its one-shot mode and reports the stored
// switches. Its constructor joins the wake-up's signals to the main-window
// object. Every public slot is a bus method.
class WakeupdbusServiceProxy : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.sarnova.zirarududoz.voicewakeuper")
public:
    // mainProxy is not owned.
    explicit WakeupdbusServiceProxy(UIdbusServiceProxy *mainProxy, QObject *parent = nullptr);

public slots:
    int disableWkx();
    int disableOneshot();
    int enableWkx();
    int enableOneshot();
    int isInOneShotMode();
    int queryStatus();

private:
    UIdbusServiceProxy *m_mainProxy;
};
