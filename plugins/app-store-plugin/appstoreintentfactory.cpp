/*
 * Maps the intent names INSTALL, UNINSTALL and UPDATE to their classes in the constructor, which
 * instance() runs on its first call.
 */
#include "appstoreintentfactory.h"

#include "appstoreintents.h"

AppStoreIntentFactory::AppStoreIntentFactory(QObject *parent) : DynamicRegisterIntentFactory(parent)
{
    registerIntent<InstallIntent>(QStringLiteral("INSTALL"));
    registerIntent<UninstallIntent>(QStringLiteral("UNINSTALL"));
    registerIntent<UpdateIntent>(QStringLiteral("UPDATE"));
}

AppStoreIntentFactory *AppStoreIntentFactory::instance()
{
    static AppStoreIntentFactory factory(nullptr);
    return &factory;
}
