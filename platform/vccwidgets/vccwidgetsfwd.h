#pragma once

// Forward declarations of the settings widgets, for headers that only point to them.
namespace vcc {
namespace widgets {
class SettingsGroup;
class SettingsItem;
class SwitchWidget;
class TipsLabel;
} // namespace widgets
} // namespace vcc
