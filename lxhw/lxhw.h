// The hardware keyboard hook's exports and the message it posts, as callers look them up by name after
// loading lxhw.dll.
#pragma once

#include "lx/base.h"
#include "lx/user.h"

// Posted to the target window for a hardware key: wParam the virtual key, lParam FULLKBD_HWKEY_DOWN or
// FULLKBD_HWKEY_UP.
#define FULLKBD_HWKEY 0x414
#define FULLKBD_HWKEY_DOWN 4
#define FULLKBD_HWKEY_UP 6

// Installs the low-level keyboard hook that hands hardware keys to hwndTarget; hModule is the module handle
// the hook is registered with. 1 when the hook is installed, 0 otherwise (everything is released then).
typedef BOOL (*PFN_ACTIVEHW)(HINSTANCE hModule, HWND hwndTarget);
// Removes the hook and frees the libraries ActiveHW loaded; arguments, if any, are ignored. Always 1.
typedef BOOL (*PFN_DEACTIVATEHW)(void);

// The optional lxhwDep.dll decides instead of the built-in rules: non-zero takes the event, 0 passes it on.
typedef int (*PFN_PROCESSKEYBDMESSAGE)(HWND hwndTarget, int code, WPARAM message, KBDLLHOOKSTRUCT* record);

LX_EXPORT BOOL ActiveHW(HINSTANCE hModule, HWND hwndTarget) noexcept;
LX_EXPORT BOOL DeactivateHW(void) noexcept;
