#pragma once

#include "dynamicregisterintentfactory.h"

// "CREATE_VOICE_NOTE".
class VoiceNoteIntentFactory : public DynamicRegisterIntentFactory
{
    Q_OBJECT
public:
    explicit VoiceNoteIntentFactory(QObject *parent = nullptr);
    // Out of line, so the singleton stays this plugin's.
    static VoiceNoteIntentFactory *instance();
};
