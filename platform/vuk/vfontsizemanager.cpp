/*
 * Looks up a pixel size for a size type and applies it to a copy of a base font.
 */
#include "vfontsizemanager.h"

VFontSizeManager *VFontSizeManager::instance()
{
    static VFontSizeManager manager;
    return &manager;
}

int VFontSizeManager::fontPixelSize(SizeType type) const
{
    // Indexed by the enum value, so the order must match SizeType; a type out of range gets T6's
    // 14.
    static const int sizes[NSizeTypes] = {40, 30, 24, 20, 17, 14, 13, 12, 11, 10};
    return type >= T1 && type < NSizeTypes ? sizes[type] : sizes[T6];
}

QFont VFontSizeManager::get(SizeType type, const QFont &base) const
{
    QFont font = base;
    font.setPixelSize(fontPixelSize(type));
    return font;
}
