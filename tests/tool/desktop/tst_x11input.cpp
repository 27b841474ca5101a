// The XTest key helpers against a window of this test on the session's X
// display: the keys each combination sends, in order, and the results
// without a display.

#include "x11input.h"

#include <QKeyEvent>
#include <QWidget>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <functional>

using Sender = std::function<int()>;
Q_DECLARE_METATYPE(Sender)

namespace {
class KeyWindow : public QWidget
{
public:
    QStringList keys;

protected:
    void keyPressEvent(QKeyEvent *event) override { record("down", event); }
    void keyReleaseEvent(QKeyEvent *event) override { record("up", event); }

private:
    // Every event: quick presses of one key look like auto-repeat to Qt.
    void record(const char *what, QKeyEvent *event)
    {
        QString name;
        switch (event->key()) {
        case Qt::Key_Shift: name = QStringLiteral("Shift"); break;
        case Qt::Key_Control: name = QStringLiteral("Ctrl"); break;
        default: name = QKeySequence(event->key()).toString();
        }
        keys << QStringLiteral("%1 %2").arg(what, name);
    }
};
} // namespace

class TestX11Input : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void combinations_data();
    void combinations();
    void withoutDisplay();

private:
    KeyWindow m_window;
};

void TestX11Input::initTestCase()
{
    m_window.resize(200, 100);
    m_window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    Display *display = XOpenDisplay(nullptr);
    QVERIFY(display);
    XSetInputFocus(display, Window(m_window.winId()), RevertToParent, CurrentTime);
    XCloseDisplay(display);
    QTRY_VERIFY(m_window.isActiveWindow());
}

void TestX11Input::combinations_data()
{
    QTest::addColumn<Sender>("send");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("Shift+Insert") << Sender(SendShiftInsert)
                                  << QStringList{"down Shift", "down Ins", "up Ins", "up Shift"};
    QTest::newRow("Ctrl+V") << Sender(SendCtrlV) << QStringList{"down Ctrl", "down V", "up V", "up Ctrl"};
    QTest::newRow("Ctrl+Z") << Sender(SendCtrlZ) << QStringList{"down Ctrl", "down Z", "up Z", "up Ctrl"};
    QTest::newRow("two BackSpaces") << Sender([] { return SendCtrlBackSpace(2); })
                                    << QStringList{"down Backspace", "up Backspace", "down Backspace", "up Backspace"};
}

void TestX11Input::combinations()
{
    QFETCH(Sender, send);
    QFETCH(QStringList, expected);
    m_window.keys.clear();
    QCOMPARE(send(), 0);
    QTRY_COMPARE(m_window.keys, expected);
}

void TestX11Input::withoutDisplay()
{
    // No key at all for a count of 0, even with a display.
    m_window.keys.clear();
    QCOMPARE(SendCtrlBackSpace(0), 0);
    QCOMPARE(SendKeyPress(nullptr, XK_a), -1);
    QCOMPARE(SendKeyRelease(nullptr, XK_a), -1);
    Display *display = OpenXDisplay();
    QVERIFY(display);
    // A keysym the display's keyboard has no key for (U+263A).
    QCOMPARE(SendKeyPress(display, 0x100263a), -1);
    QCOMPARE(SendMouseMove(display, 10, 10), 0);
    CloseXDisplay(display);
    CloseXDisplay(nullptr);

    const QByteArray saved = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":98765");
    QCOMPARE(OpenXDisplay(), nullptr);
    QCOMPARE(SendShiftInsert(), -1);
    QCOMPARE(SendCtrlBackSpace(3), -1);
    qputenv("DISPLAY", saved);
    // Shift+Insert last: a BackSpace sent by mistake would have arrived before it.
    QCOMPARE(SendShiftInsert(), 0);
    QTRY_COMPARE(m_window.keys, (QStringList{"down Shift", "down Ins", "up Ins", "up Shift"}));
}

QTEST_MAIN(TestX11Input)
#include "tst_x11input.moc"
