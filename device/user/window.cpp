// Window classes, the window tree, z-order, visibility, activation, focus and capture.
#include <algorithm>
#include <cstring>

#include "image/profile.h"
#include "kernel/text.h"
#include "lx/kernel.h"
#include "user/edit.h"
#include "user/system_classes.h"
#include "user/wm.h"

namespace lx::user {

namespace {
// The key of the window manager's state in the kernel's part table.
const char kPartKey = 0;
}  // namespace

// Builds the desktop window by hand. It is the one window without a parent, which is how
// IsTopLevel, TopLevelOf and the coordinate functions recognise the end of the tree. It is put in
// the handle table too, so FindAny can return it while Find hides it.
UserState::UserState(Device& device) : dev(device) {
    root = std::make_shared<Window>();
    root->hwnd = ToHwnd(nextHwnd);
    nextHwnd += 4;
    root->style = WS_VISIBLE;
    root->state = this;
    root->cls = std::make_shared<WindowClass>();
    root->cls->name = u"#32769";
    windows[Key(root->hwnd)] = root;
    const Profile& p = device.Prof();
    screenWidth = p.width;
    screenHeight = p.height;
    dpi = p.dpi;
    // Only 24 and 32 bits are taken from the profile; any other depth, 8 for example, becomes 16.
    bpp = p.bpp == 24 || p.bpp == 32 ? p.bpp : 16;
    root->rect = RECT{0, 0, screenWidth, screenHeight};
    workArea = root->rect;
    screen = std::make_shared<gdi::Surface>(screenWidth, screenHeight, bpp);
}

UserState::~UserState() {
    // The clipboard owns its data until the device goes.
    for (auto& [format, data] : clipboard.data)
        if (data) LocalFree(data);
}

// Makes the window manager's state on first use. The slot is filled only after the classes are
// registered, so the two register calls get the state as an argument: asking StateOf from inside
// them would find the slot empty and start building a second state.
UserState& StateOf(Device& device) {
    auto& slot = device.Kern().PartState(&kPartKey);
    if (!slot) {
        auto state = std::make_shared<UserState>(device);
        UserState* raw = state.get();
        // The standard controls are there from the start, for every process.
        RegisterEditClass(*raw);
        RegisterSystemClasses(*raw);
        slot = state;
        // The raw pointer stays valid because the slot now holds the state.
        device.Kern().OnProcessEnd([raw](uint32_t pid) { ProcessGone(*raw, pid); });
    }
    return *static_cast<UserState*>(slot.get());
}

UserState& State() {
    return StateOf(lx::Dev());
}

// Runs f directly when the calling thread already works on this device, and otherwise enters
// through the scheduler, so callers on either side can use the same function.
void WithDeviceHeld(Device& device, const std::function<void()>& f) {
    if (DevOrNull() == &device)
        f();
    else
        device.Sched().WithDevice(f);
}

std::u16string Lower(std::u16string_view s) {
    return FoldCase(s);
}
std::u16string FromPtr(LPCWSTR s) {
    return s ? std::u16string(s) : std::u16string();
}

// Finds a window by handle, the desktop included. A window that is only being destroyed is still
// found, so its WM_DESTROY handler can go on using the handle; one whose record is gone is not.
std::shared_ptr<Window> FindAny(UserState& s, HWND hwnd) {
    auto it = s.windows.find(Key(hwnd));
    if (it == s.windows.end() || it->second->destroyed) return nullptr;
    return it->second;
}

// Like FindAny but null for the desktop, which keeps calls that move, restyle or destroy a window
// away from it.
std::shared_ptr<Window> Find(UserState& s, HWND hwnd) {
    auto w = FindAny(s, hwnd);
    if (w == s.root) return nullptr;
    return w;
}

// True when the parent is the desktop. The desktop itself has no parent and gives false.
bool IsTopLevel(const Window* w) {
    return w->parent && !w->parent->parent;
}

// Climbs until the parent is the desktop. A top-level window gives itself, and null gives null.
Window* TopLevelOf(Window* w) {
    while (w && w->parent && w->parent->parent) w = w->parent;
    return w;
}

// A window shows only if its whole chain of parents has WS_VISIBLE. The walk includes the desktop,
// which the constructor marks visible for this reason.
bool IsVisible(const Window* w) {
    for (; w; w = w->parent)
        if (!(w->style & WS_VISIBLE)) return false;
    return true;
}

// Thickness of the frame on each side, not a rectangle in the usual sense: the client area is the
// window's rectangle less these four values. With an edge metric of 2 and a caption metric of 18,
// a captioned child with WS_EX_CLIENTEDGE gets 1 + 2 = 3 on each side and 3 + 18 = 21 at the top.
RECT Insets(const Window* w) {
    RECT in{0, 0, 0, 0};
    // The desktop has no frame, and without a state there are no metrics to measure one with.
    if (!w->parent || !w->state) return in;
    UserState& s = *w->state;
    int border = 0;
    if ((w->style & WS_CAPTION) == WS_CAPTION || (w->style & WS_BORDER) || (w->style & WS_DLGFRAME))
        border = 1;
    if (w->exStyle & WS_EX_CLIENTEDGE) border += Metric(s, SM_CXEDGE);
    in.left = in.top = in.right = in.bottom = border;
    // Top-level windows show their title in the shell's navigation bar; children and pop-ups draw a caption.
    if ((w->style & WS_CAPTION) == WS_CAPTION && (w->style & (WS_CHILD | WS_POPUP)))
        in.top += Metric(s, SM_CYCAPTION);
    if (w->style & WS_VSCROLL) in.right += Metric(s, SM_CXVSCROLL);
    if (w->style & WS_HSCROLL) in.bottom += Metric(s, SM_CYHSCROLL);
    return in;
}

// Window rectangles are stored relative to the parent's client area, so this and ClientOrigin call
// each other up the tree until the desktop ends the recursion. If a top-level window's client area
// begins at (1, 27), a child at (10, 5) is at (11, 32) on the screen.
RECT ScreenRect(const Window* w) {
    if (!w->parent) return w->rect;
    POINT o = ClientOrigin(w->parent);
    return Offset(w->rect, o.x, o.y);
}

POINT ClientOrigin(const Window* w) {
    if (!w->parent) return POINT{0, 0};
    RECT r = ScreenRect(w);
    RECT in = Insets(w);
    return POINT{r.left + in.left, r.top + in.top};
}

// The client area always starts at (0, 0). A window smaller than its frame gets an empty client
// area, never a negative one.
RECT ClientRect(const Window* w) {
    RECT in = Insets(w);
    LONG cx = std::max<LONG>(0, w->rect.right - w->rect.left - in.left - in.right);
    LONG cy = std::max<LONG>(0, w->rect.bottom - w->rect.top - in.top - in.bottom);
    return RECT{0, 0, cx, cy};
}

void MarkScreenChanged(UserState& s) {
    s.screenDirty = true;
    // Counted before the callback runs, so a callback that wakes another loop finds the new number
    // in place.
    ++s.generation;
    if (s.screenChanged) s.screenChanged();
}

// Adds an area in client coordinates to what the window must repaint; null means all of it. Areas
// merge into one bounding rectangle, so (0, 0, 10, 10) and (50, 50, 60, 60) become (0, 0, 60, 60).
// Painting is left for later.
void Invalidate(UserState& s, Window* w, const RECT* clientRect, bool erase, bool children) {
    RECT client = ClientRect(w);
    RECT r = clientRect ? Intersect(*clientRect, client) : client;
    if (!Empty(r)) {
        w->update = w->hasUpdate ? Union(w->update, r) : r;
        w->hasUpdate = true;
        // The erase wish is sticky: a later call without it must not cancel an erase that is still
        // due.
        w->erase = w->erase || erase;
    }
    // WS_CLIPCHILDREN on a window stops the descent there, whatever the caller asked for.
    if (children && !(w->style & WS_CLIPCHILDREN)) {
        for (auto& c : w->children) {
            // Cuts the area to the child and moves it into the child's coordinates. Area (0, 0,
            // 40, 40) and a child at (20, 10, 60, 30) meet in (20, 10, 40, 30), which becomes (0,
            // 0, 20, 20). With a border of 1 the next step gives (-1, -1, 19, 19), and the child's
            // own call clips that to its client area.
            RECT cr = Offset(Intersect(r, c->rect), -c->rect.left, -c->rect.top);
            if (Empty(cr)) continue;
            // The child's client part of the area; its frame is redrawn with its next paint.
            RECT in = Insets(c.get());
            cr = Offset(cr, -in.left, -in.top);
            Invalidate(s, c.get(), clientRect ? &cr : nullptr, erase, true);
        }
    }
}

// Takes an area off the pending repaint, or all of it for null. If in doubt it leaves too much
// invalid, never too little, because what is dropped here is not painted.
void Validate(Window* w, const RECT* clientRect) {
    if (!w->hasUpdate) return;
    if (!clientRect) {
        w->hasUpdate = false;
        w->erase = false;
        w->update = RECT{0, 0, 0, 0};
        return;
    }
    // The update area is a rectangle; validating a part only shrinks it when a whole side is covered.
    RECT u = w->update;
    RECT v = *clientRect;
    if (v.left <= u.left && v.right >= u.right && v.top <= u.top && v.bottom >= u.bottom) {
        Validate(w, nullptr);
        return;
    }
    // The validated part spans the full width, so the top or bottom can be cut. From (0, 0, 100,
    // 100), validating (0, 0, 100, 40) leaves (0, 40, 100, 100); validating the middle strip (0,
    // 30, 100, 60) leaves everything, since the rest would be two pieces.
    if (v.left <= u.left && v.right >= u.right) {
        if (v.top <= u.top && v.bottom > u.top) u.top = v.bottom;
        if (v.bottom >= u.bottom && v.top < u.bottom) u.bottom = v.top;
    } else if (v.top <= u.top && v.bottom >= u.bottom) {
        if (v.left <= u.left && v.right > u.left) u.left = v.right;
        if (v.right >= u.right && v.left < u.right) u.right = v.left;
    }
    w->update = u;
    if (Empty(u)) Validate(w, nullptr);
}

namespace {

std::shared_ptr<WindowClass> FindClass(UserState& s, LPCWSTR name, uint32_t pid) {
    if (!name) return nullptr;
    // An atom travels in the pointer argument itself, so it must be recognised before the name is
    // read as a string.
    if (IS_INTRESOURCE(name)) {
        ATOM atom = ATOM(reinterpret_cast<uintptr_t>(name));
        for (auto& c : s.classes)
            if (c->atom == atom && (c->pid == pid || c->pid == 0)) return c;
        return nullptr;
    }
    std::u16string want = Lower(name);
    std::shared_ptr<WindowClass> global;
    for (auto& c : s.classes) {
        if (Lower(c->name) != want) continue;
        // The process's own class wins at once, while a system class is only remembered until the
        // whole list has been searched. That is how a process can replace a standard control under
        // the same name.
        if (c->pid == pid) return c;
        if (c->pid == 0) global = c;
    }
    return global;
}

// Places a window among its siblings: at the top (below topmost windows unless it is one), at the bottom,
// or below a given sibling.
void Link(Window* parent, const std::shared_ptr<Window>& w, HWND after) {
    // The front of the list is the top of the z-order. Removing the window first lets the same
    // function insert a new window and reorder one already there.
    auto& list = parent->children;
    list.erase(std::remove(list.begin(), list.end(), w), list.end());
    if (after == HWND_BOTTOM) {
        list.push_back(w);
        return;
    }
    // If the given sibling is not in this parent's list, the window falls through to the placement
    // at the top.
    if (after != HWND_TOP && after != HWND_TOPMOST && after != HWND_NOTOPMOST) {
        auto it = std::find_if(list.begin(), list.end(), [&](auto& c) { return c->hwnd == after; });
        if (it != list.end()) {
            list.insert(it + 1, w);
            return;
        }
    }
    auto it = list.begin();
    // An ordinary window goes below the leading topmost ones: B added to [T1, T2, A] gives [T1,
    // T2, B, A]. The style bit decides this, so callers must set or clear WS_EX_TOPMOST before
    // linking.
    if (!(w->exStyle & WS_EX_TOPMOST))
        while (it != list.end() && ((*it)->exStyle & WS_EX_TOPMOST)) ++it;
    list.insert(it, w);
}

void DestroyTree(UserState& s, const std::shared_ptr<Window>& w);

}  // namespace

// Picks the highest top-level window that is visible, enabled and willing to be activated. The
// window about to leave is passed as `except` because it usually still has its visible bit at that
// point.
HWND NextActivatable(UserState& s, HWND except) {
    for (auto& w : s.root->children) {
        if (w->hwnd == except || w->destroying) continue;
        if ((w->style & WS_VISIBLE) && !(w->style & WS_DISABLED) && !(w->exStyle & WS_EX_NOACTIVATE))
            return w->hwnd;
    }
    return nullptr;
}

// Moves the activation to the top-level window that holds hwnd; a null or bad handle leaves no
// window in the foreground. The window is raised even if it is already active, but the messages go
// out only on a change.
void Activate(UserState& s, HWND hwnd, WORD how) {
    auto w = Find(s, hwnd);
    if (w) w = s.windows[Key(TopLevelOf(w.get())->hwnd)];
    HWND target = w ? w->hwnd : nullptr;
    if (w) {
        Link(s.root.get(), s.windows[Key(target)], HWND_TOP);
        MarkScreenChanged(s);
    }
    HWND old = s.foreground;
    if (old == target) return;
    // Set before the messages, so that a handler asking for the foreground window gets the new one
    // and a nested activation can be noticed below.
    s.foreground = target;
    auto prev = Find(s, old);
    if (prev) {
        Queue& pq = QueueOf(s, prev->tid, prev->pid);
        // Cleared only if it still names the old window, since the thread may have recorded
        // another one.
        if (pq.active == old) pq.active = nullptr;
        SendNotify(s, old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), LPARAM(target));
        // A thread that loses the activation to another thread loses its keyboard focus too.
        if ((!w || w->tid != prev->tid) && pq.focus) {
            HWND f = pq.focus;
            // Cleared before the notification, so the focus already reads as lost when the window
            // learns of it.
            pq.focus = nullptr;
            SendNotify(s, f, WM_KILLFOCUS, 0, 0);
        }
    }
    // If the deactivation led to yet another activation, the foreground is no longer this target
    // and it must not be told that it is active.
    if (w && s.foreground == target) {
        Queue& q = QueueOf(s, w->tid, w->pid);
        q.active = target;
        SendNotify(s, target, WM_ACTIVATE, MAKEWPARAM(how, 0), LPARAM(old));
    }
}

