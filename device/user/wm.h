// The window manager's state and the helpers its parts share. Everything here is touched only by the device
// thread that holds the device (or a host inside WithDevice), so it needs no locks.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gdi/surface.h"
#include "kernel/device.h"
#include "kernel/kernel.h"
#include "lx/user.h"
#include "user/user.h"

namespace lx::user {

struct WindowClass {
    std::u16string name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int clsExtra = 0;
    int wndExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    LPCWSTR menuName = nullptr;
    uint32_t pid = 0;  // classes belong to the process that registered them
    int windows = 0;   // live windows of the class; a class with windows cannot be unregistered
};

struct ScrollBar {
    int min = 0;
    int max = 100;
    int page = 0;
    int pos = 0;
    int track = 0;
    bool owned = false;     // the window has this bar: it hides and comes back as the range asks
    bool disabled = false;  // shown with nothing to scroll (SIF_DISABLENOSCROLL, or a control's bar)
};

struct UserState;

struct Window {
    UserState* state = nullptr;
    HWND hwnd = nullptr;
    std::shared_ptr<WindowClass> cls;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::u16string text;
    RECT rect{};               // window rectangle in the parent's client coordinates (screen for top-level)
    Window* parent = nullptr;  // the root window for top-level windows
    HWND owner = nullptr;
    std::vector<std::shared_ptr<Window>> children;  // front (top of the z-order) first
    WNDPROC proc = nullptr;
    LONG_PTR userData = 0;
    std::vector<LONG_PTR> extra;  // one pointer-sized slot per 4 extra bytes
    UINT_PTR id = 0;
    HINSTANCE instance = nullptr;
    uint32_t tid = 0;
    uint32_t pid = 0;
    bool hasUpdate = false;  // part of the client area waits for WM_PAINT
    RECT update{};           // client coordinates, the bounding box of what is invalid
    bool erase = false;
    bool inPaint = false;  // between BeginPaint and EndPaint
    int paints = 0;        // BeginPaint / ValidateRect calls, to see whether a WM_PAINT handler painted
    bool destroyed = false;
    bool destroying = false;
    std::shared_ptr<gdi::Surface> surface;  // top-level windows paint into their own surface
    ScrollBar vscroll, hscroll;
};

// A message sent to another thread; the sender waits until `done` (unless it is a notification).
struct SentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool done = false;
    bool notify = false;
    uint32_t senderPid = 0;
};

struct PostedMessage {
    MSG msg{};
    bool noTranslate = false;  // records of PostKeybdMessage: TranslateMessage leaves them alone
    uint8_t mods = 0;          // the modifier keys when a key message was posted (kModsValid set)
};
constexpr uint8_t kModShift = 1, kModCaps = 2, kModCtrl = 4, kModsValid = 0x80;

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT elapse = 0;
    TIMERPROC proc = nullptr;
    uint64_t due = 0;
};

// A device thread's message queue and its window state, made on the first window call of the thread.
struct Queue {
    uint32_t tid = 0;
    uint32_t pid = 0;
    std::weak_ptr<Thread> thread;
    std::deque<PostedMessage> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::vector<Timer> timers;
    bool quit = false;
    int quitCode = 0;
    HWND focus = nullptr;
    HWND active = nullptr;
    int inSend = 0;  // depth of sends from other threads being handled
    MSG last{};      // the message GetMessage or PeekMessage returned last
    bool lastNoTranslate = false;
    uint8_t lastMods = 0;
};

struct Hook {
    HHOOK handle = nullptr;
    HOOKPROC proc = nullptr;
    HINSTANCE module = nullptr;
    uint32_t pid = 0;
    bool removed = false;
};

struct RawInput {
    enum class Kind { Pen, Key } kind = Kind::Pen;
    int x = 0, y = 0;
    PenAction action = PenAction::Down;
    BYTE vk = 0, scan = 0;
    bool down = false, extended = false;
    ULONG_PTR extraInfo = 0;
};

struct ClipboardState {
    uint32_t openTid = 0;  // the thread that has the clipboard open, 0 when closed
    uint32_t openPid = 0;
    HWND openWindow = nullptr;
    HWND owner = nullptr;
    std::map<UINT, HANDLE> data;  // format -> local memory the clipboard owns
};

struct UserState {
    explicit UserState(Device& device);
    ~UserState();

    Device& dev;
    std::map<uintptr_t, std::shared_ptr<Window>> windows;
    uintptr_t nextHwnd = 0x100004;  // apart from kernel (small) and drawing (from 0x10000) handles
    std::shared_ptr<Window> root;
    std::vector<std::shared_ptr<WindowClass>> classes;
    ATOM nextAtom = 0xC000;
    std::map<uint32_t, std::unique_ptr<Queue>> queues;  // by thread id
    HWND foreground = nullptr;
    HWND capture = nullptr;
    std::map<std::u16string, UINT> registeredMessages;  // lower-cased names
    UINT nextMessage = 0xC000;
    UINT_PTR nextTimerId = 0x7FF0;
    std::vector<Hook> hooks;  // newest first
    uintptr_t nextHook = 0xF0004;
    std::array<uint8_t, 256> keys{};  // 0x80 down, 0x01 toggled
    // Pen state: the last tap for double taps, and whether the pen is down.
    bool penDown = false;
    POINT cursorPos{0, 0};
    HWND lastTapWindow = nullptr;
    uint64_t lastTapTime = 0;
    POINT lastTapPos{0, 0};
    bool lastTapWasDouble = false;
    ClipboardState clipboard;
    std::map<std::u16string, UINT> clipboardFormats;
    UINT nextClipboardFormat = 0xC000;
    HCURSOR cursor = nullptr;
    int cursorShow = 0;
    struct DcInfo {
        HWND hwnd = nullptr;  // null for the screen
        bool nonClient = false;
        RECT clip{0, 0, 0, 0};  // the part of the top-level surface the DC may draw on
    };
    std::map<HDC, DcInfo> windowDcs;  // DCs handed out by GetDC, GetWindowDC and BeginPaint
    std::optional<RECT> cursorClip;
    int screenWidth = 240, screenHeight = 320, dpi = 96, bpp = 16;
    RECT workArea{0, 0, 240, 320};
    std::shared_ptr<gdi::Surface> screen;
    bool screenDirty = true;
    uint64_t generation = 1;
    std::function<void()> screenChanged;
    std::deque<RawInput> rawInput;
    std::shared_ptr<Process> system;
    uint64_t idleReset = 0;
    std::map<int, HBRUSH> sysBrushes;
};

