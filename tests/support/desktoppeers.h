#pragma once

// Peers of the desktop-integration tests: the accessibility bus, the text
// field applications on the session's X display, and a headless Wayland
// compositor with data control.

#include "peerprocess.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// The AT-SPI bus of the session ("org.a11y.Bus" on the session bus, its own
// bus daemon and registry) while this lives.
class A11yBus
{
public:
    A11yBus();
    bool start();

private:
    PeerProcess m_launcher;
};

// One text field application (tests/peers/textfield: "textfield-qt" or
// "textfield-gtk"), steered by lines on its standard input.
class TextTarget
{
public:
    struct State
    {
        int caret = -1;
        QString text;
        QString second; // the Qt field's second field
    };

    explicit TextTarget(const QString &peer);
    ~TextTarget();

    // Starts it and waits for its window.
    bool start();
    void send(const QString &command);
    qint64 pid() const { return m_process.processId(); }
    QProcess &process() { return m_process; }

    // The last state it reported, asking first and waiting for the answer.
    State state();
    // Runs the event loop until a reported state satisfies the predicate.
    bool waitForState(const std::function<bool(const State &)> &predicate, int timeoutMs = 10000);
    // Waits until it reports the line, counting only lines after the last call.
    bool waitForLine(const QByteArray &line, int timeoutMs = 10000);
    // Focus into the field, confirmed by the application once the display
    // server and its toolkit both have it there.
    bool focus();

private:
    void readLines();

    QString m_peer;
    QProcess m_process;
    QByteArray m_partial;
    QList<QByteArray> m_lines;
    int m_seen = 0;
    State m_state;
    int m_states = 0;
};

// Focus into the target (from the other application first, when given)
// until done() holds; the focus goes round again while it does not, since a
// listener may keep only the newest of a burst of events.
bool focusUntil(TextTarget &target, TextTarget *other, const std::function<bool()> &done);
// Focus into the other application until seen(other) holds, then into the
// target until seen(target) does. GTK tells of a focus from an idle callback,
// on a loaded machine after the target's own news: the other application's
// focus is seen through first, so that it cannot take the focus back later.
bool focusAfter(TextTarget &target, TextTarget &other, const std::function<bool(TextTarget &)> &seen);

// A headless wlroots compositor (sway) that offers data control, on a
// Wayland socket of its own; null when it cannot run here.
class HeadlessCompositor
{
public:
    HeadlessCompositor();
    ~HeadlessCompositor();

    // Empty when it runs; otherwise why not.
    QString start();
    // The socket's full path, for WAYLAND_DISPLAY.
    QString display() const { return m_display; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_display;
};
