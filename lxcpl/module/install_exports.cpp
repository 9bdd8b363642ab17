// The installation entry points the setup hook calls: Install after the product's files are copied,
// Deinstall before they are removed and FinalClean after.
#include "install.h"
#include "lx/modules.h"

LX_EXPORT int Install(HWND owner) noexcept {
    try {
        return lxcpl::Install(owner);
    } catch (...) {
        return 0;
    }
}

// The argument is not used; the hook passes 0.
LX_EXPORT int Deinstall(DWORD_PTR) noexcept {
    try {
        lxcpl::Deinstall();
    } catch (...) {
    }
    return 1;
}

// `installDir`: the folder the installer named to the hook, or null.
LX_EXPORT int FinalClean(const WCHAR* installDir) noexcept {
    try {
        lxcpl::FinalClean(installDir);
    } catch (...) {
    }
    return 1;
}
