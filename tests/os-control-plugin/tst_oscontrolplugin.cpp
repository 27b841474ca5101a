// The OS-control plugin loaded from its built file by the real dispatcher, as
// the program loads it, against the desktop peers: the plugin's own answers,
// every intent's answers and desktop calls, and the application-selection
// card with its later answers through the host's handle.
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QStandardItemModel>
#include <QtTest>

#include <memory>

#include "desktoppeer.h"
#include "oscontrolhost.h"
#include "peerprocess.h"
#include "vguiapplicationhelper.h"

namespace {

// Expected with code -102, where the intent is known but a slot it needs is missing or has no
// usable value.
const QString kGeneric = QStringLiteral("已尝试执行，但操作失败，请稍后重试。");
// Expected with code -21: the intent name is unknown, or the slots given are not ones the intent
// reads.
const QString kUnsupported = QStringLiteral("对不起，暂不支持该功能。");
const QString kCardQuestion = QStringLiteral("请问您要打开哪个app?");

// Searches the whole widget tree below the card. The view stays owned by the card, so the pointer
// must not be used after the card is gone.
QListView *listOf(QWidget *card)
{
    return card->findChild<QListView *>();
}
// Needs a card that has a list view. The result is null if the view's model is of another class,
// which card() checks before it reads the rows.
QStandardItemModel *modelOf(QWidget *card)
{
    return qobject_cast<QStandardItemModel *>(listOf(card)->model());
}

} // namespace

// One plugin, one configuration and one set of peers serve the whole run; init() puts the shared
// state back between tests. Qt Test runs the slots in the order declared here, and the last two
// depend on that: laterAnswerWithoutHandle() leaves the plugin without its message handle, and
// servicesAbsent() replaces the desktop peer with one that lacks services. A test that counts
// later replies belongs before them.
class TestOSControlPlugin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void serviceObjects();
    void intents_data();
    void intents();
    void card();
    void cardClicks_data();
    void cardClicks();
    void cardLinkFocusAndKeys();
    void cardTheme();
    void twoCards();
    void laterAnswerWithoutHandle();
    void servicesAbsent();

private:
    // A new card from a request without slotJson, shown; the test owns it.
    std::unique_ptr<QWidget> newCard();
    void click(QWidget *card, int row);
    QStringList launchedSince(int before) const;
    QString app(const QString &name) const { return m_host.path("apps/" + name + ".desktop"); }

    // Declared first, so it is destroyed last: the peers below go away while the host still
    // exists.
    OSControlHost m_host;
    std::unique_ptr<PeerProcess> m_sessionManager;
    std::unique_ptr<PeerProcess> m_display;
    std::unique_ptr<DesktopPeer> m_desktop;
};

void TestOSControlPlugin::initTestCase()
{
    // Without its configuration the plugin says so and still answers.
    QVERIFY(m_host.load());
    // This has to run before writeConfig(). The same call returns 0 at the end of this function,
    // so an init() that failed can be repeated on the loaded plugin.
    QCOMPARE(m_host.plugin()->init(), -3);
    Reply reply;
    // With no mapping loaded, even the calendar counts as unmapped: -10003, the code "paint" gets
    // later with the configuration in place.
    QVERIFY(m_host.ask("EXEC_OPEN", R"([{"name":"appName","value":"日历","normValue":"calendar"}])", reply));
    QCOMPARE(reply.code.toInt(), -10003);
    QCOMPARE(reply.text.toString(), QStringLiteral("未知应用，我不知道怎么打开日历。"));

    m_sessionManager = std::make_unique<PeerProcess>(PeerProcess::peerPath("sessionmanager-peer"));
    QVERIFY(m_sessionManager->start("com.tessel.SessionManager"));
    // The monitor name given here is the one the wallpaper rows expect back, as in
    // SetMonitorBackground ["HDMI-1","C"]. Change it in both places.
    m_display = std::make_unique<PeerProcess>(PeerProcess::peerPath("display-peer"),
                                              QStringList{"1920", "1080", "--primary", "HDMI-1", "--monitor", "HDMI-1"});
    QVERIFY(m_display->start("com.tessel.daemon.Display"));
    m_desktop = std::make_unique<DesktopPeer>();
    QVERIFY(m_desktop->start());

    // Desktop files of the mapped applications; "contacts" is mapped to a
    // file that is missing, "qemBrowser" not mapped at all.
    for (const char *name : {"filemanager", "appstore", "calendar", "controlcenter"})
        QVERIFY(m_host.writeFile(QStringLiteral("apps/%1.desktop").arg(name), "[Desktop Entry]\n"));
    // The browser is not found through AppPathMapping but through the default application of its
    // MIME type. The peer answers only the file name, browser.desktop, so the file lies in the
    // applications directory below the host's root instead of in apps/.
    QVERIFY(m_host.writeFile("usr/share/applications/browser.desktop", "[Desktop Entry]\n"));
    // The five paths are filled in by one arg() call, which replaces all the places in a single
    // pass, so a path that itself contained something like %2 would stay as it is. The path for
    // "contacts" is written although no such file was made: that gives -10002 (not installed)
    // instead of -10003 (not mapped).
    const QString config = QStringLiteral(R"({"OSControl": {
        "EXEC_OPEN": {
            "AppPathMapping": {"fileManager": "%1", "appstore": "%2", "calendar": "%3", "contacts": "%4",
                               "controlCenter": "%5"},
            "MimeMapping": {"browser": "x-scheme-handler/http"}
        },
        "FILE_MANAGER": {"OpenFileMapping": {"download": "/home/tester/Downloads"}}
    }})")
                               .arg(app("filemanager"), app("appstore"), app("calendar"), app("contacts"),
                                    app("controlcenter"));
    QVERIFY(m_host.writeConfig(config.toUtf8()));
    QCOMPARE(m_host.plugin()->init(), 0);
}

