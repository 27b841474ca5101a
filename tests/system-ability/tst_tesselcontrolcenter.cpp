// The system-setting ability against the desktop peer (control centre, system
// information, bluetooth, network, keybinding, mouse, the power daemon on the
// system bus), the display peer (monitors, brightness) and the audio-daemon
// peer in its state-only mode.
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QSysInfo>
#include <QTest>
#include <functional>

#include "abilitycode.h"
#include "abilitytest.h"
#include "desktoppeer.h"
#include "messagelog.h"
#include "peerprocess.h"
#include "tesselcontrolcenter.h"

namespace {
// Drives the audio peer through its control interface and blocks until it answers. An error reply
// or an absent peer gives false, so a QVERIFY around the call stops the test before it goes on
// with the wrong setup.
bool audioControl(const QString &method, const QVariant &argument)
{
    QDBusMessage call = QDBusMessage::createMethodCall("com.tessel.daemon.Audio", "/com/tessel/daemon/Audio",
                                                       "com.tessel.test.AudioDaemonControl", method);
    // The variant goes out as the type it holds, so a bool arrives as a boolean and a name as a
    // string.
    call << argument;
    return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

// Reads a device's property straight from the bus, past the ability, so a test can see what really
// reached a given device. A failed read gives an invalid variant, which equals neither true nor
// false.
QVariant deviceProperty(const QString &path, const QString &interface, const char *name)
{
    QDBusInterface device("com.tessel.daemon.Audio", path, interface, QDBusConnection::sessionBus());
    return device.property(name);
}
} // namespace

// The tests start the peers they need as local objects, so state and recorded calls begin afresh
// in each test and the bus names are free again afterwards. The switches share their codes: -10605
// for already on, -10606 for already off, -10602 for no device or battery, -10603 for more than
// one device. A refused or unreadable request gives -10601 or -1001, depending on the method.
class TestTesselControlCenter : public QObject
{
    Q_OBJECT
private slots:
    void pages_data();
    void pages();
    void sizeFormat_data();
    void sizeFormat();
    void systemInfo();
    void brightness();
    void brightnessWithoutDaemon();
    void audio();
    void audioFailures();
    void powerSaver();
    void bluetooth_data();
    void bluetooth();
    void bluetoothSwitching();
    void wifi_data();
    void wifi();
    void wifiSwitching();
    void capsLock();
    void naturalScroll();
};

// The three ways to open the control centre differ in failure code or log text, so each row
// carries its own. A recorded call is the member's name followed by its arguments as a JSON array.
void TestTesselControlCenter::pages_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("call");

    QTest::newRow("Show") << "Show" << -10601 << "Failed to show control center Error message:  " << "controlcenter.Show []";
    QTest::newRow("ShowModule") << "ShowModule" << -10612 << "1-Execute command failed:\n Error Message:  "
                                << R"(controlcenter.ShowModule [""])";
    QTest::newRow("ShowPage") << "ShowPage" << -10612 << "2-Execute command failed:\n Error Message:  "
                              << R"(controlcenter.ShowPage ["sound","input"])";
}

void TestTesselControlCenter::pages()
{
    QFETCH(QString, member);
    QFETCH(int, failure);
    QFETCH(QString, log);
    QFETCH(QString, call);

    DesktopPeer desktop;
    QVERIFY(desktop.start());
    TesselControlCenter center;
    // Each lambda has a type of its own, so the branches are wrapped in std::function to give the
    // conditional one common type.
    const std::function<int()> show = member == "Show"         ? std::function<int()>([&] { return center.showControlCenter(); })
                                      : member == "ShowModule" ? std::function<int()>([&] { return center.showControlCenterModule(""); })
                                                               : std::function<int()>([&] { return center.showControlCenterModulePage("sound", "input"); });
    QCOMPARE(show(), 0);
    QCOMPARE(desktop.calls(), QStringList{call});
    // The peer refuses only from here on, so the same call is seen first succeeding and then
    // failing.
    QVERIFY(desktop.script("controlcenter." + member, "error", "no such page"));
    MessageLog messages;
    QCOMPARE(show(), failure);
    QVERIFY_ONE_CRITICAL(messages, log);
}

