// Pen input, gestures and key output: taps give feedback at pen-down and output at pen-up for the key
// under the pen-down point, strokes longer than the gesture length act by the gesture settings, held keys
// repeat, and hardware and flashed keys are mirrored on the keyboard. Points are in the unrotated plane.
#pragma once

#include "module_state.h"

namespace lxkfull {

// Keyboard message flags of PostKeybdMessage's shift-state word.
inline constexpr DWORD kKbdKeyDown = 0x80;
inline constexpr DWORD kKbdDeadChar = 0x20000;
inline constexpr DWORD kKbdNoChar = 0x10000;
inline constexpr DWORD kKbdCtrl = 0x44400000;
inline constexpr DWORD kKbdAlt = 0x11000000;
inline constexpr DWORD kKbdShift = 0x22000000;

// keybd_event flags.
inline constexpr DWORD kEventSilent = 4;
inline constexpr DWORD kEventKeyUp = 2;

void PenDown(ModuleState& state, POINT plane);
void PenMove(ModuleState& state, POINT plane);
// Processes the key under the pen-down point; true when the processing started the control panel.
bool PenUp(ModuleState& state, POINT plane);
void DoubleTap(ModuleState& state, POINT plane);

// WM_TIMER of the host window for timers 2 (auto-repeat) and 3 (flashed key release).
void OnTimer(ModuleState& state, UINT_PTR id);

// The one routine that produces output; true when the control panel was started.
bool ProcessKey(ModuleState& state, bool gestureCheck, bool downPart, bool upPart);

// FULLKBD_HWKEY: a hardware key shown and sent through the keyboard (flags 0 down, 2 up).
void MirrorHardwareKey(ModuleState& state, UINT virtualKey, DWORD eventFlags);
// FULLKBD_KEYFLASH.
void FlashKey(ModuleState& state, UINT virtualKey, bool press);

// The gesture direction of a stroke (dx right, dy up): 0 left, 1 down-left, ... 6 up, 7 up-left.
int GestureDirection(LONG dx, LONG dy);

// Ctrl+Alt+R: turns the display between 90 and 270 degrees.
void RotateDisplay();
// Alt+L, Alt+S: opens the settings sheet; true when the program was started.
bool StartControlPanel(HWND owner);

}  // namespace lxkfull
