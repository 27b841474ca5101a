/*
 * Runs dictation behind a small floating panel: it checks network and microphone, opens a
 * recognition client, feeds it recorded audio and inserts the final text. startIat and stopIat
 * bracket a run, and m_isWorking, guarded by m_mutex, tells whether one is active. Stopping ends
 * the recording but can leave the client alive for its last answer, so a client may outlast its
 * run and even overlap the next one. The client's signals therefore pass through queued handlers
 * that note in m_answering who is speaking, and releaseClient retires each client once.
 */
#include "voiceiatwidget.h"

#include "audiorecorder.h"
#include "detachedprogram.h"
#include "dingplayer.h"
#include "guiblockingcall.h"
#include "iatconfigmanager.h"
#include "iatsocketserver.h"
#include "networkmonitor.h"
#include "vblureffectwidget.h"
#include "vbuttons.h"
#include "vfontsizemanager.h"
#include "vlabel.h"
#include "voiceanimationwidget.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDebug>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QTimer>
#include <cmath>

namespace {

const int kPanelWidth = 268;
const int kPanelHeight = 50;
const int kCloseButtonSize = 40;
// In percent, as getInputMicVolume returns it; startIat refuses to listen below this.
const int kMinimumVolume = 10;
const int kAudioDelayMs = 5;

const QString kAudioService = QStringLiteral("com.tessel.daemon.Audio");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Either variable is enough: a session type of exactly "wayland", or a display name containing the
// word, such as "wayland-0".
bool isWaylandSession()
{
    return qgetenv("XDG_SESSION_TYPE") == "wayland"
           || QString::fromLocal8Bit(qgetenv("WAYLAND_DISPLAY")).contains(QLatin1String("wayland"), Qt::CaseInsensitive);
}

} // namespace

VoiceIatWidget::VoiceIatWidget(QWidget *parent)
    : QWidget(parent)
    , m_blurWidget(new VBlurEffectWidget(this))
    , m_closeButton(new VWindowCloseButton(this))
    , m_animationWidget(new VoiceAnimationWidget(this))
    , m_noSpeechTimer(new QTimer)
    , m_layout(new QHBoxLayout)
    , m_statusLabel(new VLabel(QString(), this))
    , m_settingsButton(new VCommandLinkButton(tr("Settings"), this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Without focus of its own the panel leaves the keyboard focus in the window the user is
    // dictating into.
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setFixedSize(kPanelWidth, kPanelHeight);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // With an available area of 1920 x 1080 at the origin, right() is 1919 and bottom() 1079,
        // which puts the panel at (825, 930).
        move((area.right() - kPanelWidth) / 2, area.bottom() - area.top() - 149);
        m_devicePixelRatio = screen->devicePixelRatio();
    }

    m_blurWidget->setBlendMode(VBlurEffectWidget::BehindWindowBlend);
    m_blurWidget->lower();
    m_blurWidget->resize(size());

    QPalette closePalette = m_closeButton->palette();
    closePalette.setBrush(QPalette::All, QPalette::Window, QColor(0, 0, 0, 0));
    m_closeButton->setPalette(closePalette);
    m_closeButton->setIconSize(QSize(kCloseButtonSize, kCloseButtonSize));
    m_closeButton->setFixedSize(kCloseButtonSize, kCloseButtonSize);
    m_closeButton->setAttribute(Qt::WA_TranslucentBackground);
    // At the right edge and centred vertically: x = 268 - 40 = 228, y = (50 - 40) / 2 = 5. The
    // wave below takes its width of 228 from this x.
    m_closeButton->move(width() - kCloseButtonSize, (height() - kCloseButtonSize) / 2);
    // A hidden button keeps its place, so the wave is as wide on Wayland.
    if (isWaylandSession())
        m_closeButton->hide();

    m_animationWidget->setFixedSize(m_closeButton->x(), height());
    m_animationWidget->move(0, 0);

    m_layout->setSpacing(0);
    m_layout->setAlignment(Qt::AlignCenter);
    m_layout->setContentsMargins(0, 0, 0, 0);
    setLayout(m_layout);

    m_statusLabel->setAttribute(Qt::WA_TranslucentBackground);
    m_statusLabel->setAlignment(Qt::AlignCenter);
    m_statusLabel->setFont(VFontSizeManager::instance()->get(VFontSizeManager::T7, m_statusLabel->font()));
    QPalette labelPalette = m_statusLabel->palette();
    const bool darkText = labelPalette.color(QPalette::Current, QPalette::BrightText).name() == QLatin1String("#000000");
    // An alpha of 127 out of 255 makes the text about half transparent, in black or white to suit
    // the theme.
    labelPalette.setBrush(QPalette::All, QPalette::BrightText,
                          darkText ? QColor(0, 0, 0, 127) : QColor(255, 255, 255, 127));
    m_statusLabel->setPalette(labelPalette);
    m_statusLabel->hide();

    m_settingsButton->setFont(VFontSizeManager::instance()->get(VFontSizeManager::T7, m_settingsButton->font()));
    m_settingsButton->setAttribute(Qt::WA_TranslucentBackground);
    m_settingsButton->hide();

    // The prompt repeats every interval: coarse timers may fire up to 5 % early.
    m_noSpeechTimer->setTimerType(Qt::PreciseTimer);

    connect(m_closeButton, &QAbstractButton::clicked, this, &VoiceIatWidget::slotBtnStopIat);
    connect(m_noSpeechTimer, &QTimer::timeout, this, &VoiceIatWidget::noSpeech);
    connect(m_settingsButton, &QAbstractButton::clicked, this, &VoiceIatWidget::openMicrophoneSettings);
}

