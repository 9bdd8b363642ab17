// The hardware keyboard hook's activation, release and hook procedure.
#include "keyboard_hook.h"

#include <initializer_list>

#include "lx/kernel.h"

namespace lx::hw {

namespace {

template <class Fn>
Fn Find(const Loader& loader, HMODULE module, const char* name) {
    return module ? reinterpret_cast<Fn>(loader.find(module, name)) : nullptr;
}

}  // namespace

const Loader& DeviceLoader() {
    static const Loader loader{
        [](LPCWSTR name) { return LoadLibraryW(name); },
        [](HMODULE module, LPCSTR name) { return GetProcAddressA(module, name); },
        [](HMODULE module) { return FreeLibrary(module); },
        [](HMODULE module, LPWSTR path, DWORD size) { return GetModuleFileNameW(module, path, size); }};
    return loader;
}

bool PassesThrough(DWORD vk) {
    return vk == VK_BACK || vk == VK_DELETE || vk == VK_LWIN || (vk >= 0xC1 && vk <= 0xCF);
}

bool SuppressesRepeats(DWORD vk) {
    return vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || vk == VK_CAPITAL || vk == VK_ESCAPE;
}

bool KeyboardHook::Activate(HINSTANCE module, HWND target) {
    // A second activation replaces the first instead of leaving its hook behind with no handle to remove it.
    if (shared_.hook || shared_.coredll) Deactivate();
    shared_.module = module;
    shared_.target = target;
    shared_.hook = nullptr;
    shared_.lastTime = 0;
    shared_.lastKey = 0;
    Entries() = EntryPoints{};

    HMODULE coredll = loader_.load(u"coredll.dll");
    if (!coredll) return false;
    shared_.coredll = coredll;
    shared_.owner = GetCurrentProcessId();

    // All three are looked up before the hook goes in, so that a failure never leaves a hook that cannot be
    // removed.
    EntryPoints& e = Entries();
    e.setWindowsHookEx = Find<SetWindowsHookExFn>(loader_, coredll, "SetWindowsHookExW");
    e.callNextHookEx = Find<CallNextHookExFn>(loader_, coredll, "CallNextHookEx");
    e.unhookWindowsHookEx = Find<UnhookWindowsHookExFn>(loader_, coredll, "UnhookWindowsHookEx");
    if (!e.setWindowsHookEx || !e.callNextHookEx || !e.unhookWindowsHookEx) {
        Deactivate();
        return false;
    }
    shared_.hook = e.setWindowsHookEx(WH_KEYBOARD_LL, procedure_, module, 0);
    if (!shared_.hook) {
        Deactivate();
        return false;
    }
    Pin();

    if (HMODULE dep = loader_.load(u"lxhwDep.dll")) {
        shared_.dep = dep;
        shared_.processKeybdMessage = Find<PFN_PROCESSKEYBDMESSAGE>(loader_, dep, "ProcessKeybdMessage");
    }
    return true;
}

void KeyboardHook::Pin() {
    if (!self_) return;
    WCHAR path[MAX_PATH];
    DWORD n = loader_.fileName(self_, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    shared_.pin = loader_.load(path);
}

void KeyboardHook::Deactivate() {
    if (shared_.hook) {
        if (UnhookWindowsHookExFn unhook = Unhook()) unhook(shared_.hook);
        shared_.hook = nullptr;
    }
    // References belong to the process that took them; another process's would be the wrong ones to drop,
    // and the owner's go when it ends.
    bool owner = shared_.owner == GetCurrentProcessId();
    shared_.processKeybdMessage = nullptr;
    for (HMODULE* module : {&shared_.dep, &shared_.coredll}) {
        if (*module && owner) loader_.free(*module);
        *module = nullptr;
    }
    shared_.owner = 0;
    Entries() = EntryPoints{};
    // Last: this may be the reference that keeps the library mapped once the caller lets it go.
    HMODULE pin = shared_.pin;
    shared_.pin = nullptr;
    if (pin && owner) loader_.free(pin);
}

CallNextHookExFn KeyboardHook::NextHook() {
    // A process other than the one that activated the hook looks the entry point up on first need.
    EntryPoints& e = Entries();
    if (!e.callNextHookEx)
        e.callNextHookEx = Find<CallNextHookExFn>(loader_, shared_.coredll, "CallNextHookEx");
    return e.callNextHookEx;
}

UnhookWindowsHookExFn KeyboardHook::Unhook() {
    EntryPoints& e = Entries();
    if (!e.unhookWindowsHookEx)
        e.unhookWindowsHookEx = Find<UnhookWindowsHookExFn>(loader_, shared_.coredll, "UnhookWindowsHookEx");
    return e.unhookWindowsHookEx;
}

LRESULT KeyboardHook::PassOn(int code, WPARAM wParam, LPARAM lParam) {
    CallNextHookExFn next = NextHook();
    return next ? next(shared_.hook, code, wParam, lParam) : 0;
}

LRESULT KeyboardHook::Procedure(int code, WPARAM wParam, LPARAM lParam) {
    if (code < 0) return PassOn(code, wParam, lParam);
    if (code != HC_ACTION && code != HC_NOREMOVE) return -1;
    auto* record = reinterpret_cast<KBDLLHOOKSTRUCT*>(lParam);
    // Without an event record there is nothing to judge; the rest of the chain decides.
    if (!record) return PassOn(code, wParam, lParam);
    if (PFN_PROCESSKEYBDMESSAGE decide = shared_.processKeybdMessage)
        return decide(shared_.target, code, wParam, record) ? -1 : PassOn(code, wParam, lParam);
    if (record->scanCode == kSoftwareScan || record->scanCode == kKeyboardScan)
        return PassOn(code, wParam, lParam);
    DWORD vk = record->vkCode;
    if (PassesThrough(vk)) return PassOn(code, wParam, lParam);
    // A target that is gone would swallow every key of the device; the applications get them back instead.
    if (!IsWindow(shared_.target)) return PassOn(code, wParam, lParam);
    bool repeat =
        SuppressesRepeats(vk) && vk == shared_.lastKey && DWORD(record->time - shared_.lastTime) < kRepeatMs;
    if (!repeat) {
        if (wParam == WM_KEYDOWN || wParam == WM_SYSKEYDOWN)
            PostMessageW(shared_.target, FULLKBD_HWKEY, vk, FULLKBD_HWKEY_DOWN);
        else if (wParam == WM_KEYUP || wParam == WM_SYSKEYUP)
            PostMessageW(shared_.target, FULLKBD_HWKEY, vk, FULLKBD_HWKEY_UP);
    }
    shared_.lastTime = record->time;
    shared_.lastKey = vk;
    return -1;
}

}  // namespace lx::hw
