// The desktop bridges together, with accessibility on: dictated text goes
// into a Qt text field application over the accessibility bus (never through
// the input method or the clipboard), and the main-window object's
// selected-text query reads the field's selection through the desktop's
// selection sources, or the X selection memory when nothing is captured.

#include "atspidesktop.h"
#include "controltesttools.h"
#include "desktoppeers.h"
#include "desktopselection.h"
#include "messagelog.h"
#include "peerprocess.h"
#include "testscale.h"
#include "texttoscreentool.h"
#include "uidbusserviceproxy.h"

#include <QClipboard>
#include <QDBusInterface>
#include <QDBusReply>
#include <QGuiApplication>
#include <QtTest>

#include <memory>

class TestDesktopSelection : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void dictationOverTheAccessibilityBus();
    void selectedTextQuery();

private:
    bool capture(TextTarget &target, TextTarget &other);

    std::unique_ptr<GSettingsOnPath> m_gsettings;
    A11yBus m_bus;
    std::unique_ptr<PeerProcess> m_fcitx;
    std::unique_ptr<TextToScreenTool> m_tool;
    std::unique_ptr<TextTarget> m_qt;
    std::unique_ptr<TextTarget> m_gtk;
};

void TestDesktopSelection::initTestCase()
{
    QVERIFY(m_bus.start());
    m_gsettings.reset(new GSettingsOnPath(GSettingsOnPath::answering("true")));
    m_fcitx.reset(new PeerProcess(PeerProcess::peerPath("fcitx-peer")));
    QVERIFY(m_fcitx->start("org.fcitx.Fcitx"));
    // The listener's bounds are not what this test is about: a focus event
    // dropped for time leaves a field that already has the focus uncaptured.
    AtspiDesktop::setCallBound(scaledMs(AtspiDesktop::callBound()));
    AtspiDesktop::setEventBound(scaledMs(AtspiDesktop::eventBound()));
    MessageLog log;
    m_tool.reset(new TextToScreenTool);
    QTRY_VERIFY_WITH_TIMEOUT(log.containsText("enter deactive:"), 10000);
    m_qt.reset(new TextTarget(QStringLiteral("textfield-qt")));
    m_gtk.reset(new TextTarget(QStringLiteral("textfield-gtk")));
    QVERIFY(m_qt->start());
    QVERIFY(m_gtk->start());
}

void TestDesktopSelection::cleanupTestCase()
{
    // The tool hands its reader and proxy to deleteLater.
    m_tool.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool TestDesktopSelection::capture(TextTarget &target, TextTarget &other)
{
    AtspiDesktop *desktop = AtspiDesktop::getInstance();
    return focusAfter(target, other, [&](TextTarget &application) {
        return desktop->isCaptureTextSuccess() && desktop->getFocusPid() == int(application.pid());
    });
}

void TestDesktopSelection::dictationOverTheAccessibilityBus()
{
    QVERIFY(capture(*m_qt, *m_gtk));
    m_qt->send("set ab");
    QVERIFY(m_qt->waitForState([](const TextTarget::State &s) { return s.text == "ab"; }));
    QGuiApplication::clipboard()->setText("the user's clipboard");
    MessageLog log;
    // The dictation panel's requests for one final result.
    m_tool->insertText(1, "你好", 1, false);
    m_tool->insertText(2, QString(), 2, true);
    QVERIFY2(m_qt->waitForState([](const TextTarget::State &s) { return s.text == "ab你好"; }),
             qPrintable(m_qt->state().text));
    // A status of 3 is served there too: nothing goes to the fallback.
    m_tool->insertText(3, "x", 3, true);
    QCOMPARE(log.count(QtInfoMsg, "upScreen:AT-SPI app(textfield-qt) toolkit(Qt)"), 2);
    QCOMPARE(log.count(QtInfoMsg, "upScreen:fcitx mode"), 0);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("the user's clipboard"));
    QDBusInterface control("org.fcitx.Fcitx", "/control", "local.fcitx.Control");
    const QDBusReply<QStringList> calls = control.call("Calls");
    QVERIFY(calls.isValid());
    QCOMPARE(calls.value(), QStringList());
    QCOMPARE(m_qt->state().text, QString("ab你好"));
}

void TestDesktopSelection::selectedTextQuery()
{
    RecordingMainWidget window;
    DesktopSelection selection;
    UIdbusServiceProxy proxy(&window, &selection);

    QVERIFY(capture(*m_gtk, *m_qt));
    m_gtk->send("set read this aloud");
    QVERIFY(m_gtk->waitForState([](const TextTarget::State &s) { return s.text == "read this aloud"; }));
    m_gtk->send("select 5 9");
    MessageLog log;
    QTRY_COMPARE_WITH_TIMEOUT(proxy.getSelectedString(), QString("this"), 10000);
    QVERIFY(log.containsText("ATSPI:"));

    // The Qt application stands in for this process: moving there resets
    // the record and leaves the GTK application as the focused process, for
    // which the X selection memory answers with what was selected under it.
    // The Qt application may still believe itself active from before the GTK
    // one took the focus, and then takes a "focus" as done: ask again until
    // the move has reset the record.
    AtspiDesktop::getInstance()->setOwnPid(int(m_qt->pid()));
    QVERIFY(focusUntil(*m_qt, nullptr, [] { return !AtspiDesktop::getInstance()->isCaptureTextSuccess(); }));
    m_gtk->send("primary  remembered ");
    QTRY_COMPARE_WITH_TIMEOUT(proxy.getSelectedString(), QString("remembered"), 10000);
    QCOMPARE(AtspiDesktop::getInstance()->getFocusPid(), int(m_gtk->pid()));
    QVERIFY(log.containsText("QSelection:"));
    AtspiDesktop::getInstance()->setOwnPid(int(QCoreApplication::applicationPid()));
}

QTEST_MAIN(TestDesktopSelection)
#include "tst_desktopselection.moc"
