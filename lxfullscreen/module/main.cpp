// Lexora Fullscreen.exe: a one-shot program without a window.
#include "fullscreen.h"
#include "lx/modules.h"

LX_EXPORT int WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) noexcept {
    try {
        return lx::fullscreen::RunEditor();
    } catch (...) {
        return 1;
    }
}
