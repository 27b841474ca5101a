#pragma once

#include "imainwidget.h"
#include "screenavageometrymonitor.h"
#include "systemmode.h"
#include "vguiapplicationhelper.h"
#include "vmainwindow.h"

#include <QMutex>
#include <QPointer>
#include <QString>
#include <QVector>

#include <functional>

class BottomWidget;
class ChatDisplayWidget;
class CompositeWidget;
class EventMonitor;
class LicenseThread;
class LicenseWidget;
class NaxoControler;
class QTimer;
class VBlurEffectWidget;
class VoiceIatWidget;

// The assistant's window: a small translucent tool window at the far end of
// the dock. Wake-ups arrive at onWakeup, which asks for the first-start
// consent, shows the window and starts a turn of the controller; replies come
// back to processNaxoReply, which shows and speaks them. It holds the
// read-aloud and dictation panels for the desktop services of the control
// interface. Everything runs on the GUI thread.
class MainWidget : public VMainWindow, public IMainWidget
{
    Q_OBJECT
public:
    // On the process's controller (NaxoControler::getInstance).
    MainWidget();
    // On a controller of the caller's, which must outlive the window.
    explicit MainWidget(NaxoControler *controler);
    ~MainWidget() override;

    static constexpr int kSpinnerDelayMs = 2000;
    static constexpr qint64 kTransGuardMs = 10000;

    void speechToText() override;
    void TriggerTTS(const QString &text) override;
    bool isTTSInWorking() override;
    void stopTTSDirectly() override;
    void stopAllInteractions() override;
    int startTrans(const QString &text) override;

    // Monotonic milliseconds of the last accepted dictation toggle (and of
    // the other shortcuts, which share its rate limit); only the control
    // interface reads and writes it, through the two accessors.
    qint64 lastIatTriggerTime = 0;
    qint64 lastShortcutTime() const override;
    void setLastShortcutTime(qint64 msecs) override;

    BottomWidget *inputBar() const { return bottomWidget; }
    ChatDisplayWidget *chatView() const { return chatWidget; }
    CompositeWidget *readAloudPanel() const { return readAloudWidget; }
    VoiceIatWidget *dictationPanel() const { return dictationWidget; }
    LicenseWidget *consentWidget() const { return licenseWidget; }
    VBlurEffectWidget *background() const { return blurWidget; }
    ScreenAvaGeometryMonitor &dockGeometry() { return dockMonitor; }
    // The delay before the waiting spinner shows (tests shorten it).
    QTimer *spinnerDelay() const { return spinnerTimer; }
    // The monotonic clock of the translation guard (tests set their own).
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    QVector<QWidget *> translationWidgets();

public slots:
    void onWakeup(WakeupType type, QString text = QString()) override;
    void closeWindow();
    void slotRecordstate(int type);
    void slotStopRecordTime();
    void slotStop(SystemMode mode);
    void slotMouseClicked(int eventType, int xPos, int yPos);
    void slotKeyPress(int type);
    void onPositionChange();

private slots:
    void slotProcessText(int type, QString text);
    void slotNetworkchanged(int state);
    void slotStartNaxoBtnClicked();
    void processNaxoReply(Reply &reply) override;
    void startSpinner();
    void stopSpinner();
    void playerStopped();
    void licenseResult(int wakeType, QString wakeText, int bConfirmed);
    void onOSThemeTypeChanged(VGuiApplicationHelper::ColorType themeType);
    void chatWidgetScrollSize(int scrollSize);
    void onDockGeometryChanged();
    void onTransFinished();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *) override {}
    void mouseReleaseEvent(QMouseEvent *) override {}
    void mouseMoveEvent(QMouseEvent *) override {}
    void focusInEvent(QFocusEvent *) override {}
    void focusOutEvent(QFocusEvent *) override {}

private:
    void initWindow();
    void initConnections();
    void startInteraction(const QString &text);
    bool checkConsent(WakeupType type, const QString &text);
    void relayout();
    void relayoutIfHidden();
    void prepareShowAndListen();
    void layoutChatView();
    void updateTitlebarPalette();
    int titlebarHeight() const;
    static void deleteWidgets(QVector<QPointer<QWidget>> &widgets, QMutex &mutex);

    BottomWidget *bottomWidget;
    ChatDisplayWidget *chatWidget;
    bool freshShow = true;
    CompositeWidget *readAloudWidget;
    VoiceIatWidget *dictationWidget;
    NaxoControler *controler;
    EventMonitor *eventMonitor;
    QString lastTtsText;
    LicenseThread *licenseThread;
    LicenseWidget *licenseWidget = nullptr;
    // Weak: a widget deleted meanwhile (with a chat page) is skipped.
    QVector<QPointer<QWidget>> replyWidgets;
    QMutex replyWidgetsMutex;
    QTimer *spinnerTimer;
    ScreenAvaGeometryMonitor dockMonitor;
    QVector<QPointer<QWidget>> transWidgets;
    QMutex transWidgetsMutex;
    bool transFinished = true;
    qint64 lastTransTime = 0;
    VBlurEffectWidget *blurWidget = nullptr;
    std::function<qint64()> m_clock;
};
