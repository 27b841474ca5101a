/*
 * Maps the intent names OPEN_WEB and SEARCH to their classes in the constructor, which instance()
 * runs on first use.
 */
#include "browserintentfactory.h"

#include "browserintents.h"

BrowserIntentFactory::BrowserIntentFactory(QObject *parent) : DynamicRegisterIntentFactory(parent)
{
    registerIntent<WebOpenIntent>(QStringLiteral("OPEN_WEB"));
    registerIntent<WebSearchIntent>(QStringLiteral("SEARCH"));
}

BrowserIntentFactory *BrowserIntentFactory::instance()
{
    static BrowserIntentFactory factory(nullptr);
    return &factory;
}