// Ends a run still going while the child widgets exist, since stopIat updates them. The client is
// then released by hand, because the connection that would do so on its closed signal goes away
// with the panel. The timer has no parent and needs its own delete.
VoiceIatWidget::~VoiceIatWidget()
{
    stopIat();
    releaseClient(m_iatServer);
    delete m_noSpeechTimer;
}

// Returns true only if a run has begun. When the network or the volume check fails, the panel
// stays visible with its message but no run is active; when recording fails, it is hidden again.
// m_isWorking is set last, so none of these exits has to undo it.
bool VoiceIatWidget::startIat()
{
    QMutexLocker locker(&m_mutex);
    if (m_isWorking)
        return false;
    show();
    if (!NetworkMonitor::getInstance()->isOnline()) {
        updateIatStatus(IAT_NETWORK_UNAVAILABLE);
        DingPlayer::playErrorSound();
        return false;
    }
    // Covers a muted microphone (0) and a failed query (-1) as well, so both show the low volume
    // message.
    if (getInputMicVolume() < kMinimumVolume) {
        updateIatStatus(IAT_LOW_VOLUME);
        return false;
    }
    if (isMinimized()) {
        hide();
        showNormal();
        setFocus(Qt::OtherFocusReason);
    }

    // A new client for every run; an earlier one lives on until its session ends.
    IatServer *client = new IatSocketServer(nullptr);
    // From here on an earlier client still waiting for its last text no longer equals m_iatServer,
    // which is how fromEarlierRun recognises it.
    m_iatServer = client;
    QPointer<IatServer> guard(client);
    // The handlers can reach stopIat, which locks m_mutex. Queued delivery lets them run only
    // after startIat has returned and unlocked it, even if the client signals from within start().
    connect(
        client, &IatServer::error, this,
        [this, guard](int code, const QString &text) {
            // A call already queued still arrives after its client was released or deleted;
            // blocking signals stops only new ones. Hence the check on entry.
            if (!guard || guard->signalsBlocked())
                return;
            m_answering = guard;
            onIatError(code, text);
            m_answering = nullptr;
            // stopIat may already have released this client; a second release does nothing.
            releaseClient(guard);
        },
        Qt::QueuedConnection);
    connect(
        client, &IatServer::textReceived, this,
        [this, guard](const QString &text, bool isEnd) {
            if (!guard || guard->signalsBlocked())
                return;
            m_answering = guard;
            onIatResult(text, isEnd);
            m_answering = nullptr;
            if (isEnd)
                releaseClient(guard);
        },
        Qt::QueuedConnection);
    connect(
        client, &IatServer::closed, this, [guard] { releaseClient(guard); }, Qt::QueuedConnection);
    client->start();

    AudioRecorder *recorder = AudioRecorder::getInstance();
    if (!recorder->start()) {
        qCritical() << "startIat" << "startRecord failed!";
        DingPlayer::playErrorSound();
        hide();
        // Nothing was sent: the session ends here.
        client->stop();
        releaseClient(client);
        return false;
    }
    // Connected only once recording works, and disconnected again in stopIat. Connections left
    // over from a previous run would deliver every audio block twice.
    connect(recorder, &AudioRecorder::audioRecorded, this, &VoiceIatWidget::processAudio);
    connect(recorder, &AudioRecorder::levelUpdated, this, &VoiceIatWidget::slotUpdateAudioLevel);
    connect(NetworkMonitor::getInstance(), &NetworkMonitor::sentStateSignal, this,
            &VoiceIatWidget::slotNetworkStatusMonitor);

    updateIatStatus(IAT_LISTENING);
    // Counts the silence from the start of listening; the first recognised text stops it for the
    // rest of the run.
    m_noSpeechTimer->start(IatConfigManager::getInstance()->getBosWarning());
    show();
    m_isWorking = true;
    qInfo() << "Iat is listening";
    return true;
}

