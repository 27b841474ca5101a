/*
 * Gives the base class the service name "notebook" on construction.
 */
#include "voicenoteplugin.h"

VoiceNotePlugin::VoiceNotePlugin(QObject *parent) : QObject(parent), DesktopActionPlugin(QStringLiteral("notebook")) {}
