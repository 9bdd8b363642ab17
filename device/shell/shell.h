// The shell's internal entry points: starting it at boot, its windows, and the state its parts share
// (full-screen requests, menu bars, message boxes, the display orientation).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel/device.h"
#include "lx/base.h"

namespace lx::shell {

// Class names of the shell's windows.
inline constexpr const char16_t* kDesktopClass = u"DesktopExplorerWindow";
inline constexpr const char16_t* kTaskbarClass = u"HHTaskBar";
inline constexpr const char16_t* kMenuBarClass = u"menu_worker";
inline constexpr const char16_t* kMessageBoxClass = u"LxMsgBox";
inline constexpr const char16_t* kMessageBoxButtonClass = u"LxMsgBoxButton";
inline constexpr const char16_t* kWaitCursorClass = u"LxWaitCursor";

// Starts the shell at boot, on a device thread: the desktop, the taskbar and the shell's watcher run as
// threads of the system process (gwes.exe); returns once the desktop and the taskbar windows exist, so that
// programs started afterwards find them.
void StartShell(Device& device);

// A length in pixels at 96 dpi scaled to the device's dpi.
int Scaled(Device& device, int pixels96);
// Height of the taskbar strip at the top, and of a menu bar strip at the bottom.
int TaskbarHeight(Device& device);
int MenuBarHeight(Device& device);

// What SHFullScreen asked of one window; the shell applies the request of the window in front.
struct FullScreenRequest {
    bool hideTaskbar = false;
    bool hideSipButton = false;
    bool hideStartIcon = false;
};

// A message box that is up: its window, its buttons (IDOK..IDNO, left to right), its text and, once
// answered, the button that closed it.
struct MessageBoxState {
    HWND box = nullptr;
    uint32_t pid = 0;
    std::vector<int> buttons;
    std::u16string text;
    int result = 0;
    bool Has(int id) const;
};

// The shell's state, one per device (device side, or a host inside WithDevice).
struct ShellState {
    HWND desktop = nullptr;
    HWND taskbar = nullptr;
    HWND waitCursor = nullptr;
    bool desktopReady = false;
    bool taskbarReady = false;
    std::map<HWND, FullScreenRequest> fullScreen;
    std::map<HWND, DWORD> dialogFlags;  // SHInitDialog flags by window
    std::map<HWND, HWND> menuBars;      // owner -> its menu bar
    // The display's orientation (DMDO_*) and its natural (unturned) size.
    DWORD orientation = 0;
    int naturalWidth = 0, naturalHeight = 0;
    // Message boxes that are up, the newest last, and answers waiting for a box (IDOK..IDNO).
    std::vector<std::shared_ptr<MessageBoxState>> boxes;
    std::deque<int> answers;
    bool classesRegistered = false;
    bool boxClassesRegistered = false;
    // Bumped whenever a request changes, so that the watcher applies it.
    uint64_t generation = 1;
};
ShellState& StateOf(Device& device);
// Runs f with the device held: directly on one of its device threads, else through WithDevice.
void WithDeviceHeld(Device& device, const std::function<void()>& f);

// The request that applies while `hwnd` is in front: its own, else its owner's (a message box over a
// full-screen window keeps the taskbar hidden).
FullScreenRequest RequestFor(ShellState& s, HWND hwnd);
// Whether the input-panel button hides while `front` is in front: the window asked for it, or it is full
// screen (a full-screen dialog without menu bar, or its taskbar hidden) with no menu bar to carry the button.
bool HidesSipButton(ShellState& s, HWND front);
// Whether the button hides for the window in front now. Device side.
bool SipButtonHidden(Device& device);
// Applies the shell's state now: the taskbar shown or hidden for the window in front, its repaint, the menu
// bar of the window in front raised, the wait cursor shown while it is set. Device side.
void ApplyShell(Device& device);
// Turns the display to a DMDO_* orientation: the screen's size, the shell's layout, full-screen windows;
// with `notify`, every top-level window gets WM_SETTINGCHANGE 0x3002. Device side.
void ApplyOrientation(Device& device, DWORD orientation, bool notify);
// Lays the shell out for the current screen size: the taskbar's width, the work area, the desktop.
void LayOut(Device& device);
// Marks the shell's state changed so that the watcher applies it (taskbar shown or hidden, repainted).
void Changed(Device& device);

// The window procedures of the shell's classes (registered by StartShell; message boxes register their own
// classes on first use).
LRESULT DesktopProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT TaskbarProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT WaitCursorProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT MenuBarProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Registers the shell's system classes once per device.
void RegisterShellClasses(Device& device);

// The bodies of the shell's threads in the system process.
DWORD DesktopMain(Device& device);
DWORD TaskbarMain(Device& device);
// The message loop of the shell's window threads; they run in the system process, where GetMessage's waits
// count as a system service's, so a device whose programs wait on each other forever is still seen as
// deadlocked.
void ServiceMessageLoop(Device& device);
// Repaints a window at each full minute of the device's time (the taskbar's clock, the Today screen), from
// a thread of the system process, until the window goes.
void RepaintEachMinute(Device& device, HWND window, const char* what);
// The watcher: a thread of the system process that applies full-screen requests, keeps the taskbar's title
// current and shows the wait cursor while it is set.
DWORD WatcherMain(Device& device);

}  // namespace lx::shell
