// The text insertion tool's clipboard fallback in a session without an X
// display (pure Wayland): no key can paste, so the user's clipboard stays as
// it was and the failure is reported. Accessibility is on, without a bus.

#include "controltesttools.h"
#include "messagelog.h"
#include "texttoscreentool.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtTest>

#include <memory>

class TestTextToScreenNoDisplay : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void clipboardKept_data();
    void clipboardKept();

private:
    std::unique_ptr<GSettingsOnPath> m_gsettings;
    std::unique_ptr<TextToScreenTool> m_tool;
};

void TestTextToScreenNoDisplay::initTestCase()
{
    qunsetenv("DISPLAY");
    // Accessibility switched on, but this session has no accessibility bus:
    // the listener stays idle (the library's next call would abort).
    m_gsettings.reset(new GSettingsOnPath(GSettingsOnPath::answering("true")));
    MessageLog log;
    m_tool.reset(new TextToScreenTool);
    QTRY_VERIFY(log.containsText(QStringLiteral("no accessibility bus: the listener stays idle")));
}

void TestTextToScreenNoDisplay::cleanupTestCase()
{
    m_tool.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestTextToScreenNoDisplay::clipboardKept_data()
{
    QTest::addColumn<int>("status"); // 0: begin, pasted at once; 2: finish after a replace
    QTest::newRow("begin") << 0;
    // No input method runs: its commit fails and the paste is tried.
    QTest::newRow("finish without the input method") << 2;
}

void TestTextToScreenNoDisplay::clipboardKept()
{
    QFETCH(int, status);
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("the user's clipboard"));
    MessageLog log;
    if (status == 0) {
        m_tool->insertText(0, QStringLiteral("口述 text"), 0, true);
    } else {
        m_tool->insertText(1, QStringLiteral("口述 text"), 1, false);
        m_tool->insertText(2, QString(), 2, true);
    }
    QTRY_VERIFY(log.containsText(QStringLiteral("paste failed: no X display")));
    QCOMPARE(clipboard->text(), QStringLiteral("the user's clipboard"));
}

QTEST_MAIN(TestTextToScreenNoDisplay)
#include "tst_texttoscreennodisplay.moc"
