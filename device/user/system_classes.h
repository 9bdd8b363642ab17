// The window classes of the standard controls (button, static, list box, combo box, ...): system classes
// that every process finds, registered when the window manager starts.
#pragma once

#include <string>

#include "lx/user.h"

namespace lx::user {

struct UserState;

struct SystemClassInfo {
    std::u16string name;  // "BUTTON", "STATIC", ...
    WNDPROC proc = nullptr;
    UINT style = 0;
    int wndExtra = 0;
    HBRUSH background = nullptr;
};

// Each control's source declares its class once, so that new controls need no edit elsewhere:
//   static const lx::user::SystemClass kButtonClass{{u"BUTTON", ButtonWindowProc, CS_DBLCLKS, 4}};
struct SystemClass {
    explicit SystemClass(SystemClassInfo info);
};

// Registers every declared class into the window manager's state (no lock taken, no export called: the
// window manager calls it while it makes its state). A class already there is left as it is.
void RegisterSystemClasses(UserState& state);

}  // namespace lx::user
