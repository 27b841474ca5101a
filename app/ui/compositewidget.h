#pragma once

#include "systemmode.h"

#include <QMutex>
#include <QWidget>

class NetworkMonitor;
class QTimer;
class TtsServer;
class VBlurEffectWidget;
class VIconButton;

// The read-aloud panel: a round button at the pointer whose icon animates
// while the cloud synthesis of a text plays; a click stops the reading.
class CompositeWidget : public QWidget
{
    Q_OBJECT
public:
    // Longer texts are replaced by kTooLongNotice.
    static const int kMaxTextLength = 5000;
    static const QString kTooLongNotice;

    explicit CompositeWidget(QWidget *parent = nullptr);
    ~CompositeWidget() override;

    bool startTTS(QString text);
    bool stopTTS();
    bool isTTSInWorking();

    // The icon animation's timer (a tick every 1000 ms while reading).
    const QTimer *iconTimer() const { return m_iconTimer; }

signals:
    void signalStopTTS(SystemMode mode);

private slots:
    void slotClickBtn();
    void slotBtnIconChange();
    void playerStopped();
    void ttsResult(QString id, QByteArray data, bool isLast);
    void slotNetworkStatusMonitor();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void placeAtPointer();
    void ttsError(int code, const QString &errorString);

    VIconButton *m_iconButton;
    VBlurEffectWidget *m_blurWidget;
    QTimer *m_iconTimer;
    int m_iconIndex = 2;
    TtsServer *m_ttsServer = nullptr;
    QMutex m_mutex;
    bool m_isWorking = false;
    NetworkMonitor *m_networkMonitor;
};