namespace {

// Changes the window's own visible bit and marks what has to be redrawn. It sends no messages and
// leaves focus and activation alone: callers send WM_SHOWWINDOW and call LeaveTree where needed.
void SetVisible(UserState& s, const std::shared_ptr<Window>& w, bool show) {
    bool was = (w->style & WS_VISIBLE) != 0;
    if (was == show) return;
    if (show) {
        w->style |= WS_VISIBLE;
        Invalidate(s, w.get(), nullptr, true, true);
    } else {
        w->style &= ~DWORD(WS_VISIBLE);
        // A hidden child uncovers part of its parent, which must be painted again. A top-level
        // window has a surface of its own, so composing the screen anew is enough.
        if (!IsTopLevel(w.get()) && w->parent) {
            RECT r = w->rect;
            Invalidate(s, w->parent, &r, true, true);
        }
    }
    MarkScreenChanged(s);
}

// Releases the capture, focus and activation that a window tree about to go away holds.
void LeaveTree(UserState& s, const std::shared_ptr<Window>& w) {
    // Climbs from a handle towards its top-level window, looking for w. A null or dead handle ends
    // the walk at once with false.
    auto inTree = [&](HWND h) {
        for (auto x = Find(s, h); x; x = x->parent && x->parent->parent ? Find(s, x->parent->hwnd) : nullptr)
            if (x == w) return true;
        return false;
    };
    if (s.capture && inTree(s.capture)) {
        HWND c = s.capture;
        // Cleared before the message, so a handler that asks for the capture sees none, and one
        // that sets a new capture is not overwritten.
        s.capture = nullptr;
        SendNotify(s, c, WM_CAPTURECHANGED, 0, 0);
    }
    // With no other window to take over, NextActivatable gives null and Activate leaves the
    // foreground empty.
    if (IsTopLevel(w.get()) && s.foreground == w->hwnd) Activate(s, NextActivatable(s, w->hwnd), WA_ACTIVE);
    Queue& q = QueueOf(s, w->tid, w->pid);
    if (q.focus && inTree(q.focus)) {
        HWND f = q.focus;
        q.focus = nullptr;
        SendNotify(s, f, WM_KILLFOCUS, 0, 0);
    }
    if (q.active == w->hwnd) q.active = nullptr;
}

// Order of destruction: owned windows, then loss of capture, focus and activation, hiding,
// WM_DESTROY to this window, its children, and last the record. A parent thus hears of its end
// while its children still exist.
void DestroyTree(UserState& s, const std::shared_ptr<Window>& w) {
    if (w->destroying) return;
    // Set first, so that a handler that destroys the same window again during these steps returns
    // at once instead of recursing.
    w->destroying = true;
    // Owned windows of the same thread go first, as the platform does.
    std::vector<std::shared_ptr<Window>> owned;
    // Collected before any of them is destroyed, because destroying erases from s.windows and
    // would invalidate this loop.
    for (auto& [k, o] : s.windows)
        if (o->owner == w->hwnd && !o->destroying && o->tid == w->tid) owned.push_back(o);
    for (auto& o : owned) DestroyTree(s, o);
    LeaveTree(s, w);
    if (w->style & WS_VISIBLE) SetVisible(s, w, false);
    Send(s, w->hwnd, WM_DESTROY, 0, 0);
    // A copy, as each child takes itself out of the parent's list when its record goes.
    std::vector<std::shared_ptr<Window>> kids = w->children;
    for (auto& c : kids) DestroyTree(s, c);
    RemoveWindowRecord(s, w);
}

}  // namespace

