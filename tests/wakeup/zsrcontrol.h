#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

// The folder that steers the speech SDK stand-in (ZSR_CONTROL_DIR) and reads
// what it was given.
class ZsrControl
{
public:
    // With exported false the folder is for another process (its
    // ZSR_CONTROL_DIR is path()).
    explicit ZsrControl(bool exported = true)
    {
        if (exported)
            qputenv("ZSR_CONTROL_DIR", m_dir.path().toUtf8());
    }
    QString path() const { return m_dir.path(); }

    // The calls so far, one "function\targ..." text each; audio writes only
    // when asked for.
    QStringList calls(bool withAudio = false) const
    {
        QFile file(m_dir.filePath(QStringLiteral("calls")));
        QStringList lines;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                if (withAudio || !line.startsWith(QLatin1String("QWKXAudioWrite")))
                    lines << line;
            }
        }
        return lines;
    }
    QStringList audioWrites() const { return calls(true).filter(QStringLiteral("QWKXAudioWrite")); }
    void clearCalls() { QFile::remove(m_dir.filePath(QStringLiteral("calls"))); }

    // The code a function answers from now on (0 removes the steering).
    void setResult(const QString &function, int code)
    {
        QFile file(m_dir.filePath(QStringLiteral("result.") + function));
        if (code == 0) {
            file.remove();
            return;
        }
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(QByteArray::number(code));
    }
    void clearResults()
    {
        for (const QString &name : QDir(m_dir.path()).entryList({QStringLiteral("result.*")}, QDir::Files))
            QFile::remove(m_dir.filePath(name));
    }

    // "wakeup <info>" or "error <code>": reported after a following audio block.
    void addEvent(const QString &line)
    {
        QFile file(m_dir.filePath(QStringLiteral("events")));
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write(line.toUtf8() + '\n');
    }

private:
    QTemporaryDir m_dir;
};
