// LXFullKbd.exe: the resident process that hosts the full-screen keyboard module lxkfull.dll and carries
// text between the target edit field and the keyboard.
#include "host.h"

LX_EXPORT int WinMain(HINSTANCE self, HINSTANCE, LPWSTR commandLine, int) noexcept {
    return lx::fullkbd::RunHost(self, commandLine);
}
