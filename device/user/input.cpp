// Pen and key input: the device's input thread, the low-level keyboard hook chain, the key state,
// keybd_event and PostKeybdMessage.
#include <algorithm>
#include <cstdlib>

#include "kernel/scheduler.h"
#include "user/menu.h"
#include "user/wm.h"

namespace lx::user {

// Turns raw pen and key events into posted window messages and keeps the key table, cursor
// position and tap history in the shared UserState. Injected events wait in a queue that the input
// thread drains, while keybd_event runs the same processing at once on its caller's thread. A key
// passes the hook chain first, then updates the key table, and then goes to the focus, or to an
// open menu. A pen event goes to the capture window or the window under the point, and a tap may
// activate that window's top-level window first. The exported functions read the same table, post
// key messages directly or edit the hook list.
Window* ChildAt(Window* w, POINT screenPt, bool enabledOnly);

namespace {

bool IsDown(const UserState& s, int vk) {
    return (s.keys[size_t(vk) & 0xFF] & 0x80) != 0;
}

// Bit 0x80 means down and bit 0x01 is the toggle. From 0x00, a press gives 0x81, its release 0x01,
// the next press 0x80 and its release 0x00. Auto-repeat finds 0x80 already set and so leaves the
// toggle alone.
void SetKeyBit(UserState& s, int vk, bool down) {
    uint8_t& k = s.keys[size_t(vk) & 0xFF];
    if (down) {
        if (!(k & 0x80)) k ^= 0x01;  // every press flips the toggle bit, as the platform keeps it
        k |= 0x80;
    } else {
        k &= uint8_t(~0x80);
    }
}

// Records a key press or release; left and right modifier keys also move their generic key, so right Alt
// counts as Alt.
void UpdateKeyState(UserState& s, BYTE vk, BYTE scan, bool down, bool extended) {
    struct Pair {
        int generic, left, right;
    };
    static const Pair pairs[] = {{VK_SHIFT, VK_LSHIFT, VK_RSHIFT},
                                 {VK_CONTROL, VK_LCONTROL, VK_RCONTROL},
                                 {VK_MENU, VK_LMENU, VK_RMENU}};
    for (const Pair& p : pairs) {
        int side = 0;
        if (vk == p.left || vk == p.right) side = vk;
        if (vk == p.generic) {
            // A generic code must be resolved to a side: Shift by its scan code, because the
            // extended flag tells only the right Control and Alt from the left ones.
            bool right = p.generic == VK_SHIFT ? scan == 0x36 : extended;
            side = right ? p.right : p.left;
        }
        if (!side) continue;
        SetKeyBit(s, side, down);
        // The generic key stays down while either side is held: with both Shifts down, releasing
        // the left one leaves VK_SHIFT down. The side has to be updated first, since this reads
        // both.
        SetKeyBit(s, p.generic, IsDown(s, p.left) || IsDown(s, p.right));
        return;
    }
    SetKeyBit(s, vk, down);
}

BYTE GenericKey(BYTE vk) {
    switch (vk) {
        case VK_LSHIFT:
        case VK_RSHIFT:
            return VK_SHIFT;
        case VK_LCONTROL:
        case VK_RCONTROL:
            return VK_CONTROL;
        case VK_LMENU:
        case VK_RMENU:
            return VK_MENU;
        default:
            return vk;
    }
}

// The window that key input reaches: an open popup menu, whichever thread runs it (the shell's Start menu
// opens from a taskbar that never comes to the front); else the focus of the foreground window's thread,
// else that window.
HWND KeyTarget(UserState& s) {
    // The menu handle is looked up before use, so one whose window is gone falls through to the
    // normal focus rule.
    if (HWND menu = TrackedMenuWindow(s.dev); menu && Find(s, menu)) return menu;
    auto fg = Find(s, s.foreground);
    if (!fg) return nullptr;
    Queue& q = QueueOf(s, fg->tid, fg->pid);
    if (q.focus && Find(s, q.focus)) return q.focus;
    return fg->hwnd;
}

// Moves the calling thread into another process for the length of a call, as the platform's threads move
// into the process whose code they run; the hook's own per-process state is then the one it sees.
class ProcessVisit {
  public:
    // A null thread_ means there is nothing to undo. That is the case without a current thread,
    // with an unknown pid, or when the thread is already in the target process.
    ProcessVisit(UserState& s, uint32_t pid) : thread_(CurrentThread()) {
        if (!thread_) return;
        auto target = s.dev.Kern().FindProcess(pid);
        auto current = thread_->process.lock();
        if (!target || target == current) {
            thread_ = nullptr;
            return;
        }
        saved_ = thread_->process;
        thread_->process = target;
    }
    // Restoring in the destructor also covers a hook that leaves by an exception. Copying is
    // disabled so that only one object does the restoring.
    ~ProcessVisit() {
        if (thread_) thread_->process = saved_;
    }
    ProcessVisit(const ProcessVisit&) = delete;
    ProcessVisit& operator=(const ProcessVisit&) = delete;

