#pragma once

#include <QMetaType>

// The activity a stop request refers to.
enum SystemMode {
    SYS_DIALOGUE = 0,
    SYS_READ_ALOUD = 2,
};
Q_DECLARE_METATYPE(SystemMode)
