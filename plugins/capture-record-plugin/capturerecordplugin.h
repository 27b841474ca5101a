/*
 * Joins QObject, which Qt's plugin loader needs, with the DesktopActionPlugin template,
 * instantiated for the screenshot and recording intent factory.
 */
#pragma once

#include <QObject>

#include "capturerecordintentfactory.h"
#include "desktopactionplugin.h"

// The service "capAndRec".
class CaptureRecordPlugin : public QObject, public DesktopActionPlugin<CaptureRecordIntentFactory>
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IServicePlugin_iid)
    Q_INTERFACES(IServicePlugin)
public:
    explicit CaptureRecordPlugin(QObject *parent = nullptr);
};
