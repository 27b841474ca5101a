#pragma once

#include <QDBusMetaType>
#include <QMap>
#include <QMetaType>
#include <QString>

// The display daemon's brightness of each monitor, by name ("a{sd}"). A
// caller registers it (registerBrightnessMap) before reading it.
typedef QMap<QString, double> BrightnessMap;

// The generated proxies and adaptors name the type as it is written, so the
// name is registered too.
inline void registerBrightnessMap()
{
    qRegisterMetaType<BrightnessMap>("BrightnessMap");
    qDBusRegisterMetaType<BrightnessMap>();
}
