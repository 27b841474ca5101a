#pragma once

#include <string>

// The push buttons of another application on the session's accessibility
// bus (AT-SPI), as a person reaches them: by the application's name and the
// button's text. Kept apart from Qt's headers (GLib's "signals").
namespace A11yPress {

// Whether the application shows a button of that name.
bool showsButton(const std::string &application, const std::string &button);
// Whether a showing object of the application holds text containing text
// (a label's name or a text field's or browser's contents).
bool showsText(const std::string &application, const std::string &text);
// Presses it through its first action; false when none is shown.
bool press(const std::string &application, const std::string &button);

} // namespace A11yPress
