/*
 * Runs the assistant's main window and routes wake-ups, turns, read-aloud, dictation and
 * translation to the objects that carry them out. A wake-up passes the consent check, lays out and
 * shows the window if needed, and starts a turn in the controller through startInteraction.
 * Replies come back through processNaxoReply as text, speech or widgets. Speech features share the
 * audio devices, so each start first stops the others. Layout must happen while the window is
 * hidden, since only then is its initial size computed; hiding ends the turn and clears the
 * history.
 */
#include "mainwidget.h"

#include "audioplayerstream.h"
#include "audiorecorder.h"
#include "bottomwidget.h"
#include "chatdisplaywidget.h"
#include "compositewidget.h"
#include "dingplayer.h"
#include "eventmonitor.h"
#include "licensethread.h"
#include "licensewidget.h"
#include "naxocontroler.h"
#include "transconfigmanager.h"
#include "util.h"
#include "vblureffectwidget.h"
#include "voiceiatwidget.h"
#include "vplatformwindowhandle.h"
#include "vtitlebar.h"

#include <KWindowSystem>

#include <QDebug>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPalette>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {

// On a screen 2560 wide the window is 512 wide, starts 768 high and may grow to int(936.96) = 936.
// Screens up to 1920 wide get the minimum width of 384.
constexpr double kWidthFraction = 0.2;
constexpr int kMinWidth = 384;
constexpr double kInitialHeightFactor = 1.5;
constexpr double kMaxHeightFactor = 1.83;
constexpr int kDockDistance = 10;
constexpr int kBarHeight = 56;
// The bar's top lies one pixel lower than its height would put it.
constexpr int kBarOffset = 55;

} // namespace

MainWidget::MainWidget() : MainWidget(NaxoControler::getInstance()) {}

// The read-aloud and dictation panels get no parent, so they are windows of their own and the
// destructor must delete them.
MainWidget::MainWidget(NaxoControler *controler)
    : VMainWindow(nullptr)
    , bottomWidget(new BottomWidget(this))
    , chatWidget(new ChatDisplayWidget(this))
    , readAloudWidget(new CompositeWidget)
    , dictationWidget(new VoiceIatWidget)
    , controler(controler)
    , eventMonitor(EventMonitor::getInstance())
    , licenseThread(new LicenseThread)
    , spinnerTimer(new QTimer)
    , m_clock(&Util::getMonotonicMsecs)
{
    initWindow();
    initConnections();
}

MainWidget::~MainWidget()
{
    // The window goes when the event loop has ended; the panels and the
    // timers it holds go with it, so their threads end before the process.
    delete readAloudWidget;
    delete dictationWidget;
    delete spinnerTimer;
    delete licenseThread;
}

void MainWidget::initWindow()
{
    setAttribute(Qt::WA_TranslucentBackground);
    blurWidget = new VBlurEffectWidget(this);
    blurWidget->setBlendMode(VBlurEffectWidget::BehindWindowBlend);
    blurWidget->setMaskAlpha(153);
    // Lowered beneath the other children, which it would otherwise cover.
    blurWidget->lower();

    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    (new VPlatformWindowHandle(this, this))->setEnableSystemMove(false);
    // The native window may not exist yet, and then windowHandle() is null.
    if (windowHandle())
        windowHandle()->setProperty("_v_windowInWorkSpace", true);
}

