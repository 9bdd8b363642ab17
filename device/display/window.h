// The SDL2 backend: a real window showing the device screen scaled to fit, the mouse as the pen, the
// keyboard as hardware keys, F1-F5 as the hardware buttons and the device's sounds through SDL audio.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lx/base.h"

namespace lx {
class Device;
}

namespace lx::display {

// What the window shows, read back from the renderer after a frame was presented.
struct WindowFrame {
    int width = 0;            // the window's drawable size
    int height = 0;
    RECT screen{};            // where the device screen lies in it
    std::vector<uint32_t> argb;  // width * height pixels, 0xAARRGGBB, rows top-down
    COLORREF At(int x, int y) const;
};

struct WindowOptions {
    std::string title = "Lexora device";
    int scale = 0;  // initial integer scale; 0 picks the largest that fits the display (2 for 240x320)
    // Closes the window after this much real time (0: only when the user closes it).
    uint64_t closeAfterMs = 0;
    // Called on the window's thread after frames were presented, with the frame read back; returning false
    // closes the window. Reading back costs time, so it is only done when this is set.
    std::function<bool(const WindowFrame&)> onFrame;
    bool sound = true;  // open SDL audio for the device's sounds (a failure to open it only mutes them)
    // Called on the thread that drives the device, between short slices of driving: work that drives the
    // device itself (requests from other processes) is done here so that it never drives beside the window.
    std::function<void()> betweenDrives;
    // Told, on the window's thread, what the person should know but that does not stop the window (no sound).
    std::function<void(const std::string&)> note;
    // Host input given to the window as if a person typed and clicked it, one step a line, after the window
    // is up: `key [ctrl+][shift+]NAME` (an SDL key name: F11, A, Return), `click X Y` (window pixels),
    // `wait MS` (real time) and `frame FILE.png` (what the window shows, written as PNG).
    std::vector<std::string> replay;
};

struct WindowResult {
    bool ok = false;
    std::string error;  // SDL could not start (no display)
    uint64_t frames = 0;
};

// Boots a device on the real clock and returns once the boot-time work is done and the start-up programs
// were started; Device::Boot would go on to wait for an idle moment, which the real clock never has.
void BootForWindow(Device& device);

// Runs the window on the calling (main) host thread until it is closed. The device must run on the real
// clock and be booted; closing ends the loop and leaves the device to its owner (whose destructor flushes).
WindowResult RunWindow(Device& device, const WindowOptions& options = {});
// Asks the running window to close as if the user closed it; safe from any thread (a signal's, say).
void RequestWindowClose();

// The window's mapping of host keys: the virtual key and scan code of an SDL keycode (0 when unmapped),
// and the hardware button (1-5) of F1-F5 (0 otherwise).
struct HostKey {
    BYTE vk = 0;
    BYTE scan = 0;
    bool extended = false;
};
HostKey MapSdlKey(int sdlKeycode, int sdlScancode);
int ButtonOfSdlKey(int sdlKeycode);

// Host keys the window keeps for itself (with Shift they turn the other way):
//   Ctrl+F11 turns the view a quarter turn clockwise, as a person turns the handheld in their hands; the
//            device knows nothing of it, and the mouse follows the turn;
//   Ctrl+F12 turns the device's screen a quarter turn, through the platform's display settings as the
//            shell's screen settings do; programs see the new screen size and the turn stays for the
//            next boot.
// A point of a view turned `quarters` quarter turns clockwise (the view is screenH x screenW when odd) is
// this point of the device screen.
POINT ScreenPointOfView(int quarters, int screenW, int screenH, POINT view);
// Turns the device's screen a quarter turn further (quarters 1) or back (-1), from a host thread; the turn
// is carried out on a short-lived device process.
void TurnDeviceScreen(Device& device, int quarters);

// Integer scale and placement of a device screen in a window: largest integer scale that fits (at least 1),
// centred; when even 1x does not fit, scaled down keeping the aspect ratio.
RECT FitScreen(int screenW, int screenH, int windowW, int windowH);

}  // namespace lx::display
