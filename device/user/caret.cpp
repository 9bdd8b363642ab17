// The caret: one per thread, drawn by inverting its rectangle in the owner's client area and blinking on a
// window timer of the owner. It blinks for a while after it last moved or appeared and then stays shown, so
// that a window with the focus does not keep the simulated clock running for ever.
#include <algorithm>
#include <map>

#include "lx/edit.h"
#include "lx/gdi.h"
#include "lx/kernel.h"
#include "user/edit.h"
#include "user/wm.h"

namespace lx::user {

namespace {

const char kCaretKey = 0;
// Timer id of the blink on the owner window; far above what programs pick for their own timers.
constexpr UINT_PTR kBlinkTimer = 0xCA7E0001;
// How long the caret keeps blinking after its last change.
constexpr uint64_t kBlinkSpanMs = 10000;

struct Caret {
    HWND owner = nullptr;
    uint32_t pid = 0;
    RECT rect{};         // client coordinates of the owner
    int hideLevel = 1;   // a new caret is hidden until ShowCaret
    bool drawn = false;  // the rectangle is inverted on the window now
    uint64_t blinkUntil = 0;
    bool timerOn = false;
};

struct CaretState {
    std::map<uint32_t, Caret> byThread;
    UINT blinkTime = 500;
};

CaretState& Carets() {
    Device& dev = lx::Dev();
    auto& slot = dev.Kern().PartState(&kCaretKey);
    if (!slot) {
        auto state = std::make_shared<CaretState>();
        CaretState* raw = state.get();
        slot = state;
        dev.Kern().OnProcessEnd([raw](uint32_t pid) {
            std::erase_if(raw->byThread, [pid](const auto& entry) { return entry.second.pid == pid; });
        });
    }
    return *static_cast<CaretState*>(slot.get());
}

// The calling thread's caret; a caret whose owner window is gone is dropped, as destroying the owner
// destroys the caret on the platform.
Caret* Mine(CaretState& cs) {
    auto it = cs.byThread.find(CurrentTid());
    if (it == cs.byThread.end()) return nullptr;
    if (!IsWindow(it->second.owner)) {
        cs.byThread.erase(it);
        return nullptr;
    }
    return &it->second;
}

void Invert(const Caret& c) {
    HDC dc = GetDC(c.owner);
    if (!dc) return;
    InvertRect(dc, &c.rect);
    ReleaseDC(c.owner, dc);
}

void SetDrawn(Caret& c, bool drawn) {
    if (c.drawn == drawn) return;
    Invert(c);
    c.drawn = drawn;
}

void BlinkProc(HWND hwnd, UINT, UINT_PTR, DWORD);

// Shows the caret solid and starts a new blink span (after a move, a show, typing).
void Restart(CaretState& cs, Caret& c) {
    if (c.hideLevel > 0) return;
    SetDrawn(c, true);
    c.blinkUntil = GetTickCount() + kBlinkSpanMs;
    if (!c.timerOn && SetTimer(c.owner, kBlinkTimer, cs.blinkTime, BlinkProc)) c.timerOn = true;
}

void StopTimer(Caret& c) {
    if (c.timerOn) KillTimer(c.owner, kBlinkTimer);
    c.timerOn = false;
}

void BlinkProc(HWND hwnd, UINT, UINT_PTR, DWORD) {
    CaretState& cs = Carets();
    Caret* c = Mine(cs);
    if (!c || c->owner != hwnd) {
        KillTimer(hwnd, kBlinkTimer);
        return;
    }
    if (c->hideLevel > 0) {
        StopTimer(*c);
        return;
    }
    if (GetTickCount() >= c->blinkUntil) {
        // The span is over: the caret stays visible without a timer.
        SetDrawn(*c, true);
        StopTimer(*c);
        return;
    }
    SetDrawn(*c, !c->drawn);
}

template <class F>
BOOL CaretCall(F&& f) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL { return f() ? TRUE : FALSE; });
}

// The caret of the calling thread when hwnd may act on it (null hwnd: any window of the thread).
Caret* Permitted(CaretState& cs, HWND hwnd) {
    Caret* c = Mine(cs);
    if (!c || (hwnd && hwnd != c->owner)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return c;
}

}  // namespace