void MainWidget::initConnections()
{
    // LicenseThread emits signalWakeup from its own thread, and the queued delivery needs a
    // registered type.
    qRegisterMetaType<WakeupType>("WakeupType");
    connect(licenseThread, &LicenseThread::signalWakeup, this, &MainWidget::onWakeup);
    connect(controler, &NaxoControler::stateChanged, this, &MainWidget::slotRecordstate);
    connect(controler, &NaxoControler::popMessage, chatWidget, &ChatDisplayWidget::slotReceiveText);
    connect(controler, &NaxoControler::audioLevel, bottomWidget, &BottomWidget::slotUpdateCurrentAudioVolume);
    connect(controler, &NaxoControler::networkStateChanged, this, &MainWidget::slotNetworkchanged);
    connect(controler, &NaxoControler::signalNaxoResult, this, &MainWidget::processNaxoReply);
    connect(controler, &NaxoControler::signalIatEos, this, &MainWidget::startSpinner);
    // Direct, so an answer has stopped the spinner before the emit returns. Other message types
    // leave it running.
    connect(
        controler, &NaxoControler::popMessage, controler,
        [this](NaxoControler::MessageType type, const QString &) {
            if (type == NaxoControler::MSG_ANSWER)
                stopSpinner();
        },
        Qt::DirectConnection);
    connect(eventMonitor, &EventMonitor::sendMouseClickedEventsignal, this, &MainWidget::slotMouseClicked);
    connect(eventMonitor, &EventMonitor::sendKeyPressEventsignal, this, &MainWidget::slotKeyPress);
    connect(bottomWidget, &BottomWidget::signalStartNAXOBtnClicked, this, &MainWidget::slotStartNaxoBtnClicked);
    // Slots run in the order they were connected: a sent message first appears in the chat, then
    // starts the turn, and last arms the spinner, which looks at the chat's last bubble.
    connect(bottomWidget, &BottomWidget::signalSendMessage, chatWidget, &ChatDisplayWidget::slotReceiveText);
    connect(bottomWidget, &BottomWidget::signalSendMessage, this, &MainWidget::slotProcessText);
    connect(bottomWidget, &BottomWidget::signalStopNAXO, this, &MainWidget::slotStop);
    connect(AudioPlayerStream::getInstance(), &AudioPlayerStream::playerStopped, this, &MainWidget::playerStopped);
    connect(bottomWidget, &BottomWidget::signalSendMessage, this, &MainWidget::startSpinner);
    spinnerTimer->setInterval(kSpinnerDelayMs);
    // The delay is a length the user sees: a coarse timer may fire 5% early.
    spinnerTimer->setTimerType(Qt::PreciseTimer);
    connect(spinnerTimer, &QTimer::timeout, this, [this] {
        // Stopping the repeating timer makes it fire once per start. The input stays disabled
        // until stopSpinner enables it again.
        spinnerTimer->stop();
        chatWidget->startSpinner();
        bottomWidget->setInputEnabled(false);
    });
    connect(VGuiApplicationHelper::instance(), &VGuiApplicationHelper::themeTypeChanged, this,
            &MainWidget::onOSThemeTypeChanged);
    connect(chatWidget, &ChatDisplayWidget::chatWidgetScrollSize, this, &MainWidget::chatWidgetScrollSize);
    connect(&dockMonitor, &ScreenAvaGeometryMonitor::dockGeometryChangedSignal, this,
            &MainWidget::onDockGeometryChanged);
}

QVector<QWidget *> MainWidget::translationWidgets()
{
    // The copy is built under the lock and leaves out widgets already deleted, whose pointers have
    // turned null.
    QMutexLocker locker(&transWidgetsMutex);
    QVector<QWidget *> widgets;
    for (const QPointer<QWidget> &widget : qAsConst(transWidgets)) {
        if (widget)
            widgets << widget.data();
    }
    return widgets;
}

// Wake-ups and turns.

bool MainWidget::checkConsent(WakeupType type, const QString &text)
{
    if (LicenseThread::hasConsent())
        return true;
    // While the page is up, further wake-ups are dropped: the first one's type and text are what
    // the answer replays.
    if (!licenseWidget) {
        setTitlebarShadowEnabled(false);
        // Sets the hidden window's size, which the page's layout reads just below.
        onPositionChange();
        chatWidget->hide();
        bottomWidget->hide();
        licenseWidget = new LicenseWidget(int(type), text, this);
        licenseWidget->initLayout(width(), height() - titlebarHeight());
        licenseWidget->move(0, titlebarHeight());
        connect(licenseWidget, &LicenseWidget::licenseResult, this, &MainWidget::licenseResult);
        licenseWidget->show();
        showNormal();
    }
    return false;
}

void MainWidget::licenseResult(int wakeType, QString wakeText, int bConfirmed)
{
    // Consent is stored before onWakeup, whose check would otherwise open the page again. The
    // window hides first, which also discards the page, so the replayed wake-up finds a hidden
    // window as a fresh one would. A refusal stores nothing, so the next wake-up asks again.
    if (bConfirmed) {
        if (licenseWidget)
            licenseWidget->hide();
        chatWidget->show();
        bottomWidget->show();
        LicenseThread::storeConsent();
        hide();
        onWakeup(WakeupType(wakeType), wakeText);
    } else {
        hide();
    }
}

