// lxintl.exe: the input-method manager and its command runner.
#include "manager.h"

LX_EXPORT int WinMain(HINSTANCE self, HINSTANCE, LPWSTR commandLine, int) noexcept {
    return lx::intl::RunManager(self, commandLine);
}