// Takes a window and its children out of the state without sending any message, so it also works
// when their code can no longer run. Fields that name a window by handle are cleared here; a new
// field of that kind in the state or in a queue needs its line as well. The pointer passed in must
// not be the element in the parent's list or in s.windows, because both are erased.
void RemoveWindowRecord(UserState& s, const std::shared_ptr<Window>& w) {
    if (w->destroyed) return;
    for (auto& c : std::vector<std::shared_ptr<Window>>(w->children)) RemoveWindowRecord(s, c);
    w->destroyed = true;
    w->destroying = true;
    if (w->parent) {
        auto& list = w->parent->children;
        list.erase(std::remove(list.begin(), list.end(), w), list.end());
    }
    // UnregisterClassW refuses a class while this count is above zero.
    if (w->cls) --w->cls->windows;
    // Walks the queues of every thread, not just the window's own, so no timer, focus or
    // activation keeps the dead handle.
    for (auto& [tid, q] : s.queues) {
        q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(),
                                       [&](const Timer& t) { return t.hwnd == w->hwnd; }),
                        q->timers.end());
        if (q->focus == w->hwnd) q->focus = nullptr;
        if (q->active == w->hwnd) q->active = nullptr;
    }
    if (s.foreground == w->hwnd) s.foreground = nullptr;
    if (s.capture == w->hwnd) s.capture = nullptr;
    if (s.clipboard.owner == w->hwnd) s.clipboard.owner = nullptr;
    if (s.clipboard.openWindow == w->hwnd) s.clipboard.openWindow = nullptr;
    if (s.lastTapWindow == w->hwnd) s.lastTapWindow = nullptr;
    // DCs still open on the window are released here, before its surface is dropped below.
    for (auto it = s.windowDcs.begin(); it != s.windowDcs.end();) {
        if (it->second.hwnd == w->hwnd) {
            gdi::ReleaseSurfaceDC(it->first);
            it = s.windowDcs.erase(it);
        } else {
            ++it;
        }
    }
    w->surface.reset();
    s.windows.erase(Key(w->hwnd));
    MarkScreenChanged(s);
}

void ProcessGone(UserState& s, uint32_t pid) {
    // Windows go without WM_DESTROY: the process's code no longer runs.
    std::vector<std::shared_ptr<Window>> gone;
    // Gathered first, since removal changes the table. A child may already have gone with its
    // parent by the time its turn comes; RemoveWindowRecord returns at once for it.
    for (auto& [k, w] : s.windows)
        if (w->pid == pid && w != s.root) gone.push_back(w);
    bool hadForeground = false;
    for (auto& w : gone) {
        // Must be read before the removal, which clears the foreground field.
        if (s.foreground == w->hwnd) hadForeground = true;
        RemoveWindowRecord(s, w);
    }
    // Classes with process id 0 belong to the system and outlive any process.
    for (auto it = s.classes.begin(); it != s.classes.end();)
        it = (*it)->pid == pid && pid != 0 ? s.classes.erase(it) : it + 1;
    s.hooks.erase(std::remove_if(s.hooks.begin(), s.hooks.end(), [&](const Hook& h) { return h.pid == pid; }),
                  s.hooks.end());
    for (auto it = s.queues.begin(); it != s.queues.end();) {
        Queue& q = *it->second;
        if (q.pid == pid) {
            // Senders waiting on this process's threads get 0 back.
            for (auto& m : q.sent) m->done = true;
            // Marked done before the queue disappears: a sender on another thread would otherwise
            // wait for an answer that can no longer come.
            it = s.queues.erase(it);
            continue;
        }
        // Sends from the ended process are dropped: their parameters pointed into it.
        q.sent.erase(
            std::remove_if(q.sent.begin(), q.sent.end(),
                           [&](const std::shared_ptr<SentMessage>& m) { return m->senderPid == pid; }),
            q.sent.end());
        ++it;
    }
    // Closes a clipboard that the process left open, so that others can open it. The data on it is
    // not touched.
    if (s.clipboard.openPid == pid) {
        s.clipboard.openTid = s.clipboard.openPid = 0;
        s.clipboard.openWindow = nullptr;
    }
    if (s.system && s.system->pid == pid) s.system.reset();
    if (hadForeground && !s.foreground) {
        // The next window takes the activation once its thread runs.
        HWND next = NextActivatable(s, nullptr);
        if (next) Activate(s, next, WA_ACTIVE);
    }
}

}  // namespace lx::user

using namespace lx;
using namespace lx::user;