// Runs before each test function and before each data row, so a row that makes launches fail or
// moves to workspace 4 does not affect the next. The workspace rows count on 4 workspaces with the
// first one current. The wallpaper list, the background and the default application are not reset
// here; a row that depends on them sets them itself.
void TestOSControlPlugin::init()
{
    VGuiApplicationHelper::instance()->setPaletteType(VGuiApplicationHelper::LightType);
    QVERIFY(StartManager::setLaunchAnswer("true"));
    QVERIFY(m_desktop->clearCalls());
    QVERIFY(m_desktop->setState("count", 4));
    QVERIFY(m_desktop->setState("current", 1));
}

// Gives null if the request fails, brings no widget or the window is never exposed; in the last
// case the card is deleted on return. Waiting for exposure matters because click() takes its
// position from the laid-out rows.
std::unique_ptr<QWidget> TestOSControlPlugin::newCard()
{
    Reply reply;
    // An empty slot list is what asks for the card. A list that holds only unrelated slots gets
    // code -21 instead.
    if (!m_host.ask("EXEC_OPEN", "[]", reply) || !reply.widget)
        return nullptr;
    std::unique_ptr<QWidget> card(reply.widget);
    card->resize(400, card->height());
    card->show();
    if (!QTest::qWaitForWindowExposed(card.get()))
        return nullptr;
    return card;
}

// visualRect() is in viewport coordinates, so the event goes to the viewport and not to the view.
// The press and release are delivered directly, and whatever the card does on this thread is done
// when this returns.
void TestOSControlPlugin::click(QWidget *card, int row)
{
    QListView *view = listOf(card);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      view->visualRect(view->model()->index(row, 0)).center());
}

// The caller takes the number of calls before it acts, and mid() drops that many from the front:
// with 5 before and 6 after, the sixth alone is left. No new call gives an empty list, which
// compares equal to QStringList().
QStringList TestOSControlPlugin::launchedSince(int before) const
{
    return StartManager::launchCalls().mid(before);
}

void TestOSControlPlugin::serviceObjects()
{
    IServicePlugin *plugin = m_host.plugin();
    QCOMPARE(plugin->getSupportService(), QStringList{"OSControl"});
    // Requests are therefore handled off the GUI thread, which is why card() checks the thread its
    // widget belongs to.
    QVERIFY(plugin->needRunInDifferentThread());
    // The service name is matched exactly; another letter case gives null.
    QVERIFY(!plugin->createService("oscontrol"));
    QVERIFY(!plugin->createService("OSCONTROL"));

    IService *first = plugin->createService("OSControl");
    IService *second = plugin->createService("OSControl");
    QVERIFY(first && second && first != second);
    QCOMPARE(first->servicePriority(), 10);
    QCOMPARE(first->serviceName(), QStringLiteral("OSControl"));
    // A QPointer turns null when its object is destroyed. No event loop runs between the releases
    // and the check, so releaseService() has to delete at once; a deferred deletion would fail
    // here.
    QPointer<IService> watchFirst(first), watchSecond(second);
    plugin->releaseService(second);
    plugin->releaseService(first);
    QVERIFY(!watchFirst && !watchSecond);
    // Released once, ignored after; so are pointers it never made.
    plugin->releaseService(first);
    plugin->releaseService(nullptr);
}