// The unit is chosen from the byte count before rounding, in steps of 1024. One byte below 2^20 is
// still in KB and rounds up to "1024.0KB", while 2^20 itself gives "1.0MB". KB is the smallest
// unit: 1023 / 1024 rounds to "1.0KB". Above TB there is no further unit.
void TestTesselControlCenter::sizeFormat_data()
{
    QTest::addColumn<qulonglong>("bytes");
    QTest::addColumn<QString>("text");

    const qulonglong k = 1024, m = k * k, g = m * k, t = g * k;
    QTest::newRow("0") << qulonglong(0) << "0.0KB";
    QTest::newRow("1023") << qulonglong(1023) << "1.0KB";
    QTest::newRow("2^20 - 1") << m - 1 << "1024.0KB";
    QTest::newRow("2^20") << m << "1.0MB";
    QTest::newRow("2^30 - 1") << g - 1 << "1024.0MB";
    QTest::newRow("2^30") << g << "1.0GB";
    QTest::newRow("8 GB") << 8 * g << "8.0GB";
    QTest::newRow("2^40 - 1") << t - 1 << "1024.0GB";
    QTest::newRow("2^40") << t << "1.0TB";
    QTest::newRow("3 TB") << 3 * t << "3.0TB";
    // 2^63 / 2^40 = 2^23 = 8388608. A signed 64-bit value would turn negative here, so this row
    // and the next hold the whole path to unsigned numbers.
    QTest::newRow("2^63") << (qulonglong(1) << 63) << "8388608.0TB";
    QTest::newRow("2^64 - 1") << ~qulonglong(0) << "16777216.0TB";
}

void TestTesselControlCenter::sizeFormat()
{
    QFETCH(qulonglong, bytes);
    QFETCH(QString, text);

    DesktopPeer desktop;
    QVERIFY(desktop.start());
    QVERIFY(desktop.setState("memoryCap", bytes));
    QVERIFY(desktop.setState("diskCap", bytes));
    TesselControlCenter center;
    // The plain sizes must match to the byte up to 2^64 - 1, which a detour through double would
    // not preserve.
    QCOMPARE(center.queryRAMSize(), quint64(bytes));
    QCOMPARE(center.queryRAMSizeFormat(), text);
    QCOMPARE(center.queryDiskSize(), quint64(bytes));
    QCOMPARE(center.queryDiskSizeFormat(), text);
}

void TestTesselControlCenter::systemInfo()
{
    DesktopPeer desktop;
    QVERIFY(desktop.start());
    TesselControlCenter center;
    QCOMPARE(center.querySystemType(), QStringLiteral("64位"));
    // The version is two fields joined by a space; before either is set, only the space is left.
    QCOMPARE(center.querySystemVersion(), QStringLiteral(" "));
    // The same object has already answered once, so the new results below show that it asks again
    // instead of keeping old values.
    QVERIFY(desktop.setState("systemType", qlonglong(0)));
    QVERIFY(desktop.setState("distroId", "Tessel"));
    QVERIFY(desktop.setState("version", "23"));
    QVERIFY(desktop.setState("processor", "Test CPU @ 2.0GHz x 8"));
    // The reported number is placed before the unit as it is, even when it is 0.
    QCOMPARE(center.querySystemType(), QStringLiteral("0位"));
    QCOMPARE(center.querySystemVersion(), QStringLiteral("Tessel 23"));
    QCOMPARE(center.queryProcessor(), QStringLiteral("Test CPU @ 2.0GHz x 8"));
    // The kernel version comes from the running machine and not from the peer, so it is compared
    // with what Qt reports.
    QCOMPARE(center.queryKernelVersion(), QSysInfo::kernelVersion());
}

