#pragma once

// Key and pointer events made through the X server's XTest extension. Each
// key combination opens its own connection to the default display, sends its
// events and closes it again. Diagnostics go to standard output.

struct _XDisplay;

_XDisplay *OpenXDisplay();
// 0, or -1 when the display is null or the keysym has no key code (nothing is sent then).
int SendKeyPress(_XDisplay *display, unsigned long keysym);
int SendKeyRelease(_XDisplay *display, unsigned long keysym);
// The pointer helpers need an open display; 0, or -1 when the server refused.
int SendMouseMove(_XDisplay *display, int x, int y);
int SendMousePress(_XDisplay *display, unsigned int button);
int SendMouseRelease(_XDisplay *display, unsigned int button);
void CloseXDisplay(_XDisplay *display);

// The result of the last key release; -1 when the display cannot be opened.
int SendCtrlV();
int SendCtrlZ();
int SendCtrlBackSpace(int count);
int SendShiftInsert();
