// The display's power management on an X11 server (DPMS), kept apart from the rest of the program:
// the X11 headers define names (Status, Bool, None …) that other headers use.
#pragma once

namespace torvane {

// Puts the displays of the X server named by `display` (as in $DISPLAY) into DPMS "off". False
// when the server cannot be reached, has no DPMS, or refuses; an X error never ends the program.
bool ForceDisplayOffX11(const char* display);

}  // namespace torvane
