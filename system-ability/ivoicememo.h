/*
 * A single call that takes no memo content and reports only an int status.
 */
#pragma once


#include <QObject>

#include "tesselability_global.h"

// Voice notes.
class TESSEL_ABILITY_EXPORT IVoiceMemo
{
public:
    virtual ~IVoiceMemo() = default;
    virtual int createMemo() = 0;
};
Q_DECLARE_INTERFACE(IVoiceMemo, "IVoiceMemo")
