/*
 * Two start calls without parameters, each returning an int result; abilitycode.h lists -12101 to
 * -12103 for capture and recording.
 */
#pragma once


#include <QObject>

#include "tesselability_global.h"

// Screen capture and screen recording.
class TESSEL_ABILITY_EXPORT ICapture
{
public:
    virtual ~ICapture() = default;
    virtual int startCapture() = 0;
    virtual int startRecord() = 0;
};
Q_DECLARE_INTERFACE(ICapture, "ICapture")
