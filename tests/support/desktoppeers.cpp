/*
 * Runs the helper processes of the desktop tests: an accessibility bus, text field applications
 * and a headless Wayland compositor. Commands go to a text application as lines on its standard
 * input; its output is cut into lines, kept in a log and, for "state" lines, parsed into the last
 * known state. The waits poll that log or state while the event loop runs, and give up on a
 * timeout or once the process has ended. start() has to succeed before commands and waits are of
 * use. The compositor counts as up once its socket appears in its private folder.
 */
#include "desktoppeers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

A11yBus::A11yBus()
    : m_launcher(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")})
{
}

// The variable is set in the test's own environment, which the launcher inherits; it stays set for
// processes started later.
bool A11yBus::start()
{
    // The launcher's bus and registry are children of its process; the
    // session ends them with the test.
    qputenv("GSETTINGS_BACKEND", "memory");
    // The default 10 s applies twice: to the process start, then to the wait for the bus name.
    return m_launcher.start(QStringLiteral("org.a11y.Bus"));
}

TextTarget::TextTarget(const QString &peer)
    : m_peer(peer)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    // An inherited value would keep GTK from loading its accessibility bridge.
    env.remove(QStringLiteral("NO_AT_BRIDGE"));
    // The toolkits' own caches outlive their applications, and their many
    // libraries are not built with the thread sanitizer: these applications
    // are peers, not code under test.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    env.insert(QStringLiteral("TSAN_OPTIONS"), QStringLiteral("report_bugs=0"));
    m_process.setProcessEnvironment(env);
    // This also fires inside waitForReadyRead(), so m_lines can grow in the middle of a wait.
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readLines(); });
}

TextTarget::~TextTarget()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The end of its input comes first, with 3 s for the application to leave by itself; kill() is
    // the fallback, waited for so that the QProcess is not destroyed while it runs.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool TextTarget::start()
{
    m_process.start(PeerProcess::peerPath(m_peer), QStringList());
    if (!m_process.waitForStarted(10000))
        return false;
    // A toolkit's start-up with its accessibility bridge took over 10 s on a loaded machine.
    return waitForLine("ready", 30000);
}

void TextTarget::send(const QString &command)
{
    m_process.write(command.toUtf8() + '\n');
    m_process.waitForBytesWritten(3000);
}

void TextTarget::readLines()
{
    // Output arrives in pieces of any size: "rea" and then "dy\nst" give the line "ready" and
    // leave "st" in m_partial for the next call.
    m_partial += m_process.readAllStandardOutput();
    int end;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        const QByteArray line = m_partial.left(end);
        m_partial.remove(0, end + 1);
        m_lines << line;
        if (line.startsWith("state ")) {
            // Texts come in hex, so a space or newline in them cannot break the line. "state 2
            // 6869" gives caret 2, text "hi" and an empty second text, as value(3) is past the
            // end.
            const QList<QByteArray> parts = line.split(' ');
            m_state.caret = parts.value(1).toInt();
            m_state.text = QString::fromUtf8(QByteArray::fromHex(parts.value(2)));
            m_state.second = QString::fromUtf8(QByteArray::fromHex(parts.value(3)));
            // Counting the reports lets state() tell a new one from an old one with the same
            // content.
            ++m_states;
        }
    }
}

// m_seen is the read position in m_lines. Lines passed over on the way are used up too: with "a",
// "ready", "b", a wait for "ready" leaves m_seen at 2, and a later wait for "a" does not find that
// one.
bool TextTarget::waitForLine(const QByteArray &line, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        for (; m_seen < m_lines.size(); ++m_seen) {
            if (m_lines.at(m_seen) == line) {
                ++m_seen;
                return true;
            }
        }
        if (timer.elapsed() > timeoutMs || m_process.state() != QProcess::Running)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        m_process.waitForReadyRead(10);
    }
}

TextTarget::State TextTarget::state()
{
    // Only a report counted after this point ends the wait. If none comes in time, the previous
    // state is returned, or the default one with caret -1.
    const int before = m_states;
    send(QStringLiteral("state"));
    waitForState([&](const State &) { return m_states > before; });
    return m_state;
}

