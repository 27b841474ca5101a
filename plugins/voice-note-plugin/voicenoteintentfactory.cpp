/*
 * Binds "CREATE_VOICE_NOTE" to CreateMemoIntent in the constructor, so the shared factory knows
 * the intent before instance() first returns it.
 */
#include "voicenoteintentfactory.h"

#include "creatememointent.h"

VoiceNoteIntentFactory::VoiceNoteIntentFactory(QObject *parent) : DynamicRegisterIntentFactory(parent)
{
    registerIntent<CreateMemoIntent>(QStringLiteral("CREATE_VOICE_NOTE"));
}

VoiceNoteIntentFactory *VoiceNoteIntentFactory::instance()
{
    static VoiceNoteIntentFactory factory(nullptr);
    return &factory;
}