void TestTesselControlCenter::brightness()
{
    PeerProcess display(PeerProcess::peerPath("display-peer"),
                        {"0", "0", "--monitor", "eDP-1", "--monitor", "HDMI-1", "--brightness", "eDP-1=0.5",
                         "--brightness", "HDMI-1=1"});
    QVERIFY(display.start("com.tessel.daemon.Display"));
    TesselControlCenter center;
    // These limits are only reported to callers; setBrightness does not clamp to them, as the
    // levels 1.5 and 0.0 further down show.
    QCOMPARE(center.getMaxBrightness(), 1.0);
    QCOMPARE(center.getMinBrightness(), 0.1);
    // The old entry must be gone afterwards: a successful read replaces the list, and likewise the
    // map below, instead of adding to it.
    QStringList names{"stale"};
    QCOMPARE(center.getMonitorNames(names), 0);
    QCOMPARE(names, (QStringList{"eDP-1", "HDMI-1"}));
    QMap<QString, double> levels{{"stale", 0.3}};
    QCOMPARE(center.getBrightness(levels), 0);
    QCOMPARE(levels, (QMap<QString, double>{{"eDP-1", 0.5}, {"HDMI-1", 1.0}}));
    // Levels reach the daemon unchanged, out of range too.
    QCOMPARE(center.setBrightness("eDP-1", 1.5), 0);
    QCOMPARE(center.setBrightness("HDMI-1", 0.0), 0);
    QCOMPARE(center.getBrightness(levels), 0);
    QCOMPARE(levels, (QMap<QString, double>{{"eDP-1", 1.5}, {"HDMI-1", 0.0}}));
    MessageLog messages;
    // A monitor the daemon does not know is refused with one log line, and the levels of the
    // others are not involved.
    QCOMPARE(center.setBrightness("VGA-1", 0.5), -10601);
    QCOMPARE(messages.messages(QtCriticalMsg), QStringList{"Try set brightness failed."});
}

// No display peer runs here. Reading gives -1001 and leaves the caller's containers as they were,
// while writing gives -10601.
void TestTesselControlCenter::brightnessWithoutDaemon()
{
    TesselControlCenter center;
    QStringList names{"kept"};
    QMap<QString, double> levels{{"kept", 0.3}};
    MessageLog messages;
    QCOMPARE(center.getMonitorNames(names), -1001);
    QCOMPARE(center.getBrightness(levels), -1001);
    QCOMPARE(names, QStringList{"kept"});
    QCOMPARE(levels, (QMap<QString, double>{{"kept", 0.3}}));
    QCOMPARE(messages.messages(QtCriticalMsg).size(), 2);
    QCOMPARE(center.setBrightness("eDP-1", 0.5), -10601);
}

void TestTesselControlCenter::audio()
{
    // Two sources and a single sink: the default source can move from A to B during the test, and
    // calls meant for one can be told from calls that reach the other.
    PeerProcess daemon(PeerProcess::peerPath("tz_peer_audiodaemon"),
                       {"--state-only", "--source", "A", "--source", "B", "--sink", "S", "--max-ui-volume", "1"});
    QVERIFY(daemon.start("com.tessel.daemon.Audio"));
    TesselControlCenter center;
    QCOMPARE(center.getMaxMicVolume(), 1.0);
    QCOMPARE(center.getMinMicVolume(), 0.0);
    QCOMPARE(center.getMaxSpkVolume(), 1.0);
    QCOMPARE(center.getMinSpkVolume(), 0.0);

    // Both variables start with values that differ from the expected ones, so a getter that
    // returned 0 without writing would be noticed.
    double volume = -1;
    bool mute = true;
    QCOMPARE(center.setMicVolume(0.8), 0);
    QCOMPARE(center.getMicVolume(volume), 0);
    QCOMPARE(volume, 0.8);
    QCOMPARE(center.getMicMute(mute), 0);
    QCOMPARE(mute, false);
    // The next call finds the new default source.
    QVERIFY(audioControl("SetDefaultSource", "B"));
    QCOMPARE(center.getMicVolume(volume), 0);
    // 0.5 is B's own level, as nothing has set it yet; 0.8 would mean that A was still being read.
    QCOMPARE(volume, 0.5);
    // Muting takes the state wanted and is no toggle. Unlike the switches for power or network, it
    // has no separate code for a state already reached.
    QCOMPARE(center.setMicMute(true), 0);
    QCOMPARE(center.setMicMute(false), 0);
    QCOMPARE(center.setMicMute(true), 0);
    // Read from the devices themselves: only B, the default source, was muted, and A was left
    // alone.
    QCOMPARE(deviceProperty("/com/tessel/daemon/Audio/Source_B", "com.tessel.daemon.Audio.Source", "Mute"), QVariant(true));
    QCOMPARE(deviceProperty("/com/tessel/daemon/Audio/Source_A", "com.tessel.daemon.Audio.Source", "Mute"), QVariant(false));

    // Above MaxUIVolume still goes out unchanged.
    QCOMPARE(center.setSpkVolume(1.2), 0);
    // The maximum reported above is 1.0, yet 1.2 is stored and read back.
    QCOMPARE(center.getSpkVolume(volume), 0);
    QCOMPARE(volume, 1.2);
    QCOMPARE(center.setSpkMute(true), 0);
    QCOMPARE(center.getSpkMute(mute), 0);
    QCOMPARE(mute, true);
}

