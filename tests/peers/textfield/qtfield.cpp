// A Qt application with two editable fields, an accessibility target on the
// X display. Commands on standard input, one a line: "focus", "focus2" (the
// second field), "set TEXT",
// "caret N", "select START END", "set2 TEXT" and "select2 START END" (on the
// second field), "primary TEXT" (takes the X primary selection), "state",
// "quit". It prints "ready" once shown, "focus-in" once the first field
// holds the focus after a "focus", and "state CARET HEX HEX2" (the caret of
// the first field, the UTF-8 bytes of both texts in hex) after every change
// and on "state". The other commands act on the first field.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <X11/Xlib.h>

#include <cstdio>
#include <unistd.h>

namespace {
QLineEdit *g_second = nullptr;

void printState(QLineEdit *field)
{
    std::printf("state %d %s %s\n", field->cursorPosition(), field->text().toUtf8().toHex().constData(),
                g_second->text().toUtf8().toHex().constData());
    std::fflush(stdout);
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("qt target"));
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit(&window);
    field->setAccessibleName(QStringLiteral("qt field"));
    layout->addWidget(field);
    auto *second = new QLineEdit(&window);
    second->setAccessibleName(QStringLiteral("second field"));
    layout->addWidget(second);
    g_second = second;
    QObject::connect(second, &QLineEdit::textChanged, [field] { printState(field); });
    window.resize(300, 80);

    QObject::connect(field, &QLineEdit::textChanged, [field] { printState(field); });
    QObject::connect(field, &QLineEdit::cursorPositionChanged, [field] { printState(field); });

    // "focus" goes by the server's focus as well as Qt's: Qt handles the loss
    // of the focus a while after the server moved it, and a focus taken back
    // before that is no change to Qt, so it would tell the accessibility bus
    // nothing. So the focus is asked for once Qt has seen it go, and
    // "focus-in" comes once the server and Qt agree that the field holds it.
    Display *display = XOpenDisplay(nullptr);
    bool asked = false;
    QTimer settle;
    settle.setInterval(10);
    // One step towards the focus; true once it is reported.
    const auto step = [&] {
        Window focus = None;
        int revert = 0;
        if (display)
            XGetInputFocus(display, &focus, &revert);
        const bool server = focus == Window(window.winId());
        if (server && window.isActiveWindow())
            field->setFocus();
        if (server && window.isActiveWindow() && field->hasFocus()) {
            settle.stop();
            std::printf("focus-in\n");
            std::fflush(stdout);
            return true;
        }
        if (!server && !window.isActiveWindow() && !asked) {
            asked = true;
            // Qt asks for the focus with the time of its last event, which
            // the server ignores once another client took the focus later.
            if (display) {
                XSetInputFocus(display, Window(window.winId()), RevertToParent, CurrentTime);
                XFlush(display);
            }
            window.activateWindow();
            window.raise();
            field->setFocus();
        }
        return false;
    };
    QObject::connect(&settle, &QTimer::timeout, step);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, int(n));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            const QString command = line.section(QLatin1Char(' '), 0, 0);
            const QString rest = line.section(QLatin1Char(' '), 1);
            if (command == QLatin1String("focus")) {
                asked = false;
                if (!step())
                    settle.start();
            } else if (command == QLatin1String("focus2")) {
                second->setFocus();
            } else if (command == QLatin1String("set")) {
                field->setText(rest);
            } else if (command == QLatin1String("set2")) {
                second->setText(rest);
            } else if (command == QLatin1String("select2")) {
                const int start = rest.section(QLatin1Char(' '), 0, 0).toInt();
                const int stop = rest.section(QLatin1Char(' '), 1, 1).toInt();
                second->setSelection(start, stop - start);
            } else if (command == QLatin1String("caret")) {
                field->setCursorPosition(rest.toInt());
            } else if (command == QLatin1String("select")) {
                const int start = rest.section(QLatin1Char(' '), 0, 0).toInt();
                const int stop = rest.section(QLatin1Char(' '), 1, 1).toInt();
                field->setSelection(start, stop - start);
            } else if (command == QLatin1String("primary")) {
                QGuiApplication::clipboard()->setText(rest, QClipboard::Selection);
            } else if (command == QLatin1String("state")) {
                printState(field);
            } else if (command == QLatin1String("quit")) {
                app.quit();
            }
        }
    });

    window.show();
    std::printf("ready\n");
    std::fflush(stdout);
    const int status = app.exec();
    if (display)
        XCloseDisplay(display);
    return status;
}
