#include "fuzzsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace Fuzz {

namespace {

QTemporaryDir *s_root = nullptr;

void quiet(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "fatal: %s\n", qPrintable(message));
        std::abort();
    }
}

} // namespace

void init()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    if (QCoreApplication::instance())
        return;
    qInstallMessageHandler(quiet);
    // A bus that cannot be reached: a D-Bus call fails at once.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/fuzz-bus");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/fuzz-bus");
    s_root = new QTemporaryDir;
    qputenv("TESSEL_ZIR_ROOT", s_root->path().toUtf8());
    new QCoreApplication(argc, argv);
    std::atexit([] {
        delete s_root;
        s_root = nullptr;
    });
}

QString root()
{
    return s_root ? s_root->path() : QString();
}

QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), int(size));
}

QList<QByteArray> split(const uint8_t *data, size_t size, const QByteArray &separator)
{
    const QByteArray all = bytes(data, size);
    QList<QByteArray> parts;
    int from = 0;
    for (int at = all.indexOf(separator); at >= 0; at = all.indexOf(separator, from)) {
        parts.append(all.mid(from, at - from));
        from = at + separator.size();
    }
    parts.append(all.mid(from));
    return parts;
}

MemoryFile::MemoryFile()
{
    m_fd = memfd_create("fuzz-input", 0);
    if (m_fd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    m_path = QStringLiteral("/proc/self/fd/%1").arg(m_fd);
}

MemoryFile::~MemoryFile()
{
    close(m_fd);
}

void MemoryFile::write(const QByteArray &content)
{
    if (ftruncate(m_fd, 0) != 0 || pwrite(m_fd, content.constData(), size_t(content.size()), 0) != content.size()) {
        std::perror("memory file");
        std::abort();
    }
}

void MemoryFile::linkAt(const QString &linkPath) const
{
    QDir().mkpath(QFileInfo(linkPath).path());
    QFile::remove(linkPath);
    if (!QFile::link(m_path, linkPath)) {
        std::fprintf(stderr, "cannot link %s\n", qPrintable(linkPath));
        std::abort();
    }
}

} // namespace Fuzz

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::init();
    return 0;
}

// A small quarantine: freed memory is reused while still in the cache, several
// times as many runs a second; use after free is still caught within it.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=16:malloc_context_size=8";
}

// Qt's JSON parser leaks a container on some malformed objects with repeated
// keys (frames inside Qt have no symbols, so only the module can name them).
// The targets call our handlers directly, so a leak of our own code has our
// frames on top and is still reported.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt5Core.so.5\n";
}
