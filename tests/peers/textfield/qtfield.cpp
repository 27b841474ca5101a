// A Qt application with two editable fields, an accessibility target on the
// X display. Commands on standard input, one a line: "focus", "focus2" (the
// second field), "set TEXT",
// "caret N", "select START END", "set2 TEXT" and "select2 START END" (on the
// second field), "primary TEXT" (takes the X primary selection), "state",
// "quit". It prints "ready" once shown, "focus-in" when
// the first field gains the focus (or has it on "focus"), and "state CARET HEX HEX2" (the caret of
// the first field, the UTF-8 bytes of both texts in hex) after every change
// and on "state". The other commands act on the first field.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>

#include <X11/Xlib.h>

#include <cstdio>
#include <unistd.h>

namespace {
class Field : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

protected:
    void focusInEvent(QFocusEvent *event) override
    {
        QLineEdit::focusInEvent(event);
        std::printf("focus-in\n");
        std::fflush(stdout);
    }
};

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
    auto *field = new Field(&window);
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
            if (command == QLatin1String("focus") && window.isActiveWindow() && field->hasFocus()) {
                std::printf("focus-in\n");
                std::fflush(stdout);
            } else if (command == QLatin1String("focus")) {
                // Qt asks for the focus with the time of its last event, which
                // the server ignores once another client took the focus later.
                if (Display *display = XOpenDisplay(nullptr)) {
                    XSetInputFocus(display, Window(window.winId()), RevertToParent, CurrentTime);
                    XCloseDisplay(display);
                }
                window.activateWindow();
                window.raise();
                field->setFocus();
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
    return app.exec();
}
