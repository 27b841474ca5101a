// The desktop ability against the desktop peer (desktop front end, window
// manager whose background follows the last SetMonitorBackground, appearance
// daemon) and the display peer's primary monitor.
#include <QTest>

#include "abilitycode.h"
#include "abilitytest.h"
#include "desktoppeer.h"
#include "messagelog.h"
#include "peerprocess.h"
#include "tesseldesktop.h"

namespace {
// Used in three ways: as the member scripted in switchFailures_data, as the filter in setCalls and
// as the start of the line built by setCall. All three have to agree with the name the peer
// records.
const QString kSet = QStringLiteral("appearance.SetMonitorBackground");

// Builds the JSON by text substitution without escaping, so an id must hold no quotes or
// backslashes. {"A","B"} gives [{"Id":"A","Deletable":false},{"Id":"B","Deletable":false}], and an
// empty list gives [].
QString wallpapers(const QStringList &ids)
{
    QStringList entries;
    for (const QString &id : ids)
        entries << QStringLiteral("{\"Id\":\"%1\",\"Deletable\":false}").arg(id);
    return '[' + entries.join(',') + ']';
}

// The set calls among the peer's calls.
QStringList setCalls(const DesktopPeer &peer)
{
    // filter() keeps each entry that contains the text, in the recorded order, arguments included.
    return peer.calls().filter(kSet);
}

QString setCall(const QString &monitor, const QString &id)
{
    // Has to match the peer's log format: member, one space, then the arguments as a compact JSON
    // array, as in appearance.SetMonitorBackground ["HDMI-1","A"]. The three values go in with one
    // arg() call, so a percent sign in an id is not taken for a placeholder.
    return QStringLiteral("%1 [\"%2\",\"%3\"]").arg(kSet, monitor, id);
}

// The peer up with these wallpapers and this current background.
bool startWith(DesktopPeer &desktop, const QString &list, const QString &current)
{
    // The state is set only once start() has succeeded; the short circuit turns the first failing
    // step into the result.
    return desktop.start() && desktop.setState("wallpapers", list) && desktop.setState("background", current);
}
} // namespace

// Each test creates its own TesselDesktop and, where the desktop services matter, its own
// DesktopPeer, then compares the return code, the critical messages and the calls the peer
// recorded. Only the display peer is shared: its arguments are the source of the HDMI-1 and eDP-1
// expected throughout, so a test that replaces it has to put the standard one back.
class TestTesselDesktop : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void switchWallPaper_data();
    void switchWallPaper();
    void randomAmongTwo();
    void randomFromOutside();
    void emptyPrimaryPassedOn();
    void switchFailures_data();
    void switchFailures();
    void screenSaverSwitches();
    void choosers_data();
    void choosers();
    void showDesktop();
    void monitors();
    void setWallPaper();
    void listEntries();

private:
    // Owned by the fixture and kept across tests. Null or a peer with an empty primary only while
    // emptyPrimaryPassedOn runs.
    std::unique_ptr<PeerProcess> m_display;
};

// Run by Qt Test before the first test, and called again by emptyPrimaryPassedOn to restore the
// standard monitors, so it must work when a peer is already held.
void TestTesselDesktop::initTestCase()
{
    // reset() deletes the previous peer before start() is called below, so two peers do not
    // compete for the same name. eDP-1 is listed first although HDMI-1 is primary, so taking the
    // first monitor for the primary one would fail the tests.
    m_display.reset(new PeerProcess(PeerProcess::peerPath("display-peer"),
                                    {"1920", "1080", "--primary", "HDMI-1", "--monitor", "eDP-1", "--monitor", "HDMI-1"}));
    QVERIFY(m_display->start("com.tessel.daemon.Display"));
}

