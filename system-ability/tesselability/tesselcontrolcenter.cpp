#include "tesselcontrolcenter.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>
#include <sys/utsname.h>

#include "__bluetooth_interface.h"
#include "__display_interface.h"
#include "__mouse_interface.h"
#include "__network_interface.h"
#include "__systeminfo_interface.h"
#include "__systempower_interface.h"
#include "abilitycode.h"
#include "displaymonitors.h"

namespace {
const QString kControlCenter = QStringLiteral("com.tessel.ovd.ControlCenter");
const QString kAudio = QStringLiteral("com.tessel.daemon.Audio");
const QString kMouse = QStringLiteral("com.tessel.daemon.InputDevices");
const QString kMousePath = QStringLiteral("/com/tessel/daemon/InputDevice/Mouse");

QDBusMessage callControlCenter(const QString &method, const QVariantList &args = QVariantList())
{
    QDBusInterface center(kControlCenter, QStringLiteral("/com/tessel/ovd/ControlCenter"), kControlCenter,
                          QDBusConnection::sessionBus());
    return center.callWithArgumentList(QDBus::AutoDetect, method, args);
}

QString formatSize(quint64 bytes)
{
    double value = double(bytes);
    QString unit;
    if (bytes > 0xFFFFFFFFFFull) {
        value /= double(1ull << 40);
        unit = QStringLiteral("TB");
    } else if (bytes > 0x3FFFFFFFull) {
        value /= double(1ull << 30);
        unit = QStringLiteral("GB");
    } else if (bytes <= 0xFFFFFull) {
        value /= 1024.0;
        unit = QStringLiteral("KB");
    } else {
        value /= double(1ull << 20);
        unit = QStringLiteral("MB");
    }
    return QString::number(value, 'f', 1) + unit;
}

__SystemInfo *systemInfo(QObject *parent)
{
    return new __SystemInfo(QStringLiteral("com.tessel.daemon.SystemInfo"), QStringLiteral("/com/tessel/daemon/SystemInfo"),
                            QDBusConnection::sessionBus(), parent);
}

// The default microphone ("DefaultSource", a Source) or speaker ("DefaultSink", a Sink), found anew.
QDBusInterface *defaultDevice(bool microphone)
{
    QDBusInterface daemon(kAudio, QStringLiteral("/com/tessel/daemon/Audio"), kAudio, QDBusConnection::sessionBus());
    const QDBusObjectPath path =
        qvariant_cast<QDBusObjectPath>(daemon.property(microphone ? "DefaultSource" : "DefaultSink"));
    return new QDBusInterface(kAudio, path.path(),
                              microphone ? QStringLiteral("com.tessel.daemon.Audio.Source")
                                         : QStringLiteral("com.tessel.daemon.Audio.Sink"),
                              QDBusConnection::sessionBus());
}

int readMute(bool microphone, bool &mute)
{
    const std::unique_ptr<QDBusInterface> device(defaultDevice(microphone));
    const QVariant value = device->property("Mute");
    if (value.userType() != QMetaType::Bool) {
        qCritical() << "Failed to read the mute state of" << device->path();
        return ERR_DEVICE_STATE_FAILED;
    }
    mute = value.toBool();
    return RET_OK;
}

int readVolume(bool microphone, double &volume)
{
    const std::unique_ptr<QDBusInterface> device(defaultDevice(microphone));
    const QVariant value = device->property("Volume");
    bool ok = false;
    const double read = value.toDouble(&ok);
    if (!value.isValid() || !ok) {
        qCritical() << "Failed to read the volume of" << device->path();
        return ERR_DEVICE_STATE_FAILED;
    }
    volume = read;
    return RET_OK;
}

// The device's method call; its error message, or a null text when it went through.
QString callDevice(bool microphone, const QString &method, const QVariantList &args)
{
    const std::unique_ptr<QDBusInterface> device(defaultDevice(microphone));
    const QDBusMessage reply = device->callWithArgumentList(QDBus::Block, method, args);
    return reply.type() == QDBusMessage::ErrorMessage ? reply.errorMessage() : QString();
}

// A switch asked for the state that already holds sends nothing.
int alreadyHolds(bool current, bool enable)
{
    if (enable && current)
        return ERR_ALREADY_ON;
    if (!enable && !current)
        return ERR_ALREADY_OFF;
    return RET_OK;
}

// The one bluetooth adapter: its path and whether it is on.
int findAdapter(__Bluetooth &bluetooth, QString &path, bool &powered)
{
    QDBusPendingReply<QString> reply = bluetooth.GetAdapters();
    reply.waitForFinished();
    if (reply.isError()) {
        qCritical() << "List the Bluetooth device error.";
        return ERR_DEVICE_STATE_FAILED;
    }
    const QJsonDocument document = QJsonDocument::fromJson(reply.value().toUtf8());
    if (document.isNull() || !document.isArray()) {
        qCritical() << "Parse bluetooth reply json error: " << reply.value();
        return ERR_DEVICE_STATE_FAILED;
    }
    const QJsonArray adapters = document.array();
    if (adapters.isEmpty())
        return ERR_DEVICE_MISSING;
    if (adapters.size() > 1)
        return ERR_DEVICE_NOT_UNIQUE;
    const QJsonObject adapter = adapters.first().toObject();
    path = adapter.value(QStringLiteral("Path")).toString();
    powered = adapter.value(QStringLiteral("Powered")).toBool(false);
    return RET_OK;
}

// The one wireless device: its path and whether it is enabled.
int findWireless(__Network &network, QString &path, bool &enabled)
{
    const QString devices = network.devices();
    const QJsonDocument document = QJsonDocument::fromJson(devices.toUtf8());
    if (document.isNull() || !document.isObject()) {
        qCritical() << "Parse network devices json error: " << devices;
        return ERR_DEVICE_STATE_FAILED;
    }
    const QJsonValue wireless = document.object().value(QStringLiteral("wireless"));
    if (!wireless.isArray() || wireless.toArray().isEmpty())
        return ERR_DEVICE_MISSING;
    if (wireless.toArray().size() > 1)
        return ERR_DEVICE_NOT_UNIQUE;
    path = wireless.toArray().first().toObject().value(QStringLiteral("Path")).toString();
    QDBusPendingReply<bool> reply = network.IsDeviceEnabled(QDBusObjectPath(path));
    reply.waitForFinished();
    if (reply.isError()) {
        qCritical() << "WIFI call IsDeviceEnabled error:" << reply.error().message();
        return ERR_DEVICE_STATE_FAILED;
    }
    enabled = reply.value();
    return RET_OK;
}

__SystemPower *power(QObject *parent)
{
    return new __SystemPower(QStringLiteral("com.tessel.system.Power"), QStringLiteral("/com/tessel/system/Power"),
                             QDBusConnection::systemBus(), parent);
}
} // namespace