namespace {

// The lookup used by calls that take a handle from a program: null comes with
// ERROR_INVALID_WINDOW_HANDLE already set.
std::shared_ptr<Window> Checked(UserState& s, HWND hwnd) {
    auto w = Find(s, hwnd);
    if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// Sends WM_SIZE / WM_MOVE and repaints after the window's rectangle changed.
void AfterMove(UserState& s, const std::shared_ptr<Window>& w, const RECT& old, bool repaint) {
    // Move and size are judged separately: from (0, 0, 50, 20) to (10, 0, 60, 20) the window moved
    // but kept its size, so only WM_MOVE is sent.
    bool moved = old.left != w->rect.left || old.top != w->rect.top;
    bool sized = (old.right - old.left) != (w->rect.right - w->rect.left) ||
                 (old.bottom - old.top) != (w->rect.bottom - w->rect.top);
    if (!moved && !sized) return;
    if (IsTopLevel(w.get())) {
        if (sized) {
            // The surface is brought in line with the new size before the window is invalidated,
            // so that painting finds room for the whole client area.
            EnsureSurface(s, w.get());
            Invalidate(s, w.get(), nullptr, true, true);
        }
    } else if (w->style & WS_VISIBLE) {
        RECT oldRect = old;
        // The parent repaints the place the child left; the child then repaints completely at its
        // new place.
        Invalidate(s, w->parent, &oldRect, true, false);
        Invalidate(s, w.get(), nullptr, true, true);
    }
    RetargetDcs(s, w.get());
    MarkScreenChanged(s);
    (void)repaint;
    HWND h = w->hwnd;
    if (moved) {
        RECT in = Insets(w.get());
        // WM_MOVE carries the corner of the client area, not of the frame, in the parent's client
        // coordinates.
        Send(s, h, WM_MOVE, 0, MAKELPARAM(w->rect.left + in.left, w->rect.top + in.top));
    }
    // The WM_MOVE handler may have destroyed the window. The shared pointer keeps the object
    // readable, but only a fresh lookup tells whether it still counts as a window.
    if (sized && Find(s, h)) {
        RECT c = ClientRect(w.get());
        Send(s, h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.right, c.bottom));
    }
}

// Starts at the parent, so a window is not its own ancestor.
bool IsAncestor(const Window* ancestor, const Window* w) {
    for (const Window* p = w ? w->parent : nullptr; p; p = p->parent)
        if (p == ancestor) return true;
    return false;
}

}  // namespace

namespace {
// Registers a class for a process (pid 0: every process); 0 with the last error on failure.
ATOM AddClass(UserState& s, const WNDCLASSW* wc, uint32_t pid) {
    // A class needs a real string as its name; the test for a number comes before the character is
    // read. Extra window bytes are limited to 40 * 1024 = 40960.
    if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !*wc->lpszClassName ||
        wc->cbWndExtra < 0 || wc->cbClsExtra < 0 || wc->cbWndExtra > 40 * 1024) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string want = Lower(wc->lpszClassName);
    // Names clash only within one process id, regardless of case. A process may therefore register
    // a name that a system class already has, and FindClass then prefers its own.
    for (auto& c : s.classes)
        if (c->pid == pid && Lower(c->name) == want) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    auto c = std::make_shared<WindowClass>();
    c->name = wc->lpszClassName;
    c->atom = s.nextAtom++;
    c->style = wc->style;
    c->proc = wc->lpfnWndProc;
    c->clsExtra = wc->cbClsExtra;
    c->wndExtra = wc->cbWndExtra;
    c->instance = wc->hInstance;
    c->icon = wc->hIcon;
    c->cursor = wc->hCursor;
    c->background = wc->hbrBackground;
    c->menuName = wc->lpszMenuName;
    c->pid = pid;
    s.classes.push_back(c);
    return c->atom;
}
}  // namespace

namespace lx::user {
ATOM RegisterSystemClass(Device& device, const WNDCLASSW& wc) {
    ATOM atom = 0;
    // Runs before the return, whichever way the device is entered, so capturing the local by
    // reference is sound.
    WithDeviceHeld(device, [&] { atom = AddClass(StateOf(device), &wc, 0); });
    return atom;
}
}  // namespace lx::user

LX_API ATOM RegisterClassW(const WNDCLASSW* wc) {
    return Edge<ATOM>(0, [&]() -> ATOM { return AddClass(State(), wc, CurrentPid()); });
}

LX_API BOOL UnregisterClassW(LPCWSTR name, HINSTANCE) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        UserState& s = State();
        uint32_t pid = CurrentPid();
        auto c = FindClass(s, name, pid);
        // FindClass may answer with a system class. To the process that counts as not found, so it
        // cannot remove a standard control for everyone.
        if (!c || c->pid != pid) {
            SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
            return FALSE;
        }
        if (c->windows > 0) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
        s.classes.erase(std::remove(s.classes.begin(), s.classes.end(), c), s.classes.end());
        return TRUE;
    });
}

LX_API BOOL GetClassInfoW(HINSTANCE, LPCWSTR name, LPWNDCLASSW out) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        auto c = FindClass(State(), name, CurrentPid());
        if (!c || !out) {
            SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
            return FALSE;
        }
        out->style = c->style;
        out->lpfnWndProc = c->proc;
        out->cbClsExtra = c->clsExtra;
        out->cbWndExtra = c->wndExtra;
        out->hInstance = c->instance;
        out->hIcon = c->icon;
        out->hCursor = c->cursor;
        out->hbrBackground = c->background;
        out->lpszMenuName = c->menuName;
        // Points into the class record instead of a copy, so the name is good only while the class
        // stays registered.
        out->lpszClassName = c->name.c_str();
        return TRUE;
    });
}

LX_API DWORD GetClassLongW(HWND hwnd, int index) {
    return WindowEdge<DWORD>(0, hwnd, [&](UserState&, const WindowPtr& w) -> DWORD {
        const WindowClass& c = *w->cls;
        switch (index) {
            case GCL_STYLE:
                return c.style;
            case GCL_CBWNDEXTRA:
                return DWORD(c.wndExtra);
            case GCL_CBCLSEXTRA:
                return DWORD(c.clsExtra);
            case GCL_HBRBACKGROUND:
                return DWORD(reinterpret_cast<uintptr_t>(c.background));
            case GCL_HCURSOR:
                return DWORD(reinterpret_cast<uintptr_t>(c.cursor));
            case GCL_HICON:
                return DWORD(reinterpret_cast<uintptr_t>(c.icon));
            default:
                SetLastError(ERROR_INVALID_INDEX);
                return 0;
        }
    });
}

LX_API int GetClassNameW(HWND hwnd, LPWSTR buffer, int max) {
    return WindowEdge<int>(0, hwnd, [&](UserState&, const WindowPtr& w) -> int {
        if (!buffer || max <= 0) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        // Cuts the name to fit and leaves room for the zero: with max 4, "STATIC" gives "STA" and
        // the result is 3.
        int n = std::min<int>(int(w->cls->name.size()), max - 1);
        std::memcpy(buffer, w->cls->name.data(), size_t(n) * sizeof(WCHAR));
        buffer[n] = 0;
        return n;
    });
}

