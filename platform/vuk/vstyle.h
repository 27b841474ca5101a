#pragma once

#include <QIcon>

// The toolkit's own standard pixmaps, numbered past QStyle's custom base.
namespace VStyle {

enum StandardPixmap : unsigned int {
    SP_DeleteButton = 0xF000001B,
};

// The pixmap as an icon drawn at whatever size it is asked for.
QIcon standardIcon(StandardPixmap pixmap);

} // namespace VStyle
