// The workspace and file-manager abilities against the desktop peer's window
// manager (with its workspace count and current workspace) and file manager.
#include <QTest>

#include "abilitycode.h"
#include "abilitytest.h"
#include "desktoppeer.h"
#include "messagelog.h"
#include "tesselfilemanager.h"
#include "tesselwindowsmanager.h"

// Checks the workspace and file-manager abilities by return code, output argument, log and
// recorded calls. A switch reads the workspace count first and sends the number only if it lies
// within 1 to count, so a failing count stops it as well. Readings write to the caller's variable
// only on success. Each test starts its own peer, with state or scripted answers set before the
// ability is called.
class TestTesselWindowsManager : public QObject
{
    Q_OBJECT
private slots:
    void setCurrentWorkspace_data();
    void setCurrentWorkspace();
    void minimumWithoutTraffic();
    void readings();
    void failures_data();
    void failures();
    void showFolder_data();
    void showFolder();
    void showFolderFails_data();
    void showFolderFails();
};

void TestTesselWindowsManager::setCurrentWorkspace_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("expected");

    // Numbers run from 1 to count, both ends included: with 4 workspaces, 4 and 1 are accepted, 5
    // is above the range and 0 below it.
    QTest::newRow("4 of 4") << 4 << 4 << 0;
    QTest::newRow("1 of 4") << 4 << 1 << 0;
    QTest::newRow("5 of 4") << 4 << 5 << -10401;
    QTest::newRow("0 of 4") << 4 << 0 << -10402;
    QTest::newRow("-1 of 4") << 4 << -1 << -10402;
    // The upper bound is tested first.
    QTest::newRow("1 of 0") << 0 << 1 << -10401;
    // 0 is not greater than a count of 0, so the upper check lets it pass and the lower one
    // answers with -10402.
    QTest::newRow("0 of 0") << 0 << 0 << -10402;
    QTest::newRow("-1 of 0") << 0 << -1 << -10402;
}

void TestTesselWindowsManager::setCurrentWorkspace()
{
    QFETCH(int, count);
    QFETCH(int, number);
    QFETCH(int, expected);

    DesktopPeer desktop;
    QVERIFY(desktop.start());
    QVERIFY(desktop.setState("count", count));
    MessageLog messages;
    TesselWindowsManager manager;
    QCOMPARE(manager.setCurrentWorkspace(number), expected);
    // A number out of range is reported by its code alone, without a critical message.
    QVERIFY_NO_CRITICAL(messages);
    // The count is requested in every row, even for 0 or -1, which could be refused without it.
    QStringList calls{"wm.WorkspaceCount []"};
    if (expected == 0)
        calls << QStringLiteral("wm.SetCurrentWorkspace [%1]").arg(number);
    // Compared before the reading below, which would add a call of its own to the log.
    QCOMPARE(desktop.calls(), calls);
    int current = 0;
    QCOMPARE(manager.getCurrentWorkspace(current), 0);
    // The peer begins at workspace 1, and a refused number must leave it there.
    QCOMPARE(current, expected == 0 ? number : 1);
}

void TestTesselWindowsManager::minimumWithoutTraffic()
{
    // Run with and without a window manager: the lowest index is the constant 1 and is returned
    // without a call, so it is available even when the service is absent.
    for (const QStringList &absent : {QStringList(), QStringList{"wm"}}) {
        DesktopPeer desktop(absent);
        QVERIFY(desktop.start());
        MessageLog messages;
        TesselWindowsManager manager;
        int index = 0;
        QCOMPARE(manager.getMinWorkspaceIndex(index), 0);
        QCOMPARE(index, 1);
        QVERIFY(messages.all().isEmpty());
        QCOMPARE(desktop.calls(), QStringList());
    }
}

void TestTesselWindowsManager::readings()
{
    DesktopPeer desktop;
    QVERIFY(desktop.start());
    QVERIFY(desktop.setState("count", 6));
    QVERIFY(desktop.setState("current", 3));
    TesselWindowsManager manager;
    int count = 0, max = 0, current = 0;
    QCOMPARE(manager.getWorkspaceCount(count), 0);
    QCOMPARE(manager.getMaxWorkspaceIndex(max), 0);
    QCOMPARE(manager.getCurrentWorkspace(current), 0);
    QCOMPARE(count, 6);
    // Since numbering starts at 1, the highest index equals the count: 6 workspaces give 6, not 5.
    QCOMPARE(max, 6);
    QCOMPARE(current, 3);
}

void TestTesselWindowsManager::failures_data()
{
    QTest::addColumn<QString>("call");  // scripted member; empty: window manager absent
    QTest::addColumn<QString>("kind");  // "error" or "value" (a wrong type)

    QTest::newRow("absent") << "" << "";
    QTest::newRow("count error") << "wm.WorkspaceCount" << "error";
    QTest::newRow("count wrong type") << "wm.WorkspaceCount" << "value";
    QTest::newRow("current error") << "wm.GetCurrentWorkspace" << "error";
    QTest::newRow("current wrong type") << "wm.GetCurrentWorkspace" << "value";
    QTest::newRow("switch error") << "wm.SetCurrentWorkspace" << "error";
}

