/*
 * Abstract contract through which callers read and change system settings without knowing the
 * implementation. Getters that return an int status write their value to a reference argument, so
 * the status has to be checked before the value is used. The system information queries and the
 * range limits return their value directly and have no separate status to report a failure.
 */
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QObject>

#include "tesselability_global.h"

// System settings: control-centre pages, system information, brightness,
// microphone and speaker, power saving, bluetooth, Wi-Fi, caps lock and
// natural scrolling.
class TESSEL_ABILITY_EXPORT ISystemSetting
{
public:
    virtual ~ISystemSetting() = default;
    virtual int showControlCenter() = 0;
    virtual int showControlCenterModule(const QString &module) = 0;
    // A page is addressed within its module; abilitycode.h keeps -10612 for a page that fails.
    virtual int showControlCenterModulePage(const QString &module, const QString &page) = 0;
    virtual QString queryProcessor() = 0;
    virtual QString querySystemVersion() = 0;
    virtual QString querySystemType() = 0;
    virtual QString queryKernelVersion() = 0;
    virtual quint64 queryRAMSize() = 0;
    virtual quint64 queryDiskSize() = 0;
    virtual QString queryRAMSizeFormat() = 0;
    virtual QString queryDiskSizeFormat() = 0;
    virtual double getMaxBrightness() = 0;
    virtual double getMinBrightness() = 0;
    virtual int getMonitorNames(QStringList &names) = 0;
    // Hands back one value per string key, while setBrightness changes a single monitor per call.
    virtual int getBrightness(QMap<QString, double> &brightness) = 0;
    virtual int setBrightness(const QString &monitor, double brightness) = 0;
    virtual double getMaxMicVolume() = 0;
    virtual double getMinMicVolume() = 0;
    virtual int getMicMute(bool &mute) = 0;
    virtual int setMicMute(bool mute) = 0;
    virtual int getMicVolume(double &volume) = 0;
    virtual int setMicVolume(double volume) = 0;
    virtual double getMaxSpkVolume() = 0;
    virtual double getMinSpkVolume() = 0;
    virtual int getSpkMute(bool &mute) = 0;
    virtual int setSpkMute(bool mute) = 0;
    virtual int getSpkVolume(double &volume) = 0;
    virtual int setSpkVolume(double volume) = 0;
    virtual int switchPowerSaver(bool enable) = 0;
    virtual int getPowerSaverEnable(bool &enabled) = 0;
    virtual int switchBluetooth(bool enable) = 0;
    virtual int getBluetoothEnabled(bool &enabled) = 0;
    virtual int switchWIFI(bool enable) = 0;
    virtual int getWIFIEnabled(bool &enabled) = 0;
    // This switch and the next have no matching getter, so a caller cannot read their state back
    // through this interface.
    virtual int switchCapsLocker(bool enable) = 0;
    virtual int switchNaturalRolling(bool enable) = 0;
};
Q_DECLARE_INTERFACE(ISystemSetting, "ISystemSetting")
