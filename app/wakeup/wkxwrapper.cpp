/*
 * Keeps a wake-up session running and turns its detections into actions. Captured chunks reach
 * audioWrite, which feeds the SDK and, while one runs, the one-shot dictation. The SDK's callback
 * checks the score and posts the rest to the GUI thread, where acceptWakeup starts a dictation or
 * the D-Bus sender. The enable lock covers opening and closing the session and its capture, the
 * one-shot lock covers m_iat; they are never held together.
 */
#include "wkxwrapper.h"

#include "audiocapture.h"
#include "cloudauthmanager.h"
#include "detachedprogram.h"
#include "iathandle.h"
#include "networkmonitor.h"
#include "ruvovozirsession.h"
#include "threadhandoff.h"
#include "tzpaths.h"
#include "wakeupresult.h"
#include "zsr.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QtDebug>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {
// The settings page reads the two switches by these same names, so a renamed key would show there
// as off.
const char kEnableKey[] = "base/enable";
const char kOneshotKey[] = "base/enableOneshot";
const char kScoreKey[] = "base/wkxScore";
constexpr int kDefaultScore = 2000;
// acceptWakeup splits this at spaces, so no single argument may contain one; the double space
// yields an empty part that is skipped.
const char kWakeupSender[] = "dbus-send  --print-reply --dest=com.sarnova.zirarududoz /zirarududoz/tesselmain "
                             "com.sarnova.zirarududoz.mainWindow.voiceWakeup";

// Read in the constructor, before any session can call back.
std::atomic<int> s_scoreThreshold{kDefaultScore};
} // namespace

WkxWrapper *WkxWrapper::getInstance()
{
    static WkxWrapper instance;
    return &instance;
}

WkxWrapper::WkxWrapper()
    : QObject(nullptr)
    , SettingsStore("TesselVoiceWakeuper")
{
    // The one-shot handle closes its session when this goes: the session must outlive us.
    RUVovozirSession::instance();
    // closeSessionLocked passes this buffer to the SDK even if no failure was ever written, so it
    // has to be a terminated string from the start.
    std::memset(m_failure, 0, sizeof m_failure);

    // A resource directory under the current working directory wins over the installed one; the
    // work directory below is chosen the same way, by its own file.
    m_wkxResDir = QDir(QStringLiteral("zsr/res")).exists()
                      ? QStringLiteral("fo|res/wkx/wakeupresource.jet")
                      : QStringLiteral("fo|")
                            + TzPaths::systemPath(QStringLiteral("/usr/share/TesselZIRarududoz/zsr/res/wkx/wakeupresource.jet"));
    m_zsrWorkDir = QFile::exists(QStringLiteral("zsr/zsr.cfg"))
                       ? QStringLiteral(".")
                       : TzPaths::systemPath(QStringLiteral("/usr/share/TesselZIRarududoz"));
    qDebug() << "m_wkxResDir:" << m_wkxResDir;
    qDebug() << "m_zsrWorkDir:" << m_zsrWorkDir;

    if (!m_settings->contains(kScoreKey))
        m_settings->setValue(kScoreKey, kDefaultScore);
    // Copied into an atomic because the SDK's thread compares against it, while the settings stay
    // with the GUI thread. A score changed in the store later takes effect when the process next
    // starts.
    s_scoreThreshold = m_settings->value(kScoreKey, kDefaultScore).toInt();

    connect(NetworkMonitor::getInstance(), &NetworkMonitor::stateChanged, this, &WkxWrapper::NMstateChanged);
    // Direct, so the shutdown is finished before aboutToQuit returns; a queued call might not be
    // delivered once the event loop has ended.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &WkxWrapper::shutdown, Qt::DirectConnection);
}

WkxWrapper::~WkxWrapper()
{
    // Harmless after the shutdown at quit: with a null session and a null m_iat there is nothing
    // left to close.
    shutdown();
}

// Leaves the stored switch as it is, unlike DisableWKX, so startWork brings the wake-up back at
// the next start. The handle is deleted at once, since no event loop may be left to run a deferred
// deletion.
void WkxWrapper::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(m_enableLock);
        closeSessionLocked();
        m_enabled = false;
    }
    std::lock_guard<std::mutex> lock(m_oneShotLock);
    delete m_iat;
    m_iat = nullptr;
}

