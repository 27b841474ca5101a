#pragma once

#include "iatserver.h"
#include "texttoscreentool.h"

#include <QMutex>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QTimer;
class VBlurEffectWidget;
class VCommandLinkButton;
class VLabel;
class VWindowCloseButton;
class VoiceAnimationWidget;

// The dictation panel: a bar above the bottom of the screen that streams the
// microphone to the cloud dictation and puts the final text into the focused
// application; meanwhile the wave, or one status text.
class VoiceIatWidget : public QWidget
{
    Q_OBJECT
public:
    enum IatStatus {
        IAT_LISTENING = 0,
        IAT_STOPPED = 1,
        IAT_NETWORK_UNAVAILABLE = 2,
        IAT_LOW_VOLUME = 3,
        IAT_SPEAK_NOW = 5,
    };

    explicit VoiceIatWidget(QWidget *parent = nullptr);
    ~VoiceIatWidget() override;

    bool startIat();
    bool stopIat();
    bool isIatInWorking();
    // A press at a global position in physical pixels: stops the run unless
    // it lies strictly inside the settings button.
    void mouseClickedStop(int x, int y);
    // The default input's volume in percent, 0 when muted, -1 when unknown.
    int getInputMicVolume();

    int status() const { return m_status; }
    // The latest run's client, until it is released.
    IatServer *iatServer() const { return m_iatServer; }

public slots:
    void slotUpdateAudioLevel(double level);
    void onIatResult(QString result, bool finish);
    void onIatError(long errcode, QString errInfo);
    void processAudio(QByteArray data);
    void slotNetworkStatusMonitor();

private slots:
    void slotBtnStopIat();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void updateIatStatus(int status);
    void noSpeech();
    void openMicrophoneSettings();
    // Whether an answer comes from an earlier run's client, whose session
    // was stopped and whose final text may still arrive.
    bool fromEarlierRun() const;
    static void releaseClient(IatServer *client);

    VBlurEffectWidget *m_blurWidget;
    VWindowCloseButton *m_closeButton;
    VoiceAnimationWidget *m_animationWidget;
    QTimer *m_noSpeechTimer;
    bool m_speakNowShown = false;
    TextToScreenTool m_textTool;
    QPointer<IatServer> m_iatServer;
    bool m_isWorking = false;
    QMutex m_mutex;
    double m_devicePixelRatio = 1.0;
    QHBoxLayout *m_layout;
    VLabel *m_statusLabel;
    VCommandLinkButton *m_settingsButton;
    int m_status = IAT_STOPPED;
    // The client whose answer is being handled.
    IatServer *m_answering = nullptr;
};
