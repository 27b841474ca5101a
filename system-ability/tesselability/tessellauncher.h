/*
 * Declares the launcher ability, a QObject reached through ILauncher, whose int results are RET_OK
 * or an error code; the applications folder getter is extra to the interface.
 */
#pragma once

#include <QObject>
#include <QString>

#include "ilauncher.h"
#include "tesselability_global.h"

class TESSEL_ABILITY_EXPORT TesselLauncher : public QObject, public ILauncher
{
    Q_OBJECT
    Q_INTERFACES(ILauncher)
public:
    explicit TesselLauncher(QObject *parent = nullptr);
    ~TesselLauncher() override;

    int showLauncher() override;
    int launchDesktop(const QString &desktopFile) override;
    int launchDefault(const QString &mimeType) override;

    // Where launchDefault looks for the default application's desktop file.
    QString getDefAppDirectory();
};