void TestTesselWindowsManager::failures()
{
    QFETCH(QString, call);
    QFETCH(QString, kind);

    DesktopPeer desktop(call.isEmpty() ? QStringList{"wm"} : QStringList());
    QVERIFY(desktop.start());
    // The wrong type is the text "four" where a number is expected.
    if (!call.isEmpty())
        QVERIFY(desktop.script(call, kind, kind == "error" ? QVariant("wm refused") : QVariant("four")));
    // Both getters in the loop below and setCurrentWorkspace depend on WorkspaceCount, so one
    // broken member makes all three fail.
    const bool countFails = call.isEmpty() || call == "wm.WorkspaceCount";
    const bool currentFails = call.isEmpty() || call == "wm.GetCurrentWorkspace";
    TesselWindowsManager manager;

    // Both getters have the same signature and the same way of failing, so one body tests them
    // through a member pointer.
    for (auto read : {&TesselWindowsManager::getWorkspaceCount, &TesselWindowsManager::getMaxWorkspaceIndex}) {
        MessageLog messages;
        // -7 is neither a count nor an index that could be read, so finding it afterwards shows
        // that a failure leaves the argument alone.
        int count = -7;
        QCOMPARE((manager.*read)(count), countFails ? -10403 : 0);
        if (countFails) {
            QCOMPARE(count, -7);
            // Compares the whole list: exactly one message with exactly this text, for the highest
            // index too.
            QCOMPARE(messages.messages(QtCriticalMsg), QStringList{"Failed to call WorkspaceCount"});
        }
    }
    {
        MessageLog messages;
        int current = -7;
        QCOMPARE(manager.getCurrentWorkspace(current), currentFails ? -10403 : 0);
        if (currentFails) {
            QCOMPARE(current, -7);
            QCOMPARE(messages.messages(QtCriticalMsg), QStringList{"Failed to call GetCurrentWorkspace"});
        }
    }
    MessageLog messages;
    // The rows where only reading the current workspace fails expect 0 here, so a switch does not
    // depend on that reading. No count is set in this test; the peer's initial one has to be at
    // least 2.
    QCOMPARE(manager.setCurrentWorkspace(2), countFails || call == "wm.SetCurrentWorkspace" ? -10403 : 0);
    if (countFails) {
        QCOMPARE(messages.messages(QtCriticalMsg), QStringList{"Failed to call WorkspaceCount"});
        // Without a count the number cannot be checked, so nothing may be sent.
        QVERIFY(!desktop.calls().contains("wm.SetCurrentWorkspace [2]"));
    } else if (call == "wm.SetCurrentWorkspace") {
        QCOMPARE(messages.messages(QtCriticalMsg), QStringList{"Failed to call SetCurrentWorkspace"});
    }
}

void TestTesselWindowsManager::showFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("call");

    // The folder is wrapped in an array of one element, and the second argument is an empty
    // string.
    QTest::newRow("path") << "/home/user/Music" << R"(filemanager.ShowFolders [["/home/user/Music"],""])";
    // The percent escapes must arrive as given, neither decoded nor escaped a second time.
    QTest::newRow("URI unchanged") << "file:///home/user/%E6%96%87" << R"(filemanager.ShowFolders [["file:///home/user/%E6%96%87"],""])";
    // An empty folder is not refused: it is sent as an array holding one empty string.
    QTest::newRow("empty folder") << "" << R"(filemanager.ShowFolders [[""],""])";
}

void TestTesselWindowsManager::showFolder()
{
    QFETCH(QString, folder);
    QFETCH(QString, call);

    DesktopPeer desktop;
    QVERIFY(desktop.start());
    MessageLog messages;
    TesselFileManager fileManager;
    QCOMPARE(fileManager.showFolder(folder), 0);
    QVERIFY_NO_CRITICAL(messages);
    QCOMPARE(desktop.calls(), QStringList{call});
}

void TestTesselWindowsManager::showFolderFails_data()
{
    QTest::addColumn<bool>("absent");
    QTest::newRow("absent") << true;
    QTest::newRow("error reply") << false;
}

void TestTesselWindowsManager::showFolderFails()
{
    QFETCH(bool, absent);

    DesktopPeer desktop(absent ? QStringList{"filemanager"} : QStringList());
    QVERIFY(desktop.start());
    if (!absent)
        QVERIFY(desktop.script("filemanager.ShowFolders", "error", "no such folder"));
    MessageLog messages;
    TesselFileManager fileManager;
    // An absent file manager and an error reply give the same code and the same message prefix,
    // which quotes the folder.
    QCOMPARE(fileManager.showFolder("/nowhere"), -13001);
    QVERIFY_ONE_CRITICAL(messages, "File manager show folder error:  \"/nowhere\" Error message: ");
}

QTEST_GUILESS_MAIN(TestTesselWindowsManager)
#include "tst_tesselwindowsmanager.moc"
