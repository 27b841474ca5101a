#include "vguiapplicationhelper.h"

#include <atomic>

namespace {
std::atomic<bool> s_colorCompositing{false};
std::atomic<bool> s_inactiveColorGroup{true};
} // namespace

void VGuiApplicationHelper::setColorCompositingEnabled(bool enabled)
{
    s_colorCompositing = enabled;
}

bool VGuiApplicationHelper::isColorCompositingEnabled()
{
    return s_colorCompositing;
}

void VGuiApplicationHelper::setUseInactiveColorGroup(bool use)
{
    s_inactiveColorGroup = use;
}

bool VGuiApplicationHelper::useInactiveColorGroup()
{
    return s_inactiveColorGroup;
}
