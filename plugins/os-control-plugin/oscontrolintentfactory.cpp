/*
 * Fills the intent table of the OS-control service. The constructor pairs each intent name with
 * the class that handles it, and instance() gives the plugin one factory to pass to the services
 * it creates.
 */
#include "oscontrolintentfactory.h"

#include "execopenintent.h"
#include "filemanagerintent.h"
#include "sessionintents.h"
#include "switchworkspaceintent.h"
#include "wallpaperintents.h"

OSControlIntentFactory::OSControlIntentFactory(QObject *parent) : DynamicRegisterIntentFactory(parent)
{
    registerIntent<ExecOpenIntent>(QStringLiteral("EXEC_OPEN"));
    registerIntent<ShutdownFrontIntent>(QStringLiteral("SHUTDOWN_FRONT"));
    registerIntent<ScreenLockIntent>(QStringLiteral("SCREENLOCK"));
    registerIntent<StarterSetIntent>(QStringLiteral("STARTER_SET"));
    registerIntent<ShowDesktopIntent>(QStringLiteral("DISPLAYDESKTOP"));
    registerIntent<SwitchWorkSpaceIntent>(QStringLiteral("SWITCH_WORKSPACE"));
    registerIntent<WallPaperSetIntent>(QStringLiteral("WALLPAPER_SET"));
    registerIntent<ScreenSaverSetIntent>(QStringLiteral("SCREENSAVER_SET"));
    registerIntent<FileManagerIntent>(QStringLiteral("FILE_MANAGER"));
}

OSControlIntentFactory *OSControlIntentFactory::instance()
{
    // Initialisation of a local static is thread-safe, so concurrent first calls still build one
    // factory.
    static OSControlIntentFactory factory(nullptr);
    return &factory;
}
