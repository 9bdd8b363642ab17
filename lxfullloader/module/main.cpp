// LXFullLoader.exe: a one-shot program without a window that starts the full-screen keyboard host for the
// focused edit field of the foreground application.
#include "loader.h"

LX_EXPORT int WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) noexcept {
    return lx::fullloader::RunLoader();
}
