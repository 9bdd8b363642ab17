// The taskbar: the strip at the top of the screen with the start icon, the title of the window in front,
// the programs' notification icons, the clock and, for a window that asked for one, the Done ("ok") button.
// The wait cursor, a small hourglass in the middle of the screen while programs show it, is a window of the
// taskbar's thread.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "image/rom/shellres.h"
#include "kernel/kernel.h"
#include "kernel/scheduler.h"
#include "kernel/system.h"
#include "lx/aygshell.h"
#include "lx/gdi.h"
#include "lx/icons.h"
#include "lx/shell.h"
#include "lx/system.h"
#include "lx/modules.h"
#include "lx/nls.h"
#include "lx/user.h"
#include "shell/shell.h"
#include "shell/startmenu.h"
#include "user/user.h"

namespace lx::shell {
namespace {

constexpr COLORREF kBar = RGB(16, 52, 140);
constexpr COLORREF kBarText = RGB(255, 255, 255);
constexpr COLORREF kBarPressed = RGB(60, 110, 210);

int Dpi(HDC dc) {
    return GetDeviceCaps(dc, LOGPIXELSY);
}

HFONT Font(int height, bool bold) {
    LOGFONTW lf{};
    lf.lfHeight = -height;
    lf.lfWeight = bold ? FW_BOLD : 400;
    const char16_t face[] = u"Tahoma";
    std::memcpy(lf.lfFaceName, face, sizeof face);
    return CreateFontIndirectW(&lf);
}

void Fill(HDC dc, RECT r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

// The time as the user's locale writes it without seconds ("2:05 PM", "14:05").
std::u16string ClockText() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    WCHAR text[64] = {};
    int n = GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &t, nullptr, text, 64);
    if (n > 1) return std::u16string(text, size_t(n - 1));
    std::string plain = std::to_string(t.wHour) + (t.wMinute < 10 ? ":0" : ":") + std::to_string(t.wMinute);
    return std::u16string(plain.begin(), plain.end());
}

// The clock's width: its text and a little room, never less than a 24-hour time takes.
int ClockWidth(HWND hwnd, int dpi, const std::u16string& text) {
    HDC dc = GetDC(hwnd);
    HFONT font = Font(12 * dpi / 96, false);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(hwnd, dc);
    return std::max<int>(36 * dpi / 96, size.cx + 2 * dpi / 96);
}

constexpr uint64_t kTicksPerMinute = 60ull * 10000000ull;

}  // namespace