void TestTesselControlCenter::audioFailures()
{
    TesselControlCenter center;
    // This getter returns the volume itself and has no room for an error code, so an absent daemon
    // reads as 0.0. The same object works once the daemon has started, so the failed attempt does
    // not tie it to an absent service.
    QCOMPARE(center.getMaxSpkVolume(), 0.0); // no daemon

    PeerProcess daemon(PeerProcess::peerPath("tz_peer_audiodaemon"), {"--state-only", "--source", "A", "--sink", "S"});
    QVERIFY(daemon.start("com.tessel.daemon.Audio"));
    QVERIFY(audioControl("SetFailing", true));
    // Each setter is paired with its exact message. The volume setters append the daemon's error
    // text in quotes; the mute setters do not.
    const QList<QPair<std::function<int()>, QString>> setters{
        {[&] { return center.setMicMute(true); }, "Try to SetMute(mute) failed."},
        {[&] { return center.setSpkMute(true); }, "Try to SetMute(mute) failed."},
        {[&] { return center.setMicVolume(0.2); }, "Try to set volume failed. \"device refused\""},
        {[&] { return center.setSpkVolume(0.2); }, "Try to set Spk volume failed. \"device refused\""},
    };
    for (const auto &setter : setters) {
        // A new log for each setter keeps the messages apart, so the comparison below also proves
        // that a failure logs just one critical line.
        MessageLog messages;
        QCOMPARE(setter.first(), -10601);
        QCOMPARE(messages.messages(QtCriticalMsg), QStringList{setter.second});
    }

    // A default device that is not there: nothing can be read or set.
    QVERIFY(audioControl("SetFailing", false));
    // Both defaults now name devices that do not exist, though the daemon itself answers normally
    // again.
    QVERIFY(audioControl("SetDefaultSource", "gone"));
    QVERIFY(audioControl("SetDefaultSink", "gone"));
    // Neither value may change through the four failing getters; both are checked after the loop.
    bool mute = true;
    double volume = 0.7;
    for (const auto &getter : QList<std::function<int()>>{[&] { return center.getMicMute(mute); },
                                                           [&] { return center.getSpkMute(mute); },
                                                           [&] { return center.getMicVolume(volume); },
                                                           [&] { return center.getSpkVolume(volume); }}) {
        MessageLog messages;
        QCOMPARE(getter(), -1001);
        QCOMPARE(messages.messages(QtCriticalMsg).size(), 1);
    }
    QCOMPARE(mute, true);
    QCOMPARE(volume, 0.7);
    // With the device gone, setters report -10601 where the getters gave -1001.
    QCOMPARE(center.setMicVolume(0.3), -10601);
    QCOMPARE(center.setSpkMute(false), -10601);
}

