#pragma once

#include <QFont>

// The toolkit's font sizes: ten size types from T1 (largest) to T10, in
// logical pixels around a generic size of 14 (T6).
class VFontSizeManager
{
public:
    enum SizeType { T1, T2, T3, T4, T5, T6, T7, T8, T9, T10, NSizeTypes };

    static VFontSizeManager *instance();

    int fontPixelSize(SizeType type) const;
    // base with the pixel size of the size type.
    QFont get(SizeType type, const QFont &base = QFont()) const;
};