void MainWidget::onWakeup(WakeupType type, QString text)
{
    if (!checkConsent(type, text))
        return;
    // For a hidden window without a text the type makes no difference: it opens and listens.
    if (!isVisible() && text.isEmpty()) {
        qDebug() << "[time measurement] wakeup";
        // Before show(), because the preparation does nothing once the window is visible.
        prepareShowAndListen();
        show();
        qDebug() << "[time measurement] wakeup success";
        return;
    }
    // Such a window still counts as visible to Qt although the user cannot see it.
    const bool away = KWindowSystem::showingDesktop() || isMinimized();
    // Hides first so that prepareShowAndListen takes effect. This also ends the current turn and
    // clears the history through hideEvent.
    const auto bringBack = [this] {
        closeWindow();
        prepareShowAndListen();
        showNormal();
    };
    switch (type) {
    // Acts as a toggle: a window in view is hidden, one that was away is hidden and then brought
    // back listening.
    case WAKEUP_DOCK:
        hide();
        if (away) {
            prepareShowAndListen();
            showNormal();
        }
        break;
    case WAKEUP_CHANGEUI:
        if (away) {
            bringBack();
        } else {
            controler->stop();
            startInteraction(QString());
        }
        break;
    case WAKEUP_VOICE:
        if (chatWidget->isSpinnerPlaying())
            return;
        if (away)
            bringBack();
        // After bringBack the recorder may already be running; the turn it has just begun is then
        // kept instead of being restarted.
        if (AudioRecorder::getInstance()->isRecording())
            return;
        controler->stop();
        startInteraction(QString());
        break;
    // The text is already known, so the window is laid out without starting to listen, and the
    // text goes in through the bottom bar.
    case WAKEUP_ONESHOT:
        if (chatWidget->isSpinnerPlaying())
            return;
        if (away) {
            hide();
            relayoutIfHidden();
            showNormal();
        }
        if (!isVisible()) {
            relayoutIfHidden();
            showNormal();
        }
        bottomWidget->sendVoiceText(text);
        break;
    }
}

void MainWidget::closeWindow()
{
    hide();
}

void MainWidget::startInteraction(const QString &text)
{
    // Dictation and reading end first, so they do not compete with the turn for microphone and
    // speaker.
    dictationWidget->stopIat();
    readAloudWidget->stopTTS();
    // An empty text means a spoken turn, which shows the voice input. If the controller refuses to
    // start, the bar falls back to text input, so the user can still type.
    if (text.isEmpty())
        bottomWidget->setTextInputMode(false);
    if (!controler->start(text))
        bottomWidget->setTextInputMode(true);
}

void MainWidget::slotStartNaxoBtnClicked()
{
    controler->stop();
    startInteraction(QString());
}

void MainWidget::slotProcessText(int, QString text)
{
    controler->stop();
    startInteraction(text);
    // Keeps the text field in place after a typed question, whatever the start did to the bar.
    bottomWidget->setTextInputMode(true);
}

void MainWidget::slotStop(SystemMode)
{
    controler->stop();
}

void MainWidget::slotRecordstate(int type)
{
    switch (type) {
    case NaxoControler::ST_RECORD_STOP:
        bottomWidget->setTextInputMode(true);
        break;
    case NaxoControler::ST_RECORD_TIMEOUT:
        // Silence right after opening shows the guide page, once per showing. An answer clears the
        // flag too, so the guide does not replace a conversation.
        if (freshShow) {
            chatWidget->showPage(ChatDisplayWidget::PAGE_GUIDE);
            freshShow = false;
        }
        bottomWidget->setTextInputMode(true);
        break;
    default:
        bottomWidget->setTextInputMode(false);
        break;
    }
}

void MainWidget::slotStopRecordTime()
{
    freshShow = false;
}

void MainWidget::slotNetworkchanged(int state)
{
    qDebug() << "mainwidget network state: " << state;
}

void MainWidget::startSpinner()
{
    // Without an open last bubble the spinner is not armed.
    if (!chatWidget->isLastBubbleOpen())
        return;
    // A repeated start begins the full delay anew.
    if (spinnerTimer->isActive())
        spinnerTimer->stop();
    spinnerTimer->start();
}

void MainWidget::stopSpinner()
{
    // An answer within the delay cancels the timer, so the spinner never appears for quick
    // replies.
    if (spinnerTimer->isActive())
        spinnerTimer->stop();
    chatWidget->stopSpinner();
    bottomWidget->setInputEnabled(true);
    freshShow = false;
}

