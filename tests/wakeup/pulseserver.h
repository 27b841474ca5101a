#pragma once

#include <QString>

// Two silent microphones on the session's sound server (test-session
// --audio): "mic", made the default, and "mic2". Unlike the session's pipe
// source they deliver blocks all the time.
class PulseServer
{
public:
    bool start();
    // Makes source the server's default input.
    static bool setDefaultSource(const QString &source);
    // Tells the audio daemon peer that source is the default input.
    static bool setDaemonDefaultSource(const QString &source);
};
