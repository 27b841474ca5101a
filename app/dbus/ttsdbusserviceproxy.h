#pragma once

#include <QObject>
#include <QString>

class IMainWidget;

// "com.sarnova.zirarududoz.tts" at "/zirarududoz/tts": the read-aloud store
// and the read-aloud state on the bus. Every public slot is a bus method.
class TtsdbusServiceProxy : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.sarnova.zirarududoz.tts")
public:
    // The main window is not owned.
    explicit TtsdbusServiceProxy(IMainWidget *mainWindow);

public slots:
    void setTTSEnable(bool enable);
    bool getTTSEnable();
    void setEnableWindow(bool enable);
    bool getEnableWindow();
    void setSpeaker(const QString &speaker);
    QString getSpeaker();
    bool isTTSInWorking();
    void stopTTSDirectly();

private:
    IMainWidget *m_mainWindow;
};
