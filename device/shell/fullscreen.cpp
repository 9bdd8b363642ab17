// Full-screen windows, shell dialogs and menu bars: SHFullScreen, SHInitDialog, SHCreateMenuBar, and the
// watcher that applies what the window in front asked for (taskbar hidden or shown, its menu bar on top,
// the wait cursor while it is set).
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "kernel/scheduler.h"
#include "lx/aygshell.h"
#include "lx/gdi.h"
#include "lx/user.h"
#include "shell/shell.h"
#include "shell/sip.h"
#include "user/dialog.h"
#include "user/user.h"

namespace lx::shell {
namespace {

HWND TopLevel(HWND hwnd) {
    while (hwnd && (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) hwnd = GetParent(hwnd);
    return hwnd;
}

template <class R, class F>
R AtEdge(R fail, F&& f) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        SetLastError(ERROR_GEN_FAILURE);
    }
    return fail;
}

// Drops what the shell kept for windows that are gone.
void Prune(ShellState& s) {
    for (auto it = s.fullScreen.begin(); it != s.fullScreen.end();)
        it = IsWindow(it->first) ? ++it : s.fullScreen.erase(it);
    for (auto it = s.dialogFlags.begin(); it != s.dialogFlags.end();)
        it = IsWindow(it->first) ? ++it : s.dialogFlags.erase(it);
    for (auto it = s.menuBars.begin(); it != s.menuBars.end();)
        it = IsWindow(it->first) && IsWindow(it->second) ? ++it : s.menuBars.erase(it);
}

// What the watcher compares to notice that the shell has something to apply.
struct Snapshot {
    HWND front = nullptr;
    std::u16string title;
    bool wait = false;
    uint64_t generation = 0;
    bool operator==(const Snapshot&) const = default;
};

// Reads the window manager's state without device calls: it runs in the scheduler's wake-up test, where
// none may be made.
Snapshot Take(Device& device, HCURSOR waitCursor) {
    Snapshot n;
    n.front = user::ForegroundOf(device);
    n.title = user::WindowTextOf(device, n.front);
    n.wait = user::CursorShown(device, waitCursor);
    n.generation = StateOf(device).generation;
    return n;
}

// Requests made for a window that was not in front (a hidden main window while its splash dialog shows):
// they hold for the windows of the same process that come to the front without a request of their own.
struct StandingRequests {
    std::map<uint32_t, FullScreenRequest> byProcess;
};
const char kStandingKey = 0;

StandingRequests& Standing(Device& device) {
    auto& slot = device.Kern().PartState(&kStandingKey);
    if (!slot) {
        auto state = std::make_shared<StandingRequests>();
        StandingRequests* raw = state.get();
        slot = state;
        device.Kern().OnProcessEnd([raw](uint32_t pid) { raw->byProcess.erase(pid); });
    }
    return *static_cast<StandingRequests*>(slot.get());
}

bool InOwnerChain(HWND front, HWND hwnd) {
    for (int depth = 0; front && depth < 16; ++depth, front = GetWindow(front, GW_OWNER))
        if (front == hwnd) return true;
    return false;
}

}  // namespace

FullScreenRequest RequestFor(ShellState& s, HWND hwnd) {
    HWND first = hwnd;
    for (int depth = 0; hwnd && depth < 16; ++depth) {
        auto it = s.fullScreen.find(hwnd);
        if (it != s.fullScreen.end()) return it->second;
        hwnd = GetWindow(hwnd, GW_OWNER);
    }
    DWORD pid = 0;
    if (first && GetWindowThreadProcessId(first, &pid)) {
        auto& standing = Standing(lx::Dev()).byProcess;
        auto it = standing.find(pid);
        if (it != standing.end()) return it->second;
    }
    return {};
}

bool HidesSipButton(ShellState& s, HWND front) {
    FullScreenRequest req = RequestFor(s, front);
    if (req.hideSipButton) return true;
    // The button belongs to the menu bar: a full-screen window without one has no button, while a menu bar
    // of the window in front, or of a window it belongs to, carries it.
    for (int depth = 0; front && depth < 16; ++depth, front = GetWindow(front, GW_OWNER)) {
        auto bar = s.menuBars.find(front);
        if (bar != s.menuBars.end() && IsWindow(bar->second)) return false;
        auto flags = s.dialogFlags.find(front);
        if (flags != s.dialogFlags.end() && (flags->second & SHIDIF_FULLSCREENNOMENUBAR)) return true;
    }
    return req.hideTaskbar;
}

bool SipButtonHidden(Device& device) {
    ShellState& s = StateOf(device);
    Prune(s);
    return HidesSipButton(s, GetForegroundWindow());
}

