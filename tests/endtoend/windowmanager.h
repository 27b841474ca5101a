#pragma once

// Whether a window manager announces itself on the X display's root window.
bool windowManagerRuns();
