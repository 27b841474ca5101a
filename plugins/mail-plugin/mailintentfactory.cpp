/*
 * Registers one intent class under two names, so both requests run the same code from one shared
 * factory.
 */
#include "mailintentfactory.h"

#include "writemailintent.h"

MailIntentFactory::MailIntentFactory(QObject *parent) : DynamicRegisterIntentFactory(parent)
{
    registerIntent<WriteMailIntent>(QStringLiteral("WRITE"));
    registerIntent<WriteMailIntent>(QStringLiteral("SEND"));
}

MailIntentFactory *MailIntentFactory::instance()
{
    static MailIntentFactory factory(nullptr);
    return &factory;
}