// Each row is one request with its whole outcome. "state" is applied on top of what init() set;
// its key "launch" is the answer to a launch and the other keys belong to the desktop peer. An
// empty "only" compares the full call list, so with no expected calls it proves that the peer was
// not asked at all. A filled one leaves out the reads an intent makes on its way.
void TestOSControlPlugin::intents_data()
{
    QTest::addColumn<QString>("intent");
    QTest::addColumn<QString>("slotJson");
    QTest::addColumn<QVariantMap>("state"); // desktop-peer state before the request
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");      // also the spoken text
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("only");      // the calls compared: those containing this
    QTest::addColumn<QStringList>("calls"); // desktop-peer calls
    QTest::addColumn<QStringList>("launched"); // given to Launch: apps/NAME.desktop, or a path in the root

    const QVariantMap none;
    const QStringList noCalls;
    // With an empty name the sentence simply closes up, as the row with the normalised value only
    // expects.
    const auto opened = [](const QString &name) { return QStringLiteral("好的，已为您打开%1。").arg(name); };

    // Unknown names, letter case included, are the framework's.
    QTest::newRow("unknown intent") << "OPEN_DOOR" << "[]" << none << -21 << kUnsupported << 3 << "" << noCalls
                                    << QStringList();
    QTest::newRow("intent in other case") << "exec_open" << "[]" << none << -21 << kUnsupported << 3 << "" << noCalls
                                          << QStringList();

    // The category comes first in the list and still loses, so the choice does not depend on slot
    // order. That no call is expected shows the MIME default was not even looked up.
    QTest::newRow("open: appName wins over category")
        << "EXEC_OPEN"
        << R"([{"name":"category","value":"浏览器","normValue":"browser"},{"name":"appName","value":"日历","normValue":"calendar"}])"
        << none << 0 << opened("日历") << 3 << "" << noCalls << QStringList{"calendar"};
    QTest::newRow("open: unmapped, no call")
        << "EXEC_OPEN" << R"([{"name":"appName","value":"画图","normValue":"paint"}])" << none << -10003
        << "未知应用，我不知道怎么打开画图。" << 3 << "" << noCalls << QStringList();
    // The mapping has a path, but the file is missing. This is found out before launching, so
    // nothing is handed to Launch.
    QTest::newRow("open: mapped file missing")
        << "EXEC_OPEN" << R"([{"name":"appName","value":"联系人","normValue":"contacts"}])" << none << -10002
        << "应用不存在，请先安装联系人。" << 3 << "" << noCalls << QStringList();
    // normValue picks the application, value supplies the words of the answer. Without value the
    // calendar still starts, and the answer has an empty name.
    QTest::newRow("open: normalised value only, empty name")
        << "EXEC_OPEN" << R"([{"name":"appName","normValue":"calendar"}])" << none << 0 << opened("") << 3 << ""
        << noCalls << QStringList{"calendar"};
    QTest::newRow("open: appName without values")
        << "EXEC_OPEN" << R"([{"name":"appName"}])" << none << -102 << kGeneric << 3 << "" << noCalls << QStringList();
    // The way to the file: "browser" is mapped to x-scheme-handler/http, the peer is asked for
    // that type's default and answers the Id browser.desktop, and that file below
    // usr/share/applications is launched.
    QTest::newRow("open: category's default application")
        << "EXEC_OPEN" << R"([{"name":"category","value":"浏览器","normValue":"browser"}])"
        << QVariantMap{{"defaultApp", R"({"Id":"browser.desktop"})"}} << 0 << opened("浏览器") << 3 << ""
        << QStringList{R"(mime.GetDefaultApp ["x-scheme-handler/http"])"} << QStringList{"usr/share/applications/browser.desktop"};
    // The peer does answer, but with an Id for which no file exists, so the lookup is recorded and
    // the launch list stays empty.
    QTest::newRow("open: category without a default application")
        << "EXEC_OPEN" << R"([{"name":"category","value":"浏览器","normValue":"browser"}])"
        << QVariantMap{{"defaultApp", R"({"Id":"gone.desktop"})"}} << -10002 << "应用不存在，请先安装浏览器。" << 3 << ""
        << QStringList{R"(mime.GetDefaultApp ["x-scheme-handler/http"])"} << QStringList();
    // The launch was tried, so calendar is in the list, but the refusal leaves the constructed
    // reply: -1, no text, type 0. A refused start from the card answers differently, with -10001
    // and a text.
    QTest::newRow("open: start refused, no answer")
        << "EXEC_OPEN" << R"([{"name":"appName","value":"日历","normValue":"calendar"}])"
        << QVariantMap{{"launch", "false"}} << -1 << "" << 0 << "" << noCalls << QStringList{"calendar"};
    QTest::newRow("open: unrelated slotJson") << "EXEC_OPEN" << R"([{"name":"time","value":"明天"}])" << none << -21
                                           << kUnsupported << 3 << "" << noCalls << QStringList();

    QTest::newRow("shutdown screen") << "SHUTDOWN_FRONT" << R"([{"name":"operation","value":"关机","normValue":"shutdown"}])"
                                     << none << 0 << "若要执行关机，请手动选择。" << 3 << "" << QStringList{"shutdown.Show []"}
                                     << QStringList();
    // As with the applications, the words come from value. Without it the sentence leaves the
    // operation out, and the same screen is shown for reboot as for shutdown.
    QTest::newRow("shutdown: normalised value only")
        << "SHUTDOWN_FRONT" << R"([{"name":"operation","normValue":"reboot"}])" << none << 0 << "若要执行，请手动选择。" << 3
        << "" << QStringList{"shutdown.Show []"} << QStringList();
    QTest::newRow("shutdown: no operation") << "SHUTDOWN_FRONT" << "[]" << none << -102 << kGeneric << 3 << ""
                                            << noCalls << QStringList();
    QTest::newRow("lock, whatever the slotJson") << "SCREENLOCK" << R"([{"name":"when","value":"现在"}])" << none << 0
                                              << "" << 3 << "" << QStringList{"lock.Show []"} << QStringList();
    QTest::newRow("launcher") << "STARTER_SET" << "[]" << none << 0 << "好的。" << 3 << ""
                              << QStringList{"launcher.Show []"} << QStringList();
    // Success with an empty call list: showing the desktop leaves no call at the desktop peer,
    // unlike the launcher above.
    QTest::newRow("desktop") << "DISPLAYDESKTOP" << "[]" << none << 0 << "好的。" << 3 << "" << noCalls << QStringList();

    // B, the middle one of three, is current, so next must give C and previous A, and neither row
    // depends on wrapping round at an end.
    const QVariantMap threeWallpapers{{"wallpapers", R"([{"Id":"A"},{"Id":"B"},{"Id":"C"}])"}, {"background", "B"}};
    QTest::newRow("wallpaper chooser") << "WALLPAPER_SET" << R"([{"name":"operation","value":"设置","normValue":"set"}])"
                                       << none << 0 << "好的，已打开壁纸设置。" << 3 << ""
                                       << QStringList{"desktop.ShowWallpaperChooser []"} << QStringList();
    QTest::newRow("wallpaper next") << "WALLPAPER_SET" << R"([{"name":"operation","value":"下一张","normValue":"next"}])"
                                    << threeWallpapers << 0 << "好的，已为您切换壁纸。" << 3 << "SetMonitorBackground"
                                    << QStringList{R"(appearance.SetMonitorBackground ["HDMI-1","C"])"} << QStringList();
    QTest::newRow("wallpaper previous")
        << "WALLPAPER_SET" << R"([{"name":"operation","normValue":"previous"}])" << threeWallpapers << 0
        << "好的，已为您切换壁纸。" << 3 << "SetMonitorBackground"
        << QStringList{R"(appearance.SetMonitorBackground ["HDMI-1","A"])"} << QStringList();
    // The picture cannot be foretold, so the calls are left empty here and intents() counts them
    // instead. It knows this row by its name; a renamed row would be compared with the empty list
    // and fail.
    QTest::newRow("wallpaper random") << "WALLPAPER_SET" << R"([{"name":"operation","normValue":"switch"}])"
                                      << threeWallpapers << 0 << "好的，已为您切换壁纸。" << 3 << "" << QStringList()
                                      << QStringList();
    // The number of wallpapers is judged before any change: none gives -11602, a single one
    // -11603, and in both cases no background is set.
    QTest::newRow("wallpaper: none installed")
        << "WALLPAPER_SET" << R"([{"name":"operation","normValue":"next"}])" << QVariantMap{{"wallpapers", "[]"}}
        << -11602 << "抱歉，系统中没有可用壁纸。" << 3 << "SetMonitorBackground" << noCalls << QStringList();
    QTest::newRow("wallpaper: only one")
        << "WALLPAPER_SET" << R"([{"name":"operation","normValue":"switch"}])"
        << QVariantMap{{"wallpapers", R"([{"Id":"A"}])"}, {"background", "A"}} << -11603 << "抱歉，系统中仅有一张壁纸。"
        << 3 << "SetMonitorBackground" << noCalls << QStringList();
    // Operations are matched with their letter case: "Next" is answered like a missing operation.
    QTest::newRow("wallpaper: Next not known") << "WALLPAPER_SET" << R"([{"name":"operation","normValue":"Next"}])"
                                               << threeWallpapers << -102 << kGeneric << 3 << "" << noCalls
                                               << QStringList();
    QTest::newRow("wallpaper: no operation") << "WALLPAPER_SET" << "[]" << none << -102 << kGeneric << 3 << ""
                                             << noCalls << QStringList();
    // The operation plays no part here: "next" opens the chooser too.
    QTest::newRow("screensaver chooser") << "SCREENSAVER_SET" << R"([{"name":"operation","normValue":"next"}])" << none
                                         << 0 << "好的，已打开屏保设置。" << 3 << ""
                                         << QStringList{"desktop.ShowScreensaverChooser []"} << QStringList();

    const auto to = [](int n) { return QStringLiteral("好的，已为您切换到第%1工作区。").arg(n); };
    const QString tooHigh = QStringLiteral("未找到该工作区，目标工作区已超过最大范围。");
    const QString tooLow = QStringLiteral("未找到该工作区，目标工作区已超过最小范围。");
    const QString set = QStringLiteral("SetCurrentWorkspace");
    // The call expected when a target is accepted. Valid targets run from 1 to the number of
    // workspaces, both included; with the 4 from init(), 0 is too low and 5 too high, and neither
    // leads to a set call.
    const auto setTo = [](int n) { return QStringList{QStringLiteral("wm.SetCurrentWorkspace [%1]").arg(n)}; };
    QTest::newRow("workspace 3") << "SWITCH_WORKSPACE" << R"([{"name":"spaceNumber","value":"三","normValue":"3"}])"
                                 << none << 0 << to(3) << 3 << set << setTo(3) << QStringList();
    QTest::newRow("workspace 0") << "SWITCH_WORKSPACE" << R"([{"name":"spaceNumber","normValue":"0"}])" << none
                                 << -10402 << tooLow << 3 << set << noCalls << QStringList();
    // Text that is not a decimal number gets the same answer as 0: too low.
    QTest::newRow("workspace not decimal") << "SWITCH_WORKSPACE" << R"([{"name":"spaceNumber","value":"three"}])"
                                           << none << -10402 << tooLow << 3 << set << noCalls << QStringList();
    QTest::newRow("workspace 5 of 4") << "SWITCH_WORKSPACE" << R"([{"name":"spaceNumber","normValue":"5"}])" << none
                                      << -10401 << tooHigh << 3 << set << noCalls << QStringList();
    // 4 + 1 = 5 is beyond the 4 there are. Stepping does not wrap round to the first.
    QTest::newRow("next on the last") << "SWITCH_WORKSPACE" << R"([{"name":"nextspace","normValue":"1"}])"
                                      << QVariantMap{{"current", 4}} << -10401 << tooHigh << 3 << set << noCalls
                                      << QStringList();
    QTest::newRow("back from the first") << "SWITCH_WORKSPACE" << R"([{"name":"prespace","normValue":"1"}])" << none
                                         << -10402 << tooLow << 3 << set << noCalls << QStringList();
    // 2 - 0 = 2 is a valid target, so the set call is made although the workspace stays the same.
    QTest::newRow("back 0 stays") << "SWITCH_WORKSPACE" << R"([{"name":"prespace","normValue":"0"}])"
                                  << QVariantMap{{"current", 2}} << 0 << to(2) << 3 << set << setTo(2) << QStringList();
    QTest::newRow("next 2") << "SWITCH_WORKSPACE" << R"([{"name":"nextspace","normValue":"2"}])"
                            << QVariantMap{{"current", 2}} << 0 << to(4) << 3 << set << setTo(4) << QStringList();
    // The fixed number 3 is taken, not the step, which would give 1 + 1 = 2.
    QTest::newRow("spaceNumber wins")
        << "SWITCH_WORKSPACE" << R"([{"name":"nextspace","normValue":"1"},{"name":"spaceNumber","normValue":"3"}])"
        << none << 0 << to(3) << 3 << set << setTo(3) << QStringList();
    // Spoken steps are added wide: past the int the answer comes without a call.
    QTest::newRow("next by INT_MAX") << "SWITCH_WORKSPACE" << R"([{"name":"nextspace","normValue":"2147483647"}])"
                                     << none << -10401 << tooHigh << 3 << "Workspace"
                                     << QStringList{"wm.GetCurrentWorkspace []"} << QStringList();
    // Going back by a negative number goes forward: 4 + 2147483647 = 2147483651, above the largest
    // int, 2147483647. The wider filter "Workspace" shows that only the current workspace was read
    // and none was set.
    QTest::newRow("back by -INT_MAX") << "SWITCH_WORKSPACE" << R"([{"name":"prespace","normValue":"-2147483647"}])"
                                      << QVariantMap{{"current", 4}} << -10401 << tooHigh << 3 << "Workspace"
                                      << QStringList{"wm.GetCurrentWorkspace []"} << QStringList();
    // 4 - 2147483647 = -2147483643 still fits an int, so this is an ordinary target below 1.
    QTest::newRow("back by INT_MAX") << "SWITCH_WORKSPACE" << R"([{"name":"prespace","normValue":"2147483647"}])"
                                     << QVariantMap{{"current", 4}} << -10402 << tooLow << 3 << set << noCalls
                                     << QStringList();
    // The current workspace is 1 here: 1 + 2147483648 = 2147483649. The step cannot be negated as
    // an int, since its positive value does not fit one.
    QTest::newRow("back by INT_MIN") << "SWITCH_WORKSPACE" << R"([{"name":"prespace","normValue":"-2147483648"}])"
                                     << none << -10401 << tooHigh << 3 << "Workspace"
                                     << QStringList{"wm.GetCurrentWorkspace []"} << QStringList();
    // A fixed number needs no current workspace. This one is past the int range, so it is refused
    // without a single call to the peer.
    QTest::newRow("workspace past int") << "SWITCH_WORKSPACE" << R"([{"name":"spaceNumber","normValue":"99999999999"}])"
                                        << none << -10401 << tooHigh << 3 << "" << noCalls << QStringList();
    // Even a number too long for 64 bits keeps its direction: a huge negative step forward ends up
    // too low, not too high.
    QTest::newRow("workspace past 64 bits")
        << "SWITCH_WORKSPACE" << R"([{"name":"nextspace","normValue":"-99999999999999999999999"}])" << none << -10402
        << tooLow << 3 << "Workspace" << QStringList{"wm.GetCurrentWorkspace []"} << QStringList();
    // A slot with another name counts as unrelated and gives -21; -102 is for a slot that is
    // needed but missing.
    QTest::newRow("workspace: no slot") << "SWITCH_WORKSPACE" << R"([{"name":"space","normValue":"2"}])" << none << -21
                                        << kUnsupported << 3 << "" << noCalls << QStringList();

    // Two slots without the surrounding brackets; the first literal ends in the comma that joins
    // them.
    const QString openDownload = R"({"name":"operation","value":"打开","normValue":"open"},)"
                                 R"({"name":"object","value":"下载","normValue":"download"})";
    // The object's normValue "download" is looked up in OpenFileMapping, and the folder found goes
    // to the peer as a list of one, with an empty string as second argument.
    QTest::newRow("folder") << "FILE_MANAGER" << "[" + openDownload + "]" << none << 0 << "好的，已为您打开下载。" << 3
                            << "" << QStringList{R"(filemanager.ShowFolders [["/home/tester/Downloads"],""])"}
                            << QStringList();
    QTest::newRow("folder not mapped")
        << "FILE_MANAGER"
        << R"([{"name":"operation","value":"打开","normValue":"open"},{"name":"object","value":"音乐","normValue":"music"}])"
        << none << -13002 << "抱歉，不支持打开音乐操作。" << 3 << "" << noCalls << QStringList();
    // The operation is refused although "download" is mapped. Only the exact "open" is accepted,
    // so "Open" in the next row gets the same code.
    QTest::newRow("folder: close")
        << "FILE_MANAGER"
        << R"([{"name":"operation","value":"关闭","normValue":"close"},{"name":"object","value":"下载","normValue":"download"}])"
        << none << -13003 << "抱歉，不支持关闭下载操作。" << 3 << "" << noCalls << QStringList();
    QTest::newRow("folder: Open")
        << "FILE_MANAGER"
        << R"([{"name":"operation","value":"Open","normValue":"Open"},{"name":"object","value":"下载","normValue":"download"}])"
        << none << -13003 << "抱歉，不支持Open下载操作。" << 3 << "" << noCalls << QStringList();
    QTest::newRow("folder: no object") << "FILE_MANAGER" << R"([{"name":"operation","value":"打开","normValue":"open"}])"
                                       << none << -102 << kGeneric << 3 << "" << noCalls << QStringList();
    QTest::newRow("folder: no operation") << "FILE_MANAGER" << R"([{"name":"object","normValue":"download"}])" << none
                                          << -102 << kGeneric << 3 << "" << noCalls << QStringList();
    // The folder is found by normValue; the missing words only shorten the answer.
    QTest::newRow("folder: object without words")
        << "FILE_MANAGER" << R"([{"name":"operation","value":"打开","normValue":"open"},{"name":"object","normValue":"download"}])"
        << none << 0 << "好的，已为您打开。" << 3 << "ShowFolders"
        << QStringList{R"(filemanager.ShowFolders [["/home/tester/Downloads"],""])"} << QStringList();
    // Both places in one substitution: words that look like a place stay.
    QTest::newRow("folder: words with %2")
        << "FILE_MANAGER"
        << R"([{"name":"operation","value":"打开%2","normValue":"open"},{"name":"object","value":"下载%1","normValue":"download"}])"
        << none << 0 << "好的，已为您打开%2下载%1。" << 3 << "ShowFolders"
        << QStringList{R"(filemanager.ShowFolders [["/home/tester/Downloads"],""])"} << QStringList();
}