// Returns false if no run was active. The client is told to stop but kept while connected, and
// m_iatServer keeps pointing to it, so its final text is treated as that of the current run until
// another startIat replaces it.
bool VoiceIatWidget::stopIat()
{
    // Done before the check for a run, so that a panel showing only a message, such as the one for
    // a missing network, disappears too.
    hide();
    QMutexLocker locker(&m_mutex);
    if (!m_isWorking)
        return false;
    m_noSpeechTimer->stop();
    updateIatStatus(IAT_STOPPED);
    m_textTool.clearText();
    // The client stays, so that the final answer of this run still arrives.
    if (IatServer *client = m_iatServer) {
        client->stop();
        // Without a connection nothing more can come.
        auto *socket = qobject_cast<IatSocketServer *>(client);
        // A connected client is released later by its final text, an error or its closed signal.
        if (socket && !socket->isConnected())
            releaseClient(client);
    }
    AudioRecorder *recorder = AudioRecorder::getInstance();
    recorder->stop();
    disconnect(recorder, &AudioRecorder::audioRecorded, this, &VoiceIatWidget::processAudio);
    disconnect(recorder, &AudioRecorder::levelUpdated, this, &VoiceIatWidget::slotUpdateAudioLevel);
    disconnect(NetworkMonitor::getInstance(), &NetworkMonitor::sentStateSignal, this,
               &VoiceIatWidget::slotNetworkStatusMonitor);
    m_isWorking = false;
    return true;
}

// Turns false as soon as a run is stopped, even if its final text is still to come.
bool VoiceIatWidget::isIatInWorking()
{
    QMutexLocker locker(&m_mutex);
    return m_isWorking;
}

// Reached from several places, sometimes more than once for the same client, so a null or already
// released one is ignored. Deletion is deferred because the call can come while the client's own
// answer is being handled.
void VoiceIatWidget::releaseClient(IatServer *client)
{
    // Signals blocked mark a client released: nothing of it is handled any more.
    if (!client || client->signalsBlocked())
        return;
    client->blockSignals(true);
    client->deleteLater();
}

// Example: run A is stopped, run B starts, then A's final text arrives. m_answering is A and
// m_iatServer is B, so this is true. Outside the client handlers m_answering is null and the
// result is false.
bool VoiceIatWidget::fromEarlierRun() const
{
    return m_answering && m_answering != m_iatServer;
}

void VoiceIatWidget::processAudio(QByteArray data)
{
    if (!m_iatServer)
        return;
    // The block is captured by value and outlives this call. The client is looked up again when
    // the delay ends, as it may have changed by then.
    QTimer::singleShot(kAudioDelayMs, Qt::PreciseTimer, this, [this, data] {
        if (m_iatServer)
            m_iatServer->appendAudio(data);
    });
}

// Turns the recorder's level into the 20 to 100 the wave expects: 0.5 gives 50, 0.05 is raised to
// 20 and 1.3 is cut to 100.
void VoiceIatWidget::slotUpdateAudioLevel(double level)
{
    double v = level * 100;
    if (v > 100)
        v = 100;
    if (!(v >= 20)) // also a level that is not a number
        v = 20;
    m_animationWidget->updateMaxLevel(v);
}

