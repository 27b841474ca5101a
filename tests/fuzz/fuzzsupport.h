#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

// What every fuzz target shares.
namespace Fuzz {

// Once per process (this library's LLVMFuzzerInitialize calls it): an application object, logging
// dropped (only fatal messages end the run), the system paths under an empty
// private root (TESSEL_ZIR_ROOT) and no reachable session bus.
void init();
QString root();

QByteArray bytes(const uint8_t *data, size_t size);
// The input cut at every separator (a leading or trailing one gives an empty part).
QList<QByteArray> split(const uint8_t *data, size_t size, const QByteArray &separator);

// A file in memory, rewritten for each input; path() opens it like any file.
class MemoryFile
{
public:
    MemoryFile();
    ~MemoryFile();
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    QString path() const { return m_path; }
    void write(const QByteArray &content);
    // A symbolic link at linkPath (folders made as needed) to this file.
    void linkAt(const QString &linkPath) const;

private:
    int m_fd = -1;
    QString m_path;
};

// Every line of the input as one text frame of the cloud to a socket server's
// frame handler (no connection); stop() then ends what the frames began. One
// server serves every input, as one serves every dictation or reading.
template <typename Server>
class FrameHandler : public Server
{
public:
    using Server::Server;
    using Server::onTextMessageReceived;
};

template <typename Server, typename... Args>
void feedFrames(const uint8_t *data, size_t size, Args... args)
{
    static FrameHandler<Server> *const server = new FrameHandler<Server>(args...);
    for (const QByteArray &frame : split(data, size, "\n"))
        server->onTextMessageReceived(QString::fromUtf8(frame));
    server->stop();
}

} // namespace Fuzz
