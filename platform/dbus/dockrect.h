#pragma once

#include <QDBusArgument>
#include <QMetaType>
#include <QRect>

// The dock daemon's rectangles on the bus: x, y, width, height ("(iiii)").
struct DockRect
{
    qint32 x = 0;
    qint32 y = 0;
    qint32 width = 0;
    qint32 height = 0;

    operator QRect() const { return QRect(x, y, width, height); }

    // Meta-type and D-Bus marshalling; once before the first call.
    static void registerMetaType();
};
Q_DECLARE_METATYPE(DockRect)

QDBusArgument &operator<<(QDBusArgument &argument, const DockRect &rect);
const QDBusArgument &operator>>(const QDBusArgument &argument, DockRect &rect);