std::optional<CaretSnapshot> ThreadCaret(Device& device, uint32_t tid) {
    std::optional<CaretSnapshot> out;
    WithDeviceHeld(device, [&] {
        auto& slot = device.Kern().PartState(&kCaretKey);
        if (!slot) return;
        auto& cs = *static_cast<CaretState*>(slot.get());
        auto it = cs.byThread.find(tid);
        if (it == cs.byThread.end()) return;
        const Caret& c = it->second;
        out = CaretSnapshot{c.owner, c.rect, c.hideLevel == 0, c.drawn};
    });
    return out;
}

}  // namespace lx::user

using namespace lx;
using namespace lx::user;

LX_API BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height) {
    return CaretCall([&] {
        UserState& s = State();
        auto w = Find(s, hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        if (w->tid != CurrentTid()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        CaretState& cs = Carets();
        if (Caret* old = Mine(cs)) {
            SetDrawn(*old, false);
            StopTimer(*old);
            cs.byThread.erase(CurrentTid());
        }
        // A bitmap caret takes the bitmap's size; a zero size means the width or height of a window border.
        if (bitmap && bitmap != reinterpret_cast<HBITMAP>(1)) {
            BITMAP bm{};
            if (GetObjectW(bitmap, sizeof bm, &bm)) {
                width = bm.bmWidth;
                height = bm.bmHeight;
            }
        }
        if (width <= 0) width = std::max(1, Metric(s, SM_CXBORDER));
        if (height <= 0) height = std::max(1, Metric(s, SM_CYBORDER));
        Caret c;
        c.owner = hwnd;
        c.pid = CurrentPid();
        c.rect = RECT{0, 0, width, height};
        cs.byThread[CurrentTid()] = c;
        return true;
    });
}

LX_API BOOL DestroyCaret(void) {
    return CaretCall([&] {
        CaretState& cs = Carets();
        Caret* c = Mine(cs);
        if (!c) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        SetDrawn(*c, false);
        StopTimer(*c);
        cs.byThread.erase(CurrentTid());
        return true;
    });
}

LX_API BOOL ShowCaret(HWND hwnd) {
    return CaretCall([&] {
        CaretState& cs = Carets();
        Caret* c = Permitted(cs, hwnd);
        if (!c) return false;
        if (c->hideLevel > 0) --c->hideLevel;
        Restart(cs, *c);
        return true;
    });
}

LX_API BOOL HideCaret(HWND hwnd) {
    return CaretCall([&] {
        CaretState& cs = Carets();
        Caret* c = Permitted(cs, hwnd);
        if (!c) return false;
        ++c->hideLevel;
        SetDrawn(*c, false);
        StopTimer(*c);
        return true;
    });
}

LX_API BOOL SetCaretPos(int x, int y) {
    return CaretCall([&] {
        CaretState& cs = Carets();
        Caret* c = Mine(cs);
        if (!c) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        if (c->rect.left == x && c->rect.top == y) return true;
        SetDrawn(*c, false);
        c->rect = RECT{x, y, x + (c->rect.right - c->rect.left), y + (c->rect.bottom - c->rect.top)};
        // A caret that moved shows at once and blinks anew (Restart does nothing while it is hidden).
        Restart(cs, *c);
        return true;
    });
}

LX_API BOOL GetCaretPos(LPPOINT pt) {
    return CaretCall([&] {
        if (!pt) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        Caret* c = Mine(Carets());
        if (!c) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        *pt = POINT{c->rect.left, c->rect.top};
        return true;
    });
}

LX_API BOOL SetCaretBlinkTime(UINT ms) {
    return CaretCall([&] {
        if (ms == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        CaretState& cs = Carets();
        cs.blinkTime = ms;
        if (Caret* c = Mine(cs); c && c->timerOn) SetTimer(c->owner, kBlinkTimer, ms, BlinkProc);
        return true;
    });
}

LX_API UINT GetCaretBlinkTime(void) {
    return Edge<UINT>(0, [&]() -> UINT { return Carets().blinkTime; });
}