  private:
    Thread* thread_;
    std::weak_ptr<Process> saved_;
};

// Runs the hook at a position in the chain, where 0 is the newest. Past the last hook the answer
// is 0, which ProcessKey takes as leave to deliver the key.
LRESULT CallHookAt(UserState& s, size_t index, int code, WPARAM wp, LPARAM lp) {
    if (index >= s.hooks.size()) return 0;
    // The procedure and pid are read out before the call, because a hook may add or remove hooks
    // while it runs and so shift the entries.
    HOOKPROC proc = s.hooks[index].proc;
    ProcessVisit visit(s, s.hooks[index].pid);
    return proc(code, wp, lp);
}

void ProcessKey(UserState& s, const RawInput& ev) {
    bool isAlt = GenericKey(ev.vk) == VK_MENU;
    // The key table still holds the state before this event. An Alt release therefore still counts
    // as Alt down and goes out as WM_SYSKEYUP, while an Alt press needs the second term.
    bool altDown = IsDown(s, VK_MENU) || (isAlt && ev.down);
    // Ctrl held together with Alt makes the key an ordinary one, so Ctrl+Alt+X arrives as
    // WM_KEYDOWN.
    bool sys = altDown && !IsDown(s, VK_CONTROL);
    UINT msg = ev.down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    KBDLLHOOKSTRUCT rec{};
    rec.vkCode = ev.vk;
    rec.scanCode = ev.scan;
    rec.flags = (ev.extended ? LLKHF_EXTENDED : 0) | (ev.down ? 0 : LLKHF_UP) | (altDown ? LLKHF_ALTDOWN : 0);
    rec.time = DWORD(Now(s));
    rec.dwExtraInfo = ev.extraInfo;
    // The newest hook sees the event first; a hook that returns non-zero takes it.
    if (!s.hooks.empty() && CallHookAt(s, 0, HC_ACTION, msg, reinterpret_cast<LPARAM>(&rec)) != 0) return;
    // Must be read before UpdateKeyState overwrites it. An event taken by a hook never gets here,
    // so it leaves the key table unchanged.
    bool wasDown = IsDown(s, ev.vk);
    UpdateKeyState(s, ev.vk, ev.scan, ev.down, ev.extended);
    // Looked up after the hooks have run, since they may have moved the focus. The key table is
    // updated even when no window takes the key.
    HWND target = KeyTarget(s);
    if (!target) return;
    // The low word is a repeat count of 1, the scan code starts at bit 16, and bits 24, 29, 30 and
    // 31 are extended, Alt, previously down and release. For scan code 0x1E without Alt, a first
    // press gives 0x001E0001, a repeat 0x401E0001 and a release 0xC01E0001.
    LPARAM lp = LPARAM(1) | (LPARAM(ev.scan) << 16) | (ev.extended ? LPARAM(1) << 24 : 0) |
                (altDown ? LPARAM(1) << 29 : 0) | (wasDown || !ev.down ? LPARAM(1) << 30 : 0) |
                (ev.down ? 0 : LPARAM(1) << 31);
    // The window gets the generic code, such as VK_SHIFT for VK_LSHIFT. The hook record keeps the
    // code as it came in.
    Post(s, target, msg, GenericKey(ev.vk), lp);
}

void ProcessPen(UserState& s, const RawInput& ev) {
    POINT pt{ev.x, ev.y};
    // Stored before the check for a raised pen, so even an ignored move updates the cursor
    // position.
    s.cursorPos = pt;
    if (ev.action == PenAction::Down) {
        s.penDown = true;
        s.keys[VK_LBUTTON] |= 0x80;
    } else if (!s.penDown) {
        return;  // a pen gives no moves or lifts while it is up
    }
    // The lift is recorded before a window is sought, so the pen does not stay down when no window
    // takes the event.
    if (ev.action == PenAction::Up) {
        s.penDown = false;
        s.keys[VK_LBUTTON] &= uint8_t(~0x80);
    }
    std::shared_ptr<Window> w;
    // Capture overrides the hit test. If the capture handle finds no window, the event is dropped
    // and not given to the window under the pen.
    if (s.capture) {
        w = Find(s, s.capture);
    } else if (Window* hit = ChildAt(s.root.get(), pt, true)) {
        w = Find(s, hit->hwnd);
    }
    if (!w) return;
    HWND hwnd = w->hwnd;
    if (ev.action == PenAction::Down && !s.capture) {
        Window* top = TopLevelOf(w.get());
        if (s.foreground != top->hwnd && !(top->exStyle & WS_EX_NOACTIVATE))
            Activate(s, top->hwnd, WA_CLICKACTIVE);
        // Activation can run window code that destroys the target. The shared pointer keeps only
        // the object alive, so the handle is looked up again.
        if (!Find(s, hwnd)) return;
    }
    POINT origin = ClientOrigin(w.get());
    RECT client = Offset(ClientRect(w.get()), origin.x, origin.y);
    if (!s.capture && !Contains(client, pt)) {
        // Taps on the frame reach the window's scroll bars through its own thread.
        if (ev.action == PenAction::Down) {
            // The scroll bar itself decides which of its parts was hit, or that the tap missed it.
            int hit = 0;
            if ((w->style & WS_VSCROLL) && pt.x >= client.right) hit = HTVSCROLL;
            // The corner beyond both edges is left out here, so it counts as the vertical bar if
            // there is one and otherwise as no hit.
            if ((w->style & WS_HSCROLL) && pt.y >= client.bottom && pt.x < client.right) hit = HTHSCROLL;
            if (hit) Post(s, hwnd, WM_NCLBUTTONDOWN, WPARAM(hit), MAKELPARAM(pt.x, pt.y));
        }
        return;
    }
    // With capture the pen may be left of or above the client area, so the offsets are kept as
    // signed 16-bit values: pen x 90 with origin 100 gives -10, packed as 0xFFF6.
    LPARAM lp = MAKELPARAM(WORD(short(pt.x - origin.x)), WORD(short(pt.y - origin.y)));
    switch (ev.action) {
        case PenAction::Down: {
            uint64_t now = Now(s);
            // The metrics are full widths centred on the previous tap, so a value of 4 allows 2
            // pixels either way.
            int cx = Metric(s, SM_CXDOUBLECLK) / 2, cy = Metric(s, SM_CYDOUBLECLK) / 2;
            // A tap straight after a double tap cannot be another double: four quick taps on one
            // spot give down, double, down, double.
            bool dbl = (w->cls->style & CS_DBLCLKS) && s.lastTapWindow == hwnd && !s.lastTapWasDouble &&
                       now - s.lastTapTime <= GetDoubleClickTime() && std::abs(pt.x - s.lastTapPos.x) <= cx &&
                       std::abs(pt.y - s.lastTapPos.y) <= cy;
            s.lastTapWindow = hwnd;
            s.lastTapTime = now;
            s.lastTapPos = pt;
            s.lastTapWasDouble = dbl;
            Post(s, hwnd, dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, MK_LBUTTON, lp);
            break;
        }
        case PenAction::Move:
            Post(s, hwnd, WM_MOUSEMOVE, MK_LBUTTON, lp);
            break;
        case PenAction::Up:
            Post(s, hwnd, WM_LBUTTONUP, 0, lp);
            break;
    }
}

void InputLoop(UserState& s) {
    Scheduler& sched = s.dev.Sched();
    UserState* sp = &s;
    for (;;) {
        while (!s.rawInput.empty()) {
            // The event is copied and removed before processing, which can run hooks and let
            // further events join the queue.
            RawInput ev = s.rawInput.front();
            s.rawInput.pop_front();
            ProcessRawInput(s, ev);
        }
        sched.Block([sp] { return !sp->rawInput.empty(); }, nullptr, std::nullopt, WaitKind::Service,
                    "input");
    }
}

}  // namespace

// Runs on whichever thread calls it: the input thread for queued events, the program's own for
// keybd_event.
void ProcessRawInput(UserState& s, const RawInput& ev) {
    if (ev.kind == RawInput::Kind::Key)
        ProcessKey(s, ev);
    else
        ProcessPen(s, ev);
}

// Does nothing while the system process is alive, and starts a new one if it has ended. The
// callers here hold the device around the call.
void EnsureInputThread(UserState& s) {
    if (s.system && !s.system->ended) return;
    UserState* sp = &s;
    s.system = s.dev.Kern().StartProcess(u"gwes.exe", u"", u"", [sp]() -> DWORD {
        InputLoop(*sp);
        return 0;
    });
}

// Starts the process on demand, so it can be asked for before any input has arrived.
std::shared_ptr<Process> SystemProcess(Device& device) {
    std::shared_ptr<Process> p;
    WithDeviceHeld(device, [&] {
        UserState& s = StateOf(device);
        EnsureInputThread(s);
        p = s.system;
    });
    return p;
}

// Only queues the event and returns; the input thread handles it later, in order with injected
// keys.
void InjectPen(Device& device, int x, int y, PenAction action) {
    WithDeviceHeld(device, [&] {
        UserState& s = StateOf(device);
        RawInput ev;
        ev.kind = RawInput::Kind::Pen;
        ev.x = x;
        ev.y = y;
        ev.action = action;
        s.rawInput.push_back(ev);
        EnsureInputThread(s);
    });
}

void InjectKey(Device& device, BYTE vk, BYTE scanCode, bool down, bool extended) {
    WithDeviceHeld(device, [&] {
        UserState& s = StateOf(device);
        RawInput ev;
        ev.kind = RawInput::Kind::Key;
        ev.vk = vk;
        ev.scan = scanCode;
        ev.down = down;
        ev.extended = extended;
        s.rawInput.push_back(ev);
        EnsureInputThread(s);
    });
}

uint64_t LastIdleReset(Device& device) {
    uint64_t t = 0;
    WithDeviceHeld(device, [&] { t = StateOf(device).idleReset; });
    return t;
}

}  // namespace lx::user

