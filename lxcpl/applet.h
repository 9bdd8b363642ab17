// The applet's two entry points and the sheet they open.
#pragma once

#include "lx/cpl.h"

namespace lxcpl {

// CPlApplet: the control panel's messages (start, count, open, exit, describe).
LONG AppletMessage(HWND cplWindow, UINT msg, LPARAM first, LPARAM second);
// An open request: 0 when a sheet or one of the applet's dialogs was shown or brought to the front, 1 when
// the sheet could not be made.
int OpenRequest(LPARAM startPage);
// The exit notice that brought the open count to 0: the reset question, or the input method reloaded.
void FinalCleanUp();

}  // namespace lxcpl
