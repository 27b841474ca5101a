#pragma once

#include "dynamicregisterintentfactory.h"

// "SCREENSHOT" and "RECORD".
class CaptureRecordIntentFactory : public DynamicRegisterIntentFactory
{
    Q_OBJECT
public:
    explicit CaptureRecordIntentFactory(QObject *parent = nullptr);
    // Out of line, so the singleton stays this plugin's.
    static CaptureRecordIntentFactory *instance();
};