using namespace lx;
using namespace lx::user;

// The hooks have run and the message is posted by the time this returns. It bypasses the raw
// queue, so it can overtake injected events still waiting there.
LX_API void keybd_event(BYTE vk, BYTE scan, DWORD flags, DWORD extraInfo) {
    Edge<int>(0, [&] {
        // A software key event enters where a hardware key does, at the hook chain, on the caller's thread.
        RawInput ev;
        ev.kind = RawInput::Kind::Key;
        ev.vk = vk;
        ev.scan = scan;
        ev.down = !(flags & KEYEVENTF_KEYUP);
        ev.extended = (flags & KEYEVENTF_EXTENDEDKEY) != 0;
        ev.extraInfo = extraInfo;
        ProcessRawInput(State(), ev);
        return 0;
    });
}

// The down bit becomes the sign bit, so callers can test for a value below 0. A key that is down
// and toggled, 0x81, gives 0x8001.
LX_API SHORT GetKeyState(int vk) {
    return Edge<SHORT>(0, [&]() -> SHORT {
        uint8_t k = State().keys[size_t(vk) & 0xFF];
        return SHORT(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
    });
}

LX_API SHORT GetAsyncKeyState(int vk) {
    return Edge<SHORT>(
        0, [&]() -> SHORT { return (State().keys[size_t(vk) & 0xFF] & 0x80) ? SHORT(0x8000) : 0; });
}

LX_API UINT MapVirtualKeyW(UINT code, UINT type) {
    // Only virtual key to character (type 2) has a meaning without a keyboard layout driver.
    if (type != 2) return 0;
    // For letters, digits and space the virtual key code equals the character code, so the code is
    // its own answer.
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9') || code == VK_SPACE) return code;
    return 0;
}

// Posts straight to the window, so no hook sees these keys and the key table does not change. With
// a count of 0 it posts one key message from vkey and flags; otherwise each entry of shifts and
// chars makes its own message.
LX_API BOOL PostKeybdMessage(HWND hwnd, UINT vkey, KEY_STATE_FLAGS flags, UINT count, UINT* shifts,
                             UINT* chars) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        UserState& s = State();
        HWND target = (!hwnd || hwnd == reinterpret_cast<HWND>(intptr_t(-1))) ? KeyTarget(s) : hwnd;
        if (!Find(s, target)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (count && (!shifts || !chars)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (count == 0) {
            bool down = (flags & KeyStateDownFlag) != 0;
            // 0xC0000001 is a repeat count of 1 with the previously down and release bits set.
            return Post(s, target, down ? WM_KEYDOWN : WM_KEYUP, vkey, down ? 1 : LPARAM(0xC0000001u), true);
        }
        for (UINT i = 0; i < count; ++i) {
            UINT f = shifts[i];
            UINT msg;
            LPARAM lp = 1;
            if (f & KeyShiftNoCharacterFlag) {
                bool down = (f & KeyStateDownFlag) != 0;
                msg = down ? WM_KEYDOWN : WM_KEYUP;
                if (!down) lp = LPARAM(0xC0000001u);
            } else {
                msg = (f & KeyShiftDeadFlag) ? WM_DEADCHAR : WM_CHAR;
            }
            // Stops at the first message that cannot be posted; those before it stay in the queue.
            if (!Post(s, target, msg, chars[i], lp, true)) return FALSE;
        }
        return TRUE;
    });
}