LX_API HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parentHwnd, HMENU menu, HINSTANCE instance,
                            LPVOID param) {
    return Edge<HWND>(nullptr, [&]() -> HWND {
        UserState& s = State();
        Thread* me = CurrentThread();
        uint32_t pid = CurrentPid();
        auto cls = FindClass(s, className, pid);
        if (!cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        std::shared_ptr<Window> parent;
        HWND owner = nullptr;
        // Naming the desktop as parent is the same as naming none.
        if (parentHwnd && parentHwnd != GetDesktopWindow()) {
            parent = Find(s, parentHwnd);
            if (!parent) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
        }
        if ((style & WS_CHILD) && !parent) {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        // A window without WS_CHILD lives on the desktop, and the window given as parent only
        // becomes its owner. The owner is always a top-level window: passing a button's handle
        // makes the dialog around the button the owner.
        if (!(style & WS_CHILD) && parent) {
            owner = TopLevelOf(parent.get())->hwnd;
            parent.reset();
        }
        Window* container = parent ? parent.get() : s.root.get();
        auto w = std::make_shared<Window>();
        w->hwnd = ToHwnd(s.nextHwnd);
        s.nextHwnd += 4;
        w->state = &s;
        w->cls = cls;
        // The visible bit is held back until the creation messages have been handled, so nothing
        // half built is shown. The CREATESTRUCTW below still carries the style as requested.
        w->style = style & ~DWORD(WS_VISIBLE);
        w->exStyle = exStyle;
        // A name given by number, as for a picture control, is no string and must not be copied;
        // the window starts with empty text.
        w->text = windowName && !IS_INTRESOURCE(windowName) ? std::u16string(windowName) : std::u16string();
        w->parent = container;
        w->owner = owner;
        w->proc = cls->proc;
        // One slot for every started group of 4 bytes: 6 extra bytes give (6 + 3) / 4 = 2 slots,
        // all zero at first.
        w->extra.assign(size_t(cls->wndExtra + 3) / 4, 0);
        // For a child the menu argument carries the control's id, which GetDlgItem and
        // GetDlgCtrlID use.
        w->id = (style & WS_CHILD) ? reinterpret_cast<UINT_PTR>(menu) : 0;
        w->instance = instance;
        w->tid = me ? me->tid : 0;
        w->pid = pid;
        // Default placement: top-level windows fill the work area, children start empty.
        RECT area = parent ? RECT{0, 0, 0, 0} : s.workArea;
        // CW_USEDEFAULT in x also replaces y, and below in width also replaces height; the second
        // value of each pair is then ignored.
        if (x == CW_USEDEFAULT) {
            x = area.left;
            y = area.top;
        }
        if (width == CW_USEDEFAULT) {
            width = area.right - area.left;
            height = area.bottom - area.top;
        }
        w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
        ++cls->windows;
        // Entered in the table and linked into the tree before WM_CREATE, because the handler
        // already uses the handle for calls such as SetWindowLongW or for making children.
        s.windows[Key(w->hwnd)] = w;
        if (parent)
            container->children.push_back(w);  // children keep their creation order from the top down
        else
            Link(container, w, HWND_TOP);
        if (!parent) EnsureSurface(s, w.get());
        QueueOf(s, w->tid, pid);

        CREATESTRUCTW cs{};
        cs.lpCreateParams = param;
        cs.hInstance = instance;
        cs.hMenu = menu;
        cs.hwndParent = parentHwnd;
        cs.cy = height;
        cs.cx = width;
        cs.y = y;
        cs.x = x;
        cs.style = LONG(style);
        cs.lpszName = windowName;
        cs.lpszClass = className;
        cs.dwExStyle = exStyle;
        HWND h = w->hwnd;
        // A handler vetoes the window by returning -1. It may also have destroyed the window by
        // itself, so the tree is taken down only if the handle still exists.
        if (CallProc(w.get(), WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
            if (Find(s, h)) DestroyTree(s, w);
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // Each message runs program code that can destroy the window, hence the same test after
        // every step; going on would bring a dead window back on the screen.
        if (!Find(s, h)) return nullptr;
        RECT c = ClientRect(w.get());
        CallProc(w.get(), WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.right, c.bottom));
        if (!Find(s, h)) return nullptr;
        RECT in = Insets(w.get());
        CallProc(w.get(), WM_MOVE, 0, MAKELPARAM(w->rect.left + in.left, w->rect.top + in.top));
        if (!Find(s, h)) return nullptr;
        if (style & WS_VISIBLE) {
            // The handler is told before the visible bit is set, the same order as in ShowWindow.
            CallProc(w.get(), WM_SHOWWINDOW, TRUE, 0);
            if (!Find(s, h)) return nullptr;
            SetVisible(s, w, true);
            if (!parent && !(exStyle & WS_EX_NOACTIVATE)) Activate(s, h, WA_ACTIVE);
        }
        return Find(s, h) ? h : nullptr;
    });
}

LX_API BOOL DestroyWindow(HWND hwnd) {
    return WindowEdge<BOOL>(FALSE, hwnd, [&](UserState& s, const WindowPtr& w) -> BOOL {
        // Only the thread that owns the window may destroy it.
        if (w->tid != CurrentTid()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // Reached when a handler calls this again while the window is already on its way out; that
        // counts as success.
        if (w->destroying) return TRUE;
        DestroyTree(s, w);
        return TRUE;
    });
}

LX_API BOOL IsWindow(HWND hwnd) {
    return Edge<BOOL>(FALSE, [&] { return FindAny(State(), hwnd) ? TRUE : FALSE; });
}

LX_API BOOL IsWindowVisible(HWND hwnd) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        auto w = Find(State(), hwnd);
        return w && IsVisible(w.get()) ? TRUE : FALSE;
    });
}

LX_API BOOL IsWindowEnabled(HWND hwnd) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        // Looks at the window's own bit alone: a child of a disabled parent still reports itself
        // as enabled.
        auto w = Checked(State(), hwnd);
        return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
    });
}

LX_API BOOL EnableWindow(HWND hwnd, BOOL enable) {
    return WindowEdge<BOOL>(FALSE, hwnd, [&](UserState& s, const WindowPtr& w) -> BOOL {
        bool wasDisabled = (w->style & WS_DISABLED) != 0;
        // Already in the wanted state, so no WM_ENABLE is sent. For an enabled window and enable
        // TRUE both sides are false, and the result is FALSE, meaning it was not disabled before.
        if (wasDisabled == !enable) return wasDisabled;
        if (enable)
            w->style &= ~DWORD(WS_DISABLED);
        else
            w->style |= WS_DISABLED;
        Send(s, hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
        if (!enable && Find(s, hwnd)) {
            // A disabled window cannot keep the keyboard focus.
            Queue& q = QueueOf(s, w->tid, w->pid);
            if (q.focus == hwnd) {
                q.focus = nullptr;
                SendNotify(s, hwnd, WM_KILLFOCUS, 0, 0);
            }
        }
        return wasDisabled;
    });
}

LX_API BOOL IsChild(HWND parent, HWND hwnd) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        UserState& s = State();
        auto p = Find(s, parent);
        auto w = Find(s, hwnd);
        if (!p || !w) return FALSE;
        // The climb ends at the first window without WS_CHILD, so an owned pop-up is no child of
        // its owner, and a window is not its own child.
        for (Window* x = w.get(); x && x->parent && (x->style & WS_CHILD); x = x->parent)
            if (x->parent == p.get()) return TRUE;
        return FALSE;
    });
}