void ApplyShell(Device& device) {
    ShellState& s = StateOf(device);
    Prune(s);
    HWND front = GetForegroundWindow();
    FullScreenRequest req = RequestFor(s, front);
    if (IsWindow(s.taskbar)) {
        bool visible = IsWindowVisible(s.taskbar) != FALSE;
        if (req.hideTaskbar && visible) ShowWindow(s.taskbar, SW_HIDE);
        if (!req.hideTaskbar && !visible) ShowWindow(s.taskbar, SW_SHOWNA);
        InvalidateRect(s.taskbar, nullptr, FALSE);
    }
    ShowSipButton(device, !HidesSipButton(s, front));
    // Only the menu bar of the window in front (or of the window that owns it) shows.
    std::vector<HWND> chain;
    for (HWND h = front; h && chain.size() < 16; h = GetWindow(h, GW_OWNER)) chain.push_back(h);
    for (auto& [owner, bar] : s.menuBars) {
        bool mine = std::find(chain.begin(), chain.end(), owner) != chain.end();
        if (mine)
            SetWindowPos(bar, HWND_TOP, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        else if (IsWindowVisible(bar))
            ShowWindow(bar, SW_HIDE);
    }
    if (IsWindow(s.waitCursor)) {
        bool wait = user::CursorShown(device, LoadCursorW(nullptr, IDC_WAIT));
        bool shown = IsWindowVisible(s.waitCursor) != FALSE;
        if (wait)
            SetWindowPos(s.waitCursor, HWND_TOPMOST, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | (shown ? 0 : SWP_SHOWWINDOW));
        else if (shown)
            ShowWindow(s.waitCursor, SW_HIDE);
    }
}

DWORD WatcherMain(Device& device) {
    HCURSOR waitCursor = LoadCursorW(nullptr, IDC_WAIT);
    Snapshot shown;
    Device* dev = &device;
    for (;;) {
        // On the real clock the taskbar's clock moves on each minute; on the simulated clock only a change
        // wakes the watcher, so that a device with nothing to do is idle.
        std::optional<uint64_t> deadline;
        if (device.Sched().Mode() == ClockMode::Real) deadline = (device.Sched().Now() / 60000 + 1) * 60000;
        bool woke =
            device.Sched().Block([dev, waitCursor, &shown] { return !(Take(*dev, waitCursor) == shown); },
                                 nullptr, deadline, WaitKind::Service, "shell watcher");
        shown = Take(device, waitCursor);
        const uint64_t applied = shown.generation;
        ApplyShell(device);
        // What applying changed is the shell's own doing, not a new request; but a request made while it
        // waited on another thread (a menu bar created meanwhile) is applied on the next round.
        shown = Take(device, waitCursor);
        shown.generation = applied;
        if (!woke && IsWindow(StateOf(device).taskbar))
            InvalidateRect(StateOf(device).taskbar, nullptr, FALSE);
    }
}

// ---- menu bars ----

LRESULT MenuBarProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
            SetWindowLongW(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
            return 0;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT c;
            GetClientRect(hwnd, &c);
            // The colour comes with the window (SHCMBF_COLORBK) as colour + 1, 0 for the shell's own.
            auto color = GetWindowLongW(hwnd, GWL_USERDATA);
            HBRUSH fill = CreateSolidBrush(color ? COLORREF(color - 1) : RGB(214, 227, 247));
            FillRect(dc, &c, fill);
            DeleteObject(fill);
            RECT top{0, 0, c.right, 1};
            HBRUSH line = CreateSolidBrush(RGB(120, 150, 200));
            FillRect(dc, &top, line);
            DeleteObject(line);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

}  // namespace lx::shell

using namespace lx;
using namespace lx::shell;

LX_API BOOL SHFullScreen(HWND hwnd, DWORD state) {
    return AtEdge<BOOL>(FALSE, [&]() -> BOOL {
        HWND top = TopLevel(hwnd);
        if (!top || !IsWindow(top)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        Device& device = lx::Dev();
        ShellState& s = StateOf(device);
        FullScreenRequest& r = s.fullScreen[top];
        // Of a pair given together, hiding wins.
        if (state & SHFS_SHOWTASKBAR) r.hideTaskbar = false;
        if (state & SHFS_HIDETASKBAR) r.hideTaskbar = true;
        if (state & SHFS_SHOWSIPBUTTON) r.hideSipButton = false;
        if (state & SHFS_HIDESIPBUTTON) r.hideSipButton = true;
        if (state & SHFS_SHOWSTARTICON) r.hideStartIcon = false;
        if (state & SHFS_HIDESTARTICON) r.hideStartIcon = true;
        DWORD pid = 0;
        if (!InOwnerChain(GetForegroundWindow(), top) && GetWindowThreadProcessId(top, &pid))
            Standing(device).byProcess[pid] = r;
        ++s.generation;
        ApplyShell(device);
        return TRUE;
    });
}

LX_API HWND SHFindMenuBar(HWND hwnd) {
    return AtEdge<HWND>(nullptr, [&]() -> HWND {
        ShellState& s = StateOf(lx::Dev());
        auto it = s.menuBars.find(TopLevel(hwnd));
        return it != s.menuBars.end() && IsWindow(it->second) ? it->second : nullptr;
    });
}

LX_API BOOL SHCreateMenuBar(PSHMENUBARINFO info) {
    return AtEdge<BOOL>(FALSE, [&]() -> BOOL {
        if (!info || info->cbSize < sizeof(SHMENUBARINFO)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        HWND owner = TopLevel(info->hwndParent);
        if (!owner || !IsWindow(owner)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        Device& device = lx::Dev();
        RegisterShellClasses(device);
        int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
        int bar = MenuBarHeight(device);
        LONG_PTR color = (info->dwFlags & SHCMBF_COLORBK) ? LONG_PTR(info->clrBk) + 1 : 0;
        bool hidden = (info->dwFlags & SHCMBF_HIDDEN) != 0;
        HWND mb = CreateWindowExW(WS_EX_NOACTIVATE, kMenuBarClass, u"", WS_POPUP | (hidden ? 0 : WS_VISIBLE),
                                  0, height - bar, width, bar, owner, nullptr, info->hInstRes,
                                  reinterpret_cast<LPVOID>(color));
        if (!mb) return FALSE;
        info->hwndMB = mb;
        ShellState& s = StateOf(device);
        if (!hidden) s.menuBars[owner] = mb;
        ++s.generation;
        return TRUE;
    });
}

LX_API BOOL SHInitDialog(PSHINITDLGINFO info) {
    return AtEdge<BOOL>(FALSE, [&]() -> BOOL {
        if (!info) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (!IsWindow(info->hDlg)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (!(info->dwMask & SHIDIM_FLAGS)) return TRUE;
        Device& device = lx::Dev();
        ShellState& s = StateOf(device);
        DWORD flags = info->dwFlags;
        HWND hwnd = info->hDlg;
        s.dialogFlags[hwnd] = flags;
        // A page inside a sheet asks on the sheet's behalf: the Done button is the sheet's.
        HWND top = TopLevel(hwnd);
        if (top != hwnd && (flags & SHIDIF_DONEBUTTON)) s.dialogFlags[top] |= SHIDIF_DONEBUTTON;
        RECT area = user::WorkArea(device);
        bool size = false;
        if (flags & SHIDIF_FULLSCREENNOMENUBAR) {
            size = true;
        } else if (flags & (SHIDIF_SIZEDLG | SHIDIF_SIZEDLGFULLSCREEN)) {
            size = true;
            area.bottom = std::max(area.top, area.bottom - MenuBarHeight(device));
        }
        if (size && top == hwnd) {
            // A full-screen dialog shows its title in the taskbar, not in a caption of its own.
            DWORD style = DWORD(GetWindowLongW(hwnd, GWL_STYLE));
            if ((style & WS_CAPTION) == WS_CAPTION)
                SetWindowLongW(hwnd, GWL_STYLE, LONG_PTR(style & ~DWORD(WS_CAPTION)));
        }
        if (size) {
            POINT origin{area.left, area.top};
            // A child is placed in its parent's client coordinates.
            if (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) ScreenToClient(GetParent(hwnd), &origin);
            SetWindowPos(hwnd, nullptr, origin.x, origin.y, area.right - area.left, area.bottom - area.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        }
        if ((flags & SHIDIF_EMPTYMENU) && !SHFindMenuBar(hwnd)) {
            SHMENUBARINFO mb{};
            mb.cbSize = sizeof mb;
            mb.hwndParent = hwnd;
            mb.dwFlags = SHCMBF_EMPTYBAR;
            SHCreateMenuBar(&mb);
        }
        if (flags & SHIDIF_WANTSCROLLBAR) user::SetDialogScrollBar(hwnd, true);
        // A dialog that asks for the input panel down takes it down as it opens.
        if (flags & SHIDIF_SIPDOWN) SipShowIM(SIPF_OFF);
        ++s.generation;
        ApplyShell(device);
        return TRUE;
    });
}