// Puts the row's state in place, sends one request through the host and compares the reply, the
// peer's calls and the launches. QTEST compares with the column named, which is why code, text and
// type are not fetched above.
void TestOSControlPlugin::intents()
{
    QFETCH(QString, intent);
    QFETCH(QString, slotJson);
    QFETCH(QVariantMap, state);
    QFETCH(QString, only);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, launched);

    // Has to happen before the request, as the plugin reads this state while it answers. A launch
    // answer goes to StartManager, not to the peer.
    for (auto it = state.cbegin(); it != state.cend(); ++it) {
        if (it.key() == "launch")
            QVERIFY(StartManager::setLaunchAnswer(it.value().toString()));
        else
            QVERIFY(m_desktop->setState(it.key(), it.value()));
    }
    const int launchesBefore = StartManager::launchCalls().size();

    Reply reply;
    QVERIFY(m_host.ask(intent, slotJson, reply));
    QTEST(reply.code.toInt(), "code");
    QTEST(reply.text.toString(), "text");
    QTEST(reply.ttsText.toString(), "text");
    QTEST(reply.type, "type");
    // Holds for all rows: none of them asks for the card, and each answer ends the session, even
    // the failed ones.
    QVERIFY(!reply.widget);
    QVERIFY(reply.shouldEndSession);
    QStringList made = m_desktop->calls();
    // Substring match on the recorded text, so "SetMonitorBackground" keeps the set calls and
    // drops the reads before them.
    if (!only.isEmpty())
        made = made.filter(only);
    // For the random row it is enough that exactly one background was set.
    if (QTest::currentDataTag() != QLatin1String("wallpaper random"))
        QCOMPARE(made, calls);
    else
        QCOMPARE(m_desktop->calls().filter("SetMonitorBackground").size(), 1);
    // A name with a slash is a path below the host's root; a bare one stands for its file in
    // apps/, so "calendar" becomes apps/calendar.desktop.
    QStringList expected;
    for (const QString &name : launched)
        expected << (name.contains('/') ? m_host.path(name) : app(name));
    QCOMPARE(launchedSince(launchesBefore), expected);
}