bool TextTarget::waitForState(const std::function<bool(const State &)> &predicate, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        readLines();
        // Before the first report the predicate is not asked, since it would judge the default
        // State.
        if (m_states > 0 && predicate(m_state))
            return true;
        if (timer.elapsed() > timeoutMs || m_process.state() != QProcess::Running)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        m_process.waitForReadyRead(10);
    }
}

bool TextTarget::focus()
{
    // Skips what was logged so far, so that a "focus-in" from an earlier focus is not taken for
    // this one.
    m_seen = m_lines.size();
    send(QStringLiteral("focus"));
    return waitForLine("focus-in");
}

// Makes up to 8 rounds, each polling done() for 3 s after the focus was confirmed. A focus that is
// not confirmed ends it at once with false.
bool focusUntil(TextTarget &target, TextTarget *other, const std::function<bool()> &done)
{
    if (done())
        return true;
    // A toolkit drops its activation a while after another client took the
    // focus, and the bus may hear of it after the target's focus: the next
    // round comes after that.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if ((other && !other->focus()) || !target.focus())
            return false;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 3000) {
            if (done())
                return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(10);
        }
    }
    return false;
}

bool focusAfter(TextTarget &target, TextTarget &other, const std::function<bool(TextTarget &)> &seen)
{
    // The second half runs only if the first succeeded. It passes no other application, so its
    // repeats ask for the target's focus alone and never hand the focus back.
    return focusUntil(other, &target, [&] { return seen(other); })
        && focusUntil(target, nullptr, [&] { return seen(target); });
}

HeadlessCompositor::HeadlessCompositor()
{
    // Merged, so that one readAll() covers standard error as well.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

HeadlessCompositor::~HeadlessCompositor()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

QString HeadlessCompositor::start()
{
    if (!QFile::exists(QStringLiteral("/usr/bin/sway")))
        return QStringLiteral("sway is not installed");
    if (!m_dir.isValid())
        return QStringLiteral("no folder for the compositor");
    // A runtime folder of its own (the session's may not be reachable for
    // another user); clients reach the socket by its full path.
    const QString runtime = m_dir.path();
    QFile config(runtime + QStringLiteral("/config"));
    config.open(QIODevice::WriteOnly);
    config.write("xwayland disable\n");
    config.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Headless output, no need for input devices and software rendering: no screen or GPU is
    // required.
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QString program = QStringLiteral("/usr/bin/sway");
    QStringList arguments{QStringLiteral("-c"), config.fileName()};
    if (::geteuid() == 0) {
        // The compositor refuses to run as root: it runs as nobody, in a
        // runtime folder handed over to it.
        const passwd *nobody = ::getpwnam("nobody");
        if (!nobody)
            return QStringLiteral("no user nobody to run the compositor as");
        // chown does not descend into the folder, so the config file, created as root, is handed
        // over separately.
        if (::chown(QFile::encodeName(runtime).constData(), nobody->pw_uid, nobody->pw_gid) != 0
            || ::chown(QFile::encodeName(config.fileName()).constData(), nobody->pw_uid, nobody->pw_gid) != 0)
            return QStringLiteral("cannot hand the runtime folder to nobody");
        // setpriv changes the ids and then replaces itself with the compositor, so m_process still
        // refers to the compositor and terminate() reaches it. Its own options have to come before
        // the program's path.
        arguments = QStringList{QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
                                QStringLiteral("--regid=%1").arg(nobody->pw_gid), QStringLiteral("--clear-groups"),
                                program} + arguments;
        program = QStringLiteral("setpriv");
    }
    m_process.setProcessEnvironment(env);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(10000))
        return QStringLiteral("the compositor did not start: ") + m_process.errorString();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        // Qt lists sockets on Unix only with the QDir::System filter.
        for (const QString &name : QDir(runtime).entryList({QStringLiteral("wayland-*")}, QDir::System)) {
            if (!name.endsWith(QLatin1String(".lock"))) {
                m_display = runtime + QLatin1Char('/') + name;
                return QString();
            }
        }
        if (m_process.state() != QProcess::Running)
            return QStringLiteral("the compositor ended: ") + QString::fromLocal8Bit(m_process.readAll().right(400));
        QThread::msleep(20);
    }
    return QStringLiteral("the compositor made no socket in time");
}