// Interim text is not inserted; it only proves that the user is speaking, which ends the silence
// prompt and brings the wave back. The final text is inserted and ends the run.
void VoiceIatWidget::onIatResult(QString result, bool finish)
{
    if (result.isEmpty())
        return;
    if (fromEarlierRun()) {
        // The text of a stopped run goes in; the current run is not touched.
        if (finish) {
            m_textTool.insertText(1, result, 1, false);
            m_textTool.insertText(2, QString(), 2, true);
        }
        return;
    }
    if (m_speakNowShown && m_status != IAT_LISTENING)
        updateIatStatus(IAT_LISTENING);
    m_noSpeechTimer->stop();
    m_speakNowShown = false;
    if (finish) {
        // Inserted before stopIat, which clears m_textTool.
        m_textTool.insertText(1, result, 1, false);
        m_textTool.insertText(2, QString(), 2, true);
        stopIat();
    }
}

void VoiceIatWidget::onIatError(long errcode, QString errInfo)
{
    qWarning().noquote() << QStringLiteral("IAT error code = %1, error msg = %2").arg(errcode).arg(errInfo);
    // An error of a stopped run is only logged; stopping here would cut off the run that has since
    // begun.
    if (fromEarlierRun())
        return;
    stopIat();
}

// Runs again after each interval without text. The flag lets onIatResult switch the panel back to
// the wave once words arrive.
void VoiceIatWidget::noSpeech()
{
    updateIatStatus(IAT_SPEAK_NOW);
    m_speakNowShown = true;
    qInfo().noquote() << QStringLiteral("Iat:no speek in ") + QString::number(IatConfigManager::getInstance()->getBosWarning())
                             + QStringLiteral("ms");
}

void VoiceIatWidget::slotNetworkStatusMonitor()
{
    // Only the loss of the network matters; a change that leaves it online keeps the run going.
    if (NetworkMonitor::getInstance()->isOnline())
        return;
    qWarning() << "Network is offline , can not continue Iat and stopIat";
    stopIat();
}

void VoiceIatWidget::slotBtnStopIat()
{
    stopIat();
}

// Shows either the wave or a centred message. Both message widgets are hidden first, so each
// status starts from an empty row.
void VoiceIatWidget::updateIatStatus(int status)
{
    m_status = status;
    m_settingsButton->hide();
    m_statusLabel->hide();
    m_layout->removeWidget(m_settingsButton);
    m_layout->removeWidget(m_statusLabel);
    // A widget keeps its first layout and ignores another until that one is deleted. Rebuilding
    // also drops the 10 pixel gap of the low volume message, which would otherwise add up. The
    // label and button belong to the panel and survive this.
    delete m_layout;
    m_layout = new QHBoxLayout;
    m_layout->setSpacing(0);
    m_layout->setAlignment(Qt::AlignCenter);
    m_layout->setContentsMargins(0, 0, 0, 0);
    setLayout(m_layout);

    QString text;
    switch (status) {
    case IAT_NETWORK_UNAVAILABLE:
        text = tr("Network unavailable");
        break;
    case IAT_LOW_VOLUME:
        text = tr("Low input volume");
        break;
    case IAT_SPEAK_NOW:
        text = tr("Speak now");
        break;
    case IAT_LISTENING:
        m_animationWidget->startPaint();
        return;
    default:
        break;
    }
    // A status without a text of its own, such as IAT_STOPPED, leaves the row empty.
    if (text.isEmpty() || text == QLatin1String(" "))
        return;
    m_animationWidget->stopPaint();
    m_statusLabel->setText(text);
    m_statusLabel->show();
    m_statusLabel->adjustSize();
    m_layout->addWidget(m_statusLabel);
    if (status == IAT_LOW_VOLUME) {
        m_settingsButton->show();
        m_settingsButton->adjustSize();
        m_layout->addSpacing(10);
        m_layout->addWidget(m_settingsButton);
    }
}

// Stops dictation for a click outside the settings button; a click on it is left to the button's
// own handler. x and y are compared in device pixels, so the logical geometry is scaled: a button
// at global (900, 940) of 60 x 20 with ratio 1.5 covers 1350 to 1440 by 1410 to 1440, edges
// excluded.
void VoiceIatWidget::mouseClickedStop(int x, int y)
{
    const QPoint topLeft = mapToGlobal(m_settingsButton->pos());
    const double r = m_devicePixelRatio;
    const double left = topLeft.x() * r;
    const double top = topLeft.y() * r;
    const double right = (topLeft.x() + m_settingsButton->width()) * r;
    const double bottom = (topLeft.y() + m_settingsButton->height()) * r;
    if (left < x && x < right && top < y && y < bottom) {
        qInfo() << "click setting btn";
        return;
    }
    stopIat();
}