void TestOSControlPlugin::card()
{
    const int launches = StartManager::launchCalls().size();
    Reply reply;
    QVERIFY(m_host.ask("EXEC_OPEN", "[]", reply));
    // Taken over at once, so that a failing check below does not leak the card.
    std::unique_ptr<QWidget> card(reply.widget);
    // The worker waited while the GUI thread built the card into its reply.
    QVERIFY(card);
    // The request is handled on a worker, but a widget may only be used on the GUI thread, so it
    // has to belong to that one.
    QCOMPARE(card->thread(), qApp->thread());
    QVERIFY(!card->parentWidget());
    QCOMPARE(reply.code.toInt(), 0);
    QCOMPARE(reply.text.toString(), kCardQuestion);
    QCOMPARE(reply.ttsText.toString(), kCardQuestion);
    QCOMPARE(reply.type, 11);
    QVERIFY(reply.shouldEndSession);

    QStandardItemModel *model = modelOf(card.get());
    QVERIFY(model);
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row) {
        names << model->item(row)->text();
        // Four icons of the theme, two of the plugin's own bundle.
        QVERIFY2(!model->item(row)->icon().isNull(), qPrintable(model->item(row)->text()));
    }
    // The order is relied on elsewhere: cardClicks_data() and the other card tests address the
    // applications by these row numbers, 2 being the calendar.
    QCOMPARE(names, QStringList({"文件管理器", "应用商店", "日历", "联系人", "控制中心", "浏览器"}));
    QVERIFY(labelOf(card.get(), "常用应用"));
    QVERIFY(labelOf(card.get(), "在“应用商店”中查看更多..."));
    QVERIFY(card->minimumHeight() == 370 && card->maximumHeight() == 500);
    // Asking for the card starts nothing by itself; that takes a click, a key or the link.
    QCOMPARE(launchedSince(launches), QStringList());
}