void TestTesselControlCenter::powerSaver()
{
    DesktopPeer desktop;
    QVERIFY(desktop.start());
    TesselControlCenter center;
    bool enabled = true;
    // The saver starts switched off, so the first request to turn it off changes nothing and gives
    // -10606.
    QCOMPARE(center.getPowerSaverEnable(enabled), 0);
    QCOMPARE(enabled, false);
    QCOMPARE(center.switchPowerSaver(false), -10606);
    QCOMPARE(center.switchPowerSaver(true), 0);
    QCOMPARE(center.switchPowerSaver(true), -10605);
    QCOMPARE(center.switchPowerSaver(false), 0);
    // Four requests led to two calls: those that matched the current state sent nothing. Switching
    // off sets the mode "balance".
    QCOMPARE(desktop.calls(), (QStringList{R"(power.SetMode ["powersave"])", R"(power.SetMode ["balance"])"}));

    // A refusal is seen.
    QVERIFY(desktop.script("power.SetMode", "error", "mode refused"));
    MessageLog messages;
    // The saver is off at this point, so the request passes the check of the current state and
    // really reaches SetMode. Had it been on, the result would be -10605 and the refusal would go
    // unseen.
    QCOMPARE(center.switchPowerSaver(true), -10601);
    QVERIFY_ONE_CRITICAL(messages, "Failed to set the power mode Error message:  ");

    // No battery: nothing is read out or sent.
    QVERIFY(desktop.clearCalls());
    QVERIFY(desktop.setState("hasBattery", false));
    // Set to true again, so an output written in spite of the failure would show as false.
    enabled = true;
    QCOMPARE(center.getPowerSaverEnable(enabled), -10602);
    QCOMPARE(enabled, true);
    QCOMPARE(center.switchPowerSaver(true), -10602);
    // The battery is checked before the mode; otherwise switching off what is already off would
    // give -10606.
    QCOMPARE(center.switchPowerSaver(false), -10602);
    QCOMPARE(desktop.calls(), QStringList());
}

void TestTesselControlCenter::bluetooth_data()
{
    QTest::addColumn<QString>("adapters");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("log");

    QTest::newRow("none") << "[]" << -10602 << "";
    // With two adapters none is picked, not even the one that is powered, and nothing is logged.
    QTest::newRow("two") << R"([{"Path":"/a","Powered":true},{"Path":"/b","Powered":false}])" << -10603 << "";
    // The top level must be an array. An object is treated like text that cannot be parsed, even
    // if it describes a single adapter.
    QTest::newRow("an object") << R"({"Path":"/a"})" << -1001 << "Parse bluetooth reply json error:  ";
    QTest::newRow("empty") << "" << -1001 << "Parse bluetooth reply json error:  ";
    QTest::newRow("not JSON") << "adapters" << -1001 << "Parse bluetooth reply json error:  ";
}

void TestTesselControlCenter::bluetooth()
{
    QFETCH(QString, adapters);
    QFETCH(int, expected);
    QFETCH(QString, log);

    DesktopPeer desktop;
    QVERIFY(desktop.start());
    QVERIFY(desktop.setState("adapters", adapters));
    TesselControlCenter center;
    // The first lambda checks two things in one number: if the getter had cleared its output, it
    // returns 1, which no row expects. All three runs must end in the same code, whichever state
    // was asked for.
    for (const auto &run : QList<std::function<int()>>{[&] { bool e = true; const int r = center.getBluetoothEnabled(e); return e ? r : 1; },
                                                        [&] { return center.switchBluetooth(true); },
                                                        [&] { return center.switchBluetooth(false); }}) {
        MessageLog messages;
        QCOMPARE(run(), expected);
        if (log.isEmpty())
            QVERIFY_NO_CRITICAL(messages);
        else
            QVERIFY_ONE_CRITICAL(messages, log);
    }
    // Each of the three runs lists the adapters once and stops there, so no adapter was switched.
    // QVector is used for its constructor that repeats a value.
    QCOMPARE(desktop.calls(), QStringList(QVector<QString>(3, "bluetooth.GetAdapters []").toList()));
}

