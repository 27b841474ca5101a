#pragma once

#include <QByteArray>

// Reads what another application writes into a pipe until it closes its end,
// within a deadline and up to a size; the other side is not trusted to end.
struct PipeRead
{
    enum Outcome { Finished, TooLarge, TimedOut, Cancelled, Failed };
    Outcome outcome = Failed;
    QByteArray data; // for TooLarge the first maxBytes bytes
};

// cancelFd (or -1): once it is readable the read gives up at once.
PipeRead readPipe(int fd, int timeoutMs, int maxBytes, int cancelFd);
