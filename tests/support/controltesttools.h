#pragma once

// Helpers of the control-interface tests: the window that records what the
// D-Bus objects call on it, a capture of the log, and a gsettings of the
// tests put first on PATH.

#include "imainwidget.h"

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

// Collects the log lines written while it lives (and still prints them).
class MessageLog
{
public:
    MessageLog() { s_current = this; m_previous = qInstallMessageHandler(&MessageLog::handle); }
    ~MessageLog()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    bool contains(QtMsgType type, const QString &line) const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines.contains(qMakePair(type, line));
    }
    int count(QtMsgType type, const QString &line) const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines.count(qMakePair(type, line));
    }
    bool containsText(const QString &part) const
    {
        QMutexLocker lock(&m_mutex);
        for (const auto &line : m_lines)
            if (line.second.contains(part))
                return true;
        return false;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (MessageLog *log = s_current) {
            {
                QMutexLocker lock(&log->m_mutex);
                log->m_lines << qMakePair(type, message);
            }
            log->m_previous(type, context, message);
        }
    }

    static inline MessageLog *s_current = nullptr;
    QtMessageHandler m_previous;
    mutable QMutex m_mutex;
    QList<QPair<QtMsgType, QString>> m_lines;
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
