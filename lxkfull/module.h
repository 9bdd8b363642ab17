// The module's entry and message map: settings, the orientation choice, the input panel's modifiers,
// layouts from the registry and layout switching, the edit box's place and size, the end-of-cycle
// decision and the reset question.
#pragma once

#include "module_state.h"

namespace lxkfull {

// Reads the settings from HKCU (keys created when missing); a missing value keeps what was there.
void ReadSettings(ModuleState& state);
// Picks the orientation index from the screen's shape and "Orientation", then takes the client rectangle.
void ChooseOrientation(ModuleState& state);
// The modifier state of the input panel (FULLKBD_QUERYSHIFT), else of the platform's key states.
uint32_t PanelModifiers();

// Loads layout `number` (1-based; 0 = the labels) from the registry; 1 on success.
int LoadLayout(ModuleState& state, int number);
// The layout key was released: posts FULLKBD_SETLAYOUT with the next layout.
void LayoutKeyReleased(ModuleState& state);
// FULLKBD_SETLAYOUT.
void SetLayout(ModuleState& state, WPARAM number);

// The edit box's window style for an orientation, normal or enlarged, with or without its border.
DWORD EditBoxStyle(int orientation, bool enlarged, bool border);
void CreateEditBox(ModuleState& state);
// Places the edit box at its design rectangle, mapped by the orientation, and gives it the focus.
void PlaceEditBox(ModuleState& state);
// The display key: enlarges or shrinks the edit box.
void ToggleEditBoxSize(ModuleState& state);

// FULLKBD_RESET: asks whether to reset the device and starts the reset on Yes.
void AskReset(ModuleState& state);

// The module's own handle, given when the library is attached.
void SetInstance(HINSTANCE instance);

// The exports' bodies.
BOOL Init(DWORD reserved, void** gridOut, HWND* binding);
LRESULT WindowProc(HWND hwnd, UINT* message, WPARAM* wParam, LPARAM* lParam);
BOOL Deinit();

}  // namespace lxkfull
