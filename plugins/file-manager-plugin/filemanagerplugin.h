#pragma once

#include <QObject>

#include "desktopactionplugin.h"
#include "filemanagerintentfactory.h"

// The service "fileManager". Its folders are the OS-control plugin's: it
// reads that plugin's configuration file into its own copy.
class FileManagerPlugin : public QObject, public DesktopActionPlugin<FileManagerIntentFactory>
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IServicePlugin_iid)
    Q_INTERFACES(IServicePlugin)
public:
    explicit FileManagerPlugin(QObject *parent = nullptr);
    // 0, or -3 when the file cannot be read; requests are served either way.
    int init() override;
};
