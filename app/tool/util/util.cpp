/*
 * Independent helpers that each ask the system for one thing, such as the clock, a command's
 * output, a version, the screen size or a process name. They share no state and need no order of
 * calls. Several block the caller while they wait for a child process or a bus reply. A file, link
 * or command that cannot be read gives an empty or default value, not an error.
 */
#include "util.h"

#include "appinfo.h"
#include "tzpaths.h"
#include "__display_interface.h"

#include <QDBusConnection>
#include <QDateTime>
#include <QLocale>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <time.h>

#ifndef TZ_BUILD_ARCH
#if defined(__x86_64__)
// Fallbacks for a build that does not name the architecture. They follow the compiler's target, so
// a cross build reports the target and not the build machine.
#define TZ_BUILD_ARCH "x86_64"
#elif defined(__aarch64__)
#define TZ_BUILD_ARCH "aarch64"
#elif defined(__i386__)
#define TZ_BUILD_ARCH "i386"
#else
#define TZ_BUILD_ARCH "unknown"
#endif
#endif

qint64 Util::getMonotonicMsecs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened before the multiplication, so that a 32-bit time_t cannot overflow. 5 s and
    // 250999999 ns give 5250.
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void Util::execShellCmd(const char *command, char *result)
{
    char cmd[kShellResultSize];
    // strnlen stops at the buffer's size, so 1023 characters is the longest command that still
    // fits with its terminating zero.
    const size_t length = strnlen(command, sizeof cmd);
    if (length >= sizeof cmd) {
        // A cut command would be another command: run nothing.
        qWarning("command too long, not run: %.64s...", command);
        return;
    }
    memcpy(cmd, command, length + 1);

    FILE *pipe = popen(cmd, "r");
    if (!pipe) {
        qWarning("popen %s error\n", cmd);
        return;
    }
    // Starts behind the text already in result, which is why the caller must pass a
    // zero-terminated buffer.
    size_t used = strnlen(result, kShellResultSize - 1);
    char line[kShellResultSize - 1];
    while (used < size_t(kShellResultSize - 1) && fgets(line, sizeof line, pipe)) {
        // One byte stays reserved for the zero. With 1020 bytes used and a line of 10, room is 3:
        // three bytes are copied, used becomes 1023, the zero goes to the last index and the loop
        // ends.
        const size_t room = kShellResultSize - 1 - used;
        const size_t piece = qMin(strlen(line), room);
        memcpy(result + used, line, piece);
        used += piece;
        result[used] = '\0';
    }
    // Output beyond the buffer is dropped; closing ends the writer.
    pclose(pipe);
}

QString Util::execShellCmd(const QString &command)
{
    // Must be zero-filled, because the other overload appends. A command that is refused or cannot
    // be started thus gives an empty string.
    char result[kShellResultSize] = {};
    execShellCmd(command.toUtf8().constData(), result);
    return QString::fromLatin1(result);
}

QString Util::getPackageVersion()
{
    return QString::fromLatin1(AppInfo::kPackageVersion).trimmed();
}

QString Util::getBuildInfo()
{
    // __DATE__ pads a one-digit day with a second space; simplified() removes it so that the "d"
    // of the format matches. The stamp is the time this source was compiled, which an incremental
    // build may leave unchanged.
    const QString compiled = QStringLiteral(__DATE__ " " __TIME__).simplified();
    // The C locale is needed because the compiler writes English month names, whatever the user's
    // language is.
    const QString stamp
        = QLocale::c().toDateTime(compiled, QStringLiteral("MMM d yyyy hh:mm:ss")).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"));
    return QStringLiteral("version:%1,platform:%2,gcc:%3.%4.%5,compile:%6")
        .arg(getPackageVersion(), QStringLiteral(TZ_BUILD_ARCH))
        .arg(__GNUC__)
        .arg(__GNUC_MINOR__)
        .arg(__GNUC_PATCHLEVEL__)
        .arg(stamp);
}

QString Util::getOsVersion()
{
    // Read directly rather than through a shell pipeline: the file's path
    // comes from the root prefix, which must never reach a shell.
    QString fields[3];
    static const char *const keys[3] = {"MajorVersion=", "MinorVersion=", "EditionName="};
    QFile file(TzPaths::systemPath(QStringLiteral("/etc/os-version")));
    if (file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray &line : lines) {
            for (int i = 0; i < 3; ++i) {
                // The "=" belongs to the key, so a localised entry such as "EditionName[xx]=" does
                // not match.
                if (!line.contains(keys[i]))
                    continue;
                // Every matching line gives the text after its first "=".
                fields[i] += QString::fromLatin1(line.mid(line.indexOf('=') + 1));
            }
        }
    }
    // A missing file or key leaves its field empty; with none found the result is "qem---".
    return QStringLiteral("qem-%1-%2-%3").arg(fields[0], fields[1], fields[2]).remove(QLatin1Char('\n'));
}

QSize Util::getScreenSize()
{
    __Display display(QStringLiteral("com.tessel.daemon.Display"), QStringLiteral("/com/tessel/daemon/Display"),
                      QDBusConnection::sessionBus());
    const int width = display.screenWidth();
    const int height = display.screenHeight();
    qreal ratio = 1.0;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        ratio = screen->devicePixelRatio();
    // The daemon's numbers are divided by the primary screen's ratio: 3840x2160 at 1.5 gives
    // 2560x1440. Without a primary screen they are returned unscaled.
    return QSize(qRound(width / ratio), qRound(height / ratio));
}

QString Util::getProcessName(int pid)
{
    return getProcessName(QStringLiteral("/proc"), pid);
}

QString Util::getProcessName(const QString &procRoot, int pid)
{
    const QString dir = procRoot + QStringLiteral("/%1/").arg(pid);
    // A link that cannot be read has an empty target. Splitting that still yields one empty part,
    // so last() has an element and the command line is tried next.
    QString name = QFileInfo(dir + QStringLiteral("exe")).symLinkTarget().split(QLatin1Char('/')).last();
    if (!name.isEmpty())
        return name;

    QFile cmdline(dir + QStringLiteral("cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray line = cmdline.readLine();
    // Arguments are separated by zero bytes, so this is the first one. "/opt/x/foo --bar" in a
    // single argument becomes "foo --bar" after the last slash and "foo" before the first space.
    const QString first = QString::fromLocal8Bit(line.left(line.indexOf('\0') < 0 ? line.size() : line.indexOf('\0')));
    return first.split(QLatin1Char('/')).last().split(QLatin1Char(' ')).first();
}

bool Util::isAccessibilityEnabled()
{
    QProcess process;
    QString output;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&process, &output] {
        const QByteArray bytes = process.readAllStandardOutput();
        output = QString::fromLocal8Bit(bytes.left(bytes.indexOf('\0') < 0 ? bytes.size() : bytes.indexOf('\0')));
    });
    process.start(QStringLiteral("gsettings"),
                  {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                   QStringLiteral("toolkit-accessibility")},
                  QIODevice::ReadWrite);
    // Waiting here also delivers the output signal to the lambda above, without an event loop. If
    // the command cannot start, output stays empty and the answer is false.
    process.waitForFinished(3000);
    const bool enabled = output.contains(QStringLiteral("true"));
    // The wait may have ended by its time limit; the child is then killed and given a second to be
    // reaped before the QProcess is destroyed.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
    }
    return enabled;
}
