// The window manager's entry points for the rest of the device layer: the screen, input injection for the
// display backends and scripted sessions, a window-tree dump, and system windows for the shell.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gdi/surface.h"
#include "kernel/device.h"
#include "lx/base.h"
#include "lx/user.h"

namespace lx {
class Process;
}

namespace lx::user {

enum class PenAction { Down, Move, Up };

// ---- input (host side outside WithDevice, or on a device thread of the same device) ----
// Queues a pen event at screen point (x, y); the device's input thread turns it into pen messages for the
// window under the pen (or the capture) once the device runs.
void InjectPen(Device& device, int x, int y, PenAction action);
// Queues a hardware key event; it passes the low-level keyboard hook chain, then reaches the focus window.
void InjectKey(Device& device, BYTE vk, BYTE scanCode, bool down, bool extended = false);

// ---- the screen (host side outside WithDevice, or on a device thread) ----
// The screen with every visible top-level window composed in z-order; composed again when something
// changed since the last call.
std::shared_ptr<gdi::Surface> ScreenSurface(Device& device);
// A copy of the composed screen, safe to read while the device runs on (a display backend's frame).
std::shared_ptr<gdi::Surface> ScreenSnapshot(Device& device);
// Composes the screen now.
void ComposeScreen(Device& device);
// Counts changes of what the screen shows (painting, moves, z-order, visibility); a backend redraws when
// it differs from the value it last showed.
uint64_t ScreenGeneration(Device& device);
// Called (on the thread that made the change, with the device held) whenever the screen's contents change.
// The callback must only note the change (set a flag, wake a host loop), never call back into the device.
void SetScreenChangedCallback(Device& device, std::function<void()> callback);
// A new screen size (the display rotated): the screen surface is reallocated and everything recomposed.
// Called on a device thread, it also gives drawing (GetDeviceCaps, compatible bitmaps) the new size; the
// windows keep their places, which the shell adjusts.
void ResizeScreen(Device& device, int width, int height);

// ---- the shell's hooks (device side, or inside WithDevice) ----
// The area that windows created with CW_USEDEFAULT fill, in screen coordinates (the whole screen until the
// shell sets it, e.g. below its taskbar).
void SetWorkArea(Device& device, const RECT& area);
RECT WorkArea(Device& device);
// The device's system process (gwes.exe), started on first use; it runs the input thread. The shell starts
// its own window threads in it (Kernel::StartThread) for the desktop, the taskbar and the input panel.
std::shared_ptr<Process> SystemProcess(Device& device);
// Registers a window class that every process can create windows of (the standard controls, the shell's
// windows); a process's own class of the same name takes precedence in that process. 0 when the name is
// taken.
ATOM RegisterSystemClass(Device& device, const WNDCLASSW& wc);
// Device time of the last SystemIdleTimerReset (0 when never called).
uint64_t LastIdleReset(Device& device);

// ---- what the shell reads of the window manager ----
// These read the window manager's state without making a device call, so they may also run where none may be
// made (the scheduler's wake-up test); the caller holds the device or runs that test.
HWND ForegroundOf(Device& device);
// A window's text; empty for a bad or destroyed handle.
std::u16string WindowTextOf(Device& device, HWND hwnd);
// True when the cursor in force is `cursor` and it is shown.
bool CursorShown(Device& device, HCURSOR cursor);
// The screen's bits per pixel.
int ScreenBits(Device& device);
// Posts into a window's queue without the thread checks of PostMessage (the shell's answer to a box
// whose loop runs on another thread); the caller holds the device.
bool PostHeld(Device& device, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- inspection (host side outside WithDevice, or on a device thread) ----
// One line per window, depth first in z-order, children indented by two spaces:
// "<hwnd> <class> \"<title>\" (l,t,r,b) visible|hidden pid=<pid> tid=<tid>".
std::string DumpWindows(Device& device);

}  // namespace lx::user