void VoiceIatWidget::openMicrophoneSettings()
{
    // The control centre answers in its own time; the reply is not awaited
    // and what dbus-send prints goes nowhere.
    startDetachedQuietly(QStringLiteral("dbus-send"),
                            {QStringLiteral("--print-reply"), QStringLiteral("--dest=com.tessel.ovd.ControlCenter"),
                             QStringLiteral("/com/tessel/ovd/ControlCenter"),
                             QStringLiteral("com.tessel.ovd.ControlCenter.ShowPage"), QStringLiteral("string:sound"),
                             QStringLiteral("string:Microphone")});
    // Hiding is enough: the button appears only with the low volume message, when no run has
    // started.
    hide();
}

// Gives the default source's volume in percent, 0 if it is muted or its volume is not a number,
// and -1 if a query fails. It makes up to three blocking calls in turn, each with its own time
// limit.
int VoiceIatWidget::getInputMicVolume()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage call = QDBusMessage::createMethodCall(kAudioService, QStringLiteral("/com/tessel/daemon/Audio"),
                                                       kProperties, QStringLiteral("Get"));
    call << kAudioService << QStringLiteral("DefaultSource");
    // Bounded: the panel waits for these before it starts, on the GUI thread.
    const QDBusReply<QDBusVariant> source = bus.call(call, QDBus::Block, kGuiCallBoundMs);
    if (!source.isValid()) {
        qCritical() << "dbus call com.tessel.daemon.Audio DefaultSource Failed";
        return -1;
    }
    const QString path = source.value().variant().value<QDBusObjectPath>().path();
    if (path.isEmpty()) {
        qDebug() << "Get com.tessel.daemon.Audio DefaultSource Failed Value is empty...";
        return -1;
    }
    qDebug() << "DefaultSource:" << path;

    // Plain messages: an interface object would introspect the daemon first,
    // a further blocking call with the bus default.
    const auto sourceProperty = [&](const QString &name) {
        QDBusMessage get = QDBusMessage::createMethodCall(kAudioService, path, kProperties, QStringLiteral("Get"));
        get << QStringLiteral("com.tessel.daemon.Audio.Source") << name;
        return QDBusReply<QDBusVariant>(bus.call(get, QDBus::Block, kGuiCallBoundMs));
    };
    const QDBusReply<QDBusVariant> mute = sourceProperty(QStringLiteral("Mute"));
    if (!mute.isValid()) {
        qWarning() << "dbus call com.tessel.daemon.Audio Mute Failed";
        return -1;
    }
    const QVariant muted = mute.value().variant();
    // Asked before the volume, because a muted source can still report a high one.
    if (muted.canConvert<bool>() && muted.toBool()) {
        qInfo() << "The microphone is muted(true)";
        return 0;
    }
    const QDBusReply<QDBusVariant> volume = sourceProperty(QStringLiteral("Volume"));
    if (!volume.isValid()) {
        qWarning() << "dbus call com.tessel.daemon.Audio Volume Failed";
        return -1;
    }
    bool ok = false;
    const double fraction = volume.value().variant().toDouble(&ok);
    // A fraction far off 0..1 is no volume; keep it from overflowing the cast.
    const int result = ok ? int(std::trunc(qBound(0.0, fraction, 10.0) * 100)) : 0;
    qInfo() << "Finally get the volume value:" << result;
    return result;
}

void VoiceIatWidget::showEvent(QShowEvent *event)
{
    qInfo() << "[time measurement] iat window show finished";
    QWidget::showEvent(event);
}

void VoiceIatWidget::resizeEvent(QResizeEvent *)
{
    // The background is not part of the layout, so it has to follow the panel's size by hand.
    m_blurWidget->resize(size());
}

void VoiceIatWidget::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
}

void VoiceIatWidget::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
}

// Moves end here; unlike presses and releases they are not passed on to QWidget.
void VoiceIatWidget::mouseMoveEvent(QMouseEvent *) {}
