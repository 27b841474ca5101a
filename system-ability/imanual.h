#pragma once

#include <QString>
#include <QObject>

#include "tesselability_global.h"

// The help manual: a category or a search.
class TESSEL_ABILITY_EXPORT IManual
{
public:
    virtual ~IManual() = default;
    virtual int showCategory(const QString &category) = 0;
    virtual int searchKeywork(const QString &keyword) = 0;
};
Q_DECLARE_INTERFACE(IManual, "IManual")