// On the simulated clock the thread waits without a deadline, woken by the clock moving on, so that a
// device with nothing else to do stays idle.
void RepaintEachMinute(Device& device, HWND window, const char* what) {
    Device* dev = &device;
    device.Kern().StartThread(user::SystemProcess(device), [dev, window, what]() -> DWORD {
        uint64_t shown = dev->System().NowUtc() / kTicksPerMinute;
        while (IsWindow(window)) {
            std::optional<uint64_t> deadline;
            if (dev->Sched().Mode() == ClockMode::Real) {
                uint64_t now = dev->System().NowUtc();
                uint64_t ms = ((now / kTicksPerMinute + 1) * kTicksPerMinute - now + 9999) / 10000;
                deadline = dev->Sched().Now() + ms;
            }
            dev->Sched().Block([dev, shown] { return dev->System().NowUtc() / kTicksPerMinute != shown; },
                               nullptr, deadline, WaitKind::Service, what);
            shown = dev->System().NowUtc() / kTicksPerMinute;
            if (IsWindow(window)) InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    });
}

namespace {

// One icon of the notification area; the taskbar owns its copy of the icon.
struct TrayIcon {
    HWND hwnd = nullptr;
    UINT id = 0;
    UINT callback = 0;
    HICON icon = nullptr;
    std::u16string tip;
};

// The notification area's icons, oldest first (drawn from the clock leftwards), and the one the pen went
// down on; whether the Start menu is open (the start icon then shows pressed).
struct TrayState {
    std::vector<TrayIcon> icons;
    int pressed = -1;
    bool startPressed = false;  // the pen went down on the start icon
    bool okPressed = false;     // ... or on the ok button
    bool startOpen = false;
};

const int kTrayKey = 0;

TrayState& Tray(Device& device) {
    auto& slot = device.Kern().PartState(&kTrayKey);
    if (!slot) slot = std::make_shared<TrayState>();
    return *static_cast<TrayState*>(slot.get());
}

// Icons of windows that are gone go with them.
void PruneTray(TrayState& t) {
    for (size_t i = t.icons.size(); i-- > 0;) {
        if (IsWindow(t.icons[i].hwnd)) continue;
        if (t.icons[i].icon) DestroyIcon(t.icons[i].icon);
        t.icons.erase(t.icons.begin() + long(i));
    }
}

// The parts of the strip, in its client coordinates.
struct Parts {
    RECT start{}, title{}, clock{}, ok{};
    std::vector<RECT> icons;  // one per notification icon, in the tray's order
};

Parts PartsOf(HWND hwnd, int dpi, bool startIcon, bool okButton, size_t trayIcons, int clockWidth) {
    auto S = [dpi](int v) { return v * dpi / 96; };
    RECT c;
    GetClientRect(hwnd, &c);
    Parts p;
    p.start = startIcon ? RECT{0, 0, S(26), c.bottom} : RECT{0, 0, S(4), c.bottom};
    p.ok = okButton ? RECT{c.right - S(26), 0, c.right, c.bottom} : RECT{c.right, 0, c.right, c.bottom};
    p.clock = RECT{p.ok.left - S(4) - clockWidth, 0, p.ok.left - S(4), c.bottom};
    // Each icon takes a small icon's width and a little room around it, leaving the title some space.
    int right = p.clock.left - S(2);
    const int slot = S(16) + S(4);
    for (size_t i = 0; i < trayIcons && right - slot >= p.start.right + S(40); ++i) {
        p.icons.push_back(RECT{right - slot, 0, right, c.bottom});
        right -= slot;
    }
    p.title = RECT{p.start.right + S(2), 0, right - S(2), c.bottom};
    return p;
}

// The state that decides what the strip shows: the window in front and what it asked for.
struct Front {
    HWND hwnd = nullptr;
    bool startIcon = true;
    bool okButton = false;
};

Front FrontNow(Device& device) {
    ShellState& s = StateOf(device);
    Front f;
    f.hwnd = GetForegroundWindow();
    f.startIcon = !RequestFor(s, f.hwnd).hideStartIcon;
    auto it = s.dialogFlags.find(f.hwnd);
    f.okButton = (it != s.dialogFlags.end() && (it->second & SHIDIF_DONEBUTTON)) ||
                 (f.hwnd && (GetWindowLongW(f.hwnd, GWL_EXSTYLE) & WS_EX_CAPTIONOKBTN));
    return f;
}

// The start icon: a white diamond with a blue core.
void DrawStartIcon(HDC dc, RECT r, int dpi) {
    int size = 16 * dpi / 96;
    int half = size / 2;
    int cx = r.left + (r.right - r.left) / 2, cy = r.top + (r.bottom - r.top) / 2;
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255)), core = CreateSolidBrush(RGB(90, 160, 240));
    for (int dy = -half; dy <= half; ++dy) {
        int w = half - (dy < 0 ? -dy : dy);
        RECT row{cx - w, cy + dy, cx + w + 1, cy + dy + 1};
        FillRect(dc, &row, white);
        int inner = w - half / 2;
        if (inner > 0) {
            RECT in{cx - inner, cy + dy, cx + inner + 1, cy + dy + 1};
            FillRect(dc, &in, core);
        }
    }
    DeleteObject(white);
    DeleteObject(core);
}

