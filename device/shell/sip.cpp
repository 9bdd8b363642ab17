// The soft input panel: the panel window `SipWndClass` hosting the current input method, the input-panel
// button `MS_SIPBUTTON` in the bottom menu-bar strip, and the Sip* calls.
//
// Both windows live on one thread of the system process (gwes.exe), so an input method's library is loaded
// there and its window procedure runs there, whichever program asked for it. Calls made by programs reach the
// panel's thread with SendMessage; reading its state needs no message, since only one device thread runs.
#include "shell/sip.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "image/profile.h"
#include "kernel/device.h"
#include "kernel/kernel.h"
#include "kernel/regutil.h"
#include "kernel/scheduler.h"
#include "lx/gdi.h"
#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/registry.h"
#include "lx/sip.h"
#include "lx/user.h"
#include "user/user.h"

namespace lx::shell {
namespace {

// Runs the soft input panel on a thread of its own and serves the Sip* calls from it. StartSip
// spawns that thread; PanelMain makes the two windows, selects an input method and then pumps
// messages. An exported call gets the window from Panel, which starts the thread and waits if
// necessary, and then sends a SIPM_ message, so that loading, showing and placing run on the
// panel's thread. Getters read SipState directly once Panel has returned. Changes of method,
// visibility or rectangle are announced with a WM_SETTINGCHANGE broadcast.
constexpr const WCHAR* kPanelClass = u"SipWndClass";
constexpr const WCHAR* kButtonClass = u"MS_SIPBUTTON";
constexpr std::u16string_view kSipKey = u"ControlPanel\\Sip";
constexpr std::u16string_view kCurrentValue = u"DefaultIm";

// Private messages of the panel window; they come only from this file's calls.
constexpr UINT SIPM_SETCURRENT = WM_USER + 0x7E0;  // lParam const CLSID*; returns TRUE or the error
constexpr UINT SIPM_SHOW = WM_USER + 0x7E1;        // wParam 1 up, 0 down
constexpr UINT SIPM_SETINFO = WM_USER + 0x7E2;     // lParam const SIPINFO*
// Answers FALSE when no library is loaded, it lacks the export, or the export returns nonzero.
constexpr UINT SIPM_GETIMDATA = WM_USER + 0x7E3;   // wParam size, lParam buffer

// One per device, reached with the device held. The panel thread owns the input-method fields.
struct SipState {
    // Null until StartSip has run. An ended thread stays here until the next StartSip replaces the
    // whole state.
    std::shared_ptr<Thread> thread;
    // Lets Panel recognise a call from the panel thread itself, which must not wait for its own
    // start.
    uint32_t tid = 0;
    bool ready = false;  // the panel thread finished its start (the windows exist unless creation failed)
    HWND panel = nullptr;
    HWND button = nullptr;
    // The sole record of whether the panel is up: SIPF_ON is stripped from flags and added back
    // from this field when reported.
    bool visible = false;
    DWORD flags = SIPF_DOCKED;
    // Screen coordinates last applied; Place compares against them to detect a real move.
    RECT rect{};
    // Holds one LoadLibrary reference, released by Deselect. Null means that no input method is
    // loaded.
    HMODULE library = nullptr;
    HWND im = nullptr;
    // The class below means something only while this is true, since Deselect leaves the old value
    // in it.
    bool hasCurrent = false;
    CLSID current{};
};

// Its address is the lookup key; the value does not matter.
const char kStateKey = 0;

// Creates the state on first use. StartSip resets it by assignment into the same object, so
// references taken earlier still point at the live state after a restart.
SipState& StateOf(Device& device) {
    std::shared_ptr<void>& slot = device.Kern().PartState(&kStateKey);
    if (!slot) slot = std::make_shared<SipState>();
    return *static_cast<SipState*>(slot.get());
}

// Runs f directly when the caller already belongs to this device, otherwise through the scheduler.
// Callers capture locals by reference and read them right afterwards, so f has to be finished on
// return.
void Held(Device& device, const std::function<void()>& f) {
    if (DevOrNull() == &device)
        f();
    else
        device.Sched().WithDevice(f);
}

bool Running(const SipState& s) {
    return s.thread && !s.thread->ended;
}

// Treats a dpi below 96 as 96 and rounds down: 26 pixels become 32 at 120 dpi and 52 at 192.
int Scale(Device& device, int px) {
    return px * std::max(device.Prof().dpi, 96) / 96;
}

// The bottom menu-bar strip, which the panel sits on and the input-panel button lives in.
int MenuBarHeight(Device& device) {
    return Scale(device, 26);
}

// Centres the button at the bottom edge. On a 240x320 screen at 96 dpi this gives {102, 294, 138,
// 320}.
RECT ButtonRect(Device& device) {
    int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    int w = Scale(device, 36), h = MenuBarHeight(device);
    int left = (cx - w) / 2;
    return RECT{left, cy - h, left + w, cy};
}

// SendNotifyMessageW does not wait for windows of other threads, so a program that is slow to
// answer cannot hold up the panel thread.
void Broadcast(WPARAM what) {
    SendNotifyMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, what, 0);
}

// Null when the library lacks the export, so callers test the result. The cast is unchecked: F
// must match the export's real signature.
template <class F>
F Export(HMODULE library, const char* name) {
    return reinterpret_cast<F>(GetProcAddressA(library, name));
}

// ---- input methods (panel thread) ----

std::optional<std::u16string> ServerOf(const CLSID& clsid) {
    auto dll = RegReadString(HKEY_CLASSES_ROOT, u"CLSID\\" + FormatClsid(clsid) + u"\\InprocServer32", u"");
    // A missing path and an empty one give the same result, so callers need a single test.
    if (!dll || dll->empty()) return std::nullopt;
    return dll;
}

// Unloads the current method, or does nothing if there is none. The window has to go before the
// library, because its window procedure is code inside that library.
void Deselect(SipState& s) {
    if (!s.library) return;
    if (s.im && IsWindow(s.im)) {
        if (auto deselect = Export<PFN_IM_WINDOW>(s.library, "IM_Deselect")) deselect(s.im);
        // Asked again because IM_Deselect may already have destroyed the window.
        if (IsWindow(s.im)) DestroyWindow(s.im);
    }
    FreeLibrary(s.library);
    s.library = nullptr;
    s.im = nullptr;
    s.hasCurrent = false;
}

// Loads the class's library and lets it make its window; the error code on failure.
DWORD Load(SipState& s, const CLSID& clsid) {
    auto dll = ServerOf(clsid);
    if (!dll) return ERROR_FILE_NOT_FOUND;
    HMODULE library = LoadLibraryW(dll->c_str());
    // Zero would read as ERROR_SUCCESS to the caller, so a failure without an error code gets one
    // here.
    if (!library) return GetLastError() ? GetLastError() : ERROR_MOD_NOT_FOUND;
    auto select = Export<PFN_IM_SELECT>(library, "IM_Select");
    if (!select) {
        FreeLibrary(library);
        return ERROR_PROC_NOT_FOUND;
    }
    IMSELECTINFO info{};
    info.cbSize = sizeof(info);
    info.hwndSip = s.panel;
    info.clsid = clsid;
    GetClientRect(s.panel, &info.rcSip);
    info.hInstance = library;
    HWND im = select(&info);
    // The method's window must be a direct child of the panel, so that it moves, hides and is
    // clipped with it. Any other window is destroyed before its library is freed.
    if (!im || !IsWindow(im) || GetParent(im) != s.panel) {
        if (im && IsWindow(im)) DestroyWindow(im);
        FreeLibrary(library);
        return ERROR_INVALID_WINDOW_HANDLE;
    }
    // The system's callers address the input method as the panel's first child.
    SetWindowPos(im, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(im, SW_SHOWNA);
    // The state is filled in after the last check, so a failed Load records nothing and Select can
    // try another class straight away.
    s.library = library;
    s.im = im;
    s.current = clsid;
    s.hasCurrent = true;
    // A method chosen while the panel is already up is told so here, because Show returns early
    // when visibility does not change.
    if (s.visible)
        if (auto showing = Export<PFN_IM_WINDOW>(library, "IM_Showing")) showing(im);
    return ERROR_SUCCESS;
}

// Switches to another method and returns a Win32 error code. On success the choice is stored and
// announced; on failure the earlier method is loaded again, without touching the registry or
// broadcasting.
DWORD Select(SipState& s, const CLSID& clsid) {
    // Checked before anything is unloaded, so an unregistered class leaves the running method
    // undisturbed.
    if (!ServerOf(clsid)) return ERROR_FILE_NOT_FOUND;
    std::optional<CLSID> previous;
    if (s.hasCurrent) previous = s.current;
    // The old library goes first, so that choosing the same class again loads it afresh.
    Deselect(s);
    DWORD err = Load(s, clsid);
    if (err != ERROR_SUCCESS) {
        // The result is not checked: if this fails too, no method is loaded and hasCurrent stays
        // false.
        if (previous) Load(s, *previous);
        return err;
    }
    std::u16string text = FormatClsid(clsid);
    // The comparison is by exact text, so a stored identifier in upper case counts as different
    // and is rewritten in lower case.
    if (RegReadString(HKEY_CURRENT_USER, kSipKey, kCurrentValue) != text)
        RegWriteString(HKEY_CURRENT_USER, kSipKey, kCurrentValue, text);
    InvalidateRect(s.panel, nullptr, TRUE);
    Broadcast(SPI_SETCURRENTIM);
    return ERROR_SUCCESS;
}

// ---- showing and placing (panel thread) ----

bool Show(SipState& s, bool up) {
    // Returns whether anything changed; callers broadcast on true, so a repeated request stays
    // silent.
    if (up == s.visible) return false;
    // Set before the callback below, so that a query made by the input method from inside it sees
    // the new state.
    s.visible = up;
    if (s.library && s.im)
        if (auto notify = Export<PFN_IM_WINDOW>(s.library, up ? "IM_Showing" : "IM_Hiding")) notify(s.im);
    ShowWindow(s.panel, up ? SW_SHOWNA : SW_HIDE);
    // Raises the panel again above topmost windows that came up while it was hidden.
    if (up) SetWindowPos(s.panel, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // The button is drawn sunken or raised according to visible, so it must repaint with each
    // change.
    if (s.button) InvalidateRect(s.button, nullptr, TRUE);
    return true;
}

bool Place(SipState& s, const RECT& r) {
    // RECT is four LONGs without padding, so comparing bytes compares the values.
    if (std::memcmp(&r, &s.rect, sizeof r) == 0) return false;
    s.rect = r;
    // A change of size brings WM_SIZE to PanelProc, which fits the input method's window to the
    // new client area.
    SetWindowPos(s.panel, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

// Requires a positive size and some overlap with the screen; hanging over an edge is allowed. On
// 240x320, {200, 200, 300, 400} passes, while {240, 0, 300, 50} fails because its left edge is
// already off the screen.
bool ValidRect(const RECT& r) {
    int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    return r.right > r.left && r.bottom > r.top && r.left < cx && r.top < cy && r.right > 0 && r.bottom > 0;
}

// ---- the windows ----

LRESULT CALLBACK PanelProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    SipState& s = StateOf(Dev());
    switch (msg) {
        case SIPM_SETCURRENT:
            // The pointer refers to the sender's stack and stays valid because SendMessage returns
            // after this handler has answered.
            return LRESULT(Select(s, *reinterpret_cast<const CLSID*>(lp)));
        case SIPM_SHOW:
            if (Show(s, wp != 0)) Broadcast(SPI_SETSIPINFO);
            return TRUE;
        case SIPM_SETINFO: {
            const auto* info = reinterpret_cast<const SIPINFO*>(lp);
            // Both steps run before their results are combined. Writing Place(...) || Show(...)
            // would skip Show after a move; this way a change of both also gives a single
            // broadcast.
            bool moved = Place(s, info->rcSipRect);
            bool shown = Show(s, (info->fdwFlags & SIPF_ON) != 0);
            // A change of the other flags alone is stored without a broadcast.
            s.flags = info->fdwFlags & ~DWORD(SIPF_ON);
            if (moved || shown) Broadcast(SPI_SETSIPINFO);
            return TRUE;
        }
        case SIPM_GETIMDATA:
            // The export reports success as zero, which the comparison turns into TRUE.
            if (s.library)
                if (auto get = Export<PFN_IM_GETIMDATA>(s.library, "IM_GetImData"))
                    return get(DWORD(wp), reinterpret_cast<void*>(lp)) == 0;
            return FALSE;
        case WM_SIZE:
            // WM_SIZE carries the client width in the low word and the height in the high word.
            if (s.im && IsWindow(s.im)) MoveWindow(s.im, 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
            return 0;
        // WS_CLIPCHILDREN keeps this fill off the input method's window, so it shows where no
        // child covers the panel.
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT rc;
            GetClientRect(hwnd, &rc);
            FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
            EndPaint(hwnd, &ps);
            return 0;
        }
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

// The button's face: a small keyboard, sunken while the panel is up.
void PaintButton(HWND hwnd, const SipState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    FillRect(dc, &rc, GetSysColorBrush(s.visible ? COLOR_BTNSHADOW : COLOR_BTNFACE));
    HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    HPEN dark = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DDKSHADOW));
    // Each LineTo continues from the last position: the first pen draws the left and top edges,
    // the second the right and bottom ones. Swapping the pens makes the button look pressed.
    HGDIOBJ old = SelectObject(dc, s.visible ? dark : light);
    MoveToEx(dc, rc.left, rc.bottom - 1, nullptr);
    LineTo(dc, rc.left, rc.top);
    LineTo(dc, rc.right - 1, rc.top);
    SelectObject(dc, s.visible ? light : dark);
    LineTo(dc, rc.right - 1, rc.bottom - 1);
    LineTo(dc, rc.left, rc.bottom - 1);
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    // For a 36x26 button the body is 24x13, placed at {6, 6, 30, 19}.
    int kw = w * 2 / 3, kh = h / 2;
    RECT body{(w - kw) / 2, (h - kh) / 2, (w - kw) / 2 + kw, (h - kh) / 2 + kh};
    FillRect(dc, &body, GetSysColorBrush(COLOR_WINDOW));
    SelectObject(dc, GetStockObject(BLACK_PEN));
    // With a null brush Rectangle draws just the outline and keeps the fill beneath.
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, body.left, body.top, body.right, body.bottom);
    // Three rows of keys, the last one a space bar.
    HBRUSH keyBrush = GetSysColorBrush(COLOR_WINDOWTEXT);
    // With kh = 13 the pitch is 3, which puts the rows at y = 8, 11 and 14 for the body above.
    int rows = 3, pitch = std::max(2, (kh - 2) / rows);
    for (int r = 0; r < rows; ++r) {
        int y = body.top + 2 + r * pitch;
        // On a small button the rows stop before they reach the bottom outline.
        if (y + 1 >= body.bottom - 1) break;
        if (r == rows - 1) {
            RECT bar{body.left + kw / 4, y, body.right - kw / 4, y + 1};
            FillRect(dc, &bar, keyBrush);
            continue;
        }
        // Keys are two pixels wide with a gap of one: x runs 8, 11, ... 26 in the example, seven
        // keys to a row.
        for (int x = body.left + 2; x + 1 < body.right - 1; x += 3) {
            RECT key{x, y, x + 2, y + 1};
            FillRect(dc, &key, keyBrush);
        }
    }
    SelectObject(dc, old);
    // Neither pen is still selected, as BLACK_PEN has replaced the last one, so both can be
    // deleted.
    DeleteObject(light);
    DeleteObject(dark);
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    SipState& s = StateOf(Dev());
    switch (msg) {
        case WM_LBUTTONDOWN:
            return 0;
        // This already runs on the panel thread, so it calls Show directly instead of sending
        // SIPM_SHOW.
        case WM_LBUTTONUP:
            // A tap toggles the panel, as the platform's button does.
            if (s.panel && Show(s, !s.visible)) Broadcast(SPI_SETSIPINFO);
            return 0;
        case WM_PAINT:
            PaintButton(hwnd, s);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

DWORD PanelMain(Device& device) {
    SipState& s = StateOf(device);
    // Set before any input method is loaded: its code may make Sip* calls on this thread while
    // ready is still false, and Panel would otherwise wait for itself.
    s.tid = GetCurrentThreadId();
    WNDCLASSW wc{};
    wc.lpfnWndProc = PanelProc;
    wc.lpszClassName = kPanelClass;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    RegisterClassW(&wc);
    wc.lpfnWndProc = ButtonProc;
    wc.lpszClassName = kButtonClass;
    RegisterClassW(&wc);

    // Stored before the window is made from it, so reported and actual position agree from the
    // start.
    s.rect = DefaultSipRect(device);
    const RECT& r = s.rect;
    // The panel never takes activation, so that keys keep going to the program being typed into.
    s.panel = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kPanelClass, u"", WS_POPUP | WS_CLIPCHILDREN,
                              r.left, r.top, r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr,
                              nullptr);
    // The button is visible at once, whereas the panel is created hidden to match visible being
    // false.
    RECT b = ButtonRect(device);
    s.button =
        CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kButtonClass, u"", WS_POPUP | WS_VISIBLE, b.left,
                        b.top, b.right - b.left, b.bottom - b.top, nullptr, nullptr, nullptr, nullptr);
    if (s.panel) {
        // Tries the stored class first. If it is absent, malformed or fails to load, the keyboard
        // is selected, and Select then stores that as the new DefaultIm. The keyboard is not tried
        // twice when it was the stored class itself.
        std::optional<CLSID> wanted;
        if (auto text = RegReadString(HKEY_CURRENT_USER, kSipKey, kCurrentValue)) wanted = ParseClsid(*text);
        bool selected = wanted && Select(s, *wanted) == ERROR_SUCCESS;
        if (!selected && !(wanted && IsEqualGUID(*wanted, kClsidKeyboard))) Select(s, kClsidKeyboard);
    }
    // Set even if window creation failed, because threads blocked in Panel wait for it; they then
    // find a null handle.
    s.ready = true;
    MSG msg;
    // Ends on WM_QUIT, which gives 0, and also on an error, which gives -1.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

// The panel for a call made on a device thread: started when needed, waited for while it starts.
HWND Panel() {
    Device& device = Dev();
    StartSip(device);
    SipState& s = StateOf(device);
    // The wait also ends if the thread dies during its start, since ready would then stay false
    // for good.
    if (!s.ready && s.tid != GetCurrentThreadId())
        device.Sched().Block([&s] { return s.ready || !Running(s); }, nullptr, std::nullopt, WaitKind::Object,
                             "input panel start");
    return Running(s) ? s.panel : nullptr;
}

// Wraps the body of an exported call so that no exception reaches the calling program; it becomes
// FALSE with a last error.
template <class F>
BOOL Edge(F&& f) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        SetLastError(ERROR_GEN_FAILURE);
    }
    return FALSE;
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

}  // namespace

void StartSip(Device& device) {
    // The system process is started outside the held section: its own start takes the device the same way.
    std::shared_ptr<Process> system = user::SystemProcess(device);
    Held(device, [&] {
        SipState& s = StateOf(device);
        // Tested inside the held section, so two callers cannot both start a thread.
        if (Running(s)) return;
        // Clears what an ended thread left behind, above all ready, so that Panel waits for the
        // new thread rather than returning an old handle.
        s = SipState{};
        // The lambda outlives this call, so it captures a pointer by value; the device has to
        // outlive the thread.
        Device* dev = &device;
        s.thread = device.Kern().StartThread(system, [dev]() -> DWORD { return PanelMain(*dev); });
    });
}

HWND SipWindow(Device& device) {
    HWND h = nullptr;
    Held(device, [&] {
        SipState& s = StateOf(device);
        // An ended thread's handle is still in the state, hence the test. The result can also be
        // null while the thread is starting.
        if (Running(s)) h = s.panel;
    });
    return h;
}

HWND SipButtonWindow(Device& device) {
    HWND h = nullptr;
    Held(device, [&] {
        SipState& s = StateOf(device);
        if (Running(s)) h = s.button;
    });
    return h;
}

void ShowSipButton(Device& device, bool show) {
    // Reads the state without Held, so the caller must already be on a device thread.
    SipState& s = StateOf(device);
    if (Running(s) && s.button) ShowWindow(s.button, show ? SW_SHOWNA : SW_HIDE);
}

RECT DefaultSipRect(Device& device) {
    int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    int bottom = cy - MenuBarHeight(device);
    // On 240x320 at 96 dpi: {0, 214, 240, 294}.
    return RECT{0, bottom - Scale(device, 80), cx, bottom};
}

std::u16string FormatClsid(const CLSID& c) {
    static const char16_t digits[] = u"0123456789abcdef";
    std::u16string out = u"{";
    auto hex = [&](uint64_t v, int n) {
        // Writes the highest digit first and keeps leading zeros, so the text has the 38
        // characters that ParseClsid demands.
        for (int i = n - 1; i >= 0; --i) out += digits[(v >> (4 * i)) & 0xF];
    };
    hex(c.Data1, 8);
    out += u'-';
    hex(c.Data2, 4);
    out += u'-';
    hex(c.Data3, 4);
    out += u'-';
    hex(c.Data4[0], 2);
    hex(c.Data4[1], 2);
    out += u'-';
    for (int i = 2; i < 8; ++i) hex(c.Data4[i], 2);
    return out + u'}';
}

std::optional<CLSID> ParseClsid(std::u16string_view t) {
    // {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}
    if (t.size() != 38 || t.front() != u'{' || t.back() != u'}') return std::nullopt;
    // With four dashes and two braces these 32 digits make exactly 38 characters, so the length
    // test above keeps every index below in range.
    static const int groups[] = {8, 4, 4, 4, 12};
    std::vector<int> nibbles;
    size_t pos = 1;
    for (int g = 0; g < 5; ++g) {
        if (g > 0 && t[pos++] != u'-') return std::nullopt;
        for (int i = 0; i < groups[g]; ++i) {
            int d = HexDigit(t[pos++]);
            if (d < 0) return std::nullopt;
            nibbles.push_back(d);
        }
    }
    // Joins n digits into a number, highest first: 4, 2, 4, 2 give 0x4242. Dashes were dropped
    // while reading, so offsets count digits alone.
    auto take = [&](size_t from, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 4 | uint32_t(nibbles[from + size_t(i)]);
        return v;
    };
    CLSID c{};
    c.Data1 = take(0, 8);
    c.Data2 = WORD(take(8, 4));
    c.Data3 = WORD(take(12, 4));
    // Byte i starts at digit 16 + 2i, so the fourth group supplies bytes 0 and 1 and the last
    // group bytes 2 to 7.
    for (int i = 0; i < 8; ++i) c.Data4[i] = BYTE(take(16 + size_t(i) * 2, 2));
    return c;
}

}  // namespace lx::shell

using namespace lx;
using namespace lx::shell;

// Walks the registry on the caller's thread and does not need the panel to be running.
LX_API int SipEnumIM(IMENUMPROC proc) {
    try {
        if (!proc) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        int count = 0;
        for (const std::u16string& name : RegSubkeys(HKEY_CLASSES_ROOT, u"CLSID")) {
            auto clsid = ParseClsid(name);
            if (!clsid) continue;
            std::u16string key = u"CLSID\\" + name;
            if (RegReadString(HKEY_CLASSES_ROOT, key + u"\\IsSIPInputMethod", u"") != u"1") continue;
            IMENUMINFO info{};
            std::u16string display = RegReadString(HKEY_CLASSES_ROOT, key, u"").value_or(u"");
            // Longer names are cut; the zeroed structure supplies the terminator.
            size_t n = std::min(display.size(), size_t(MAX_PATH - 1));
            std::copy_n(display.begin(), n, info.szName);
            info.clsid = *clsid;
            // Counted before the callback, so the entry at which it stops is included: stopping at
            // the second returns 2.
            ++count;
            if (!proc(&info)) break;
        }
        return count;
    } catch (...) {
        SetLastError(ERROR_GEN_FAILURE);
        return 0;
    }
}

LX_API BOOL SipGetCurrentIM(CLSID* clsid) {
    return Edge([&]() -> BOOL {
        if (!clsid) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Called for its wait: afterwards the start has finished and its choice of method is
        // known.
        if (!Panel()) {
            SetLastError(ERROR_SERVICE_NOT_ACTIVE);
            return FALSE;
        }
        SipState& s = StateOf(Dev());
        if (!s.hasCurrent) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        *clsid = s.current;
        return TRUE;
    });
}

LX_API BOOL SipSetCurrentIM(CLSID* clsid) {
    return Edge([&]() -> BOOL {
        if (!clsid) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        HWND panel = Panel();
        if (!panel) {
            SetLastError(ERROR_SERVICE_NOT_ACTIVE);
            return FALSE;
        }
        // Select reads the class several times while libraries load and unload, so it gets a copy
        // the program cannot change meanwhile.
        CLSID wanted = *clsid;
        auto err = DWORD(SendMessageW(panel, SIPM_SETCURRENT, 0, reinterpret_cast<LPARAM>(&wanted)));
        if (err != ERROR_SUCCESS) {
            // The last error belongs to a thread, so the code returned by the panel thread is set
            // again on the caller's.
            SetLastError(err);
            return FALSE;
        }
        return TRUE;
    });
}

LX_API BOOL SipShowIM(DWORD flag) {
    return Edge([&]() -> BOOL {
        HWND panel = Panel();
        if (!panel) {
            SetLastError(ERROR_SERVICE_NOT_ACTIVE);
            return FALSE;
        }
        // Bits other than SIPF_ON are ignored, and asking for the present state succeeds as well.
        SendMessageW(panel, SIPM_SHOW, (flag & SIPF_ON) ? 1 : 0, 0);
        return TRUE;
    });
}

LX_API DWORD SipStatus(void) {
    try {
        // More than a query: it starts the panel if necessary and waits for it.
        return Panel() ? SIP_STATUS_AVAILABLE : SIP_STATUS_UNAVAILABLE;
    } catch (...) {
        return SIP_STATUS_UNAVAILABLE;
    }
}

LX_API BOOL SipGetInfo(SIPINFO* info) {
    return Edge([&]() -> BOOL {
        if (!info || info->cbSize != sizeof(SIPINFO)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        HWND panel = Panel();
        if (!panel) {
            SetLastError(ERROR_SERVICE_NOT_ACTIVE);
            return FALSE;
        }
        Device& device = Dev();
        SipState& s = StateOf(device);
        info->fdwFlags = s.flags | (s.visible ? SIPF_ON : 0);
        info->rcSipRect = s.rect;
        // The visible desktop is the work area above the menu-bar strip, and above the panel while it is up.
        RECT work = user::WorkArea(device);
        work.bottom = std::min<LONG>(work.bottom, GetSystemMetrics(SM_CYSCREEN) - MenuBarHeight(device));
        // A docked panel takes its space from the desktop; a floating one merely covers it. On
        // 240x320 at 96 dpi the bottom is at most 294, and at most 214 with the default panel up.
        if (s.visible && (s.flags & SIPF_DOCKED)) work.bottom = std::min(work.bottom, s.rect.top);
        // A panel placed above the work area's top would turn the rectangle upside down; this
        // leaves it with height 0.
        work.bottom = std::max(work.bottom, work.top);
        info->rcVisibleDesktop = work;
        // Optional: a method that supplies no data does not fail the call, but sets the reported
        // size to 0.
        if (info->pvImData && info->dwImDataSize) {
            if (!SendMessageW(panel, SIPM_GETIMDATA, info->dwImDataSize,
                              reinterpret_cast<LPARAM>(info->pvImData)))
                info->dwImDataSize = 0;
        }
        return TRUE;
    });
}

LX_API BOOL SipSetInfo(SIPINFO* info) {
    return Edge([&]() -> BOOL {
        // Checked first, so a bad request does not start the panel.
        if (!info || info->cbSize != sizeof(SIPINFO) || !ValidRect(info->rcSipRect)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        HWND panel = Panel();
        if (!panel) {
            SetLastError(ERROR_SERVICE_NOT_ACTIVE);
            return FALSE;
        }
        // The handler reads the flags again after moving the panel and running callbacks, so it
        // works on a copy.
        SIPINFO copy = *info;
        SendMessageW(panel, SIPM_SETINFO, 0, reinterpret_cast<LPARAM>(&copy));
        return TRUE;
    });
}

LX_API BOOL SipSetDefaultRect(RECT* rect) {
    return Edge([&]() -> BOOL {
        if (!rect || !ValidRect(*rect)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        HWND panel = Panel();
        if (!panel) {
            SetLastError(ERROR_SERVICE_NOT_ACTIVE);
            return FALSE;
        }
        SipState& s = StateOf(Dev());
        SIPINFO info{};
        info.cbSize = sizeof(info);
        // SIPM_SETINFO also sets visibility and flags, so the present ones are sent along; without
        // SIPF_ON a visible panel would be hidden.
        info.fdwFlags = s.flags | (s.visible ? SIPF_ON : 0);
        info.rcSipRect = *rect;
        SendMessageW(panel, SIPM_SETINFO, 0, reinterpret_cast<LPARAM>(&info));
        return TRUE;
    });
}
