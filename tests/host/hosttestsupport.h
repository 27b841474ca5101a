#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMutex>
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

} // namespace HostTest