// Each row clicks one application. The rows that fail before launching (file missing, not mapped)
// leave "launched" empty; a refused start does reach Launch and so names its file.
void TestOSControlPlugin::cardClicks_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("launchAnswer");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("launched"); // the file given to Launch, or none

    QTest::newRow("calendar") << 2 << "true" << 0 << "已为您打开日历。" << "calendar";
    QTest::newRow("file manager") << 0 << "true" << 0 << "已为您打开文件管理器。" << "filemanager";
    QTest::newRow("desktop file missing") << 3 << "true" << -10002 << "应用不存在，请先安装联系人。" << "";
    // The card words this in its own way: the code -10003 is that of a spoken request for an
    // unmapped application, the text is not.
    QTest::newRow("unmapped") << 5 << "true" << -10003 << "打开浏览器失败！" << "";
    QTest::newRow("start refused") << 4 << "false" << -10001 << "打开控制中心失败！" << "controlcenter";
}

void TestOSControlPlugin::cardClicks()
{
    QFETCH(int, row);
    QFETCH(QString, launchAnswer);
    QFETCH(QString, launched);

    std::unique_ptr<QWidget> card = newCard();
    QVERIFY(card);
    QVERIFY(StartManager::setLaunchAnswer(launchAnswer));
    // Also the index of the next reply: with n replies so far, the answer to the click is
    // replyAt(n).
    const int before = m_host.replyCount();
    const int launchesBefore = StartManager::launchCalls().size();
    click(card.get(), row);

    // The later answer came through the host's handle at once, on this thread.
    QCOMPARE(m_host.replyCount(), before + 1);
    const Reply reply = m_host.replyAt(before);
    QTEST(reply.code.toInt(), "code"); // the launch's own code
    QTEST(reply.text.toString(), "text");
    QTEST(reply.ttsText.toString(), "text");
    QCOMPARE(reply.type, 3);
    QVERIFY(!reply.widget);
    QVERIFY(reply.shouldEndSession);
    QCOMPARE(launchedSince(launchesBefore), launched.isEmpty() ? QStringList() : QStringList{app(launched)});
}

