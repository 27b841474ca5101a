/*
 * Abstract app store operations, reachable from a QObject through qobject_cast. Results are 0 or a
 * negative code, for which abilitycode.h sets aside -15001 to -15007.
 */
#pragma once

#include <QString>
#include <QObject>

#include "tesselability_global.h"

// The app store: installing, removing and updating applications, categories.
class TESSEL_ABILITY_EXPORT IAppStore
{
public:
    virtual ~IAppStore() = default;
    virtual int installApp(const QString &app) = 0;
    virtual int uninstallApp(const QString &app) = 0;
    virtual int updateApp(const QString &app) = 0;
    virtual int updateAllApp() = 0;
    virtual int showCategory(const QString &category) = 0;
};
Q_DECLARE_INTERFACE(IAppStore, "IAppStore")
