// A small program that opens the character map as the manager's "Charmap" command does: it loads the applet,
// calls its Charmap export with 0 and exits with what the export returned (100 when there is none).
#include "lx/kernel.h"
#include "lx/modules.h"

LX_EXPORT int WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) noexcept {
    HMODULE applet = LoadLibraryW(u"lxcpl.cpl");
    if (!applet) return 100;
    auto charmap = reinterpret_cast<int (*)(DWORD_PTR)>(GetProcAddress(applet, u"Charmap"));
    const int result = charmap ? charmap(0) : 100;
    FreeLibrary(applet);
    return result;
}
