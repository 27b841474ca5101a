#pragma once

#include "dynamicregisterintentfactory.h"

// "INSTALL", "UNINSTALL" and "UPDATE"; nothing updates every application.
class AppStoreIntentFactory : public DynamicRegisterIntentFactory
{
    Q_OBJECT
public:
    explicit AppStoreIntentFactory(QObject *parent = nullptr);
    // Out of line, so the singleton stays this plugin's.
    static AppStoreIntentFactory *instance();
};
