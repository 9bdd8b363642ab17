// ThemeProvide: installs a skin package as the input panel keyboard's current skin. The file also holds
// the strong references that make the linker take the Keyboard and Full Screen Keyboard pages from the core
// library: the sheet names their procedures weakly, which alone pulls nothing in.
#include "lx/modules.h"
#include "page_fsk.h"
#include "page_keyboard.h"
#include "page_skins.h"

[[gnu::used]] static int (*const kKeyboardPageObject)() = lxcpl::ScanLayoutFiles;
[[gnu::used]] static std::u16string (*const kFullScreenPageObject)(unsigned) = lxcpl::ButtonKey;

// With a null path the package the installation put into \Windows is the one installed.
LX_EXPORT void ThemeProvide(LPCWSTR package) noexcept {
    try {
        lxcpl::InstallSkin(package ? package : u"\\windows\\lxkbdth.lxt", lxcpl::SkinMode::Install);
    } catch (...) {
    }
}
