// The hardware keyboard hook: the state every process shares, the coredll entry points each process looks
// up, and the hook procedure's rules. lxhw.dll keeps one KeyboardHook as its shared section.
#pragma once

#include "lx/base.h"
#include "lx/modules.h"
#include "lx/user.h"
#include "lxhw.h"

namespace lx::hw {

// How the hook reaches libraries: the device's loader in the module, a stand-in in tests.
struct Loader {
    HMODULE (*load)(LPCWSTR name);
    FARPROC (*find)(HMODULE module, LPCSTR name);
    BOOL (*free)(HMODULE module);
    DWORD (*fileName)(HMODULE module, LPWSTR path, DWORD size);
};
const Loader& DeviceLoader();

using SetWindowsHookExFn = HHOOK (*)(int, HOOKPROC, HINSTANCE, DWORD);
using CallNextHookExFn = LRESULT (*)(HHOOK, int, WPARAM, LPARAM);
using UnhookWindowsHookExFn = BOOL (*)(HHOOK);

// The shared section. Handles and the entry point are pointer-sized, so nothing is cut on a 64-bit host.
struct SharedState {
    HHOOK hook = nullptr;
    HWND target = nullptr;
    HINSTANCE module = nullptr;
    HMODULE coredll = nullptr;
    HMODULE dep = nullptr;
    DWORD lastTime = 0;
    DWORD lastKey = 0;
    PFN_PROCESSKEYBDMESSAGE processKeybdMessage = nullptr;
    // The process whose references to the libraries above ActiveHW took; only it can give them back.
    DWORD owner = 0;
    // This library loaded once more by ActiveHW, so that the hook procedure stays mapped while hooked.
    HMODULE pin = nullptr;
};

// The entry points looked up in "coredll.dll", per device process.
struct EntryPoints {
    SetWindowsHookExFn setWindowsHookEx = nullptr;
    CallNextHookExFn callNextHookEx = nullptr;
    UnhookWindowsHookExFn unhookWindowsHookEx = nullptr;
};

// Events of the same modifier key closer together than this are key repeats, taken without a message.
constexpr DWORD kRepeatMs = 50;
// The scan code that marks an event made by software.
constexpr DWORD kSoftwareScan = 0xFF;
// The scan code of the full-screen keyboard's own key events; taking them would mirror them back to the
// keyboard, which sends them again without end.
constexpr DWORD kKeyboardScan = 0;

class KeyboardHook {
  public:
    // procedure is the plain function the platform calls; it forwards to Procedure of this object.
    KeyboardHook(const Loader& loader, HOOKPROC procedure) : loader_(loader), procedure_(procedure) {}
    KeyboardHook(const KeyboardHook&) = delete;
    KeyboardHook& operator=(const KeyboardHook&) = delete;

    // The library's own module handle, from its entry point; ActiveHW loads it again to stay mapped.
    void SetSelf(HMODULE self) { self_ = self; }

    bool Activate(HINSTANCE module, HWND target);
    void Deactivate();
    LRESULT Procedure(int code, WPARAM wParam, LPARAM lParam);

    const SharedState& Shared() const { return shared_; }

  private:
    EntryPoints& Entries() { return *entries_; }
    CallNextHookExFn NextHook();
    UnhookWindowsHookExFn Unhook();
    LRESULT PassOn(int code, WPARAM wParam, LPARAM lParam);
    void Pin();

    const Loader& loader_;
    HOOKPROC procedure_;
    HMODULE self_ = nullptr;
    SharedState shared_;
    lx::PerProcess<EntryPoints> entries_;
};

// Keys that always reach the focused application: Backspace, Delete, the left Windows key and 0xC1-0xCF.
bool PassesThrough(DWORD vk);
// Keys whose repeats within kRepeatMs are dropped: Shift, Ctrl, Alt, Caps Lock and Escape.
bool SuppressesRepeats(DWORD vk);

}  // namespace lx::hw