LX_API void SystemIdleTimerReset(void) {
    Edge<int>(0, [&] {
        UserState& s = State();
        s.idleReset = Now(s);
        return 0;
    });
}

// ---- hooks ----

LX_API HHOOK SetWindowsHookExW(int id, HOOKPROC proc, HINSTANCE module, DWORD threadId) {
    return Edge<HHOOK>(nullptr, [&]() -> HHOOK {
        if (id != WH_KEYBOARD_LL) {
            SetLastError(ERROR_INVALID_HOOK_FILTER);
            return nullptr;
        }
        if (!proc) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if (threadId != 0) {
            // Low-level hooks are global only.
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        UserState& s = State();
        Hook h;
        // The handle comes from a counter and not from the position, so it still names its hook
        // after others are added or removed.
        h.handle = reinterpret_cast<HHOOK>(s.nextHook);
        s.nextHook += 4;
        h.proc = proc;
        h.module = module;
        // The installer's pid lets CallHookAt run the procedure inside the process that owns it.
        h.pid = CurrentPid();
        // Inserting at the front makes the newest hook index 0, where ProcessKey starts, and moves
        // each older one back by one.
        s.hooks.insert(s.hooks.begin(), h);
        return h.handle;
    });
}

LX_API LRESULT CallNextHookEx(HHOOK hhk, int code, WPARAM wp, LPARAM lp) {
    return Edge<LRESULT>(0, [&]() -> LRESULT {
        UserState& s = State();
        auto it =
            std::find_if(s.hooks.begin(), s.hooks.end(), [&](const Hook& h) { return h.handle == hhk; });
        if (it == s.hooks.end()) return 0;
        // Passes the event to the next older hook. With the chain C, B, A, a call from B runs
        // index 2, which is A; a call from A asks for index 3 and gets 0. A hook that has already
        // removed itself is not found, and the chain ends there.
        return CallHookAt(s, size_t(it - s.hooks.begin()) + 1, code, wp, lp);
    });
}

LX_API BOOL UnhookWindowsHookEx(HHOOK hhk) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        UserState& s = State();
        auto it =
            std::find_if(s.hooks.begin(), s.hooks.end(), [&](const Hook& h) { return h.handle == hhk; });
        if (it == s.hooks.end()) {
            SetLastError(ERROR_INVALID_HOOK_HANDLE);
            return FALSE;
        }
        s.hooks.erase(it);
        return TRUE;
    });
}