void WkxWrapper::startWork()
{
    if (m_settings->value(kEnableKey, false).toBool()) {
        qInfo() << "WKX enabled!";
        EnableWKX();
    } else {
        qInfo() << "WKX disabled!";
    }
}

// Logs in, opens the session, registers the callback and starts the capture, in that order. A step
// that fails undoes the earlier ones and returns false with m_session and m_capture null. When
// already enabled it returns true and changes nothing.
bool WkxWrapper::EnableWKX()
{
    std::lock_guard<std::mutex> lock(m_enableLock);
    if (m_enabled)
        return true;
    // Stored before the login, so after a failure the wish remains and startWork tries again at
    // the next start.
    m_settings->setValue(kEnableKey, true);

    int versionError = 0;
    const char *version = QVPGetVersion("ver_zsr", &versionError);
    qInfo() << "ENABLE WKX,ZSR VERSION " << (version ? version : "");

    const QString params = QStringLiteral("appid = %1,work_dir = %2")
                               .arg(CloudAuthManager::getInstance()->getAppId(QStringLiteral("wkx")), m_zsrWorkDir);
    const int loginCode = QVPLogin(nullptr, nullptr, params.toUtf8().constData());
    if (loginCode != 0) {
        qCritical() << "QVPLogin failed, error code:" << loginCode;
        return false;
    }

    // The threshold in this string is the SDK's own; the stored score is a second test, made in
    // the callback.
    const QByteArray sessionParams = ("wkx_threshold=0:1450,sst=wakeup,wkx_res_path =" + m_wkxResDir).toUtf8();
    int beginCode = 0;
    m_session = QWKXSessionBegin(nullptr, sessionParams.constData(), &beginCode);
    // The code decides, not the returned pointer. The pointer is cleared because
    // closeSessionLocked takes a non-null m_session to mean an open session with a capture.
    if (beginCode != 0) {
        qCritical() << "QWKXSessionBegin failed! error code:" << beginCode;
        m_session = nullptr;
        QVPLogout();
        return false;
    }

    // Registered before the capture starts, so no audio is fed while nobody would hear of a
    // detection.
    const int registerCode = QWKXRegisterNotify(m_session, &WkxWrapper::cb_wkx_msg_proc, this);
    if (registerCode != 0) {
        std::snprintf(m_failure, sizeof m_failure, "QWKXRegisterNotify errorCode=%d", registerCode);
        qCritical() << m_failure;
        QWKXSessionEnd(m_session, m_failure);
        m_session = nullptr;
        QVPLogout();
        return false;
    }

    m_capture = new AudioCapture(nullptr);
    if (!m_capture->StartRecord()) {
        std::snprintf(m_failure, sizeof m_failure, "%s", "open default device to record failed!");
        qCritical() << m_failure;
        QWKXSessionEnd(m_session, m_failure);
        m_session = nullptr;
        QVPLogout();
        delete m_capture;
        m_capture = nullptr;
        return false;
    }
    connect(m_capture, &AudioCapture::audioWrite, this, &WkxWrapper::audioWrite);
    m_enabled = true;
    return true;
}

void WkxWrapper::closeSessionLocked()
{
    if (!m_session)
        return;
    // The feed is cut before the session ends, because audioWrite hands m_session to the SDK as it
    // is.
    m_capture->StopRecord();
    disconnect(m_capture, &AudioCapture::audioWrite, this, &WkxWrapper::audioWrite);
    QWKXSessionEnd(m_session, m_failure);
    QVPLogout();
    m_session = nullptr;
    delete m_capture;
    m_capture = nullptr;
}

bool WkxWrapper::DisableWKX()
{
    std::lock_guard<std::mutex> lock(m_enableLock);
    closeSessionLocked();
    m_settings->setValue(kEnableKey, false);
    m_enabled = false;
    qInfo() << "DISABLE WKX";
    return true;
}

// Only stores the choice. acceptWakeup reads it at each accepted wake-up, so the running session
// needs no restart.
bool WkxWrapper::enableOneshot()
{
    m_settings->setValue(kOneshotKey, true);
    return true;
}

bool WkxWrapper::disableOneshot()
{
    m_settings->setValue(kOneshotKey, false);
    return true;
}

