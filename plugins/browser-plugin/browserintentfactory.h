#pragma once

#include "dynamicregisterintentfactory.h"

// "OPEN_WEB" and "SEARCH".
class BrowserIntentFactory : public DynamicRegisterIntentFactory
{
    Q_OBJECT
public:
    explicit BrowserIntentFactory(QObject *parent = nullptr);
    // Out of line, so the singleton stays this plugin's.
    static BrowserIntentFactory *instance();
};
