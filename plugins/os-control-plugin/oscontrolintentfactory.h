#pragma once

#include "dynamicregisterintentfactory.h"

// The nine intents of the service "OSControl".
class OSControlIntentFactory : public DynamicRegisterIntentFactory
{
    Q_OBJECT
public:
    explicit OSControlIntentFactory(QObject *parent = nullptr);
    // Out of line: an inline accessor's static would be one GNU unique symbol
    // shared by every plugin that has a factory of this name.
    static OSControlIntentFactory *instance();
};
