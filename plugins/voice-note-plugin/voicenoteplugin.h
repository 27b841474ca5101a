/*
 * Joins a QObject that Qt can load as a plugin to DesktopActionPlugin, whose template argument
 * selects VoiceNoteIntentFactory.
 */
#pragma once

#include <QObject>

#include "desktopactionplugin.h"
#include "voicenoteintentfactory.h"

// The service "notebook".
class VoiceNotePlugin : public QObject, public DesktopActionPlugin<VoiceNoteIntentFactory>
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IServicePlugin_iid)
    Q_INTERFACES(IServicePlugin)
public:
    explicit VoiceNotePlugin(QObject *parent = nullptr);
};