void MainWidget::processNaxoReply(Reply &reply)
{
    qInfo() << "[time measurement] nlp interactive finished";
    stopSpinner();
    // The type is a set of bits, so one reply may speak, show text and insert a widget; each part
    // is tested on its own.
    const int type = reply.type;
    QWidget *widget = reply.widget;
    qInfo() << "processNaxoReply"
            << "naxo reply type is:" << type;
    if (type & REPLY_SPEAK_TEXT) {
        // Recording stops before the answer is spoken, so the microphone does not pick it up.
        AudioRecorder::getInstance()->stop();
        bottomWidget->setTextInputMode(true);
        controler->processTTS(reply.ttsText.isValid() ? reply.ttsText.toString() : QString());
    }
    if (type & REPLY_SHOW_TEXT) {
        QString text = reply.text.isValid() ? reply.text.toString() : QString();
        // The mark is removed from the displayed text only; the spoken text goes on as it came.
        text.remove(QStringLiteral("[k1]"));
        chatWidget->slotReceiveText(NaxoControler::MSG_ANSWER, text);
    }
    if (type & REPLY_SHOW_WIDGET)
        chatWidget->insertWidget(widget);
    if (type & REPLY_TRANS_WIDGET) {
        if (widget) {
            int x = 0;
            int y = 0;
            // A translation appears where the mouse button was last released, not inside the chat.
            eventMonitor->getMouseReleasePos(x, y);
            widget->move(x, y);
            QMutexLocker locker(&transWidgetsMutex);
            transWidgets.append(widget);
        }
        // A failed reply ends the translation at once, since no widget will report the end. A
        // missing code converts to 0 and counts as success.
        if (reply.code.toInt() != 0) {
            transFinished = true;
            qCritical() << "start trans failed... please try it again";
        } else if (widget) {
            // The static type is only QWidget, so the signal is looked up by name at run time.
            connect(widget, SIGNAL(transFinished()), this, SLOT(onTransFinished()));
        }
    } else if (widget) {
        // These widgets are deleted when the window hides. Translation widgets are kept in the
        // other list and last until the next translation starts.
        QMutexLocker locker(&replyWidgetsMutex);
        replyWidgets.append(widget);
    }
}

void MainWidget::playerStopped()
{
    // Continues a spoken conversation by listening again after the answer. The player also serves
    // the read-aloud panel, so its stop counts only while the controller is running, the turn came
    // by voice and the last reply left the session open.
    if (controler->isRunning()
        && (controler->currentMode() == NaxoControler::MODE_AUDIO || bottomWidget->startedByVoice)
        && !controler->lastShouldEndSession())
        slotStartNaxoBtnClicked();
}

// Desktop services.

qint64 MainWidget::lastShortcutTime() const
{
    return lastIatTriggerTime;
}

void MainWidget::setLastShortcutTime(qint64 msecs)
{
    lastIatTriggerTime = msecs;
}

void MainWidget::speechToText()
{
    // One shortcut switches dictation on and off; a turn and a reading end in both cases.
    controler->stop();
    if (readAloudWidget->isTTSInWorking())
        readAloudWidget->stopTTS();
    if (dictationWidget->isIatInWorking())
        dictationWidget->stopIat();
    else
        dictationWidget->startIat();
}

void MainWidget::TriggerTTS(const QString &text)
{
    controler->stop();
    dictationWidget->stopIat();
    // The same text during its reading only stops it, while a different text replaces it. If "A"
    // is being read, "A" gives silence and "B" is read next. Once "A" has ended by itself, "A" is
    // read again.
    if (readAloudWidget->isTTSInWorking()) {
        readAloudWidget->stopTTS();
        if (text == lastTtsText) {
            qInfo() << "tts content is not change and tts is in working ,so stop tts!";
            return;
        }
    }
    lastTtsText = text;
    if (text.trimmed().isEmpty())
        DingPlayer::getInstance()->playErrorSound();
    else
        readAloudWidget->startTTS(text);
}

bool MainWidget::isTTSInWorking()
{
    return readAloudWidget->isTTSInWorking();
}

void MainWidget::stopTTSDirectly()
{
    if (readAloudWidget->isTTSInWorking())
        readAloudWidget->stopTTS();
}

void MainWidget::stopAllInteractions()
{
    readAloudWidget->stopTTS();
    dictationWidget->stopIat();
    controler->stop();
}

