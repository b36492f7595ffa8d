#include "shell/ui/dpms.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

namespace torvane {
namespace {

// Xlib's default handler ends the process on an error; the calls below only note it.
bool gXError = false;

int NoteXError(Display*, XErrorEvent*) {
    gXError = true;
    return 0;
}

}  // namespace

bool ForceDisplayOffX11(const char* display) {
    if (!display || !*display)
        return false;
    Display* d = XOpenDisplay(display);
    if (!d)
        return false;
    gXError = false;
    XErrorHandler previous = XSetErrorHandler(NoteXError);
    int eventBase = 0, errorBase = 0;
    bool ok = DPMSQueryExtension(d, &eventBase, &errorBase) && DPMSCapable(d);
    if (ok) {
        CARD16 level = 0;
        BOOL enabled = False;
        // Forcing a level needs DPMS enabled on the server.
        if (DPMSInfo(d, &level, &enabled) && !enabled)
            DPMSEnable(d);
        ok = DPMSForceLevel(d, DPMSModeOff);
        XSync(d, False);
        ok = ok && !gXError;
    }
    XSetErrorHandler(previous);
    XCloseDisplay(d);
    return ok;
}

}  // namespace torvane
