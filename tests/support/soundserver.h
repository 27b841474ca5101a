#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

// The sealed session's private sound server (test-session --audio).

// Records what the null sink plays, from its monitor, in 16 kHz mono s16le.
class SinkMonitor
{
public:
    SinkMonitor();
    ~SinkMonitor();
    bool start();
    // Everything recorded so far.
    const QByteArray &data();
    void clear();

private:
    QProcess m_parec;
    QByteArray m_data;
};

// Writes PCM into a pipe source's fifo (default: the session's source "tz_in").
bool writeToSource(const QByteArray &pcm, QString fifo = QString());
// Loads one more pipe source of the session's format; its fifo path is returned.
QString loadPipeSource(const QString &name);
// 16-bit little-endian PCM of the given samples.
QByteArray pcm16(const QVector<qint16> &samples);
// True when data holds no sample other than 0.
bool isSilent(const QByteArray &data);