void TestTesselDesktop::switchWallPaper_data()
{
    QTest::addColumn<QString>("list"); // the appearance daemon's answer
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("set"); // the wallpaper set; null: nothing set

    // Stored as int because the operation column is declared int, and Qt Test checks the type of
    // each value streamed into a row.
    const int next = TesselDesktop::SwitchToNext, prev = TesselDesktop::SwitchToPrev;
    const QString abc = wallpapers({"A", "B", "C"});
    const QString aba = wallpapers({"A", "B", "A"});
    const QString ab = wallpapers({"A", "B"});
    // C is at index 2 of 3, so next wraps round to index 0, A, while previous is index 1, B.
    QTest::newRow("A,B,C at C: next") << abc << "C" << next << 0 << "A";
    QTest::newRow("A,B,C at C: previous") << abc << "C" << prev << 0 << "B";
    // The wrap in the other direction: previous from index 0 is index 2, C.
    QTest::newRow("A,B,C at A: previous") << abc << "A" << prev << 0 << "C";
    QTest::newRow("A,B,C at A: next") << abc << "A" << next << 0 << "B";
    // A stands at indexes 0 and 2, and the last one counts as current. Next from 2 wraps to 0 and
    // sets A again, where the first match would have led to B; previous from 2 is B, where the
    // first match would have wrapped to A.
    QTest::newRow("A,B,A at A: next (last match)") << aba << "A" << next << 0 << "A";
    QTest::newRow("A,B,A at A: previous") << aba << "A" << prev << 0 << "B";
    // Plain arithmetic on a not-found index of -1 would give 0 for next but -2 for previous, which
    // wraps to 0 with two entries. Expecting B therefore checks that an unknown background has its
    // own rule for previous.
    QTest::newRow("outside: next is the first") << ab << "X" << next << 0 << "A";
    QTest::newRow("outside: previous is the last") << ab << "X" << prev << 0 << "B";
    // The entry stays in the list with an empty id and is set like any other. The expected "" is
    // empty but not null, so a call with an empty id is demanded, whereas QString() would demand
    // no call.
    QTest::newRow("entry without Id is a target") << R"([{"Id":"A"},{"Name":"n"}])" << "A" << next << 0 << "";
    // The cast gives all three elements the type int, which the braced list needs to deduce its
    // element type. Each unusable list is tried with each operation, since all three have to
    // reject it before choosing a target.
    for (int operation : {next, prev, int(TesselDesktop::SwitchRandom)}) {
        QTest::addRow("one entry, operation %d", operation) << wallpapers({"A"}) << "A" << operation << -11603
                                                            << QString();
        // This and the next three answers yield no entries and share -11602, which keeps them
        // apart from the lone entry's -11603. The object is rejected although it has an Id,
        // because only an array counts as a list.
        QTest::addRow("[], operation %d", operation) << "[]" << "A" << operation << -11602 << QString();
        QTest::addRow("empty reply, operation %d", operation) << "" << "A" << operation << -11602 << QString();
        QTest::addRow("not JSON, operation %d", operation) << "A,B" << "A" << operation << -11602 << QString();
        QTest::addRow("an object, operation %d", operation) << R"({"Id":"A"})" << "A" << operation << -11602
                                                            << QString();
    }
}

void TestTesselDesktop::switchWallPaper()
{
    QFETCH(QString, list);
    QFETCH(QString, current);
    QFETCH(int, operation);
    QFETCH(int, expected);
    QFETCH(QString, set);

    DesktopPeer desktop;
    QVERIFY(startWith(desktop, list, current));
    MessageLog messages;
    TesselDesktop ability;
    // The last branch takes whatever is neither next nor previous, here SwitchRandom.
    const int result = operation == TesselDesktop::SwitchToNext   ? ability.switchToNextWallPaper()
                       : operation == TesselDesktop::SwitchToPrev ? ability.switchToPrevWallPaper()
                                                                  : ability.switchRandomeWallPaper();
    QCOMPARE(result, expected);
    // Holds for the failing rows as well: an unusable list or a lone entry is reported by the
    // return code alone.
    QVERIFY_NO_CRITICAL(messages);
    QCOMPARE(setCalls(desktop), set.isNull() ? QStringList() : QStringList{setCall("HDMI-1", set)});
    // Fixes the order of the reads, background first and list second. value() returns an empty
    // string when too few calls were recorded, so a missing call fails the comparison instead of
    // reading past the end.
    QCOMPARE(desktop.calls().value(0), QStringLiteral("wm.GetCurrentWorkspaceBackground []"));
    QCOMPARE(desktop.calls().value(1), QStringLiteral(R"(appearance.List ["background"])"));
}

void TestTesselDesktop::randomAmongTwo()
{
    DesktopPeer desktop;
    QVERIFY(startWith(desktop, wallpapers({"A", "B"}), "A"));
    TesselDesktop ability;
    // The background follows each switch, so every switch must set the other one.
    QString expected = "B";
    // A pick that could also return the current wallpaper would pass one round with a chance of 1
    // in 2, and all 20 with about 1 in a million.
    for (int i = 0; i < 20; ++i) {
        // Without this the set calls of earlier rounds would still be in the log, and the
        // comparison with a single call would fail from the second round on.
        QVERIFY(desktop.clearCalls());
        QCOMPARE(ability.switchRandomeWallPaper(), 0);
        QCOMPARE(setCalls(desktop), QStringList{setCall("HDMI-1", expected)});
        expected = expected == "A" ? "B" : "A";
    }
}