LX_API BOOL ShowWindow(HWND hwnd, int cmd) {
    return WindowEdge<BOOL>(FALSE, hwnd, [&](UserState& s, const WindowPtr& w) -> BOOL {
        bool was = (w->style & WS_VISIBLE) != 0;
        bool show = cmd != SW_HIDE;
        if (was != show) {
            // Sent while the old state still holds. The handler may destroy the window, which ends
            // the call with the earlier visibility as its result.
            Send(s, hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
            if (!Find(s, hwnd)) return was;
            if (!show) {
                // Done before hiding, so capture, focus and activation have moved on by the time
                // the window disappears.
                LeaveTree(s, w);
                // Leaving the tree took only what hiding must release; the window stays.
            }
            SetVisible(s, w, show);
        }
        // The commands below deal with z-order, activation and the work area, which are handled
        // here for top-level windows only.
        if (!IsTopLevel(w.get())) return was;
        switch (cmd) {
            case SW_SHOWMAXIMIZED: {
                RECT old = w->rect;
                // Maximizing simply fills the work area. The former rectangle goes to AfterMove
                // for comparison and is not kept for a later restore.
                w->rect = s.workArea;
                AfterMove(s, w, old, true);
                Activate(s, hwnd, WA_ACTIVE);
                break;
            }
            case SW_SHOWNORMAL:
            case SW_SHOW:
            case SW_RESTORE:
            case SW_SHOWDEFAULT:
                if (!(w->exStyle & WS_EX_NOACTIVATE)) Activate(s, hwnd, WA_ACTIVE);
                break;
            case SW_MINIMIZE:
            case SW_SHOWMINIMIZED:
            case SW_SHOWMINNOACTIVE:
                // No minimized state on the device: the window goes to the back and gives up the activation.
                Link(s.root.get(), w, HWND_BOTTOM);
                // The window is still visible, so it has to be excluded by name or it could be
                // chosen again.
                if (s.foreground == hwnd) Activate(s, NextActivatable(s, hwnd), WA_ACTIVE);
                MarkScreenChanged(s);
                break;
            default:
                break;
        }
        return was;
    });
}

LX_API BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
    return WindowEdge<BOOL>(FALSE, hwnd, [&](UserState& s, const WindowPtr& w) -> BOOL {
        RECT old = w->rect;
        if (!(flags & SWP_NOMOVE)) {
            // The far edges move by the same distance and must be changed before left and top are
            // overwritten. Moving (10, 10, 50, 30) to x 20 gives a right edge of 50 + (20 - 10) =
            // 60, and the width stays 40.
            w->rect.right += x - w->rect.left;
            w->rect.bottom += y - w->rect.top;
            w->rect.left = x;
            w->rect.top = y;
        }
        if (!(flags & SWP_NOSIZE)) {
            // Measured from the left and top edges as they are now, so a move in the same call is
            // already included. Negative sizes become zero.
            w->rect.right = w->rect.left + std::max(0, cx);
            w->rect.bottom = w->rect.top + std::max(0, cy);
        }
        if (!(flags & SWP_NOZORDER) && w->parent) {
            // The style bit is changed ahead of Link, which reads it to choose the place.
            if (after == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
            if (after == HWND_NOTOPMOST) w->exStyle &= ~DWORD(WS_EX_TOPMOST);
            Link(w->parent, w, after);
            if (!IsTopLevel(w.get())) Invalidate(s, w.get(), nullptr, true, true);
            MarkScreenChanged(s);
        }
        if (flags & SWP_FRAMECHANGED) Invalidate(s, w.get(), nullptr, true, true);
        // Called once after both changes, so a handler sees the final rectangle. It does nothing
        // when the rectangle is as before.
        AfterMove(s, w, old, !(flags & SWP_NOREDRAW));
        // WM_MOVE or WM_SIZE may have ended the window; the position was set all the same, so the
        // call succeeds.
        if (!Find(s, hwnd)) return TRUE;
        if (flags & SWP_SHOWWINDOW) SetVisible(s, w, true);
        if (flags & SWP_HIDEWINDOW) {
            LeaveTree(s, w);
            SetVisible(s, w, false);
        }
        // Comes last because the two flags above may have changed the visible bit, and a hidden
        // window is not activated here.
        if (IsTopLevel(w.get()) && !(flags & SWP_NOACTIVATE) && (w->style & WS_VISIBLE) &&
            !(w->exStyle & WS_EX_NOACTIVATE))
            Activate(s, hwnd, WA_ACTIVE);
        return TRUE;
    });
}

LX_API BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

LX_API BOOL BringWindowToTop(HWND hwnd) {
    // Leaves out SWP_NOZORDER and SWP_NOACTIVATE on purpose: the call both raises the window and
    // activates a visible top-level one.
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

namespace {
// GetWindowRect and GetClientRect: one of a window's rectangles, with the calls' handle and buffer checks.
BOOL RectOfWindow(HWND hwnd, LPRECT out, RECT (*which)(const Window*)) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        // FindAny rather than Find, so the desktop's rectangle can be asked for as well, which
        // gives the screen size.
        auto w = FindAny(State(), hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (!out) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        *out = which(w.get());
        return TRUE;
    });
}
}  // namespace

LX_API BOOL GetWindowRect(HWND hwnd, LPRECT out) { return RectOfWindow(hwnd, out, ScreenRect); }

LX_API BOOL GetClientRect(HWND hwnd, LPRECT out) { return RectOfWindow(hwnd, out, ClientRect); }

namespace {
// ClientToScreen (+1) and ScreenToClient (-1): a point moved by the window's client origin on the screen.
BOOL MoveByClientOrigin(HWND hwnd, LPPOINT pt, int sign) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        auto w = FindAny(State(), hwnd);
        if (!w || !pt) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        POINT o = ClientOrigin(w.get());
        // Adding the origin turns client into screen coordinates and subtracting it does the
        // reverse. For an origin of (1, 27), client (10, 5) becomes (11, 32) and comes back with
        // -1.
        pt->x += sign * o.x;
        pt->y += sign * o.y;
        return TRUE;
    });
}
}  // namespace

LX_API BOOL ClientToScreen(HWND hwnd, LPPOINT pt) { return MoveByClientOrigin(hwnd, pt, 1); }

LX_API BOOL ScreenToClient(HWND hwnd, LPPOINT pt) { return MoveByClientOrigin(hwnd, pt, -1); }

LX_API int MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT count) {
    return Edge<int>(0, [&]() -> int {
        UserState& s = State();
        // A null handle stands for the screen, whose origin is (0, 0).
        auto a = from ? FindAny(s, from) : s.root;
        auto b = to ? FindAny(s, to) : s.root;
        if (!a || !b) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        POINT oa = ClientOrigin(a.get()), ob = ClientOrigin(b.get());
        int dx = oa.x - ob.x, dy = oa.y - ob.y;
        for (UINT i = 0; pts && i < count; ++i) {
            pts[i].x += dx;
            pts[i].y += dy;
        }
        // The shift in x is in the low word and in y in the high word. Zero is also a correct
        // result when both origins agree, so the last error is needed to tell that from a bad
        // handle.
        return MAKELONG(WORD(dx), WORD(dy));
    });
}

namespace lx::user {
// The deepest visible, enabled window at a screen point, searching the children of `w`.
Window* ChildAt(Window* w, POINT screenPt, bool enabledOnly) {
    // Children are listed from the top of the z-order down, so the first one that contains the
    // point hides the rest and its siblings below are not tried.
    for (auto& c : w->children) {
        if (!(c->style & WS_VISIBLE)) continue;
        if (!Contains(ScreenRect(c.get()), screenPt)) continue;
        // A disabled window blocks the point instead of letting it through to siblings behind it.
        // The null makes the calling level answer with its own window: a tap on a disabled button
        // reaches the dialog, and one on a disabled top-level window reaches nobody.
        if (enabledOnly && (c->style & WS_DISABLED)) return nullptr;
        Window* deeper = ChildAt(c.get(), screenPt, enabledOnly);
        return deeper ? deeper : c.get();
    }
    return nullptr;
}
}  // namespace lx::user

LX_API HWND WindowFromPoint(POINT pt) {
    return Edge<HWND>(nullptr, [&]() -> HWND {
        Window* w = ChildAt(State().root.get(), pt, false);
        return w ? w->hwnd : nullptr;
    });
}

LX_API HWND ChildWindowFromPoint(HWND parent, POINT pt) {
    return Edge<HWND>(nullptr, [&]() -> HWND {
        auto p = FindAny(State(), parent);
        if (!p) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // The point is in client coordinates. Outside the client area the answer is null; inside
        // it but on no child, it is the parent itself.
        if (!Contains(ClientRect(p.get()), pt)) return nullptr;
        POINT o = ClientOrigin(p.get());
        POINT sp{pt.x + o.x, pt.y + o.y};
        // Looks at direct children only and does not descend. Hidden ones are skipped, while
        // disabled ones count.
        for (auto& c : p->children)
            if ((c->style & WS_VISIBLE) && Contains(ScreenRect(c.get()), sp)) return c->hwnd;
        return p->hwnd;
    });
}

