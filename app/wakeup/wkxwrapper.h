#pragma once

#include "settingsstore.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <mutex>

class AudioCapture;
class IatHandle;

// The voice wake-up: logs in to the speech SDK, opens a wake-up session, feeds
// it the audio of its own capture and hands accepted wake-ups to the assistant,
// plainly through the D-Bus command-line sender or, in one-shot mode while
// online, with the command dictated after the wake phrase.
class WkxWrapper : public QObject, private SettingsStore
{
    Q_OBJECT
public:
    static WkxWrapper *getInstance();
    ~WkxWrapper() override;

    bool EnableWKX();
    bool DisableWKX();
    bool enableOneshot();
    bool disableOneshot();
    // The stored switches "base/enable" and "base/enableOneshot".
    bool isEnableStored();
    bool isOneshotStored();

    // Registered with the SDK, which calls it on a thread of its own.
    static int cb_wkx_msg_proc(const char *sessionID, int msg, int param1, int param2, const void *info,
                               void *userData);

signals:
    void wakeup();
    void wakeupOneShot(QString text);

public slots:
    void startWork();
    void audioWrite(QByteArray data);
    void handleIatEnd();
    void notifyIatText(QString txt);
    void NMstateChanged(bool online);
    void handleError(int code);

private:
    WkxWrapper();
    // What follows an accepted score, on the GUI thread.
    void acceptWakeup();
    void startOneShot();
    // Ends the one-shot dictation; true when one ran. Caller holds the one-shot lock.
    bool endOneShotLocked();
    // Stops the capture, ends the session and logs out. Caller holds the enable lock.
    void closeSessionLocked();
    // At quit: the SDK's thread must not outlive the wrapper.
    void shutdown();

    char m_failure[128];
    AudioCapture *m_capture = nullptr;
    const char *m_session = nullptr;
    QString m_wkxResDir;
    QString m_zsrWorkDir;
    bool m_enabled = false;
    IatHandle *m_iat = nullptr;
    std::mutex m_enableLock;
    std::mutex m_oneShotLock;
};