bool WkxWrapper::isEnableStored()
{
    return m_settings->value(kEnableKey, false).toBool();
}

bool WkxWrapper::isOneshotStored()
{
    return m_settings->value(kOneshotKey, false).toBool();
}

void WkxWrapper::audioWrite(QByteArray data)
{
    const int code = QWKXAudioWrite(m_session, data.constData(), unsigned(data.size()), QVP_AUDIO_SAMPLE_CONTINUE);
    if (code != 0)
        qCritical() << "QWKXAudioWrite failed! error code:" << code;
    // Held during putAudio so that the handle cannot be taken away between the test and the call.
    std::lock_guard<std::mutex> lock(m_oneShotLock);
    if (m_iat)
        m_iat->putAudio(data);
}

int WkxWrapper::cb_wkx_msg_proc(const char *, int msg, int param1, int, const void *info, void *userData)
{
    // An SDK error is logged and leaves the session open; messages other than errors and wake-ups
    // are ignored.
    if (msg == QVP_WKX_MSG_ERROR) {
        qCritical().nospace().noquote() << "\n\nQVP_WKX_MSG_ERROR errCode =" << param1 << "\n\n";
        return 0;
    }
    if (msg != QVP_WKX_MSG_WAKEUP)
        return 0;
    if (!wakeupScoreAccepted(static_cast<const char *>(info), s_scoreThreshold))
        return 0;
    // The rest belongs to the GUI thread: the settings, the one-shot
    // dictation and its signals.
    WkxWrapper *self = static_cast<WkxWrapper *>(userData);
    ThreadHandOff::post(self, [self] { self->acceptWakeup(); });
    return 0;
}

void WkxWrapper::acceptWakeup()
{
    if (m_settings->value(kOneshotKey, false).toBool() && NetworkMonitor::getInstance()->isOnline()) {
        startOneShot();
        return;
    }
    // An argument list, no shell; the printed reply goes nowhere.
    QStringList arguments = QString::fromLatin1(kWakeupSender).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString program = arguments.takeFirst();
    startDetachedQuietly(program, arguments);
}

// A wake-up during a running dictation is ignored. Signals are connected before the start so that
// early ones are not missed.
void WkxWrapper::startOneShot()
{
    std::lock_guard<std::mutex> lock(m_oneShotLock);
    if (m_iat)
        return;
    m_iat = new IatHandle;
    connect(m_iat, &IatHandle::iatEnd, this, &WkxWrapper::handleIatEnd);
    connect(m_iat, &IatHandle::notifyText, this, &WkxWrapper::notifyIatText);
    connect(m_iat, &IatHandle::iatError, this, &WkxWrapper::handleError);
    if (!m_iat->start()) {
        disconnect(m_iat, nullptr, this, nullptr);
        // Deleted directly, as this does not run inside one of the handle's own signals.
        delete m_iat;
        m_iat = nullptr;
    }
}

// Usually reached from a signal of the handle itself, so the deletion is deferred. Disconnecting
// first keeps its late results from being reported.
bool WkxWrapper::endOneShotLocked()
{
    if (!m_iat)
        return false;
    disconnect(m_iat, nullptr, this, nullptr);
    m_iat->deleteLater();
    m_iat = nullptr;
    return true;
}

void WkxWrapper::handleIatEnd()
{
    std::lock_guard<std::mutex> lock(m_oneShotLock);
    endOneShotLocked();
}

// An empty text becomes a plain wake-up, any other a wake-up with a command. The handle stays
// until iatEnd, an error or the loss of the network ends it.
void WkxWrapper::notifyIatText(QString txt)
{
    qDebug() << "Iat:" << txt;
    if (txt.isEmpty())
        emit wakeup();
    else
        emit wakeupOneShot(txt);
}

void WkxWrapper::NMstateChanged(bool online)
{
    if (online)
        return;
    // The lock is released before the signal goes out: a receiver that led back to a method taking
    // this non-recursive mutex would block forever. Going offline thus turns a running dictation
    // into a plain wake-up, and does nothing if none ran.
    bool ended;
    {
        std::lock_guard<std::mutex> lock(m_oneShotLock);
        ended = endOneShotLocked();
    }
    if (ended)
        notifyIatText(QString());
}

void WkxWrapper::handleError(int code)
{
    if (code != 0)
        handleIatEnd();
}
