/*
 * Turns bus calls into actions of the main window. Voice wake-ups first pass a check of the
 * session lock and of a wake-up gate, while changeui and dockWakeup go straight through. The three
 * shortcuts check their own switch and then a time limit they share, and the two that need text
 * read the desktop selection only once accepted. The dictation, read-aloud and translation proxies
 * created here supply those switches; the remaining settings go to AssistantConfigManager.
 */
#include "uidbusserviceproxy.h"

#include "assistantconfigmanager.h"
#include "com_tessel_sessionmanager_interface.h"
#include "iatdbusserviceproxy.h"
#include "idesktopselection.h"
#include "imainwidget.h"
#include "transdbusserviceproxy.h"
#include "ttsdbusserviceproxy.h"
#include "util.h"
#include "voicewakeupcontrol.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDebug>
#include <QGuiApplication>

// mainWindow must be set and must outlive this object, because wake-ups and shortcuts call it
// directly. A missing selection is allowed and is checked wherever it is used.
UIdbusServiceProxy::UIdbusServiceProxy(IMainWidget *mainWindow, IDesktopSelection *selection)
    : QObject(nullptr)
    , m_mainWindow(mainWindow)
    , m_selection(selection)
    , m_clock(&Util::getMonotonicMsecs)
{
    m_sessionManager.reset(new ComTesselSessionManagerInterface(QStringLiteral("com.tessel.SessionManager"),
                                                                QStringLiteral("/com/tessel/SessionManager"),
                                                                QDBusConnection::sessionBus()));
    connect(m_sessionManager.get(), &ComTesselSessionManagerInterface::LockedChanged, this,
            &UIdbusServiceProxy::LockedChanged);
    // These get no QObject parent, since the unique_ptr members are their sole owners.
    m_iat.reset(new IatdbusServiceProxy(nullptr));
    m_tts.reset(new TtsdbusServiceProxy(mainWindow));
    m_trans.reset(new TransdbusServiceProxy(nullptr));
    // The selection monitor has to run before the first shortcut to have
    // anything recorded.
    if (m_selection && Util::isAccessibilityEnabled())
        m_selection->startSelectionMonitor();
}

// Defined here because the unique_ptr members need complete types to delete, and the header only
// forward-declares them.
UIdbusServiceProxy::~UIdbusServiceProxy()
{
    disconnect(m_sessionManager.get(), nullptr, this, nullptr);
}

// The clock must be callable, as acceptShortcut runs it unchecked, and must count milliseconds on
// the same scale as the last shortcut time kept by the main window.
void UIdbusServiceProxy::setClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
}

int UIdbusServiceProxy::changeui()
{
    qInfo() << "changeui";
    m_mainWindow->onWakeup(WAKEUP_CHANGEUI, QString());
    return 0;
}

void UIdbusServiceProxy::dockWakeup()
{
    qInfo() << "dockWakeup";
    m_mainWindow->onWakeup(WAKEUP_DOCK, QString());
}

// Returns false at the first obstacle, the lock before the gate, and the caller then drops the
// wake-up: it is neither queued nor repeated later. The method name serves only the log.
bool UIdbusServiceProxy::isWakeupAllowed(const char *method)
{
    // Asked on every call: the lock signal may have been missed.
    if (m_sessionManager->locked()) {
        qWarning() << method << "system is locked,so ignore wakeup!";
        return false;
    }
    VoiceWakeupControl gate(nullptr);
    if (gate.isExcVoiceWakeup()) {
        qInfo() << "**************************isExcVoiceWakeup is in meeting" << method;
        return false;
    }
    return true;
}

void UIdbusServiceProxy::voiceWakeup()
{
    qInfo() << "voiceWakeup";
    if (isWakeupAllowed("voiceWakeup"))
        m_mainWindow->onWakeup(WAKEUP_VOICE, QString());
}

void UIdbusServiceProxy::voiceWakeupOneshot(const QString &text)
{
    qInfo() << "voiceWakeupOneshot" << text;
    if (isWakeupAllowed("voiceWakeupOneshot"))
        m_mainWindow->onWakeup(WAKEUP_ONESHOT, text);
}

void UIdbusServiceProxy::setBootUp(bool enable)
{
    AssistantConfigManager::getInstance()->setBootUp(enable);
}

bool UIdbusServiceProxy::getBootUp()
{
    return AssistantConfigManager::getInstance()->getBootUp();
}

void UIdbusServiceProxy::setNAXOLanguage(const QString &language)
{
    AssistantConfigManager::getInstance()->setLanguage(language);
}

