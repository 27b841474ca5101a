#pragma once

// Helpers of the control-interface tests: the window that records what the
// D-Bus objects call on it, and a gsettings of the
// tests put first on PATH.

#include "imainwidget.h"
#include "messagelog.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Records every call as "method(arguments)"; reading-aloud state is set by
// the test.
class RecordingMainWidget : public IMainWidget
{
public:
    QStringList calls;
    bool ttsWorking = false;

    void onWakeup(WakeupType type, QString text) override
    {
        calls << QStringLiteral("onWakeup(%1,%2)").arg(int(type)).arg(text);
    }
    void processNaxoReply(Reply &) override { calls << QStringLiteral("processNaxoReply()"); }
    void speechToText() override { calls << QStringLiteral("speechToText()"); }
    void TriggerTTS(const QString &text) override { calls << QStringLiteral("TriggerTTS(%1)").arg(text); }
    int startTrans(const QString &text) override
    {
        calls << QStringLiteral("startTrans(%1)").arg(text);
        return 0;
    }
    bool isTTSInWorking() override { return ttsWorking; }
    void stopTTSDirectly() override { calls << QStringLiteral("stopTTSDirectly()"); }
    void stopAllInteractions() override { calls << QStringLiteral("stopAllInteractions()"); }
};



// A gsettings executable of the test, first on PATH while this lives: the
// accessibility query runs the shell body given (it sees the arguments as
// "$@"). PATH is restored on destruction.
class GSettingsOnPath
{
public:
    explicit GSettingsOnPath(const QByteArray &body)
        : m_oldPath(qgetenv("PATH"))
    {
        QFile script(m_dir.path() + QStringLiteral("/gsettings"));
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\n" + body + "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_oldPath);
    }
    ~GSettingsOnPath() { qputenv("PATH", m_oldPath); }

    // A body that answers VALUE only when asked exactly for the switch.
    static QByteArray answering(const QByteArray &value)
    {
        return "[ \"$*\" = \"get org.gnome.desktop.interface toolkit-accessibility\" ] || exit 1\necho " + value;
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};