// Returns 0 once the request is handed to the controller, -2 when translation is switched off, and
// -3 for an empty text or while the previous translation is still under way. The result arrives
// later through processNaxoReply.
int MainWidget::startTrans(const QString &text)
{
    if (!TransConfigManager::getInstance()->getTransEnable())
        return -2;
    if (text.isEmpty() || text == QLatin1String(" ")) {
        DingPlayer::getInstance()->playErrorSound();
        return -3;
    }
    const qint64 now = m_clock();
    // The guard expires, so a translation that never reports its end blocks later ones for
    // kTransGuardMs at most. Unsigned, a clock that went back does not block either: 100 - 500
    // becomes a huge number and passes.
    if (!transFinished && quint64(now - lastTransTime) < quint64(kTransGuardMs)) {
        qWarning() << "The previous translation is not over yet, please try again later";
        DingPlayer::getInstance()->playErrorSound();
        return -3;
    }
    lastTransTime = now;
    transFinished = false;
    // Removes the previous result, so only the new translation stays on screen.
    deleteWidgets(transWidgets, transWidgetsMutex);
    const QJsonObject request{{QStringLiteral("lang"), TransConfigManager::getInstance()->getTransLanguage()},
                              {QStringLiteral("content"), text}};
    controler->dispatch(QStringLiteral("translation-local"), QString(),
                        QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
    return 0;
}

void MainWidget::onTransFinished()
{
    transFinished = true;
    qInfo() << "onTransFinished";
}

void MainWidget::slotMouseClicked(int eventType, int xPos, int yPos)
{
    if (eventType == 1)
        return;
    // Visibility is tested as well, because the panel may still be on screen when dictation is no
    // longer working.
    if (dictationWidget->isIatInWorking() || dictationWidget->isVisible()) {
        qInfo() << "mouse clicked in iat working ,so stop iat...";
        dictationWidget->mouseClickedStop(xPos, yPos);
    }
}

void MainWidget::slotKeyPress(int)
{
    if (dictationWidget->isIatInWorking()) {
        qInfo() << "key pressed in iat working ,so stop iat...";
        dictationWidget->stopIat();
    }
}

// Showing, hiding and layout.

void MainWidget::showEvent(QShowEvent *event)
{
    setFocus(Qt::ActiveWindowFocusReason);
    freshShow = true;
    // Activation waits 100 ms after the show event. With this as context, the call is dropped if
    // the window is destroyed first.
    QTimer::singleShot(100, this, [this] {
        KWindowSystem::activateWindow(winId());
        KWindowSystem::setOnAllDesktops(winId(), true);
    });
    QWidget::showEvent(event);
}

void MainWidget::hideEvent(QHideEvent *event)
{
    qInfo() << "[time measurement] click hide mainwindow";
    // Hiding ends the session: the turn stops before its history and widgets go, and stopSpinner
    // leaves the input enabled for the next showing.
    controler->stop();
    controler->clearHistory();
    deleteWidgets(replyWidgets, replyWidgetsMutex);
    stopSpinner();
    if (licenseWidget) {
        // Deleted later, since the hiding may come from the page's own button click, whose signal
        // is still being delivered.
        licenseWidget->deleteLater();
        licenseWidget = nullptr;
    }
    qInfo() << "[time measurement] mainwindow hided";
    VMainWindow::hideEvent(event);
}

void MainWidget::deleteWidgets(QVector<QPointer<QWidget>> &widgets, QMutex &mutex)
{
    QMutexLocker locker(&mutex);
    for (const QPointer<QWidget> &widget : qAsConst(widgets)) {
        // A widget that is already gone has a null pointer here; the others are deleted from the
        // event loop, after pending calls on them have returned.
        if (widget)
            widget->deleteLater();
    }
    widgets.clear();
}

int MainWidget::titlebarHeight() const
{
    // Before the first showing the main window's layout has not placed the
    // bar yet; it gets its size hint's height then.
    return titlebar()->sizeHint().height();
}

void MainWidget::relayout()
{
    setTitlebarShadowEnabled(false);
    // The order matters: this sets the window size, the bar is laid out from it, and
    // layoutChatView then subtracts the bar's height.
    onPositionChange();
    bottomWidget->initLayout(width(), kBarHeight);
    bottomWidget->move(0, height() - kBarOffset);
    updateTitlebarPalette();
    layoutChatView();
}

void MainWidget::relayoutIfHidden()
{
    if (!isVisible())
        relayout();
}

void MainWidget::prepareShowAndListen()
{
    // For a visible window this does nothing at all, neither layout nor listening, so callers must
    // use it before they show the window.
    if (!isVisible()) {
        relayout();
        startInteraction(QString());
    }
}

void MainWidget::layoutChatView()
{
    const int top = titlebarHeight();
    // The chat fills what title bar and bottom bar leave: 768 high with bars of 40 and 56 gives
    // 672.
    chatWidget->resizeView(width(), height() - top - bottomWidget->height());
    chatWidget->move(0, top);
    chatWidget->showPage(ChatDisplayWidget::PAGE_WELCOME);
}

void MainWidget::onPositionChange()
{
    int screenWidth = dockMonitor.currentScreenWidth();
    qInfo() << "onPositionChange"
            << "current screen width" << screenWidth;
    QRect dock = dockMonitor.dockRect();
    int margin = dockMonitor.dockMargin();
    int edge = dockMonitor.dockPosition();
    if (screenWidth <= 0) {
        // No dock answered (a session without the dock daemon): the window
        // would land off the screen. Place it as beside a dock of no height
        // along the bottom of the primary screen's free area.
        const QScreen *screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
        screenWidth = area.width();
        // QRect::bottom() is the last row inside, so one more puts the dock just below the free
        // area. With the 1280 by 800 fallback its top is 800, and a window of 384 by 576 lands at
        // x = 1279 - 384 - 10 = 885 and y = 800 - 576 - 10 = 214.
        dock = QRect(area.left(), area.bottom() + 1, area.width(), 0);
        margin = 0;
        edge = 2;
    }
    // A visible window keeps its size, so the height gained in chatWidgetScrollSize survives a
    // move of the dock.
    if (!isVisible()) {
        const int w = qMax(int(screenWidth * kWidthFraction), kMinWidth);
        setFixedSize(w, int(w * kInitialHeightFactor));
    }
    const int w = width();
    const int h = height();
    QPoint position;
    // The window sits beside the dock with a gap of 10: below it for 0, to its left for 1, above
    // it for 2 and to its right for 3. Any other value leaves the position at 0, 0.
    switch (edge) {
    case 0:
        position = QPoint(dock.right() + margin - w - kDockDistance, dock.bottom() + kDockDistance);
        break;
    case 1:
        position = QPoint(dock.left() - w - kDockDistance, dock.bottom() + margin - h - kDockDistance);
        break;
    case 2:
        position = QPoint(dock.right() + margin - w - kDockDistance, dock.top() - h - kDockDistance);
        break;
    case 3:
        position = QPoint(dock.right() + kDockDistance, dock.bottom() + margin - h - kDockDistance);
        break;
    default:
        break;
    }
    move(position);
}

void MainWidget::onDockGeometryChanged()
{
    onPositionChange();
}

void MainWidget::chatWidgetScrollSize(int scrollSize)
{
    const int w = width();
    const int h = height();
    // The window grows with its content up to this height. At 512 wide the limit is 936: from 768
    // high, a scroll size of 100 gives 868, while 300 is cut to 168 and gives 936.
    const int maxHeight = int(w * kMaxHeightFactor);
    if (h == maxHeight || scrollSize < 1)
        return;
    int growth = scrollSize;
    if (h + growth > maxHeight)
        growth = maxHeight - h;
    const int newHeight = h + growth;
    setFixedSize(w, newHeight);
    chatWidget->resizeView(chatWidget->width(), chatWidget->height() + growth);
    // Called after the resize because the position depends on the height: above a bottom dock the
    // window grows upwards and its lower edge stays.
    onPositionChange();
    bottomWidget->move(0, newHeight - kBarOffset);
}

void MainWidget::paintEvent(QPaintEvent *)
{
    QPalette pal = palette();
    QColor color = VGuiApplicationHelper::instance()->themeType() == VGuiApplicationHelper::LightType
                       ? QColor(241, 241, 241)
                       : QColor(28, 28, 28);
    // Only the colour follows the theme; the palette's own transparency is kept, so the blur
    // behind stays visible.
    color.setAlpha(pal.color(QPalette::Window).alpha());
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
}

void MainWidget::resizeEvent(QResizeEvent *event)
{
    // The blur is not part of a layout and has to follow the window's size by hand.
    blurWidget->resize(event->size());
    VMainWindow::resizeEvent(event);
}

void MainWidget::onOSThemeTypeChanged(VGuiApplicationHelper::ColorType)
{
    updateTitlebarPalette();
}

void MainWidget::updateTitlebarPalette()
{
    QPalette pal = titlebar()->palette();
    QColor color = pal.color(QPalette::BrightText);
    // About 70 percent opacity (178 of 255). The colour is read from BrightText and written to
    // other roles, so repeated calls give the same result.
    color.setAlpha(178);
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    titlebar()->setPalette(pal);
}