QString UIdbusServiceProxy::getNAXOLanguage()
{
    return AssistantConfigManager::getInstance()->getLanguage();
}

void UIdbusServiceProxy::setNAXOSpeaker(const QString &speaker)
{
    AssistantConfigManager::getInstance()->setSpeaker(speaker);
}

QString UIdbusServiceProxy::getNAXOSpeaker()
{
    return AssistantConfigManager::getInstance()->getSpeaker();
}

// Checks the switch before the time, and moves the time on only when both pass, so refused presses
// never lengthen the wait. With the last accepted press at 5000 and a limit of 1000, a press at
// 5600 is refused and one at 6000 is accepted.
bool UIdbusServiceProxy::acceptShortcut(bool enabled, const char *offWarning, quint64 minIntervalMs,
                                        const char *acceptedLine)
{
    if (!enabled) {
        qWarning("%s", offWarning);
        return false;
    }
    // With the last time at 5000 and the clock now at 4000, the unsigned difference wraps to a
    // huge number and the press is accepted.
    const qint64 now = m_clock();
    // Unsigned, so a clock that went back counts as long ago.
    if (quint64(now) - quint64(m_mainWindow->lastShortcutTime()) < minIntervalMs) {
        qWarning("Shortcut operation is too frequent, please try again later");
        return false;
    }
    // The time is common to all three shortcuts, so an accepted dictation press also holds back
    // reading aloud and translation.
    m_mainWindow->setLastShortcutTime(now);
    qInfo("%s", acceptedLine);
    return true;
}

void UIdbusServiceProxy::SpeechToText()
{
    qInfo("SpeechToText");
    if (acceptShortcut(m_iat->getIatEnable(), "Iat switch is off . return ", 1000,
                       "[time measurement] trigger iat"))
        m_mainWindow->speechToText();
}

void UIdbusServiceProxy::TextToSpeech()
{
    qInfo("TextToSpeech");
    if (acceptShortcut(m_tts->getTTSEnable(), "Tts switch is off . return ", 1000,
                       "[time measurement] trigger tts"))
        m_mainWindow->TriggerTTS(getSelectedString());
}

// Needs 2000 ms since the last accepted shortcut of any kind, where the other two need 1000. The
// result of startTrans is dropped, so a bus client does not learn of a refusal.
void UIdbusServiceProxy::TextToTranslate()
{
    qInfo("TextToTranslate");
    if (acceptShortcut(m_trans->getTransEnable(), "Trans switch is off . return ", 2000,
                       "[time measurement] trigger trans"))
        m_mainWindow->startTrans(getSelectedString());
}

// Only logs. No lock state has to be kept here, because isWakeupAllowed reads it from the session
// manager itself.
void UIdbusServiceProxy::LockedChanged(bool state)
{
    qDebug() << "LockedChanged" << state;
}

void UIdbusServiceProxy::stopAllInteractions()
{
    m_mainWindow->stopAllInteractions();
}

// Picks one source by the kind of desktop and does not fall back to another when that source is
// empty, so an empty result can mean that nothing is selected or that the source knows nothing.
QString UIdbusServiceProxy::getSelectedString()
{
    QString text;
    if (Util::isAccessibilityEnabled()) {
        if (!m_selection)
            return text;
        const QString process = Util::getProcessName(m_selection->getFocusPid());
        // Tested before the accessibility listener, so for this process the monitor's text is used
        // even when a focused accessible text is known.
        if (process.contains(QStringLiteral("voice-note"))) {
            text = m_selection->getMonitoredSelection();
            qDebug() << "QSelection voice-note :" << text;
        } else if (m_selection->isCaptureTextSuccess()) {
            text = m_selection->getSelectedContext();
            qDebug() << "ATSPI:" << text;
        } else {
            text = m_selection->getMonitoredSelection();
            qDebug() << "QSelection:" << text;
        }
        return text;
    }
    // Either variable is enough: a display named "wayland-0" leads here even when the session type
    // is unset.
    if (qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")
        || qEnvironmentVariable("WAYLAND_DISPLAY").contains(QLatin1String("wayland"), Qt::CaseInsensitive)) {
        if (m_selection)
            text = m_selection->lastWaylandSelection();
        qWarning() << "wayland text:" << text;
        return text;
    }
    // Selection mode reads the X primary selection, the text that is merely marked, and not what
    // was last copied.
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        text = clipboard->text(QClipboard::Selection);
    return text;
}