void TestOSControlPlugin::cardLinkFocusAndKeys()
{
    std::unique_ptr<QWidget> card = newCard();
    QVERIFY(card);
    QListView *view = listOf(card.get());
    QLabel *link = labelOf(card.get(), "在“应用商店”中查看更多...");
    QVERIFY(link);
    const int before = m_host.replyCount();
    // Not const: it is taken again after the link's launch, so that the final check sees the
    // calendar alone.
    int launches = StartManager::launchCalls().size();

    // The right button comes first, while nothing has been launched, so a link that reacts to any
    // button is caught.
    QTest::mousePress(link, Qt::RightButton);
    QTest::mouseRelease(link, Qt::RightButton);
    QCOMPARE(launchedSince(launches), QStringList());
    QTest::mousePress(link, Qt::LeftButton);
    QTest::mouseRelease(link, Qt::LeftButton);
    // The link goes through the same mapping as the rows: "appstore" gives apps/appstore.desktop.
    QCOMPARE(launchedSince(launches), QStringList{app("appstore")});
    QCOMPARE(m_host.replyCount(), before); // the link answers nothing
    launches = StartManager::launchCalls().size();

    // A press below the rows hits none.
    const QRect last = view->visualRect(view->model()->index(5, 0));
    // Makes sure there is free space below the last row. Without it the click 8 pixels further
    // down could miss the viewport, and the check after it would prove nothing.
    QVERIFY(last.bottom() + 10 < view->viewport()->height());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(last.center().x(), last.bottom() + 8));
    QCOMPARE(m_host.replyCount(), before);

    // Sent straight to the view, so the result does not depend on whether the window is active.
    // Gaining focus selects the first row, losing it clears the selection.
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(view, &focusIn);
    QCOMPARE(view->selectionModel()->selectedIndexes(), QModelIndexList{view->model()->index(0, 0)});
    QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(view, &focusOut);
    QVERIFY(view->selectionModel()->selectedIndexes().isEmpty());

    // Return acts on the current row as a click does: one answer and one launch. Row 2 is set
    // first, as the focus events above dealt with row 0.
    view->setCurrentIndex(view->model()->index(2, 0));
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(m_host.replyCount(), before + 1);
    QCOMPARE(m_host.replyAt(before).text.toString(), QStringLiteral("已为您打开日历。"));
    QCOMPARE(launchedSince(launches), QStringList{app("calendar")});
}

