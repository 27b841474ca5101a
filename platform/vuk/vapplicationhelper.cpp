/*
 * Relays the theme type and its change signal from VGuiApplicationHelper and holds no theme state
 * of its own, so the two cannot disagree.
 */
#include "vapplicationhelper.h"

VApplicationHelper::VApplicationHelper()
{
    connect(VGuiApplicationHelper::instance(), &VGuiApplicationHelper::themeTypeChanged, this,
            &VApplicationHelper::themeTypeChanged);
}

VApplicationHelper *VApplicationHelper::instance()
{
    static VApplicationHelper helper;
    return &helper;
}

VGuiApplicationHelper::ColorType VApplicationHelper::themeType() const
{
    return VGuiApplicationHelper::instance()->themeType();
}
