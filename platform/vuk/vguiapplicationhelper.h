#pragma once

// Process-wide appearance switches of the toolkit, set before the application
// object exists.
class VGuiApplicationHelper
{
public:
    static void setColorCompositingEnabled(bool enabled);
    static bool isColorCompositingEnabled();
    static void setUseInactiveColorGroup(bool use);
    static bool useInactiveColorGroup();
};