void TestTesselControlCenter::bluetoothSwitching()
{
    DesktopPeer desktop;
    QVERIFY(desktop.start());
    TesselControlCenter center;
    // No "Powered" reads as off.
    QVERIFY(desktop.setState("adapters", R"([{"Path":"/adapter/0"}])"));
    bool enabled = true;
    QCOMPARE(center.getBluetoothEnabled(enabled), 0);
    QCOMPARE(enabled, false);
    QCOMPARE(center.switchBluetooth(false), -10606);
    QCOMPARE(center.switchBluetooth(true), 0);
    // The filter drops the listing calls. Only the change from off to on was sent, with the
    // adapter's path and the new state.
    QCOMPARE(desktop.calls().filter("SetAdapterPowered"), QStringList{R"(bluetooth.SetAdapterPowered ["/adapter/0",true])"});

    QVERIFY(desktop.clearCalls());
    // The list is replaced by hand so that the next request finds the adapter on.
    QVERIFY(desktop.setState("adapters", R"([{"Path":"/adapter/0","Powered":true}])"));
    QCOMPARE(center.switchBluetooth(true), -10605);
    QCOMPARE(desktop.calls().filter("SetAdapterPowered"), QStringList());
    QVERIFY(desktop.script("bluetooth.SetAdapterPowered", "error", "adapter refused"));
    MessageLog messages;
    // The adapter still counts as on, so the request to turn it off gets as far as the refused
    // call. That gives -1001, where the power saver gives -10601 for a refusal.
    QCOMPARE(center.switchBluetooth(false), -1001);
    QVERIFY_ONE_CRITICAL(messages, "Set the Bluetooth adapter powered error:");
    QVERIFY(desktop.script("bluetooth.GetAdapters", "error", "daemon broken"));
    MessageLog listing;
    // When the listing itself fails, the message differs from the one for a list that cannot be
    // parsed, though the code is the same.
    QCOMPARE(center.getBluetoothEnabled(enabled), -1001);
    QCOMPARE(listing.messages(QtCriticalMsg), QStringList{"List the Bluetooth device error."});
}

// The device list must be a JSON object. A "wireless" entry that is absent, empty or no array
// means no device, -10602, whereas a top level that is no object is a parse error, -1001.
void TestTesselControlCenter::wifi_data()
{
    QTest::addColumn<QString>("devices");
    QTest::addColumn<int>("expected");

    QTest::newRow("no wireless") << R"({"wired":[{"Path":"/w"}]})" << -10602;
    QTest::newRow("wireless an object") << R"({"wireless":{"Path":"/w"}})" << -10602;
    QTest::newRow("wireless empty") << R"({"wireless":[]})" << -10602;
    QTest::newRow("two") << R"({"wireless":[{"Path":"/a"},{"Path":"/b"}]})" << -10603;
    QTest::newRow("an array") << R"([{"Path":"/a"}])" << -1001;
    QTest::newRow("not JSON") << "wireless" << -1001;
}

void TestTesselControlCenter::wifi()
{
    QFETCH(QString, devices);
    QFETCH(int, expected);

    DesktopPeer desktop;
    QVERIFY(desktop.start());
    QVERIFY(desktop.setState("devices", devices));
    TesselControlCenter center;
    // As with bluetooth, the first lambda returns 1 if the getter touched its output on failure.
    for (const auto &run : QList<std::function<int()>>{[&] { bool e = true; const int r = center.getWIFIEnabled(e); return e ? r : 1; },
                                                        [&] { return center.switchWIFI(true); },
                                                        [&] { return center.switchWIFI(false); }}) {
        MessageLog messages;
        QCOMPARE(run(), expected);
        // Only a list that cannot be parsed is logged; having no device or too many is an ordinary
        // answer.
        QCOMPARE(messages.messages(QtCriticalMsg).size(), expected == -1001 ? 1 : 0);
    }
    // All these cases are settled from the device list alone, and reading it leaves no entry among
    // the calls. No device was queried or switched.
    QCOMPARE(desktop.calls(), QStringList());
}

void TestTesselControlCenter::wifiSwitching()
{
    DesktopPeer desktop;
    QVERIFY(desktop.start());
    QVERIFY(desktop.setState("devices", R"({"wireless":[{"Path":"/dev/wlan0"}]})"));
    TesselControlCenter center;
    bool enabled = true;
    QCOMPARE(center.getWIFIEnabled(enabled), 0);
    QCOMPARE(enabled, false);
    QCOMPARE(center.switchWIFI(false), -10606);
    QCOMPARE(center.switchWIFI(true), 0);
    QCOMPARE(center.switchWIFI(true), -10605);
    QCOMPARE(desktop.calls().filter("EnableDevice"), QStringList{R"(network.EnableDevice ["/dev/wlan0",true])"});
    // One query from getWIFIEnabled and one from each of the three switch requests: 1 + 3 = 4. The
    // state is asked for each time and not remembered from the last switch.
    QCOMPARE(desktop.calls().filter("IsDeviceEnabled").size(), 4);

    QVERIFY(desktop.script("network.EnableDevice", "error", "device refused"));
    MessageLog messages;
    // The device was switched on above, so the request to turn it off is not cut short by -10606
    // and reaches the refused call.
    QCOMPARE(center.switchWIFI(false), -1001);
    QVERIFY_ONE_CRITICAL(messages, "WIFI call EnableDevice error:");
    QVERIFY(desktop.script("network.IsDeviceEnabled", "error", "device unknown"));
    MessageLog reading;
    // The value is set again before the failing read, which must leave it as it is.
    enabled = false;
    QCOMPARE(center.getWIFIEnabled(enabled), -1001);
    QCOMPARE(enabled, false);
    QVERIFY_ONE_CRITICAL(reading, "WIFI call IsDeviceEnabled error:");
}

