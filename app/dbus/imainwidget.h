#pragma once

#include "reply.h"

#include <QMetaType>
#include <QString>
#include <QtGlobal>

// How an interaction was started.
enum WakeupType {
    WAKEUP_DOCK = 0,
    WAKEUP_CHANGEUI = 1,
    WAKEUP_VOICE = 2,
    WAKEUP_ONESHOT = 3,
};
Q_DECLARE_METATYPE(WakeupType)

// What the rest of the assistant calls on its main window. The main window
// implements it; the D-Bus objects hold it without owning it.
class IMainWidget
{
public:
    virtual ~IMainWidget() = default;

    // Wake-up handler (GUI thread): consent check, then shows, raises or
    // closes the window and starts or restarts a turn. With WAKEUP_ONESHOT the
    // text is the user's request.
    virtual void onWakeup(WakeupType type, QString text) = 0;
    // Reply handler for every reply the interaction controller passes on.
    virtual void processNaxoReply(Reply &reply) = 0;
    // Stops the turn and reading aloud, then toggles dictation.
    virtual void speechToText() = 0;
    // Stops the turn and dictation, then reads the text aloud (or stops
    // reading when the same text is being read).
    virtual void TriggerTTS(const QString &text) = 0;
    // Starts a translation of the text: 0 started, -2 switch off, -3 refused.
    virtual int startTrans(const QString &text) = 0;
    virtual bool isTTSInWorking() = 0;
    virtual void stopTTSDirectly() = 0;
    // Stops reading aloud, dictation and the running turn.
    virtual void stopAllInteractions() = 0;

    // The last accepted desktop shortcut, in monotonic milliseconds; only the
    // main-window D-Bus object's three shortcut methods use it. The main
    // window keeps it in its own member.
    virtual qint64 lastShortcutTime() const { return m_lastShortcutTime; }
    virtual void setLastShortcutTime(qint64 msecs) { m_lastShortcutTime = msecs; }

private:
    qint64 m_lastShortcutTime = 0;
};
