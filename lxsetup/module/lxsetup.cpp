// lxsetup.dll: the setup library the product's package names. The installer calls its four exports; the
// work is the applet's (Install, Deinstall, FinalClean). The hook itself clears the manager program an
// earlier removal had to leave behind, asks a running full-screen keyboard host to close before removal,
// and restarts the device through the manager's "HAL" command when the install or the removal needs it.
#include <string>
#include <vector>

#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/registry.h"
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

struct SetupState {
    HMODULE applet = nullptr;
    // The install directory the installer named at Uninstall_Init: by Uninstall_Exit the product's key
    // that held it is gone, so the final clean-up is told where to look.
    std::u16string removedDir;
};
lx::PerProcess<SetupState> gState;

// The applet stays loaded for the rest of the installer's process once it has been found.
HMODULE Applet() {
    SetupState& state = *gState;
    if (!state.applet) state.applet = LoadLibraryW(u"lxcpl.cpl");
    return state.applet;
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

// The removal's files set aside under their leftover names (the running manager, shortcuts the init file's
// delete lines could not remove) are listed for the next start, which deletes them before anything runs;
// the list is the one the installer keeps for files in use.
void ScheduleLeftovers() {
    std::vector<std::u16string> found;
    for (const WCHAR* folder : {u"\\Windows\\", u"\\Windows\\StartUp\\", u"\\"}) {
        WIN32_FIND_DATAW data{};
        std::u16string pattern = std::u16string(folder) + u"*.Lexora_delete.exe";
        HANDLE find = FindFirstFileW(pattern.c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) continue;
        do {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                found.push_back(folder + std::u16string(data.cFileName));
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    if (found.empty()) return;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System", 0, nullptr, 0, 0, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    std::vector<WCHAR> list;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, u"PendingDeletes", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_MULTI_SZ && size >= 2 * sizeof(WCHAR)) {
        list.resize(size / sizeof(WCHAR));
        RegQueryValueExW(key, u"PendingDeletes", nullptr, &type, reinterpret_cast<BYTE*>(list.data()), &size);
        list.resize(size / sizeof(WCHAR));
        while (!list.empty() && list.back() == 0) list.pop_back();  // the closing zeros go back at the end
        if (!list.empty()) list.push_back(0);
    }
    for (const std::u16string& path : found) {
        list.insert(list.end(), path.begin(), path.end());
        list.push_back(0);
    }
    list.push_back(0);
    RegSetValueExW(key, u"PendingDeletes", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list.data()),
                   DWORD(list.size() * sizeof(WCHAR)));
    RegCloseKey(key);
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
        gState->removedDir = installDir ? installDir : u"";
    } catch (...) {
        gState->removedDir.clear();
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
            clean(gState->removedDir.empty() ? nullptr : gState->removedDir.c_str());
    }
    // The localization engine's driver key goes with the product, so the next start loads nothing of it.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn\\lxloc");
    try {
        ScheduleLeftovers();
    } catch (...) {
    }
    if (GetFileAttributesW(kLeftover) != INVALID_FILE_ATTRIBUTES) StartHal(kLeftover);
    return codeUNINSTALL_EXIT_DONE;
}
