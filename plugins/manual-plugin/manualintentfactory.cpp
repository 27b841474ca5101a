/*
 * Binds the single intent name to SearchHelpIntent in a factory created on first use.
 */
#include "manualintentfactory.h"

#include "searchhelpintent.h"

ManualIntentFactory::ManualIntentFactory(QObject *parent) : DynamicRegisterIntentFactory(parent)
{
    registerIntent<SearchHelpIntent>(QStringLiteral("SEARCH"));
}

ManualIntentFactory *ManualIntentFactory::instance()
{
    static ManualIntentFactory factory(nullptr);
    return &factory;
}
