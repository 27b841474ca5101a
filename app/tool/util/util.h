#pragma once

#include <QSize>
#include <QString>
#include <QtGlobal>

// Small system operations of the assistant; static only, no state.
class Util
{
public:
    Util() = delete;

    static const int kShellResultSize = 1024;

    // Milliseconds of CLOCK_MONOTONIC; only differences mean anything.
    static qint64 getMonotonicMsecs();

    // Runs a fixed command through the shell and appends its standard output
    // to result, a zero-filled buffer of kShellResultSize bytes, bounded so
    // that the terminating zero always fits. Never pass outside input here.
    static void execShellCmd(const char *command, char *result);
    static QString execShellCmd(const QString &command);

    static QString getPackageVersion();
    static QString getBuildInfo();
    // "qem-<major>-<minor>-<edition>" from the system's version file
    // "/etc/os-version", looked up under the root prefix (TzPaths).
    static QString getOsVersion();
    // The display daemon's screen size in device-independent pixels.
    static QSize getScreenSize();
    static QString getProcessName(int pid);
    // Asks the gsettings found on PATH, for at most 3000 ms.
    static bool isAccessibilityEnabled();

    // getProcessName with the proc folder given: the seam that lets tests
    // build the unreadable-link case, which root cannot see on the real /proc.
    static QString getProcessName(const QString &procRoot, int pid);
};