TesselControlCenter::TesselControlCenter(QObject *parent) : QObject(parent) {}

TesselControlCenter::~TesselControlCenter() = default;

int TesselControlCenter::showControlCenter()
{
    const QDBusMessage reply = callControlCenter(QStringLiteral("Show"));
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCritical() << "Failed to show control center" << "Error message: " << reply.errorMessage();
        return ERR_SETTING_CALL_FAILED;
    }
    return RET_OK;
}

int TesselControlCenter::showControlCenterModule(const QString &module)
{
    const QDBusMessage reply = callControlCenter(QStringLiteral("ShowModule"), {module});
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCritical() << "1-Execute command failed:\n" << "Error Message: " << reply.errorMessage() << module << "\n";
        return ERR_CONTROL_CENTER_PAGE_FAILED;
    }
    return RET_OK;
}

int TesselControlCenter::showControlCenterModulePage(const QString &module, const QString &page)
{
    const QDBusMessage reply = callControlCenter(QStringLiteral("ShowPage"), {module, page});
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCritical() << "2-Execute command failed:\n" << "Error Message: " << reply.errorMessage() << page << module;
        return ERR_CONTROL_CENTER_PAGE_FAILED;
    }
    return RET_OK;
}

QString TesselControlCenter::queryProcessor()
{
    const std::unique_ptr<__SystemInfo> info(systemInfo(this));
    return info->processor();
}

QString TesselControlCenter::querySystemVersion()
{
    const std::unique_ptr<__SystemInfo> info(systemInfo(this));
    return info->distroID() + QLatin1Char(' ') + info->version();
}

QString TesselControlCenter::querySystemType()
{
    const std::unique_ptr<__SystemInfo> info(systemInfo(this));
    return QStringLiteral("%1位").arg(info->systemType());
}

QString TesselControlCenter::queryKernelVersion()
{
    struct utsname name;
    if (uname(&name) != 0)
        return QString();
    return QString::fromLocal8Bit(name.release);
}

quint64 TesselControlCenter::queryRAMSize()
{
    const std::unique_ptr<__SystemInfo> info(systemInfo(this));
    return info->memoryCap();
}

quint64 TesselControlCenter::queryDiskSize()
{
    const std::unique_ptr<__SystemInfo> info(systemInfo(this));
    return info->diskCap();
}

QString TesselControlCenter::queryRAMSizeFormat()
{
    return formatSize(queryRAMSize());
}