// The state of the calling thread's device (made on first use); StateOf for host-side callers.
UserState& State();
UserState& StateOf(Device& device);
// Runs f with the device held: directly on a device thread of this device, else through WithDevice.
void WithDeviceHeld(Device& device, const std::function<void()>& f);

// ---- windows ----
std::shared_ptr<Window> Find(UserState& s, HWND hwnd);  // null for a bad or destroyed handle (and the root)
std::shared_ptr<Window> FindAny(UserState& s, HWND hwnd);  // the root too
Window* TopLevelOf(Window* w);
bool IsTopLevel(const Window* w);
bool IsVisible(const Window* w);  // the window and every ancestor visible
RECT ScreenRect(const Window* w);
POINT ClientOrigin(const Window* w);  // screen point of client (0,0)
RECT ClientRect(const Window* w);     // {0,0,cx,cy}
RECT Insets(const Window* w);         // non-client widths: left, top, right, bottom
void MarkScreenChanged(UserState& s);
void Invalidate(UserState& s, Window* w, const RECT* clientRect, bool erase, bool children);
void Validate(Window* w, const RECT* clientRect);
// Activates a top-level window (or none) as the foreground window; how is WA_ACTIVE or WA_CLICKACTIVE.
void Activate(UserState& s, HWND hwnd, WORD how);
// The next visible top-level window below `after` that can take the activation.
HWND NextActivatable(UserState& s, HWND except);
// Drops a process's windows, classes, hooks, timers and queues without running its code.
void ProcessGone(UserState& s, uint32_t pid);
void RemoveWindowRecord(UserState& s, const std::shared_ptr<Window>& w);

// ---- messages ----
uint32_t CurrentTid();
Queue& QueueOf(UserState& s, uint32_t tid, uint32_t pid);
Queue* CurrentQueue(UserState& s);  // null on a host thread
LRESULT CallProc(Window* w, UINT msg, WPARAM wp, LPARAM lp);
// Sends on the window's thread: direct on the same thread, else queued and waited for.
LRESULT Send(UserState& s, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Like Send, but a window of another thread (or a send from the host) gets it queued without a wait.
void SendNotify(UserState& s, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
bool Post(UserState& s, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, bool noTranslate = false,
          bool front = false);
void HandleSentMessages(UserState& s, Queue& q);
uint64_t Now(UserState& s);

// ---- painting ----
void EnsureSurface(UserState& s, Window* w);
void DrawNonClient(UserState& s, Window* w);
void RetargetDcs(UserState& s, Window* w);
int Metric(UserState& s, int index);
COLORREF SysColor(int index);
void FillBackground(UserState& s, Window* w, HDC dc);

// ---- input ----
void ProcessRawInput(UserState& s, const RawInput& ev);
void EnsureInputThread(UserState& s);
void ScrollBarTap(UserState& s, HWND hwnd, int bar, POINT screenPt);
// Shows or hides a window's own bar (WS_VSCROLL or WS_HSCROLL), with the WM_SIZE its client area's change
// brings.
void ShowBar(UserState& s, const std::shared_ptr<Window>& w, DWORD styleBit, bool show);
// A window of the scroll bar control class, and its painting (the bar fills the control).
bool IsScrollBarControl(const Window* w);
void PaintScrollBarControl(UserState& s, HWND hwnd, HDC dc);

// Lower-cased copy for case-insensitive names.
std::u16string Lower(std::u16string_view s);
std::u16string FromPtr(LPCWSTR s);

// Maps the exceptions of the device layer's own C++ to the platform's result at an export.
template <class R, class F>
R Edge(R fail, F&& f) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        SetLastError(ERROR_GEN_FAILURE);
    }
    return fail;
}

using WindowPtr = std::shared_ptr<Window>;

// The api edge of a call on one window: a handle that names no live window fails with
// ERROR_INVALID_WINDOW_HANDLE and `fail`; otherwise f(state, window) gives the result.
template <class R, class F>
R WindowEdge(R fail, HWND hwnd, F&& f) {
    return Edge<R>(fail, [&]() -> R {
        UserState& s = State();
        WindowPtr w = Find(s, hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return fail;
        }
        return f(s, w);
    });
}

inline HWND ToHwnd(uintptr_t v) {
    return reinterpret_cast<HWND>(v);
}
inline uintptr_t Key(HWND h) {
    return reinterpret_cast<uintptr_t>(h);
}
inline bool Empty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}
inline RECT Union(const RECT& a, const RECT& b) {
    if (Empty(a)) return b;
    if (Empty(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}
inline RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (Empty(r)) return RECT{0, 0, 0, 0};
    return r;
}
inline RECT Offset(RECT r, int dx, int dy) {
    return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}
inline bool Contains(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace lx::user
