// lxsetup.dll: the setup library the product's package names. The installer calls its four exports; the
// work is the applet's (Install, Deinstall, FinalClean). The hook itself clears the manager program an
// earlier removal had to leave behind, asks a running full-screen keyboard host to close before removal,
// and restarts the device through the manager's "HAL" command when the install or the removal needs it.
#include <string>

#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/setup.h"
#include "lx/shell.h"
#include "lx/user.h"

namespace {

constexpr const WCHAR* kLeftover = u"\\Windows\\lxintl.exe.Lexora_delete.exe";
constexpr UINT kHostFinish = 0x429;  // the host ends its edit cycle; wParam 7 drops the text and exits
constexpr WPARAM kHostFinishDiscardExit = 7;

typedef int (*PFN_CplInstall)(HWND);
typedef int (*PFN_CplDeinstall)(DWORD_PTR);
typedef int (*PFN_CplFinalClean)(LPCWSTR);

HMODULE gApplet = nullptr;
// The install directory the installer named at Uninstall_Init: by Uninstall_Exit the product's key that
// held it is gone, so the final clean-up is told where to look.
std::u16string gRemovedDir;

// The applet stays loaded for the rest of the installer's process once it has been found.
HMODULE Applet() {
    if (!gApplet) gApplet = LoadLibraryW(u"lxcpl.cpl");
    return gApplet;
}

void StartHal(const WCHAR* program) {
    for (int i = 0; i < 3; ++i) {
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.lpFile = program;
        info.lpParameters = u"HAL";
        (void)ShellExecuteExW(&info);
    }
}

}  // namespace

LX_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) noexcept {
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
    return TRUE;
}

// The applet is not loaded here: its file is about to be copied, and a module in use cannot be replaced.
LX_EXPORT codeINSTALL_INIT Install_Init(HWND, BOOL, BOOL, LPCWSTR) noexcept {
    (void)DeleteFileW(kLeftover);
    return codeINSTALL_INIT_CONTINUE;
}

LX_EXPORT codeINSTALL_EXIT Install_Exit(HWND owner, LPCWSTR, WORD, WORD, WORD, WORD, WORD) noexcept {
    HMODULE applet = Applet();
    if (!applet) return codeINSTALL_EXIT_DONE;
    auto install = reinterpret_cast<PFN_CplInstall>(GetProcAddressA(applet, "Install"));
    if (!install) return codeINSTALL_EXIT_DONE;
    if (install(owner) != 0) StartHal(u"lxintl.exe");
    return codeINSTALL_EXIT_DONE;
}

LX_EXPORT codeUNINSTALL_INIT Uninstall_Init(HWND, LPCWSTR installDir) noexcept {
    try {
        gRemovedDir = installDir ? installDir : u"";
    } catch (...) {
        gRemovedDir.clear();
    }
    if (HWND host = FindWindowW(u"TALVERO_FULLKBD", u"LXFullKbd"))
        PostMessageW(host, kHostFinish, kHostFinishDiscardExit, 0);
    HMODULE applet = Applet();
    if (!applet) return codeUNINSTALL_INIT_CONTINUE;
    auto deinstall = reinterpret_cast<PFN_CplDeinstall>(GetProcAddressA(applet, "Deinstall"));
    if (!deinstall) return codeUNINSTALL_INIT_CONTINUE;
    return deinstall(0) != 0 ? codeUNINSTALL_INIT_CONTINUE : codeUNINSTALL_INIT_CANCEL;
}

LX_EXPORT codeUNINSTALL_EXIT Uninstall_Exit(HWND) noexcept {
    if (HMODULE applet = Applet()) {
        if (auto clean = reinterpret_cast<PFN_CplFinalClean>(GetProcAddressA(applet, "FinalClean")))
            clean(gRemovedDir.empty() ? nullptr : gRemovedDir.c_str());
    }
    if (GetFileAttributesW(kLeftover) != INVALID_FILE_ATTRIBUTES) StartHal(kLeftover);
    return codeUNINSTALL_EXIT_DONE;
}
