/*
 * Declares the mail plugin, which inherits its service creation from the shared template and
 * supplies MailIntentFactory as the intent source.
 */
#pragma once

#include <QObject>

#include "desktopactionplugin.h"
#include "mailintentfactory.h"

// The service "mail".
class MailPlugin : public QObject, public DesktopActionPlugin<MailIntentFactory>
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IServicePlugin_iid)
    Q_INTERFACES(IServicePlugin)
public:
    explicit MailPlugin(QObject *parent = nullptr);
};