void Paint(HWND hwnd) {
    Device& device = lx::Dev();
    ShellState& s = StateOf(device);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    int dpi = Dpi(dc);
    Front f = FrontNow(device);
    TrayState& tray = Tray(device);
    PruneTray(tray);
    std::u16string clockText = ClockText();
    Parts p =
        PartsOf(hwnd, dpi, f.startIcon, f.okButton, tray.icons.size(), ClockWidth(hwnd, dpi, clockText));
    RECT c;
    GetClientRect(hwnd, &c);
    Fill(dc, c, kBar);
    if (f.startIcon && tray.startOpen) Fill(dc, p.start, kBarPressed);
    if (f.startIcon) DrawStartIcon(dc, p.start, dpi);
    const int small = GetSystemMetrics(SM_CXSMICON);
    for (size_t i = 0; i < p.icons.size(); ++i) {
        const RECT& r = p.icons[i];
        if (!tray.icons[i].icon) continue;
        DrawIconEx(dc, r.left + (r.right - r.left - small) / 2, r.top + (r.bottom - r.top - small) / 2,
                   tray.icons[i].icon, small, small, 0, nullptr, DI_NORMAL);
    }

    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kBarText);
    HFONT bold = Font(12 * dpi / 96, true), plain = Font(12 * dpi / 96, false);
    HGDIOBJ old = SelectObject(dc, bold);
    std::u16string title;
    if (f.hwnd == s.desktop || !f.hwnd) {
        title = ShellText(IDS_SHELL_START, u"Start");
    } else {
        WCHAR text[128] = {};
        GetWindowTextW(f.hwnd, text, 128);
        title = text;
    }
    DrawTextW(dc, title.c_str(), int(title.size()), &p.title,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);

    SelectObject(dc, plain);
    DrawTextW(dc, clockText.c_str(), int(clockText.size()), &p.clock,
              DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);

    if (f.okButton) {
        int pad = 3 * dpi / 96;
        RECT b{p.ok.left + pad, p.ok.top + pad, p.ok.right - pad, p.ok.bottom - pad};
        Fill(dc, b, RGB(255, 255, 255));
        Fill(dc, RECT{b.left + 1, b.top + 1, b.right - 1, b.bottom - 1}, RGB(40, 90, 190));
        SelectObject(dc, bold);
        std::u16string ok = ShellText(IDS_SHELL_OK, u"ok");
        DrawTextW(dc, ok.c_str(), int(ok.size()), &b, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    SelectObject(dc, old);
    DeleteObject(bold);
    DeleteObject(plain);
    EndPaint(hwnd, &ps);
}

bool Inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

Parts PartsNow(HWND hwnd, Device& device, Front& f) {
    HDC dc = GetDC(hwnd);
    int dpi = Dpi(dc);
    ReleaseDC(hwnd, dc);
    f = FrontNow(device);
    TrayState& tray = Tray(device);
    PruneTray(tray);
    return PartsOf(hwnd, dpi, f.startIcon, f.okButton, tray.icons.size(), ClockWidth(hwnd, dpi, ClockText()));
}

// The pen going down on a notification icon tells its window at once, as the platform's taskbar does.
void PenDown(HWND hwnd, POINT pt) {
    Device& device = lx::Dev();
    Front f;
    Parts p = PartsNow(hwnd, device, f);
    TrayState& tray = Tray(device);
    tray.pressed = -1;
    tray.startPressed = f.startIcon && Inside(p.start, pt);
    tray.okPressed = f.okButton && Inside(p.ok, pt);
    for (size_t i = 0; i < p.icons.size(); ++i) {
        if (!Inside(p.icons[i], pt)) continue;
        const TrayIcon& icon = tray.icons[i];
        tray.pressed = int(i);
        if (icon.callback) PostMessageW(icon.hwnd, icon.callback, WPARAM(icon.id), LPARAM(WM_LBUTTONDOWN));
        return;
    }
}

// Opens the Start menu under the start icon, the icon pressed while it is open.
void StartMenu(HWND hwnd, TrayState& tray) {
    RECT bar{};
    GetWindowRect(hwnd, &bar);
    tray.startOpen = true;
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
    RunStartMenu(hwnd, bar);
    tray.startOpen = false;
    if (IsWindow(hwnd)) InvalidateRect(hwnd, nullptr, FALSE);
}

// A tap on the start icon opens the Start menu; a tap on ok is the window's own Done; the pen leaving a
// notification icon ends its tap.
void Tap(HWND hwnd, POINT pt) {
    Device& device = lx::Dev();
    Front f;
    Parts p = PartsNow(hwnd, device, f);
    TrayState& tray = Tray(device);
    if (tray.pressed >= 0) {
        if (size_t(tray.pressed) < tray.icons.size()) {
            const TrayIcon& icon = tray.icons[size_t(tray.pressed)];
            if (icon.callback) PostMessageW(icon.hwnd, icon.callback, WPARAM(icon.id), LPARAM(WM_LBUTTONUP));
        }
        tray.pressed = -1;
        return;
    }
    // Only a tap that began on the part counts: the pen lifted after a tap that closed a popup menu reaches
    // the taskbar without its going down there.
    bool startTap = std::exchange(tray.startPressed, false), okTap = std::exchange(tray.okPressed, false);
    if (f.startIcon && Inside(p.start, pt)) {
        if (startTap && !tray.startOpen) StartMenu(hwnd, tray);
    } else if (okTap && f.okButton && Inside(p.ok, pt) && f.hwnd) {
        PostMessageW(f.hwnd, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    }
}

}  // namespace

LRESULT TaskbarProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_PAINT:
            Paint(hwnd);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_LBUTTONDOWN:
            PenDown(hwnd, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
            return 0;
        case WM_LBUTTONUP:
            Tap(hwnd, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
            return 0;
        case WM_SETTINGCHANGE:
            // The locale, its time format or the time itself may have changed.
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// The hourglass: two triangles meeting in the middle, sand in the lower one, on a white ground.
LRESULT WaitCursorProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT c;
            GetClientRect(hwnd, &c);
            Fill(dc, c, RGB(255, 255, 255));
            int w = c.right, h = c.bottom;
            int cap = std::max(2, h / 10);
            Fill(dc, RECT{0, 0, w, cap}, RGB(0, 0, 0));
            Fill(dc, RECT{0, h - cap, w, h}, RGB(0, 0, 0));
            HBRUSH glass = CreateSolidBrush(RGB(0, 0, 0)), sand = CreateSolidBrush(RGB(230, 170, 30));
            int inner = h - 2 * cap;
            for (int row = 0; row < inner; ++row) {
                int y = cap + row;
                int fromMiddle = row < inner / 2 ? inner / 2 - row : row - inner / 2;
                int half = std::max(1, fromMiddle * (w / 2 - 2) / std::max(1, inner / 2));
                RECT edge{w / 2 - half - 1, y, w / 2 + half + 1, y + 1};
                FillRect(dc, &edge, glass);
                RECT in{w / 2 - half + 1, y, w / 2 + half - 1, y + 1};
                bool lowerSand = row > inner / 2 + inner / 6;
                bool upperSand = row < inner / 2 && row > inner / 4;
                FillRect(
                    dc, &in,
                    (lowerSand || upperSand) ? sand : reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            }
            DeleteObject(glass);
            DeleteObject(sand);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

DWORD TaskbarMain(Device& device) {
    ShellState& s = StateOf(device);
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    // Above every program, never the window in front itself.
    s.taskbar = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kTaskbarClass, u"", WS_POPUP | WS_VISIBLE,
                                0, 0, width, TaskbarHeight(device), nullptr, nullptr, nullptr, nullptr);
    RepaintEachMinute(device, s.taskbar, "taskbar clock");
    int size = Scaled(device, 24);
    s.waitCursor =
        CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kWaitCursorClass, u"", WS_POPUP, (width - size) / 2,
                        (height - size) / 2, size, size, nullptr, nullptr, nullptr, nullptr);
    // The shell's texts come from its resource library: held for the taskbar's life, each text is a look-up.
    HMODULE texts = LoadLibraryW(u"\\Windows\\shellres.dll");
    s.taskbarReady = true;
    ++s.generation;
    ServiceMessageLoop(device);
    if (texts) FreeLibrary(texts);
    return 0;
}

}  // namespace lx::shell

using namespace lx::shell;

LX_API BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data) {
    try {
        // Records without the tip are the platform's older, shorter form.
        if (!data || data->cbSize < offsetof(NOTIFYICONDATAW, szTip) || message > NIM_DELETE) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        lx::Device& device = lx::Dev();
        TrayState& tray = Tray(device);
        PruneTray(tray);
        auto it = std::find_if(tray.icons.begin(), tray.icons.end(),
                               [&](const TrayIcon& t) { return t.hwnd == data->hWnd && t.id == data->uID; });
        if ((message == NIM_ADD) == (it != tray.icons.end()) ||
            (message == NIM_ADD && !IsWindow(data->hWnd))) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (message == NIM_DELETE) {
            if (it->icon) DestroyIcon(it->icon);
            tray.icons.erase(it);
            tray.pressed = -1;
        } else {
            if (message == NIM_ADD) {
                tray.icons.push_back(TrayIcon{data->hWnd, data->uID, 0, nullptr, {}});
                it = tray.icons.end() - 1;
            }
            if (data->uFlags & NIF_MESSAGE) it->callback = data->uCallbackMessage;
            if (data->uFlags & NIF_ICON) {
                HICON copy = data->hIcon ? CopyIcon(data->hIcon) : nullptr;
                if (it->icon) DestroyIcon(it->icon);
                it->icon = copy;
            }
            if ((data->uFlags & NIF_TIP) && data->cbSize >= sizeof(NOTIFYICONDATAW)) {
                size_t n = 0;
                while (n < 63 && data->szTip[n]) ++n;
                it->tip.assign(data->szTip, n);
            }
        }
        if (IsWindow(StateOf(device).taskbar)) InvalidateRect(StateOf(device).taskbar, nullptr, FALSE);
        return TRUE;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

LX_API BOOL IsAPIReady(DWORD hAPI) {
    try {
        switch (hAPI) {
            case SH_SHELL: {
                lx::Device* device = lx::DevOrNull();
                if (!device) return FALSE;
                ShellState& s = StateOf(*device);
                return s.desktopReady && s.taskbarReady && IsWindow(s.desktop) && IsWindow(s.taskbar);
            }
            case SH_GDI:
            case SH_WMGR:
            case SH_FILESYS_APIS:
            case SH_DEVMGR_APIS:
                return TRUE;
            default:
                return FALSE;
        }
    } catch (...) {
        return FALSE;
    }
}
