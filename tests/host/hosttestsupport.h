#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <mutex>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

#include "tzpaths.h"

namespace HostTest {

inline const char *pluginDirSuffix()
{
    return "/usr/lib/tessel-zirarududoz/serivce-plugins";
}

// A system root of the test's own, used by setting TESSEL_ZIR_ROOT to it:
// chosen plugin files (links into the staged test plugins, or copies) and
// the installed "command.json".
class TestRoot
{
public:
    TestRoot() : m_stagedPlugins(TzPaths::systemPath(QLatin1String(pluginDirSuffix())))
    {
        QDir(m_dir.path()).mkpath(QStringLiteral(".") + pluginDirSuffix());
    }

    QString path() const { return m_dir.path(); }
    QString pluginDir() const { return m_dir.path() + pluginDirSuffix(); }
    QString stagedPlugin(const QString &file) const { return m_stagedPlugins + QLatin1Char('/') + file; }

    // Links the staged plugin `file` as `name` (default: the same name).
    bool linkPlugin(const QString &file, const QString &name = QString()) const
    {
        return QFile::link(stagedPlugin(file), pluginDir() + QLatin1Char('/') + (name.isEmpty() ? file : name));
    }
    // A copy is a separate library, so a separate plugin instance.
    bool copyPlugin(const QString &file, const QString &name) const
    {
        return QFile::copy(stagedPlugin(file), pluginDir() + QLatin1Char('/') + name);
    }
    bool linkAllPlugins() const
    {
        const QStringList files = QDir(m_stagedPlugins).entryList(QDir::Files);
        for (const QString &file : files) {
            if (!linkPlugin(file))
                return false;
        }
        return !files.isEmpty();
    }

    QString commandFile() const { return m_dir.path() + QStringLiteral("/etc/xdg/TesselZIRarududoz/command.json"); }
    bool writeCommandFile(const QByteArray &content) const
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("etc/xdg/TesselZIRarududoz"));
        QFile file(commandFile());
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
    }

    void activate() const { qputenv("TESSEL_ZIR_ROOT", m_dir.path().toUtf8()); }

private:
    QTemporaryDir m_dir;
    QString m_stagedPlugins;
};

inline QString levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("debug");
    case QtInfoMsg:
        return QStringLiteral("info");
    case QtWarningMsg:
        return QStringLiteral("warning");
    case QtCriticalMsg:
        return QStringLiteral("critical");
    case QtFatalMsg:
        break;
    }
    return QStringLiteral("fatal");
}

// Log lines ("<level> <message>") of that level holding every fragment.
inline QStringList findLines(const QStringList &lines, QtMsgType type, const QStringList &fragments)
{
    QStringList found;
    const QString prefix = levelName(type) + QLatin1Char(' ');
    for (const QString &line : lines) {
        bool all = line.startsWith(prefix);
        for (const QString &fragment : fragments)
            all = all && line.contains(fragment);
        if (all)
            found.append(line);
    }
    return found;
}

// Keeps every log line ("<level> <message>") while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }

    QStringList lines() const
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        return m_lines;
    }
    QStringList find(QtMsgType type, const QStringList &fragments) const { return findLines(lines(), type, fragments); }
    int count(QtMsgType type, const QString &fragment) const { return find(type, { fragment }).size(); }
    void clear()
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_lines.clear();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        LogCapture *self = s_current;
        if (self) {
            std::lock_guard<std::mutex> locker(self->m_mutex);
            self->m_lines.append(levelName(type) + QLatin1Char(' ') + message);
        }
        if (self && self->m_previous)
            self->m_previous(type, context, message);
    }

    static inline LogCapture *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

} // namespace HostTest