void TestTesselDesktop::randomFromOutside()
{
    DesktopPeer desktop;
    // X is not in the list, so there is no entry to exclude and both A and B are valid results.
    QVERIFY(startWith(desktop, wallpapers({"A", "B"}), "X"));
    TesselDesktop ability;
    QCOMPARE(ability.switchRandomeWallPaper(), 0);
    const QStringList set = setCalls(desktop);
    // Has to come before first(), which must not be called on an empty list.
    QCOMPARE(set.size(), 1);
    QVERIFY2(set.first() == setCall("HDMI-1", "A") || set.first() == setCall("HDMI-1", "B"), qPrintable(set.first()));
}

void TestTesselDesktop::emptyPrimaryPassedOn()
{
    // Two ways to an empty monitor name: no display daemon at all, and a daemon whose primary is
    // the empty string. In both cases the switch succeeds and hands "" on as the monitor.
    for (bool daemon : {false, true}) {
        // Drops the peer held so far; the first pass depends on this to run without a display
        // daemon.
        m_display.reset();
        if (daemon) {
            m_display.reset(new PeerProcess(PeerProcess::peerPath("display-peer"), {"1920", "1080", "--primary", ""}));
            QVERIFY(m_display->start("com.tessel.daemon.Display"));
        }
        DesktopPeer desktop;
        QVERIFY(startWith(desktop, wallpapers({"A", "B"}), "A"));
        TesselDesktop ability;
        QCOMPARE(ability.switchToNextWallPaper(), 0);
        QCOMPARE(setCalls(desktop), QStringList{setCall("", "B")});
    }
    // Later tests, such as monitors, expect HDMI-1 and eDP-1 from the shared peer.
    initTestCase();
}

void TestTesselDesktop::switchFailures_data()
{
    // Each row uses either absent or call, not both: one leaves a whole service out, the other
    // keeps it and spoils a single member.
    QTest::addColumn<QString>("absent");
    QTest::addColumn<QString>("call"); // scripted member
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("log");
    QTest::addColumn<bool>("listAsked");

    // The background is read before the list, so a failure here means that the list is never
    // requested.
    QTest::newRow("window manager absent") << "wm" << "" << "" << "Failed to get current vm background wall paper. Error message: " << false;
    QTest::newRow("background error") << "" << "wm.GetCurrentWorkspaceBackground" << "error"
                                      << "Failed to get current vm background wall paper. Error message: " << false;
    QTest::newRow("background wrong type") << "" << "wm.GetCurrentWorkspaceBackground" << "value"
                                           << "Failed to get current vm background wall paper. Error message: " << false;
    QTest::newRow("list error") << "" << "appearance.List" << "error"
                                << "Failed to list all background wall paper. Error message: " << true;
    // The same message as for a list error, but listAsked is false because the absent service
    // records no call.
    QTest::newRow("appearance absent") << "appearance" << "" << ""
                                       << "Failed to list all background wall paper. Error message: " << false;
    // Background and list are both read successfully here; only the final step is refused.
    QTest::newRow("set error") << "" << kSet << "error" << "Execute setWallPaper failed:\n Error Message: " << true;
}

void TestTesselDesktop::switchFailures()
{
    QFETCH(QString, absent);
    QFETCH(QString, call);
    QFETCH(QString, kind);
    QFETCH(QString, log);
    QFETCH(bool, listAsked);

    DesktopPeer desktop(absent.isEmpty() ? QStringList() : QStringList{absent});
    QVERIFY(startWith(desktop, wallpapers({"A", "B"}), "A"));
    // An error carries the text "refused"; a value is the integer 3 where a string is expected,
    // which makes the reply one of the wrong type.
    if (!call.isEmpty())
        QVERIFY(desktop.script(call, kind, kind == "error" ? QVariant("refused") : QVariant(3)));
    MessageLog messages;
    TesselDesktop ability;
    // The code is the same whichever stage fails, so only the message prefix and the list request
    // tell the rows apart.
    QCOMPARE(ability.switchToNextWallPaper(), -11601);
    QVERIFY_ONE_CRITICAL(messages, log);
    QCOMPARE(desktop.calls().filter("appearance.List").size(), listAsked ? 1 : 0);
}

void TestTesselDesktop::screenSaverSwitches()
{
    DesktopPeer desktop;
    // The peer is up although nothing should reach it: its empty log shows that -23 is returned
    // without any desktop call.
    QVERIFY(desktop.start());
    MessageLog messages;
    TesselDesktop ability;
    QCOMPARE(ability.switchToNextScreenSaver(), -23);
    QCOMPARE(ability.switchToPrevScreenSaver(), -23);
    QCOMPARE(ability.switchRandomeScreenSaver(), -23);
    QVERIFY(messages.all().isEmpty());
    QCOMPARE(desktop.calls(), QStringList());
}

