#pragma once

#include "dynamicregisterintentfactory.h"

// "SEARCH".
class ManualIntentFactory : public DynamicRegisterIntentFactory
{
    Q_OBJECT
public:
    explicit ManualIntentFactory(QObject *parent = nullptr);
    // Out of line, so the singleton stays this plugin's.
    static ManualIntentFactory *instance();
};
