// LXFullKbd.exe's logic: the resident host of the full-screen keyboard module. It takes the target's text
// from the clipboard, hands a new target over to a host that is already resident, owns the one host window
// whose messages the module sees first, and carries the text between the module's edit box and the target.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "lx/aygshell.h"
#include "lx/base.h"
#include "lx/user.h"

namespace lx::fullkbd {

// Private messages of the host window.
inline constexpr UINT FULLKBD_DONE = 0x429;    // wParam the DONE flags; also the input-panel notice
inline constexpr UINT FULLKBD_LOAD = 0x590;    // posted to itself at the first background erase
inline constexpr UINT FULLKBD_TARGET = 0x591;  // wParam the target window, lParam the text's length
inline constexpr UINT FULLKBD_SOURCE = 0x592;  // wParam the sender's module handle, lParam its text address

// End-of-cycle flags, read from the wParam of WM_LBUTTONUP after the module has seen it.
inline constexpr WPARAM DONE_FINISH = 1;
inline constexpr WPARAM DONE_DISCARD = 2;
inline constexpr WPARAM DONE_EXIT = 4;
inline constexpr WPARAM DONE_QUIET = 8;

// The input-panel notice's wParam.
inline constexpr WPARAM kPanelShown = 1;
inline constexpr WPARAM kPanelClosed = 0;

inline constexpr const WCHAR* kHostClass = u"TALVERO_FULLKBD";
inline constexpr const WCHAR* kHostTitle = u"LXFullKbd";
inline constexpr const WCHAR* kModuleName = u"lxkfull.dll";
inline constexpr const WCHAR* kPanelClass = u"SipWndClass";
inline constexpr const WCHAR* kT9Key = u"Software\\Tegic\\eT9\\Ime";
inline constexpr const WCHAR* kT9TextInputMode = u"TextInputMode";
inline constexpr const WCHAR* kT9ContextAware = u"ContextAwareGlobal";

// Taskbar and input-panel button hidden while the host is in front.
inline constexpr DWORD kFullScreenState = SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON;
// A command that the host takes for IDOK while the module is not active yet.
inline constexpr WPARAM kCommandOkAlias = 0x10000001;
// Room for string 3 when it is drawn.
inline constexpr int kInitializingUnits = 200;
// The longest text the saved text holds and a hand-over carries: the resident host reads (n + 1) * 2
// bytes, which must still fit an unsigned 16-bit count. Longer texts are cut to this length.
inline constexpr size_t kMaxTextUnits = 0x7FFE;

// The module's entry points as the host calls them.
using ModInitFn = BOOL (*)(DWORD reserved, void** gridOut, HWND* binding, DWORD unused);
using ModDeinitFn = BOOL (*)();
using ModWindowProcFn = LRESULT (*)(HWND hwnd, UINT* message, WPARAM* wParam, LPARAM* lParam);

// The edit window's value until MOD_Init writes the real handle.
inline const HWND kEditPlaceholder = reinterpret_cast<HWND>(uintptr_t(1));

// The module binding: one per process, from the first start until the process ends. MOD_Init writes the
// edit box's handle through the address of the first field, so the field order is part of the contract.
struct ModuleBinding {
    HWND edit = kEditPlaceholder;
    HWND target = nullptr;
    std::u16string saved;  // never longer than kMaxTextUnits
    HMODULE module = nullptr;
    ModInitFn init = nullptr;
    ModDeinitFn deinit = nullptr;
    ModWindowProcFn windowProc = nullptr;
};

// The object behind the host window, attached to it from WM_CREATE until after WM_DESTROY.
struct HostWindow {
    HWND hwnd = nullptr;
    bool moduleActive = false;  // set once the module load has been attempted
    // The sender of the last FULLKBD_SOURCE: its process (its module handle) and its text's address there.
    HANDLE senderProcess = nullptr;
    LPCVOID senderText = nullptr;
};

// The T9 engine's values while the host is active.
struct T9Values {
    DWORD textInputMode = 0;
    DWORD contextAwareGlobal = 0;
};

// Everything the host keeps in its process.
struct HostProcess {
    HINSTANCE instance = nullptr;  // the program, whose string 3 is drawn
    bool initializing = true;      // cleared at the first background erase
    std::unique_ptr<ModuleBinding> binding;
    std::optional<HostWindow> window;
    T9Values savedT9;
    void* moduleWord = nullptr;  // filled by MOD_Init, never read
};

// This process's host state.
HostProcess& Host();

// The target window of a command line, read as a wide-string-to-long conversion does (leading blanks,
// optional sign, decimal digits); anything else gives null.
HWND TargetFromCommandLine(const WCHAR* commandLine);

// The clipboard's CF_UNICODETEXT text (empty without one), cut to kMaxTextUnits.
std::u16string ReadClipboardText();

// Hands a target and its text over to the resident host's window: shows it in front, full screen, then
// sends FULLKBD_SOURCE and FULLKBD_TARGET. The text must stay alive until this returns.
void HandOver(HWND resident, HWND target, const std::u16string& text, HINSTANCE self);

// Registers the host class, creates this process's binding for `target` and `savedText`, and creates the
// host window. Null when the class or the window cannot be made; nothing is left behind then.
HWND CreateHost(HINSTANCE instance, HWND target, std::u16string savedText);

// The host window's procedure.
LRESULT HostWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The whole program: start, hand-over or the resident host's message loop; returns the exit code.
int RunHost(HINSTANCE instance, const WCHAR* commandLine) noexcept;

}  // namespace lx::fullkbd
