/*
 * Registers the map service's two intents in the constructor, which runs for the shared factory on
 * the first instance() call.
 */
#include "mapuintentfactory.h"

#include "mapintents.h"

MapUIntentFactory::MapUIntentFactory(QObject *parent) : DynamicRegisterIntentFactory(parent)
{
    registerIntent<MarkLocationIntent>(QStringLiteral("LOCATE"));
    registerIntent<NavigationIntent>(QStringLiteral("QUERY"));
}

MapUIntentFactory *MapUIntentFactory::instance()
{
    static MapUIntentFactory factory(nullptr);
    return &factory;
}
