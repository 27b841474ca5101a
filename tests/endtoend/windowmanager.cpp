/*
 * Asks the X server, over a connection opened and closed within one call, whether the root window
 * carries the property a running window manager sets.
 */
#include "windowmanager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

bool windowManagerRuns()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    // True means look up only: None says that no client has interned the name yet, so the property
    // cannot exist.
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    bool runs = false;
    if (check != None) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        runs = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                                  &items, &after, &data)
                   == Success
            && items == 1;
        if (data)
            XFree(data);
    }
    XCloseDisplay(display);
    return runs;
}
