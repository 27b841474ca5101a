#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class IMainWidget;
class IDesktopSelection;
class IatdbusServiceProxy;
class TtsdbusServiceProxy;
class TransdbusServiceProxy;
class ComTesselSessionManagerInterface;

// "com.sarnova.zirarududoz.mainWindow" at "/zirarududoz/tesselmain": window,
// dock, voice and one-shot wake-ups, the three desktop shortcuts and the main
// store's settings. Every public slot is a bus method; helpers stay private
// or plain public methods.
class UIdbusServiceProxy : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.sarnova.zirarududoz.mainWindow")
public:
    // Neither the window nor the selection sources are owned; without
    // selection sources the accessibility and Wayland selections read empty.
    explicit UIdbusServiceProxy(IMainWidget *mainWindow, IDesktopSelection *selection = nullptr);
    ~UIdbusServiceProxy() override;

    // The text the user has selected on the desktop.
    QString getSelectedString();

    // The monotonic clock of the shortcut rate limit (Util::getMonotonicMsecs
    // unless replaced, e.g. by a test).
    void setClock(std::function<qint64()> clock);

public slots:
    int changeui();
    void dockWakeup();
    void voiceWakeup();
    void voiceWakeupOneshot(const QString &text);
    void setBootUp(bool enable);
    bool getBootUp();
    void setNAXOLanguage(const QString &language);
    QString getNAXOLanguage();
    void setNAXOSpeaker(const QString &speaker);
    QString getNAXOSpeaker();
    void SpeechToText();
    void TextToSpeech();
    void TextToTranslate();
    void LockedChanged(bool state);
    void stopAllInteractions();

private:
    // The common gate of voiceWakeup and voiceWakeupOneshot.
    bool isWakeupAllowed(const char *method);
    // The common steps of the three shortcuts: true when the shortcut is
    // accepted and the shared time has been moved on.
    bool acceptShortcut(bool enabled, const char *offWarning, quint64 minIntervalMs, const char *acceptedLine);

    IMainWidget *m_mainWindow;
    IDesktopSelection *m_selection;
    std::unique_ptr<ComTesselSessionManagerInterface> m_sessionManager;
    std::unique_ptr<IatdbusServiceProxy> m_iat;
    std::unique_ptr<TtsdbusServiceProxy> m_tts;
    std::unique_ptr<TransdbusServiceProxy> m_trans;
    std::function<qint64()> m_clock;
};