QString TesselControlCenter::queryDiskSizeFormat()
{
    return formatSize(queryDiskSize());
}

double TesselControlCenter::getMaxBrightness()
{
    return 1.0;
}

double TesselControlCenter::getMinBrightness()
{
    return 0.1;
}

int TesselControlCenter::getMonitorNames(QStringList &names)
{
    QStringList found;
    if (!readDisplayMonitorNames(this, found)) {
        qCritical() << "Failed to read the monitors of the display daemon";
        return ERR_DEVICE_STATE_FAILED;
    }
    names = found;
    return RET_OK;
}

int TesselControlCenter::getBrightness(QMap<QString, double> &brightness)
{
    registerBrightnessMap();
    __Display display(QStringLiteral("com.tessel.daemon.Display"), QStringLiteral("/com/tessel/daemon/Display"),
                      QDBusConnection::sessionBus(), this);
    const QVariant levels = display.property("Brightness");
    if (!levels.isValid()) {
        qCritical() << "Failed to read the brightness of the display daemon";
        return ERR_DEVICE_STATE_FAILED;
    }
    brightness = qvariant_cast<BrightnessMap>(levels);
    return RET_OK;
}

int TesselControlCenter::setBrightness(const QString &monitor, double brightness)
{
    __Display display(QStringLiteral("com.tessel.daemon.Display"), QStringLiteral("/com/tessel/daemon/Display"),
                      QDBusConnection::sessionBus(), this);
    QDBusPendingReply<> reply = display.SetBrightness(monitor, brightness);
    reply.waitForFinished();
    if (reply.isError()) {
        qCritical() << "Try set brightness failed.";
        return ERR_SETTING_CALL_FAILED;
    }
    return RET_OK;
}

double TesselControlCenter::getMaxMicVolume()
{
    return 1.0;
}

double TesselControlCenter::getMinMicVolume()
{
    return 0.0;
}

int TesselControlCenter::getMicMute(bool &mute)
{
    return readMute(true, mute);
}

int TesselControlCenter::setMicMute(bool mute)
{
    if (!callDevice(true, QStringLiteral("SetMute"), {mute}).isNull()) {
        qCritical() << "Try to SetMute(mute) failed.";
        return ERR_SETTING_CALL_FAILED;
    }
    return RET_OK;
}

int TesselControlCenter::getMicVolume(double &volume)
{
    return readVolume(true, volume);
}

int TesselControlCenter::setMicVolume(double volume)
{
    const QString error = callDevice(true, QStringLiteral("SetVolume"), {volume, true});
    if (!error.isNull()) {
        qCritical() << "Try to set volume failed." << error;
        return ERR_SETTING_CALL_FAILED;
    }
    return RET_OK;
}

double TesselControlCenter::getMaxSpkVolume()
{
    QDBusInterface daemon(kAudio, QStringLiteral("/com/tessel/daemon/Audio"), kAudio, QDBusConnection::sessionBus());
    return daemon.property("MaxUIVolume").toDouble();
}

double TesselControlCenter::getMinSpkVolume()
{
    return 0.0;
}

int TesselControlCenter::getSpkMute(bool &mute)
{
    return readMute(false, mute);
}

int TesselControlCenter::setSpkMute(bool mute)
{
    if (!callDevice(false, QStringLiteral("SetMute"), {mute}).isNull()) {
        qCritical() << "Try to SetMute(mute) failed.";
        return ERR_SETTING_CALL_FAILED;
    }
    return RET_OK;
}

int TesselControlCenter::getSpkVolume(double &volume)
{
    return readVolume(false, volume);
}

int TesselControlCenter::setSpkVolume(double volume)
{
    const QString error = callDevice(false, QStringLiteral("SetVolume"), {volume, true});
    if (!error.isNull()) {
        qCritical() << "Try to set Spk volume failed." << error;
        return ERR_SETTING_CALL_FAILED;
    }
    return RET_OK;
}

int TesselControlCenter::switchPowerSaver(bool enable)
{
    const std::unique_ptr<__SystemPower> daemon(power(this));
    if (!daemon->hasBattery())
        return ERR_DEVICE_MISSING;
    const int held = alreadyHolds(daemon->powerSavingModeEnabled(), enable);
    if (held != RET_OK)
        return held;
    QDBusPendingReply<> reply = daemon->SetMode(enable ? QStringLiteral("powersave") : QStringLiteral("balance"));
    reply.waitForFinished();
    if (reply.isError()) {
        qCritical() << "Failed to set the power mode" << "Error message: " << reply.error().message();
        return ERR_SETTING_CALL_FAILED;
    }
    return RET_OK;
}

