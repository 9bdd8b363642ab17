// ThemeProvide: installs a skin package as the input panel keyboard's current skin.
#include "lx/modules.h"
#include "page_skins.h"

// With a null path the package the installation put into \Windows is the one installed.
LX_EXPORT void ThemeProvide(LPCWSTR package) noexcept {
    try {
        lxcpl::InstallSkin(package ? package : u"\\windows\\lxkbdth.lxt", lxcpl::SkinMode::Install);
    } catch (...) {
    }
}