LX_API HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    return Edge<HWND>(nullptr, [&]() -> HWND {
        UserState& s = State();
        std::u16string cls = className && !IS_INTRESOURCE(className) ? Lower(className) : u"";
        ATOM atom = className && IS_INTRESOURCE(className) ? ATOM(reinterpret_cast<uintptr_t>(className)) : 0;
        // Searches top-level windows from the top down. Class and title compare without regard to
        // case, and a null argument matches anything.
        for (auto& w : s.root->children) {
            if (w->destroying) continue;
            if (atom && w->cls->atom != atom) continue;
            if (!cls.empty() && Lower(w->cls->name) != cls) continue;
            if (windowName && Lower(w->text) != Lower(windowName)) continue;
            return w->hwnd;
        }
        return nullptr;
    });
}

LX_API HWND GetWindow(HWND hwnd, UINT cmd) {
    return Edge<HWND>(nullptr, [&]() -> HWND {
        UserState& s = State();
        auto w = FindAny(s, hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front()->hwnd;
        // The stored owner handle may have outlived its window, so it is looked up before being
        // returned.
        if (cmd == GW_OWNER) return Find(s, w->owner) ? w->owner : nullptr;
        // The desktop has no siblings, so the commands below have nothing to give for it.
        if (!w->parent) return nullptr;
        auto& list = w->parent->children;
        auto it = std::find(list.begin(), list.end(), w);
        switch (cmd) {
            case GW_HWNDFIRST:
                return list.front()->hwnd;
            case GW_HWNDLAST:
                return list.back()->hwnd;
            case GW_HWNDNEXT:
                return it == list.end() || it + 1 == list.end() ? nullptr : (*(it + 1))->hwnd;
            case GW_HWNDPREV:
                return it == list.begin() || it == list.end() ? nullptr : (*(it - 1))->hwnd;
            default:
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
        }
    });
}

LX_API HWND GetParent(HWND hwnd) {
    return WindowEdge<HWND>(nullptr, hwnd, [&](UserState& s, const WindowPtr& w) -> HWND {
        // A child directly on the desktop reports null, since the desktop is not handed out as a
        // parent.
        if (w->style & WS_CHILD) return w->parent && w->parent->parent ? w->parent->hwnd : nullptr;
        // A pop-up's parent is its owner.
        if ((w->style & WS_POPUP) && Find(s, w->owner)) return w->owner;
        return nullptr;
    });
}

LX_API HWND SetParent(HWND child, HWND newParent) {
    return Edge<HWND>(nullptr, [&]() -> HWND {
        UserState& s = State();
        auto w = Checked(s, child);
        if (!w) return nullptr;
        auto p = newParent ? Find(s, newParent) : s.root;
        // Moving a window under itself or one of its descendants would close the parent chain into
        // a loop, and the walks up the tree would never end.
        if (!p || p == w || IsAncestor(w.get(), p.get())) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        Window* oldParent = w->parent;
        HWND old = oldParent == s.root.get() ? nullptr : oldParent->hwnd;
        auto& list = oldParent->children;
        // Link removes the window only from the new parent's list, so it has to leave the old one
        // here.
        list.erase(std::remove(list.begin(), list.end(), w), list.end());
        w->parent = p.get();
        Link(p.get(), w, HWND_TOP);
        // Top-level windows have a surface of their own and children do not, so the change of
        // level makes or drops it. The style bits are not changed by this call.
        if (IsTopLevel(w.get()))
            EnsureSurface(s, w.get());
        else
            w->surface.reset();
        Invalidate(s, w.get(), nullptr, true, true);
        RetargetDcs(s, w.get());
        MarkScreenChanged(s);
        return old;
    });
}

LX_API HWND GetDesktopWindow(void) {
    return Edge<HWND>(nullptr, [&] { return State().root->hwnd; });
}

LX_API BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        if (!proc) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // The handles are copied first because the callback may create, destroy or reorder
        // windows. Each is looked up again before its turn, so windows destroyed meanwhile are
        // skipped.
        std::vector<HWND> list;
        for (auto& w : State().root->children) list.push_back(w->hwnd);
        for (HWND h : list)
            if (Find(State(), h) && !proc(h, lParam)) break;
        return TRUE;
    });
}

LX_API DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD pid) {
    return WindowEdge<DWORD>(0, hwnd, [&](UserState&, const WindowPtr& w) -> DWORD {
        if (pid) *pid = w->pid;
        return w->tid;
    });
}

LX_API LONG_PTR GetWindowLongW(HWND hwnd, int index) {
    return WindowEdge<LONG_PTR>(0, hwnd, [&](UserState&, const WindowPtr& w) -> LONG_PTR {
        switch (index) {
            case GWL_WNDPROC:
                return reinterpret_cast<LONG_PTR>(w->proc);
            case GWL_STYLE:
                // Goes through a signed 32-bit value, so a style with the top bit set, such as
                // WS_POPUP, comes back negative. Callers cast the result to DWORD.
                return LONG_PTR(LONG(w->style));
            case GWL_EXSTYLE:
                return LONG_PTR(LONG(w->exStyle));
            case GWL_USERDATA:
                return w->userData;
            case GWL_ID:
                return LONG_PTR(w->id);
            case GWL_HINSTANCE:
                return reinterpret_cast<LONG_PTR>(w->instance);
            case GWL_HWNDPARENT:
                return reinterpret_cast<LONG_PTR>((w->style & WS_CHILD) ? w->parent->hwnd : w->owner);
            default:
                break;
        }
        // Other indexes are byte offsets into the extra area and must be multiples of 4 with four
        // whole bytes behind them. With 6 extra bytes, offset 0 is accepted and offset 4 refused,
        // because 4 + 4 is more than 6, although a second slot exists.
        if (index < 0 || index % 4 != 0 || size_t(index / 4) >= w->extra.size() ||
            index + 4 > w->cls->wndExtra) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        return w->extra[size_t(index / 4)];
    });
}

LX_API LONG_PTR SetWindowLongW(HWND hwnd, int index, LONG_PTR value) {
    return WindowEdge<LONG_PTR>(0, hwnd, [&](UserState& s, const WindowPtr& w) -> LONG_PTR {
        LONG_PTR old = 0;
        switch (index) {
            case GWL_WNDPROC:
                // A procedure set on another process's window runs on that window's thread, like every
                // message to the window.
                old = reinterpret_cast<LONG_PTR>(w->proc);
                w->proc = reinterpret_cast<WNDPROC>(value);
                return old;
            case GWL_STYLE:
            case GWL_EXSTYLE: {
                DWORD& field = index == GWL_STYLE ? w->style : w->exStyle;
                // The handler of WM_STYLECHANGING gets a pointer to this structure and may alter
                // styleNew, which is why the field is written from it afterwards and not from the
                // argument.
                STYLESTRUCT ss{field, DWORD(value)};
                old = LONG_PTR(LONG(field));
                Send(s, hwnd, WM_STYLECHANGING, WPARAM(index), reinterpret_cast<LPARAM>(&ss));
                if (!Find(s, hwnd)) return old;
                // Read again after the message, because the handler may have changed the style
                // itself.
                DWORD before = field;
                field = ss.styleNew;
                if (index == GWL_STYLE && ((before ^ field) & WS_VISIBLE)) MarkScreenChanged(s);
                ss.styleOld = before;
                Send(s, hwnd, WM_STYLECHANGED, WPARAM(index), reinterpret_cast<LPARAM>(&ss));
                return old;
            }
            case GWL_USERDATA:
                old = w->userData;
                w->userData = value;
                return old;
            case GWL_ID:
                old = LONG_PTR(w->id);
                w->id = UINT_PTR(value);
                return old;
            case GWL_HWNDPARENT:
                old = reinterpret_cast<LONG_PTR>(w->owner);
                // A child has a parent instead of an owner, so for it the value is ignored.
                if (!(w->style & WS_CHILD)) w->owner = reinterpret_cast<HWND>(value);
                return old;
            default:
                break;
        }
        if (index < 0 || index % 4 != 0 || size_t(index / 4) >= w->extra.size() ||
            index + 4 > w->cls->wndExtra) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        old = w->extra[size_t(index / 4)];
        w->extra[size_t(index / 4)] = value;
        return old;
    });
}

