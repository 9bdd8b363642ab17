// Display rotation: ChangeDisplaySettingsEx queries the orientation (CDS_TEST) and turns the screen. A turn
// by a quarter swaps the screen's width and height; the shell lays its strips out again, windows that
// filled the screen or the work area fill the new one, and every top-level window hears of it through
// WM_SETTINGCHANGE with 0x3002.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "image/profile.h"
#include "kernel/regutil.h"
#include "lx/aygshell.h"
#include "lx/display.h"
#include "lx/registry.h"
#include "lx/user.h"
#include "shell/shell.h"
#include "user/user.h"

namespace lx::shell {
namespace {

// ChangeDisplaySettingsExW checks the caller's DEVMODEW, then either fills it in for CDS_TEST or
// validates, stores and applies a new orientation. ApplyOrientation does the turn, and StartShell
// also calls it at boot when the registry holds another angle. Both work on the ShellState of the
// device, whose natural size and orientation outlive a turn. The old rectangles have to be taken
// before the resize and the new layout, because windows are matched against them afterwards.
constexpr DWORD kAllOrientations = DMDO_90 | DMDO_180 | DMDO_270;

// Exactly one orientation is accepted; a mask such as DMDO_90 | DMDO_180 equals none of the four
// and is refused.
bool ValidOrientation(DWORD o) {
    return o == DMDO_0 || o == DMDO_90 || o == DMDO_180 || o == DMDO_270;
}

bool Quarter(DWORD o) {
    return o == DMDO_90 || o == DMDO_270;
}

DWORD Degrees(DWORD o) {
    return o == DMDO_90 ? 90 : o == DMDO_180 ? 180 : o == DMDO_270 ? 270 : 0;
}

bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

BOOL CollectWindow(HWND hwnd, LPARAM lp) {
    reinterpret_cast<std::vector<HWND>*>(lp)->push_back(hwnd);
    return TRUE;
}

}  // namespace

void ApplyOrientation(Device& device, DWORD orientation, bool notify) {
    ShellState& s = StateOf(device);
    // Sizes are derived from this unturned size rather than the current screen, so repeated turns
    // don't swap an already swapped size.
    if (s.naturalWidth == 0) {
        s.naturalWidth = device.Prof().width;
        s.naturalHeight = device.Prof().height;
    }
    int oldWidth = GetSystemMetrics(SM_CXSCREEN), oldHeight = GetSystemMetrics(SM_CYSCREEN);
    RECT oldScreen{0, 0, oldWidth, oldHeight};
    RECT oldWork = user::WorkArea(device);
    // The area a dialog fills above a menu bar. With a 240x320 screen at 96 dpi, the work area is
    // 26..320 and this one ends at 294.
    RECT oldDialog = oldWork;
    oldDialog.bottom -= MenuBarHeight(device);

    int width = Quarter(orientation) ? s.naturalHeight : s.naturalWidth;
    int height = Quarter(orientation) ? s.naturalWidth : s.naturalHeight;
    s.orientation = orientation;
    ++s.generation;
    // A half turn from the natural position keeps width and height, so the resize is skipped, but
    // the layout below still runs.
    if (width != oldWidth || height != oldHeight) user::ResizeScreen(device, width, height);
    LayOut(device);

    RECT screen{0, 0, width, height};
    RECT work = user::WorkArea(device);
    RECT dialog = work;
    dialog.bottom -= MenuBarHeight(device);
    std::vector<HWND> windows;
    // Handles are collected first, so windows are moved only after the enumeration has ended.
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&windows));
    for (HWND hwnd : windows) {
        // LayOut has already placed the shell's own windows, and the menu bars skipped below.
        if (hwnd == s.taskbar || hwnd == s.desktop || hwnd == s.waitCursor) continue;
        bool isBar =
            std::any_of(s.menuBars.begin(), s.menuBars.end(), [&](auto& e) { return e.second == hwnd; });
        if (isBar) continue;
        RECT r;
        if (!GetWindowRect(hwnd, &r)) continue;
        std::optional<RECT> to;
        // Only an exact match with an old area moves a window; one of any other size or place
        // stays where it is.
        if (Same(r, oldScreen))
            to = screen;
        else if (Same(r, oldWork))
            to = work;
        else if (Same(r, oldDialog))
            to = dialog;
        if (to)
            SetWindowPos(hwnd, nullptr, to->left, to->top, to->right - to->left, to->bottom - to->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Message boxes stay in the middle of the work area.
    for (auto& box : s.boxes) {
        RECT r;
        if (!GetWindowRect(box->box, &r)) continue;
        int cx = r.right - r.left, cy = r.bottom - r.top;
        // The top is clamped so that a tall box doesn't slide under the taskbar: with a work area
        // of 26..240, a box 240 high would start at 13 and is put at 26.
        SetWindowPos(box->box, nullptr, work.left + (work.right - work.left - cx) / 2,
                     std::max<int>(work.top, work.top + (work.bottom - work.top - cy) / 2), 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // SendNotifyMessageW doesn't wait for windows of other threads, so a busy program can't hold
    // up the turn.
    if (notify) SendNotifyMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, SETTINGCHANGE_RESET, 0);
}

}  // namespace lx::shell

using namespace lx;
using namespace lx::shell;

LX_API LONG ChangeDisplaySettingsExW(LPCWSTR, LPDEVMODEW mode, HWND, DWORD flags, LPVOID) {
    try {
        if (!mode) return DISP_CHANGE_BADPARAM;
        // The fields up to dmDisplayOrientation must be there to be read or filled.
        if (mode->dmSize < offsetof(DEVMODEW, dmDisplayOrientation) + sizeof(DWORD))
            return DISP_CHANGE_BADPARAM;
        if ((flags & CDS_TEST) && (flags & CDS_UPDATEREGISTRY)) return DISP_CHANGE_BADFLAGS;
        Device& device = lx::Dev();
        ShellState& s = StateOf(device);
        DWORD fields = mode->dmFields;
        if (flags & CDS_TEST) {
            // The query for supported orientations wins over the current one, since both answers
            // go into the same field.
            if (fields & DM_DISPLAYQUERYORIENTATION)
                mode->dmDisplayOrientation = kAllOrientations;
            else if (fields & DM_DISPLAYORIENTATION)
                mode->dmDisplayOrientation = s.orientation;
            if (fields & DM_PELSWIDTH) mode->dmPelsWidth = DWORD(GetSystemMetrics(SM_CXSCREEN));
            if (fields & DM_PELSHEIGHT) mode->dmPelsHeight = DWORD(GetSystemMetrics(SM_CYSCREEN));
            if (fields & DM_BITSPERPEL) mode->dmBitsPerPel = DWORD(user::ScreenBits(device));
            return DISP_CHANGE_SUCCESSFUL;
        }
        // Only the orientation can change; other settings must name what the display already has.
        if ((fields & DM_PELSWIDTH) && mode->dmPelsWidth != DWORD(GetSystemMetrics(SM_CXSCREEN)) &&
            !(fields & DM_DISPLAYORIENTATION))
            return DISP_CHANGE_BADMODE;
        // A width or height passed together with an orientation isn't compared; the turn works out
        // the size itself.
        if ((fields & DM_PELSHEIGHT) && mode->dmPelsHeight != DWORD(GetSystemMetrics(SM_CYSCREEN)) &&
            !(fields & DM_DISPLAYORIENTATION))
            return DISP_CHANGE_BADMODE;
        if (!(fields & DM_DISPLAYORIENTATION)) return DISP_CHANGE_SUCCESSFUL;
        DWORD o = mode->dmDisplayOrientation;
        if (!ValidOrientation(o)) return DISP_CHANGE_BADMODE;
        // Stored in degrees, which StartShell maps back to a DMDO value at boot. Validation comes
        // first, so an invalid orientation is never written.
        if (flags & CDS_UPDATEREGISTRY)
            RegWriteDword(HKEY_LOCAL_MACHINE, u"System\\GDI\\Rotation", u"Angle", Degrees(o));
        // Together with CDS_UPDATEREGISTRY this leaves the screen as it is until the next boot
        // reads the stored angle.
        if (flags & CDS_NORESET) return DISP_CHANGE_SUCCESSFUL;
        if (o != s.orientation) ApplyOrientation(device, o, true);
        return DISP_CHANGE_SUCCESSFUL;
    } catch (...) {
        return DISP_CHANGE_FAILED;
    }
}
