// The few reads of the window manager's state that the shell makes: the shell stays a client of these
// calls and never of the window manager's own structures.
#include "user/user.h"
#include "user/wm.h"

namespace lx::user {

HWND ForegroundOf(Device& device) {
    return StateOf(device).foreground;
}

std::u16string WindowTextOf(Device& device, HWND hwnd) {
    auto w = Find(StateOf(device), hwnd);
    return w ? w->text : std::u16string();
}

bool CursorShown(Device& device, HCURSOR cursor) {
    const UserState& s = StateOf(device);
    return cursor && s.cursor == cursor && s.cursorShow >= 0;
}

int ScreenBits(Device& device) {
    return StateOf(device).bpp;
}

bool PostHeld(Device& device, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return Post(StateOf(device), hwnd, msg, wParam, lParam);
}

}  // namespace lx::user