LX_API BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        UserState& s = State();
        if (!Checked(s, hwnd)) return FALSE;
        // Sent as a message instead of stored directly, so that a control can react, as the static
        // control does by repainting.
        return Send(s, hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
    });
}

LX_API int GetWindowTextW(HWND hwnd, LPWSTR buffer, int max) {
    return Edge<int>(0, [&]() -> int {
        UserState& s = State();
        auto w = Checked(s, hwnd);
        if (!w || !buffer || max <= 0) return 0;
        // The buffer is a valid empty string even if the window's procedure writes nothing.
        buffer[0] = 0;
        // The window's own thread answers, so that controls that keep their text themselves (an edit in
        // another program) give it; a window whose thread is gone gives its stored title.
        auto thread = QueueOf(s, w->tid, w->pid).thread.lock();
        if (w->tid == CurrentTid() || (thread && !thread->ended)) {
            int n = int(Send(s, hwnd, WM_GETTEXT, WPARAM(max), reinterpret_cast<LPARAM>(buffer)));
            // The count comes from the window's procedure and cannot be relied on: it is kept from
            // 0 to max - 1, so a caller may use it as an index into its buffer.
            return std::clamp(n, 0, max - 1);
        }
        int n = std::min<int>(int(w->text.size()), max - 1);
        std::memcpy(buffer, w->text.data(), size_t(n) * sizeof(WCHAR));
        buffer[n] = 0;
        return n;
    });
}

LX_API int GetWindowTextLengthW(HWND hwnd) {
    return WindowEdge<int>(0, hwnd, [&](UserState& s, const WindowPtr& w) -> int {
        auto thread = QueueOf(s, w->tid, w->pid).thread.lock();
        // The same choice as in GetWindowTextW, so that length and text come from the same source.
        if (w->tid == CurrentTid() || (thread && !thread->ended))
            return int(Send(s, hwnd, WM_GETTEXTLENGTH, 0, 0));
        return int(w->text.size());
    });
}

LX_API int GetDlgCtrlID(HWND hwnd) {
    return Edge<int>(0, [&]() -> int {
        auto w = Checked(State(), hwnd);
        // Only a child has an id; for other windows the answer is 0.
        return w && (w->style & WS_CHILD) ? int(w->id) : 0;
    });
}

LX_API HWND GetDlgItem(HWND dlg, int id) {
    return WindowEdge<HWND>(nullptr, dlg, [&](UserState&, const WindowPtr& w) -> HWND {
        // Searches direct children, and the first one in z-order wins if two share an id.
        for (auto& c : w->children)
            if (int(c->id) == id) return c->hwnd;
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    });
}

// ---- focus, activation, capture ----

LX_API HWND GetFocus(void) {
    return Edge<HWND>(nullptr, [&]() -> HWND {
        // The focus belongs to the calling thread's queue: a thread sees only its own and gets
        // null while it has none.
        Queue* q = CurrentQueue(State());
        return q ? q->focus : nullptr;
    });
}

LX_API HWND SetFocus(HWND hwnd) {
    return Edge<HWND>(nullptr, [&]() -> HWND {
        UserState& s = State();
        Queue* q = CurrentQueue(s);
        if (!q) return nullptr;
        HWND old = q->focus;
        if (hwnd) {
            auto w = Checked(s, hwnd);
            if (!w) return nullptr;
            // A thread can give the focus only to its own windows, since it sets the focus field
            // of its own queue.
            if (w->tid != q->tid) {
                SetLastError(ERROR_ACCESS_DENIED);
                return nullptr;
            }
            if (w->style & WS_DISABLED) return nullptr;
            Window* top = TopLevelOf(w.get());
            // Focus inside an inactive top-level window activates it first.
            if (s.foreground != top->hwnd && IsVisible(top) && !(top->exStyle & WS_EX_NOACTIVATE)) {
                Activate(s, top->hwnd, WA_ACTIVE);
                // Activation sends messages whose handlers may end the window or the queue, so
                // both are looked up again before going on.
                q = CurrentQueue(s);
                if (!q || !Find(s, hwnd)) return old;
            }
        }
        if (q->focus == hwnd) return old;
        // May differ from `old`, which was read before the activation; the message must go to the
        // window that has the focus now.
        HWND prev = q->focus;
        q->focus = hwnd;
        if (prev && Find(s, prev)) Send(s, prev, WM_KILLFOCUS, WPARAM(hwnd), 0);
        // The handler of WM_KILLFOCUS may have moved the focus elsewhere. Then this window no
        // longer has it and must not be told that it does.
        if (hwnd && Find(s, hwnd) && q->focus == hwnd) Send(s, hwnd, WM_SETFOCUS, WPARAM(prev), 0);
        return old;
    });
}

LX_API HWND GetActiveWindow(void) {
    return Edge<HWND>(nullptr, [&]() -> HWND {
        Queue* q = CurrentQueue(State());
        return q ? q->active : nullptr;
    });
}

LX_API HWND SetActiveWindow(HWND hwnd) {
    return WindowEdge<HWND>(nullptr, hwnd, [&](UserState& s, const WindowPtr& w) -> HWND {
        Queue* q = CurrentQueue(s);
        // The result is the calling thread's former active window, read before Activate changes
        // it, even if the window belongs to another thread.
        HWND old = q ? q->active : nullptr;
        Activate(s, hwnd, WA_ACTIVE);
        return old;
    });
}

LX_API HWND GetForegroundWindow(void) {
    return Edge<HWND>(nullptr, [&]() -> HWND {
        UserState& s = State();
        // The stored handle is looked up so that a caller is not given one whose window is gone.
        return Find(s, s.foreground) ? s.foreground : nullptr;
    });
}

LX_API BOOL SetForegroundWindow(HWND hwnd) {
    return WindowEdge<BOOL>(FALSE, hwnd, [&](UserState& s, const WindowPtr& w) -> BOOL {
        Activate(s, hwnd, WA_ACTIVE);
        return TRUE;
    });
}

LX_API HWND GetCapture(void) {
    return Edge<HWND>(nullptr, [&] { return State().capture; });
}

LX_API HWND SetCapture(HWND hwnd) {
    return WindowEdge<HWND>(nullptr, hwnd, [&](UserState& s, const WindowPtr& w) -> HWND {
        HWND old = s.capture;
        s.capture = hwnd;
        // The former holder learns of the loss after the field has changed, with the new holder in
        // lParam. Capturing the same window again sends nothing.
        if (old && old != hwnd) SendNotify(s, old, WM_CAPTURECHANGED, 0, LPARAM(hwnd));
        return old;
    });
}

LX_API BOOL ReleaseCapture(void) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        UserState& s = State();
        HWND old = s.capture;
        // Releasing when nothing is captured counts as success.
        if (!old) return TRUE;
        s.capture = nullptr;
        SendNotify(s, old, WM_CAPTURECHANGED, 0, 0);
        return TRUE;
    });
}
