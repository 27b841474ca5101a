/*
 * Declares a QObject that implements ISystemSetting, with Q_INTERFACES letting qobject_cast reach
 * it through that interface. Calls returning int hand any value they read back through a reference
 * parameter, which keeps the status apart from the value. The query and limit getters return their
 * value directly, so they have no separate channel for a failure code.
 */
#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include "isystemsetting.h"
#include "tesselability_global.h"

// Every call reads the desktop daemons afresh: nothing is kept between calls.
class TESSEL_ABILITY_EXPORT TesselControlCenter : public QObject, public ISystemSetting
{
    Q_OBJECT
    Q_INTERFACES(ISystemSetting)
public:
    explicit TesselControlCenter(QObject *parent = nullptr);
    ~TesselControlCenter() override;

    int showControlCenter() override;
    int showControlCenterModule(const QString &module) override;
    int showControlCenterModulePage(const QString &module, const QString &page) override;
    QString queryProcessor() override;
    QString querySystemVersion() override;
    QString querySystemType() override;
    QString queryKernelVersion() override;
    // The size is 64-bit because a 32-bit count ends at 4294967295, less than common memory and
    // disk sizes in bytes.
    quint64 queryRAMSize() override;
    quint64 queryDiskSize() override;
    QString queryRAMSizeFormat() override;
    QString queryDiskSizeFormat() override;
    double getMaxBrightness() override;
    double getMinBrightness() override;
    int getMonitorNames(QStringList &names) override;
    // The map holds one level for each key, so two monitors reporting the same name would share a
    // single entry.
    int getBrightness(QMap<QString, double> &brightness) override;
    int setBrightness(const QString &monitor, double brightness) override;
    double getMaxMicVolume() override;
    double getMinMicVolume() override;
    int getMicMute(bool &mute) override;
    int setMicMute(bool mute) override;
    int getMicVolume(double &volume) override;
    int setMicVolume(double volume) override;
    double getMaxSpkVolume() override;
    double getMinSpkVolume() override;
    int getSpkMute(bool &mute) override;
    int setSpkMute(bool mute) override;
    int getSpkVolume(double &volume) override;
    int setSpkVolume(double volume) override;
    int switchPowerSaver(bool enable) override;
    int getPowerSaverEnable(bool &enabled) override;
    int switchBluetooth(bool enable) override;
    int getBluetoothEnabled(bool &enabled) override;
    int switchWIFI(bool enable) override;
    int getWIFIEnabled(bool &enabled) override;
    int switchCapsLocker(bool enable) override;
    int switchNaturalRolling(bool enable) override;
};