void TestTesselControlCenter::capsLock()
{
    DesktopPeer desktop;
    QVERIFY(desktop.start());
    TesselControlCenter center;
    // The lock starts off, so asking for off is answered without a call to the daemon.
    QCOMPARE(center.switchCapsLocker(false), -10606);
    QCOMPARE(center.switchCapsLocker(true), 0);
    QCOMPARE(center.switchCapsLocker(true), -10605);
    // A state that is neither on nor off is set either way.
    QVERIFY(desktop.setState("capsLock", 2));
    // The state 2 matches neither request, so off is sent here and on is sent below, and neither
    // gives a code for an unchanged state.
    QCOMPARE(center.switchCapsLocker(false), 0);
    QVERIFY(desktop.setState("capsLock", 2));
    QCOMPARE(center.switchCapsLocker(true), 0);
    // The first entry comes from the switch at the start, the other two from the state 2. The two
    // requests that found their state already reached left no entry.
    QCOMPARE(desktop.calls().filter("SetCapsLockState"),
             (QStringList{"keybinding.SetCapsLockState [1]", "keybinding.SetCapsLockState [0]",
                          "keybinding.SetCapsLockState [1]"}));

    // The last successful call left the lock on, so the request for off below has to go out and
    // meets the refusal.
    QVERIFY(desktop.script("keybinding.SetCapsLockState", "error", "refused"));
    {
        // The block ends this log before the loop below opens its own.
        MessageLog messages;
        QCOMPARE(center.switchCapsLocker(false), -10601);
        QVERIFY_ONE_CRITICAL(messages, "3-Execute command failed: \n Error Message:  ");
    }
    // Two ways for the read to fail: an error reply, and a reply with the text "on" where a number
    // is expected. Neither may be taken for a state, so the switch stops with -1001.
    for (const char *kind : {"error", "value"}) {
        QVERIFY(desktop.script("keybinding.GetCapsLockState", kind, "on"));
        MessageLog messages;
        QCOMPARE(center.switchCapsLocker(true), -1001);
        QCOMPARE(messages.messages(QtCriticalMsg), QStringList{"Get capslocker status error"});
    }
}

void TestTesselControlCenter::naturalScroll()
{
    // The object outlives the first peer and is used again with the second, so it must not rely on
    // anything it read before.
    TesselControlCenter center;
    {
        // The block ends the first peer before the second is started under the same bus names.
        DesktopPeer desktop;
        QVERIFY(desktop.start());
        QCOMPARE(center.switchNaturalRolling(false), -10606);
        QCOMPARE(center.switchNaturalRolling(true), 0);
        QCOMPARE(center.switchNaturalRolling(true), -10605);
        // Of the three requests only one wrote the property; the other two matched the value
        // already there.
        QCOMPARE(desktop.calls(), QStringList{"mouse.NaturalScroll [true]"});
    }
    // A write nobody takes is a refusal.
    DesktopPeer desktop({"mouse"});
    QVERIFY(desktop.start());
    MessageLog messages;
    // The setting was on with the first peer, yet the result is not -10605: the old value is not
    // remembered, and a value that cannot be read does not count as on.
    QCOMPARE(center.switchNaturalRolling(true), -10601);
    QVERIFY_ONE_CRITICAL(messages, "Failed to set natural scroll Error message:  ");
}

// As these tests talk only to the bus, an application object without a display is enough.
QTEST_GUILESS_MAIN(TestTesselControlCenter)
#include "tst_tesselcontrolcenter.moc"
