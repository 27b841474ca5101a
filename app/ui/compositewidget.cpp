/*
 * Plays one text at a time as synthesized speech and shows a small round panel at the pointer
 * while it lasts. startTTS creates a synthesis client, opens the shared audio player and sends the
 * text; audio chunks pass through ttsResult to that player. The reading ends through stopTTS,
 * whether by a click, the player's stop, a lost network or a synthesis error. Both functions hold
 * the mutex while they change the working flag and the client. It is not recursive, so code that
 * already holds it must not call stopTTS or isTTSInWorking.
 */
#include "compositewidget.h"

#include "audioplayerstream.h"
#include "dingplayer.h"
#include "networkmonitor.h"
#include "ttsconfigmanager.h"
#include "ttssocketserver.h"
#include "util.h"
#include "vblureffectwidget.h"
#include "vbuttons.h"
#include "vplatformwindowhandle.h"

#include <KX11Extras>
#include <QAudioFormat>
#include <QCursor>
#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <QUuid>

namespace {

const int kPanelSize = 48;
const int kIconSize = 30;
const int kIconIntervalMs = 1000;
const int kPlacementDelayMs = 100;

// Frame 1 is the icon at rest; the animation runs through frames 2 to 4.
QString frame(int index)
{
    return QStringLiteral(":/res/composite/reading%1.svg").arg(index);
}

} // namespace

// The icons live in the archive: nothing else would pull them into the program.
static void initCompositeResources()
{
    // The macro declares an external function, so it must be used in a function outside of any
    // namespace.
    Q_INIT_RESOURCE(composite);
}

const QString CompositeWidget::kTooLongNotice = QString::fromUtf8("您选择的文本已超过5000字符限制。");

CompositeWidget::CompositeWidget(QWidget *parent)
    : QWidget(parent)
    , m_iconButton(new VIconButton(this))
    , m_blurWidget(new VBlurEffectWidget(this))
    , m_iconTimer(new QTimer)
    , m_networkMonitor(NetworkMonitor::getInstance())
{
    initCompositeResources();
    // Registration lets signalStopTTS carry its argument through queued connections.
    qRegisterMetaType<SystemMode>("SystemMode");

    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::FramelessWindowHint | Qt::BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
    setFixedSize(kPanelSize, kPanelSize);
    auto *handle = new VPlatformWindowHandle(this, this);
    // Half of the 48 pixel side gives radius 24, which turns the square panel into a circle.
    handle->setWindowRadius(kPanelSize / 2);

    m_blurWidget->setBlendMode(VBlurEffectWidget::BehindWindowBlend);
    m_blurWidget->lower();
    m_blurWidget->setRadius(24);
    m_blurWidget->resize(size());

    m_iconButton->setFixedSize(size());
    m_iconButton->move(0, 0);
    m_iconButton->setIconSize(QSize(kIconSize, kIconSize));
    m_iconButton->setIcon(QIcon(frame(1)));

    // A second apart: a coarse timer may fire up to 5 % early.
    m_iconTimer->setTimerType(Qt::PreciseTimer);

    connect(m_iconButton, &QAbstractButton::clicked, this, &CompositeWidget::slotClickBtn);
    connect(m_iconTimer, &QTimer::timeout, this, &CompositeWidget::slotBtnIconChange);
}

CompositeWidget::~CompositeWidget()
{
    // Ends a running reading while the timer and the child widgets that stopTTS touches still
    // exist.
    stopTTS();
    // The timer has no parent, so nothing else deletes it.
    delete m_iconTimer;
}

// Returns true when a reading has begun, and false when one is already running or the network is
// down. The refusals come before any state changes, so they leave nothing to undo.
bool CompositeWidget::startTTS(QString text)
{
    QMutexLocker locker(&m_mutex);
    if (m_isWorking)
        return false;
    if (!m_networkMonitor->isOnline()) {
        qCritical() << "Network is not Online , can not startTTS";
        DingPlayer::playErrorSound();
        return false;
    }
    // A text of exactly 5000 characters is read as it is; at 5001 the notice is spoken instead.
    // The length counts UTF-16 units, so a character outside the basic plane counts twice.
    if (text.length() > kMaxTextLength)
        text = kTooLongNotice;

    m_iconTimer->start(kIconIntervalMs);

    m_ttsServer = new TtsSocketServer(QUuid::createUuid().toString(), this);
    // Queued, so chunks are handled from the event loop in this widget's thread, after the
    // function that emitted them has moved on.
    connect(m_ttsServer, &TtsServer::appendAudioData, this, &CompositeWidget::ttsResult, Qt::QueuedConnection);
    // A failed synthesis ends the reading. Queued, so the client is not
    // deleted inside its own signal; an error of an earlier reading's client
    // that is still on its way is dropped.
    QPointer<TtsServer> client(m_ttsServer);
    connect(
        m_ttsServer, &TtsServer::error, this,
        [this, client](int code, const QString &errorString) {
            // The pointer turns null when its client is deleted. Without the first test, a late
            // error could match a null m_ttsServer between two readings.
            if (client && client == m_ttsServer)
                ttsError(code, errorString);
        },
        Qt::QueuedConnection);
    m_ttsServer->start();

    // These two connections live as long as one reading. stopTTS removes them; otherwise each new
    // reading would add another pair and the slots would run several times per signal.
    connect(AudioPlayerStream::getInstance(), &AudioPlayerStream::playerStopped, this, &CompositeWidget::playerStopped);
    connect(m_networkMonitor, &NetworkMonitor::sentStateSignal, this, &CompositeWidget::slotNetworkStatusMonitor);

    // Raw 16-bit mono samples at 16000 per second, so one second of speech takes 32000 bytes.
    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(1);
    format.setSampleSize(16);
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setSampleType(QAudioFormat::SignedInt);
    AudioPlayerStream::getInstance()->startStream(format);

    m_ttsServer->sendText(text, true, true);
    m_isWorking = true;

    // The setting decides only about the panel; the speech plays either way.
    if (TtsConfigManager::getInstance()->getEnableWindow()) {
        show();
        if (isVisible())
            raise();
    }
    return true;
}

