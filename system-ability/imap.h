#pragma once

#include <QString>
#include <QObject>

#include "tesselability_global.h"

// Web map pages: a place, or a route from one place to another.
class TESSEL_ABILITY_EXPORT IMap
{
public:
    virtual ~IMap() = default;
    virtual int markLocation(const QString &location) = 0;
    virtual int navigation(const QString &from, const QString &to) = 0;
};
Q_DECLARE_INTERFACE(IMap, "IMap")
