#pragma once

#include "dynamicregisterintentfactory.h"

// "LOCATE" and "QUERY".
class MapUIntentFactory : public DynamicRegisterIntentFactory
{
    Q_OBJECT
public:
    explicit MapUIntentFactory(QObject *parent = nullptr);
    // Out of line, so the singleton stays this plugin's.
    static MapUIntentFactory *instance();
};