// Ends the reading and returns true, or returns false and changes nothing when none is running, so
// several end signals in a row do no harm.
bool CompositeWidget::stopTTS()
{
    QMutexLocker locker(&m_mutex);
    if (!m_isWorking)
        return false;
    // Disconnected before the stream is stopped: a stop signal delivered directly from stopStream
    // would otherwise enter stopTTS again and wait for the mutex held here.
    disconnect(AudioPlayerStream::getInstance(), &AudioPlayerStream::playerStopped, this, &CompositeWidget::playerStopped);
    disconnect(m_networkMonitor, &NetworkMonitor::sentStateSignal, this, &CompositeWidget::slotNetworkStatusMonitor);
    AudioPlayerStream::getInstance()->stopStream();
    if (m_ttsServer) {
        m_ttsServer->stop();
        // The client is deleted at once, which is why stopTTS must not run inside one of its
        // signals.
        delete m_ttsServer;
        m_ttsServer = nullptr;
    }
    m_iconButton->setIcon(QIcon(frame(1)));
    if (m_iconTimer->isActive())
        m_iconTimer->stop();
    hide();
    m_isWorking = false;
    return true;
}

bool CompositeWidget::isTTSInWorking()
{
    QMutexLocker locker(&m_mutex);
    return m_isWorking;
}

void CompositeWidget::slotClickBtn()
{
    stopTTS();
    // Emitted after stopTTS has released the mutex, so a receiver may ask isTTSInWorking and gets
    // false.
    emit signalStopTTS(SYS_READ_ALOUD);
}

void CompositeWidget::slotBtnIconChange()
{
    // The index starts at 2 and counts up after each tick, so the frames go 2, 3, 4, and the 5
    // wraps back to 2.
    if (m_iconIndex > 4)
        m_iconIndex = 2;
    m_iconButton->setIcon(QIcon(frame(m_iconIndex)));
    ++m_iconIndex;
}

void CompositeWidget::playerStopped()
{
    stopTTS();
}

void CompositeWidget::ttsResult(QString, QByteArray data, bool isLast)
{
    AudioPlayerStream::getInstance()->appendStreamAudio(data, isLast);
}

void CompositeWidget::slotNetworkStatusMonitor()
{
    // The signal may also report a return to the network; only a loss during a reading has an
    // effect.
    if (m_isWorking && !m_networkMonitor->isOnline()) {
        qWarning() << "Network is offline , can not continue TTS and stopTTS";
        DingPlayer::playErrorSound();
        stopTTS();
    }
}

void CompositeWidget::ttsError(int code, const QString &errorString)
{
    qWarning().noquote() << QStringLiteral("TTS error code = %1, error msg = %2").arg(code).arg(errorString);
    DingPlayer::playErrorSound();
    stopTTS();
}

void CompositeWidget::showEvent(QShowEvent *event)
{
    setFocus(Qt::ActiveWindowFocusReason);
    // Placement waits 100 ms after showing, and reads the pointer only then, so it uses the
    // pointer's position at that later moment.
    QTimer::singleShot(kPlacementDelayMs, Qt::PreciseTimer, this, &CompositeWidget::placeAtPointer);
    qInfo() << "[time measurement] tts window show finished";
    QWidget::showEvent(event);
}

void CompositeWidget::placeAtPointer()
{
    KX11Extras::activateWindow(winId(), 0);
    KX11Extras::setOnAllDesktops(winId(), true);
    const QPoint p = QCursor::pos();
    const QSize s = Util::getScreenSize();
    // At the right edge the panel is pushed left just far enough, at the bottom it flips above the
    // pointer. On a 1920 by 1080 screen with the pointer at 1900, 1050, x becomes 1920 - 48 = 1872
    // and y becomes 1050 - 48 = 1002.
    int x = p.x();
    if (x + width() > s.width())
        x = s.width() - width();
    int y = p.y();
    if (y + height() > s.height())
        y = p.y() - height();
    move(x, y);
    qWarning() << "================" << x << y << width() << height() << s;
}

void CompositeWidget::resizeEvent(QResizeEvent *)
{
    m_blurWidget->resize(size());
}

// The empty handlers accept the mouse events. The base class would ignore them and so pass them on
// to a parent widget.
void CompositeWidget::mousePressEvent(QMouseEvent *) {}

void CompositeWidget::mouseReleaseEvent(QMouseEvent *) {}

void CompositeWidget::mouseMoveEvent(QMouseEvent *) {}

void CompositeWidget::hideEvent(QHideEvent *) {}
