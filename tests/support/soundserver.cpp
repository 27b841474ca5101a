/*
 * Records from and feeds the test session's sound server as raw PCM: a parec process delivers what
 * the sink plays, and samples written to a fifo become the input of a pipe source. Recording and
 * added sources use 16-bit little-endian mono at 16 kHz, so one second is 32000 bytes.
 */
#include "soundserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVector>
#include <QtEndian>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

SinkMonitor::SinkMonitor()
{
    m_parec.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

SinkMonitor::~SinkMonitor()
{
    m_parec.terminate();
    m_parec.waitForFinished(3000);
}

bool SinkMonitor::start()
{
    m_parec.start(QStringLiteral("parec"), {QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                                            QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"),
                                            QStringLiteral("--latency-msec=10"), QStringLiteral("--device=tz_out.monitor")});
    return m_parec.waitForStarted(5000);
}

const QByteArray &SinkMonitor::data()
{
    // Does not wait for audio: it adds what has arrived by now. The returned reference shows later
    // changes by data() and clear().
    QCoreApplication::processEvents();
    m_data += m_parec.readAllStandardOutput();
    return m_data;
}

void SinkMonitor::clear()
{
    // Fetches pending output first, so that it does not turn up after the clear.
    data();
    m_data.clear();
}

bool writeToSource(const QByteArray &pcm, QString fifo)
{
    if (fifo.isEmpty())
        fifo = qEnvironmentVariable("TZ_AUDIO_SOURCE_FIFO");
    // With O_NONBLOCK the open fails at once when nobody reads the fifo, instead of hanging.
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    qint64 written = 0;
    while (written < pcm.size()) {
        const ssize_t n = ::write(fd, pcm.constData() + written, size_t(pcm.size() - written));
        if (n < 0) {
            // EAGAIN means the pipe is full: retry after 5 ms, for as long as that lasts.
            if (errno != EAGAIN)
                break;
            usleep(5000);
            continue;
        }
        written += n;
    }
    ::close(fd);
    return written == pcm.size();
}

QString loadPipeSource(const QString &name)
{
    // The new fifo goes into the folder of the session's own one.
    const QString fifo = QFileInfo(qEnvironmentVariable("TZ_AUDIO_SOURCE_FIFO")).dir().filePath(name + ".fifo");
    QProcess pactl;
    pactl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("load-module"), QStringLiteral("module-pipe-source"), "source_name=" + name, "file=" + fifo,
                 QStringLiteral("format=s16le"), QStringLiteral("rate=16000"), QStringLiteral("channels=1")});
    if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0)
        return QString();
    return fifo;
}

QByteArray pcm16(const QVector<qint16> &samples)
{
    QByteArray out(samples.size() * 2, Qt::Uninitialized);
    // Sample 258 (0x0102) becomes the bytes 02 01 on any host.
    for (int i = 0; i < samples.size(); ++i)
        qToLittleEndian<qint16>(samples[i], out.data() + 2 * i);
    return out;
}

bool isSilent(const QByteArray &data)
{
    // Empty data counts as silent too.
    for (char c : data) {
        if (c != 0)
            return false;
    }
    return true;
}