int TesselControlCenter::getPowerSaverEnable(bool &enabled)
{
    const std::unique_ptr<__SystemPower> daemon(power(this));
    if (!daemon->hasBattery())
        return ERR_DEVICE_MISSING;
    enabled = daemon->powerSavingModeEnabled();
    return RET_OK;
}

int TesselControlCenter::switchBluetooth(bool enable)
{
    __Bluetooth bluetooth(QStringLiteral("com.tessel.daemon.Bluetooth"), QStringLiteral("/com/tessel/daemon/Bluetooth"),
                          QDBusConnection::sessionBus(), this);
    QString path;
    bool powered = false;
    int result = findAdapter(bluetooth, path, powered);
    if (result == RET_OK)
        result = alreadyHolds(powered, enable);
    if (result != RET_OK)
        return result;
    QDBusPendingReply<> reply = bluetooth.SetAdapterPowered(QDBusObjectPath(path), enable);
    reply.waitForFinished();
    if (reply.isError()) {
        qCritical() << "Set the Bluetooth adapter powered error:" << reply.error().message();
        return ERR_DEVICE_STATE_FAILED;
    }
    return RET_OK;
}

int TesselControlCenter::getBluetoothEnabled(bool &enabled)
{
    __Bluetooth bluetooth(QStringLiteral("com.tessel.daemon.Bluetooth"), QStringLiteral("/com/tessel/daemon/Bluetooth"),
                          QDBusConnection::sessionBus(), this);
    QString path;
    bool powered = false;
    const int result = findAdapter(bluetooth, path, powered);
    if (result == RET_OK)
        enabled = powered;
    return result;
}

int TesselControlCenter::switchWIFI(bool enable)
{
    __Network network(QStringLiteral("com.tessel.daemon.Network"), QStringLiteral("/com/tessel/daemon/Network"),
                      QDBusConnection::sessionBus(), this);
    QString path;
    bool current = false;
    int result = findWireless(network, path, current);
    if (result == RET_OK)
        result = alreadyHolds(current, enable);
    if (result != RET_OK)
        return result;
    QDBusPendingReply<> reply = network.EnableDevice(QDBusObjectPath(path), enable);
    reply.waitForFinished();
    if (reply.isError()) {
        qCritical() << "WIFI call EnableDevice error:" << reply.error().message();
        return ERR_DEVICE_STATE_FAILED;
    }
    return RET_OK;
}

int TesselControlCenter::getWIFIEnabled(bool &enabled)
{
    __Network network(QStringLiteral("com.tessel.daemon.Network"), QStringLiteral("/com/tessel/daemon/Network"),
                      QDBusConnection::sessionBus(), this);
    QString path;
    bool current = false;
    const int result = findWireless(network, path, current);
    if (result == RET_OK)
        enabled = current;
    return result;
}

int TesselControlCenter::switchCapsLocker(bool enable)
{
    const QString name = QStringLiteral("com.tessel.daemon.Keybinding");
    QDBusInterface keybinding(name, QStringLiteral("/com/tessel/daemon/Keybinding"), name,
                              QDBusConnection::sessionBus());
    const QDBusMessage state = keybinding.call(QStringLiteral("GetCapsLockState"));
    const QVariant value = state.arguments().value(0);
    if (state.type() == QDBusMessage::ErrorMessage || value.userType() != QMetaType::Int) {
        qCritical() << "Get capslocker status error";
        return ERR_DEVICE_STATE_FAILED;
    }
    // Only 1 and 0 are states that already hold; anything else is set either way.
    if (enable && value.toInt() == 1)
        return ERR_ALREADY_ON;
    if (!enable && value.toInt() == 0)
        return ERR_ALREADY_OFF;
    const QDBusMessage reply = keybinding.call(QStringLiteral("SetCapsLockState"), enable ? 1 : 0);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCritical() << "3-Execute command failed: \n" << "Error Message: " << reply.errorMessage();
        return ERR_SETTING_CALL_FAILED;
    }
    return RET_OK;
}

int TesselControlCenter::switchNaturalRolling(bool enable)
{
    {
        __Mouse mouse(kMouse, kMousePath, QDBusConnection::sessionBus(), this);
        const int held = alreadyHolds(mouse.naturalScroll(), enable);
        if (held != RET_OK)
            return held;
    }
    // A proxy of its own, so that its error is the write's.
    __Mouse mouse(kMouse, kMousePath, QDBusConnection::sessionBus(), this);
    mouse.setNaturalScroll(enable);
    if (mouse.lastError().isValid()) {
        qCritical() << "Failed to set natural scroll" << "Error message: " << mouse.lastError().message();
        return ERR_SETTING_CALL_FAILED;
    }
    return RET_OK;
}