void TestOSControlPlugin::cardTheme()
{
    std::unique_ptr<QWidget> card = newCard();
    QVERIFY(card);
    QStandardItemModel *model = modelOf(card.get());
    // The pointers are kept to show that a theme switch recolours these very items; a rebuilt
    // model or replaced items would lose selection and position.
    QList<QStandardItem *> items;
    for (int row = 0; row < 6; ++row)
        items << model->item(row);
    const auto backgrounds = [&] {
        QList<QColor> colours;
        for (QStandardItem *item : items)
            colours << item->background().color();
        return colours;
    };
    // Even rows have alpha 7 and odd rows 0, black on the light theme and white on the dark one.
    // The odd rows are invisible either way, but their colour is compared too, so both kinds have
    // to follow the switch.
    const QColor black7(0, 0, 0, 7), black0(0, 0, 0, 0), white7(255, 255, 255, 7), white0(255, 255, 255, 0);
    QCOMPARE(backgrounds(), QList<QColor>({black7, black0, black7, black0, black7, black0}));

    // The program's theme switch reaches the plugin's card, in place.
    VGuiApplicationHelper::instance()->setPaletteType(VGuiApplicationHelper::DarkType);
    QCOMPARE(modelOf(card.get()), model);
    for (int row = 0; row < 6; ++row)
        QCOMPARE(model->item(row), items.at(row));
    // No events are processed after the switch, so the card must have followed before
    // setPaletteType() returned.
    QCOMPARE(backgrounds(), QList<QColor>({white7, white0, white7, white0, white7, white0}));
    VGuiApplicationHelper::instance()->setPaletteType(VGuiApplicationHelper::LightType);
    QCOMPARE(backgrounds(), QList<QColor>({black7, black0, black7, black0, black7, black0}));
}

// Each card answers for itself, and deleting one must not cut off the other. The clicks give
// calendar, file manager, then calendar again from the card that is left, and the replies must
// arrive in that order.
void TestOSControlPlugin::twoCards()
{
    std::unique_ptr<QWidget> first = newCard();
    std::unique_ptr<QWidget> second = newCard();
    QVERIFY(first && second && first != second);
    const int before = m_host.replyCount();
    click(first.get(), 2);
    click(second.get(), 0);
    // Deleted between the clicks on purpose: the last click shows that the second card still works
    // on its own.
    first.reset();
    click(second.get(), 2);
    QCOMPARE(m_host.replyCount(), before + 3);
    QCOMPARE(QStringList({m_host.replyAt(before).text.toString(), m_host.replyAt(before + 1).text.toString(),
                          m_host.replyAt(before + 2).text.toString()}),
             QStringList({"已为您打开日历。", "已为您打开文件管理器。", "已为您打开日历。"}));
}

void TestOSControlPlugin::laterAnswerWithoutHandle()
{
    std::unique_ptr<QWidget> card = newCard();
    QVERIFY(card);
    // An empty handle takes away the way back for later answers. It is not put back, and the test
    // that follows does not count them.
    m_host.plugin()->setMessageHandle(MessageHandle());
    const int before = m_host.replyCount();
    const int launches = StartManager::launchCalls().size();
    click(card.get(), 2);
    // The launch does not depend on the handle; only its answer does.
    QCOMPARE(launchedSince(launches), QStringList{app("calendar")});
    QCOMPARE(m_host.replyCount(), before); // dropped
}

void TestOSControlPlugin::servicesAbsent()
{
    // Services off the bus: their intents give no answer, the constructed reply.
    m_desktop.reset();
    // The old peer is reset first, because a plain assignment would create the new one while the
    // old one still existed. The names listed are the services this one leaves off the bus.
    m_desktop = std::make_unique<DesktopPeer>(QStringList{"shutdown", "lock", "launcher", "wm", "desktop", "filemanager"});
    QVERIFY(m_desktop->start());
    // The slots are filled in so that no intent stops early with -102 for a missing one.
    // DISPLAYDESKTOP is not listed, as it makes no call to this peer even when all is present.
    const QList<QPair<QString, QString>> requests{
        {"SHUTDOWN_FRONT", R"([{"name":"operation","value":"关机"}])"},
        {"SCREENLOCK", "[]"},
        {"STARTER_SET", "[]"},
        {"SWITCH_WORKSPACE", R"([{"name":"spaceNumber","normValue":"2"}])"},
        {"WALLPAPER_SET", R"([{"name":"operation","normValue":"set"}])"},
        {"SCREENSAVER_SET", "[]"},
        {"FILE_MANAGER", R"([{"name":"operation","normValue":"open"},{"name":"object","normValue":"download"}])"},
    };
    for (const auto &request : requests) {
        Reply reply;
        QVERIFY2(m_host.ask(request.first, request.second, reply), qPrintable(request.first));
        // The request itself still succeeds. Unlike the generic failure, which has a text and type
        // 3, an unreachable service leaves the reply empty.
        QVERIFY2(reply.code.toInt() == -1 && reply.text.toString().isEmpty() && reply.type == 0,
                 qPrintable(request.first + ": " + reply.text.toString()));
    }
}

QTEST_MAIN(TestOSControlPlugin)
#include "tst_oscontrolplugin.moc"
