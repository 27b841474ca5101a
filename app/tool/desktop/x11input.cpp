/*
 * Sends synthetic key and pointer events to the X server through the XTest extension. Callers
 * either open a connection, pass it to the single-event functions and close it, or use the
 * functions for whole strokes, which do this themselves. The int results are 0 for success and -1
 * for failure.
 */
#include "x11input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>

namespace {
int sendKey(Display *display, KeySym keysym, bool press)
{
    if (!display)
        return -1;
    // Zero means that no key of the current keyboard mapping carries the keysym; nothing is sent
    // then.
    const KeyCode code = XKeysymToKeycode(display, keysym);
    if (code == 0)
        return -1;
    XTestFakeKeyEvent(display, code, press ? True : False, CurrentTime);
    XFlush(display);
    return 0;
}

// modifier down, key down, key up, modifier up on a connection of its own.
int sendChord(KeySym modifier, KeySym key)
{
    Display *display = OpenXDisplay();
    if (!display)
        return -1;
    SendKeyPress(display, modifier);
    SendKeyPress(display, key);
    SendKeyRelease(display, key);
    // The modifier goes up last, so the key's press and release both fall under it; only this last
    // call decides the result.
    const int result = SendKeyRelease(display, modifier);
    CloseXDisplay(display);
    return result;
}
} // namespace

_XDisplay *OpenXDisplay()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        std::printf("open display failed\n");
    return display;
}

int SendKeyPress(_XDisplay *display, unsigned long keysym)
{
    return sendKey(display, keysym, true);
}

int SendKeyRelease(_XDisplay *display, unsigned long keysym)
{
    return sendKey(display, keysym, false);
}

int SendMouseMove(_XDisplay *display, int x, int y)
{
    // Screen -1 stands for the one the pointer is on. The request is only buffered here and leaves
    // with a later flush or when the connection is closed.
    if (!XTestFakeMotionEvent(display, -1, x, y, CurrentTime)) {
        std::printf("Cannot move!\n");
        return -1;
    }
    return 0;
}

int SendMousePress(_XDisplay *display, unsigned int button)
{
    if (!XTestFakeButtonEvent(display, button, True, CurrentTime)) {
        std::printf("press failed\n");
        return -1;
    }
    return 0;
}

int SendMouseRelease(_XDisplay *display, unsigned int button)
{
    if (!XTestFakeButtonEvent(display, button, False, CurrentTime)) {
        std::printf("release failed\n");
        return -1;
    }
    return 0;
}

void CloseXDisplay(_XDisplay *display)
{
    if (display)
        XCloseDisplay(display);
}

int SendCtrlV()
{
    return sendChord(XK_Control_L, XK_v);
}

int SendCtrlZ()
{
    return sendChord(XK_Control_L, XK_z);
}

int SendCtrlBackSpace(int count)
{
    std::printf("SendCtrlBackSpace enter\n");
    // Nothing to delete counts as success and opens no connection.
    if (count <= 0)
        return 0;
    Display *display = OpenXDisplay();
    if (!display)
        return -1;
    int result = 0;
    for (int i = 0; i < count; ++i) {
        // Plain BackSpace with no modifier held: a count of 3 sends three separate strokes.
        SendKeyPress(display, XK_BackSpace);
        result = SendKeyRelease(display, XK_BackSpace);
    }
    CloseXDisplay(display);
    return result;
}

int SendShiftInsert()
{
    // EventMonitor leaves out keycodes 50 and 118, so where these two keys have those codes the
    // paste raises no key signal there.
    return sendChord(XK_Shift_L, XK_Insert);
}