void TestTesselDesktop::choosers_data()
{
    QTest::addColumn<bool>("screensaver");
    QTest::addColumn<QString>("state"); // "present", "error" or "absent"

    for (bool screensaver : {false, true})
        for (const char *state : {"present", "error", "absent"})
            QTest::addRow("%s chooser, %s", screensaver ? "screensaver" : "wallpaper", state) << screensaver << state;
}

void TestTesselDesktop::choosers()
{
    QFETCH(bool, screensaver);
    QFETCH(QString, state);

    const QString member = screensaver ? "ShowScreensaverChooser" : "ShowWallpaperChooser";
    DesktopPeer desktop(state == "absent" ? QStringList{"desktop"} : QStringList());
    QVERIFY(desktop.start());
    if (state == "error")
        QVERIFY(desktop.script("desktop." + member, "error", "chooser refused"));
    MessageLog messages;
    TesselDesktop ability;
    QCOMPARE(screensaver ? ability.showScreenSaverSetting() : ability.showWallPaperSetting(),
             state == "present" ? 0 : -11601);
    if (state == "present")
        QVERIFY_NO_CRITICAL(messages);
    else
        QVERIFY_ONE_CRITICAL(messages, screensaver ? "Failed to set screen saver paper Error message: "
                                                   : "Failed to set wall paper Error message: ");
    // A refused call is still recorded, so the log is empty only when the front end is absent.
    QCOMPARE(desktop.calls(), state == "absent" ? QStringList() : QStringList{"desktop." + member + " []"});
}

void TestTesselDesktop::showDesktop()
{
    // No DesktopPeer is started in this test, so the success does not depend on one.
    TesselDesktop ability;
    QCOMPARE(ability.showDesktop(), 0);
}

void TestTesselDesktop::monitors()
{
    TesselDesktop ability;
    QString primary;
    QCOMPARE(ability.getPrimaryMonitorName(primary), 0);
    QCOMPARE(primary, QStringLiteral("HDMI-1"));
    QStringList names;
    QCOMPARE(ability.getMonitorNames(names), 0);
    // The names keep the order of the peer's arguments; the primary monitor is not moved to the
    // front.
    QCOMPARE(names, (QStringList{"eDP-1", "HDMI-1"}));
}

void TestTesselDesktop::setWallPaper()
{
    DesktopPeer desktop;
    QVERIFY(desktop.start());
    TesselDesktop ability;
    QCOMPARE(ability.setWallPaper("B"), 0);
    // Goes through Set with the key "background" and names no monitor, unlike the switches, which
    // use SetMonitorBackground with the primary monitor.
    QCOMPARE(desktop.calls(), QStringList{R"(appearance.Set ["background","B"])"});
    QVERIFY(desktop.script("appearance.Set", "error", "refused"));
    MessageLog messages;
    QCOMPARE(ability.setWallPaper("B"), -11601);
    // Qt's debug streams put a space between items and quotes round a QString, hence the double
    // space and the quoted B.
    QVERIFY_ONE_CRITICAL(messages, "Failed to set background:  \"B\"");
}

void TestTesselDesktop::listEntries()
{
    DesktopPeer desktop;
    QVERIFY(desktop.start());
    // Neither the number 3 nor an Id that is not text is dropped; both become empty strings. Four
    // elements in therefore give four names out, and positions in the list stay those of the
    // array.
    QVERIFY(desktop.setState("wallpapers", R"([{"Id":"A"}, 3, {"Id":4}, {"Id":"B"}])"));
    TesselDesktop ability;
    // The old content must be gone afterwards: the list is replaced, not appended to.
    QStringList list{"stale"};
    QCOMPARE(ability.getAllWallPaper(list), 0);
    QCOMPARE(list, (QStringList{"A", "", "", "B"}));

    QVERIFY(desktop.setState("wallpapers", "[]"));
    QCOMPARE(ability.getAllWallPaper(list), -11602);
    // The failing call still empties the list, so a caller cannot go on with the names of an
    // earlier call.
    QCOMPARE(list, QStringList());

    QString current = "kept";
    QVERIFY(desktop.script("wm.GetCurrentWorkspaceBackground", "error", "refused"));
    QCOMPARE(ability.getCurWallPaper(current), -11601);
    // The opposite rule to the list above: when the background cannot be read, the caller's string
    // keeps its value.
    QCOMPARE(current, QStringLiteral("kept"));
}

// The guiless main runs on QCoreApplication, so no screen is needed. The moc file is included
// below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestTesselDesktop)
#include "tst_tesseldesktop.moc"
