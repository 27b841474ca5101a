#pragma once


#include <QObject>

#include "tesselability_global.h"

// Asks the desktop to show its shutdown or lock screen.
class TESSEL_ABILITY_EXPORT IShutdownRequest
{
public:
    virtual ~IShutdownRequest() = default;
    virtual int requestConfirm() = 0;
    virtual int requestLockScreen() = 0;
};
Q_DECLARE_INTERFACE(IShutdownRequest, "IShutdownRequest")
