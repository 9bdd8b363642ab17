// Message queues: posted and sent messages across threads and processes, the message loop, timers,
// DefWindowProc and registered messages.
#include <algorithm>
#include <cstring>

#include "kernel/handles.h"
#include "kernel/scheduler.h"
#include "lx/kernel.h"
#include "user/wm.h"

namespace lx::user {

// Returns 0 on a host thread, one the scheduler does not run. Send, SendNotify and
// DispatchMessageW compare this value with a window's tid, and Send also uses 0 to decide that the
// caller must not wait.
uint32_t CurrentTid() {
    Thread* t = CurrentThread();
    return t ? t->tid : 0;
}

uint64_t Now(UserState& s) {
    return s.dev.Sched().Now();
}

// Finds a thread's queue or makes it on first use, so a message can be queued for a thread that
// has not yet asked for one. The map holds unique_ptrs, so a returned reference stays valid while
// other queues are added. pid matters only on creation, to find the Thread; if none is found,
// q->thread stays empty and Send takes the receiver as gone.
Queue& QueueOf(UserState& s, uint32_t tid, uint32_t pid) {
    auto& q = s.queues[tid];
    if (!q) {
        q = std::make_unique<Queue>();
        q->tid = tid;
        q->pid = pid;
        if (auto p = s.dev.Kern().FindProcess(pid))
            for (auto& t : p->threads)
                if (t->tid == tid) q->thread = t;
    }
    return *q;
}

// Null on a host thread, which has no queue; callers must check before they use it.
Queue* CurrentQueue(UserState& s) {
    Thread* t = CurrentThread();
    if (!t) return nullptr;
    auto p = t->process.lock();
    return &QueueOf(s, t->tid, p ? p->pid : 0);
}

LRESULT CallProc(Window* w, UINT msg, WPARAM wp, LPARAM lp) {
    WNDPROC proc = w->proc;
    if (!proc) return DefWindowProcW(w->hwnd, msg, wp, lp);
    return proc(w->hwnd, msg, wp, lp);
}

// Runs the window procedures for messages that other threads sent to q's thread. It has to be
// called on that thread, since the procedures run right here.
void HandleSentMessages(UserState& s, Queue& q) {
    while (!q.sent.empty()) {
        auto rec = q.sent.front();
        // The record leaves the queue before its procedure runs. That procedure may itself send or
        // read messages and so enter this loop again, and would otherwise handle the same record
        // twice.
        q.sent.pop_front();
        if (auto w = Find(s, rec->hwnd); w && w->tid == q.tid) {
            // A depth rather than a flag, because handling can nest; InSendMessage answers from
            // it.
            ++q.inSend;
            rec->result = CallProc(w.get(), rec->message, rec->wParam, rec->lParam);
            --q.inSend;
        }
        // Set even when the window is gone or belongs to another thread. Without it, a sender
        // blocked in Send would wait for as long as this thread lives.
        rec->done = true;
    }
}

namespace {
bool ThreadGone(const std::weak_ptr<Thread>& t) {
    auto thread = t.lock();
    return !thread || thread->ended;
}

// Broadcasts walk this copy of the handles, because a window procedure may create or destroy
// top-level windows and so change root->children in the middle of the walk.
std::vector<HWND> TopLevelHandles(UserState& s) {
    std::vector<HWND> list;
    for (auto& w : s.root->children) list.push_back(w->hwnd);
    return list;
}
}  // namespace

// Delivers a message and returns the procedure's result. A window of the calling thread is called
// directly; for another thread's window a record goes into that thread's sent queue and the caller
// blocks until HandleSentMessages there marks it done. A broadcast does this window by window and
// returns 0. The result is also 0 for an unknown window, a host caller and a receiver that ended
// before it answered.
LRESULT Send(UserState& s, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (hwnd == HWND_BROADCAST) {
        for (HWND h : TopLevelHandles(s))
            if (Find(s, h)) Send(s, h, msg, wp, lp);
        return 0;
    }
    auto w = Find(s, hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    uint32_t me = CurrentTid();
    if (w->tid == me) return CallProc(w.get(), msg, wp, lp);
    Queue& target = QueueOf(s, w->tid, w->pid);
    // Shared between the two threads: the receiver pops its reference and still writes the result,
    // while the sender keeps its own to read it. Neither depends on the other's stack.
    auto rec = std::make_shared<SentMessage>();
    rec->hwnd = hwnd;
    rec->message = msg;
    rec->wParam = wp;
    rec->lParam = lp;
    rec->senderPid = CurrentPid();
    rec->notify = me == 0;
    target.sent.push_back(rec);
    if (me == 0) return 0;  // a host cannot wait for a device thread
    Queue* mine = CurrentQueue(s);
    // Held weakly, so that waiting does not keep an ended thread alive and ThreadGone can notice
    // its end.
    std::weak_ptr<Thread> receiver = target.thread;
    // While it waits, the sender handles what other threads send to it, so that two threads sending to each
    // other do not deadlock.
    while (!rec->done) {
        // Incoming messages are served before the receiver is checked, and the loop then tests
        // rec->done again, since handling them may have let the receiver answer.
        if (!mine->sent.empty()) {
            HandleSentMessages(s, *mine);
            continue;
        }
        if (ThreadGone(receiver)) break;
        // The wake condition covers the three reasons to go on: an answer, a message to serve, or
        // a dead receiver. Leaving one out would let the sender sleep through it. There is no time
        // limit.
        s.dev.Sched().Block(
            [rec, mine, receiver] { return rec->done || !mine->sent.empty() || ThreadGone(receiver); },
            nullptr, std::nullopt, WaitKind::Object, "SendMessage");
    }
    return rec->done ? rec->result : 0;
}

// Like Send but without waiting or returning a result. A window of the calling thread still has
// its procedure run before this returns; an unknown window is ignored without setting an error,
// which SendNotifyMessageW does beforehand.
void SendNotify(UserState& s, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto w = Find(s, hwnd);
    if (!w) return;
    if (w->tid == CurrentTid()) {
        CallProc(w.get(), msg, wp, lp);
        return;
    }
    auto rec = std::make_shared<SentMessage>();
    rec->hwnd = hwnd;
    rec->message = msg;
    rec->wParam = wp;
    rec->lParam = lp;
    rec->notify = true;
    rec->senderPid = 0;  // notifications carry no pointers into the sender
    QueueOf(s, w->tid, w->pid).sent.push_back(rec);
}

// Appends a message to the queue of the window's thread, or of the calling thread when hwnd is
// null, and returns without running a procedure. TranslateMessage passes front to put a character
// ahead of waiting input; a broadcast ignores front and returns true even if single windows fail.
bool Post(UserState& s, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, bool noTranslate, bool front) {
    if (hwnd == HWND_BROADCAST) {
        for (HWND h : TopLevelHandles(s)) Post(s, h, msg, wp, lp, noTranslate, false);
        return true;
    }
    Queue* q = nullptr;
    if (!hwnd) {
        q = CurrentQueue(s);
        if (!q) return false;
    } else {
        auto w = Find(s, hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        q = &QueueOf(s, w->tid, w->pid);
    }
    PostedMessage pm;
    // Time and cursor position are stamped at posting, not at reading, so GetMessageTime and
    // GetMessagePos later report the moment of the event. The time keeps the low 32 bits of the
    // clock.
    pm.msg = MSG{hwnd, msg, wp, lp, DWORD(Now(s)), s.cursorPos};
    pm.noTranslate = noTranslate;
    // TranslateMessage makes the character with the modifiers of the moment the key was pressed.
    if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN)
        pm.mods = kModsValid | ((s.keys[VK_SHIFT] & 0x80) ? kModShift : 0) |
                  ((s.keys[VK_CAPITAL] & 1) ? kModCaps : 0) | ((s.keys[VK_CONTROL] & 0x80) ? kModCtrl : 0);
    if (front)
        q->posted.push_front(pm);
    else
        q->posted.push_back(pm);
    return true;
}

namespace {

// What a reader asked for. A null hwnd accepts messages for every window, and min and max both 0
// accept every message number; otherwise both bounds are inclusive.
struct Filter {
    HWND hwnd = nullptr;
    UINT min = 0, max = 0;
};

bool InRange(const Filter& f, UINT msg) {
    return (f.min == 0 && f.max == 0) || (msg >= f.min && msg <= f.max);
}

bool WindowMatches(UserState& s, const Filter& f, HWND hwnd) {
    if (!f.hwnd) return true;
    // The handle value -1 asks for thread messages, those with no window, as PostThreadMessageW
    // makes them.
    if (f.hwnd == reinterpret_cast<HWND>(intptr_t(-1))) return hwnd == nullptr;
    if (hwnd == f.hwnd) return true;
    // A window filter takes the messages of the window's children too.
    auto w = Find(s, hwnd);
    for (Window* p = w ? w->parent : nullptr; p; p = p->parent)
        if (p->hwnd == f.hwnd) return true;
    return false;
}

// Finds a window of q's thread that needs painting, depth first, a parent before its own children.
// A hidden window rules out its whole subtree, while a visible window of another thread is still
// searched for children of this one. Windows between BeginPaint and EndPaint are passed over, so a
// message loop run inside a paint does not ask for the same paint again.
Window* PaintCandidate(UserState& s, Window* w, const Queue& q, const Filter& f) {
    for (auto& c : w->children) {
        if (!(c->style & WS_VISIBLE)) continue;
        if (c->tid == q.tid && c->hasUpdate && !c->inPaint && WindowMatches(s, f, c->hwnd)) return c.get();
        if (Window* deeper = PaintCandidate(s, c.get(), q, f)) return deeper;
    }
    return nullptr;
}

// Picks the due timer that has waited longest; of two with the same due time the one earlier in
// the list wins.
Timer* DueTimer(UserState& s, Queue& q, const Filter& f, uint64_t now) {
    Timer* best = nullptr;
    for (auto& t : q.timers)
        if (t.due <= now && WindowMatches(s, f, t.hwnd) && (!best || t.due < best->due)) best = &t;
    return best;
}

// Tells a blocked reader when to wake for a timer. It is empty when the filter excludes WM_TIMER
// or no timer matches, so the wait then has no time limit from timers.
std::optional<uint64_t> NextTimerDue(UserState& s, const Queue& q, const Filter& f) {
    std::optional<uint64_t> due;
    if (!InRange(f, WM_TIMER)) return due;
    for (auto& t : q.timers)
        if (WindowMatches(s, f, t.hwnd)) due = due ? std::min(*due, t.due) : t.due;
    return due;
}

// Whether GetMessage would return something now; it changes nothing, so the scheduler may call it.
bool Available(UserState& s, Queue& q, const Filter& f, uint64_t now) {
    if (!q.sent.empty()) return true;
    for (auto& p : q.posted)
        if (InRange(f, p.msg.message) && WindowMatches(s, f, p.msg.hwnd)) return true;
    if (q.quit) return true;
    if (InRange(f, WM_PAINT) && PaintCandidate(s, s.root.get(), q, f)) return true;
    if (InRange(f, WM_TIMER) && DueTimer(s, q, f, now)) return true;
    return false;
}

// Takes the next message in the platform's order: sent messages are handled first, then posted messages
// and input, the quit message, paint requests and, last, due timers.
bool Retrieve(UserState& s, Queue& q, const Filter& f, bool remove, MSG* out) {
    HandleSentMessages(s, q);
    // Read after the sent messages are handled, since their procedures can block and let time
    // pass.
    uint64_t now = Now(s);
    // Remembers the message as the thread's last one, also when it was only peeked at.
    // GetMessagePos, GetMessageTime and TranslateMessage depend on this record.
    auto deliver = [&](const MSG& m, bool noTranslate, uint8_t mods = 0) {
        q.last = m;
        q.lastNoTranslate = noTranslate;
        q.lastMods = mods;
        if (out) *out = m;
        return true;
    };
    for (auto it = q.posted.begin(); it != q.posted.end();) {
        if (it->msg.hwnd && !Find(s, it->msg.hwnd)) {
            it = q.posted.erase(it);  // the window went away
            continue;
        }
        if (InRange(f, it->msg.message) && WindowMatches(s, f, it->msg.hwnd)) {
            // Copied before the erase, which destroys the element that the iterator refers to.
            PostedMessage pm = *it;
            if (remove) q.posted.erase(it);
            return deliver(pm.msg, pm.noTranslate, pm.mods);
        }
        ++it;
    }
    // The quit message ignores the filter but waits until no posted message matches. It is a flag
    // rather than a queue entry, so repeated PostQuitMessage calls give one WM_QUIT with the last
    // code.
    if (q.quit) {
        MSG m{nullptr, WM_QUIT, WPARAM(q.quitCode), 0, DWORD(now), s.cursorPos};
        if (remove) q.quit = false;
        return deliver(m, false);
    }
    // Paint requests are not removed even when remove is true: the window stays a candidate until
    // it is validated, which BeginPaint does.
    if (InRange(f, WM_PAINT))
        if (Window* w = PaintCandidate(s, s.root.get(), q, f))
            return deliver(MSG{w->hwnd, WM_PAINT, 0, 0, DWORD(now), s.cursorPos}, false);
    if (InRange(f, WM_TIMER))
        if (Timer* t = DueTimer(s, q, f, now)) {
            MSG m{t->hwnd, WM_TIMER, t->id, reinterpret_cast<LPARAM>(t->proc), DWORD(now), s.cursorPos};
            // The next due time counts from the reading, so missed periods merge. With elapse 100
            // and due 1000, a read at 1350 delivers one WM_TIMER and sets due to 1450, not four
            // messages for 1000 to 1300. A peek leaves the timer due.
            if (remove) t->due = now + t->elapse;
            return deliver(m, false);
        }
    return false;
}

// Suspends the calling thread until Available holds or the next matching timer comes due. It
// delivers nothing itself; the caller must try Retrieve again afterwards.
void BlockForMessage(UserState& s, Queue& q, const Filter& f) {
    Scheduler& sched = s.dev.Sched();
    Queue* qp = &q;
    UserState* sp = &s;
    Filter fc = f;
    // The system process's windows (shell, input panel) serve the programs: their waits are service waits, so a
    // device whose programs all wait for each other is still seen as deadlocked.
    bool system = s.system && CurrentProcess() == s.system;
    sched.Block([sp, qp, fc, &sched] { return Available(*sp, *qp, fc, sched.Now()); }, nullptr,
                NextTimerDue(s, q, f), system ? WaitKind::Service : WaitKind::Input, "GetMessage");
}

// Maps a virtual key to its character on a US keyboard layout, or 0 when it makes none. Ctrl with
// a letter gives a control code, so Ctrl+C gives 3; Ctrl with another key gives 0.
char16_t CharForKey(uint8_t mods, UINT vk) {
    bool shift = mods & kModShift;
    bool caps = mods & kModCaps;
    bool ctrl = mods & kModCtrl;
    if (vk >= 'A' && vk <= 'Z') {
        if (ctrl) return char16_t(vk - 'A' + 1);
        // Shift and Caps Lock cancel each other: with both on, 'A' comes out as 'a'. This holds
        // for letters only; digits and punctuation look at Shift alone.
        return (shift != caps) ? char16_t(vk) : char16_t(vk - 'A' + 'a');
    }
    if (ctrl) return 0;
    if (vk >= '0' && vk <= '9') return shift ? u")!@#$%^&*("[vk - '0'] : char16_t(vk);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return char16_t(u'0' + (vk - VK_NUMPAD0));
    switch (vk) {
        case VK_SPACE:
            return u' ';
        case VK_RETURN:
            return u'\r';
        case VK_BACK:
            return 8;
        case VK_TAB:
            return 9;
        case VK_ESCAPE:
            return 0x1B;
        case VK_MULTIPLY:
            return u'*';
        case VK_ADD:
            return u'+';
        case VK_SUBTRACT:
            return u'-';
        case VK_DECIMAL:
            return u'.';
        case VK_DIVIDE:
            return u'/';
        case VK_OEM_1:
            return shift ? u':' : u';';
        case VK_OEM_PLUS:
            return shift ? u'+' : u'=';
        case VK_OEM_COMMA:
            return shift ? u'<' : u',';
        case VK_OEM_MINUS:
            return shift ? u'_' : u'-';
        case VK_OEM_PERIOD:
            return shift ? u'>' : u'.';
        case VK_OEM_2:
            return shift ? u'?' : u'/';
        case VK_OEM_3:
            return shift ? u'~' : u'`';
        case VK_OEM_4:
            return shift ? u'{' : u'[';
        case VK_OEM_5:
            return shift ? u'|' : u'\\';
        case VK_OEM_6:
            return shift ? u'}' : u']';
        case VK_OEM_7:
            return shift ? u'"' : u'\'';
        default:
            return 0;
    }
}

}  // namespace

}  // namespace lx::user

using namespace lx;
using namespace lx::user;

LX_API LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return Edge<LRESULT>(0, [&]() -> LRESULT {
        if (!proc) return DefWindowProcW(hwnd, msg, wp, lp);
        return proc(hwnd, msg, wp, lp);
    });
}

LX_API LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return Edge<LRESULT>(0, [&] { return Send(State(), hwnd, msg, wp, lp); });
}

LX_API BOOL SendNotifyMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        UserState& s = State();
        if (hwnd == HWND_BROADCAST) {
            // Holding shared pointers in a copied list keeps the windows alive and the walk valid
            // while procedures of this thread's own windows run.
            for (auto& w : std::vector<std::shared_ptr<Window>>(s.root->children))
                SendNotify(s, w->hwnd, msg, wp, lp);
            return TRUE;
        }
        if (!Find(s, hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        SendNotify(s, hwnd, msg, wp, lp);
        return TRUE;
    });
}

LX_API BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return Edge<BOOL>(FALSE, [&] { return Post(State(), hwnd, msg, wp, lp) ? TRUE : FALSE; });
}

// Searches the live threads of all processes for tid, and makes the queue if that thread has none
// yet. The message has no window, so DispatchMessageW drops it (a WM_TIMER with a procedure aside)
// and the receiving loop has to handle it itself.
LX_API BOOL PostThreadMessageW(DWORD tid, UINT msg, WPARAM wp, LPARAM lp) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        UserState& s = State();
        for (auto& p : s.dev.Kern().Processes())
            for (auto& t : p->threads)
                if (t->tid == tid && !t->ended) {
                    Queue& q = QueueOf(s, tid, p->pid);
                    q.posted.push_back(
                        PostedMessage{MSG{nullptr, msg, wp, lp, DWORD(Now(s)), s.cursorPos}, false});
                    return TRUE;
                }
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    });
}

LX_API void PostQuitMessage(int code) {
    Edge<int>(0, [&] {
        if (Queue* q = CurrentQueue(State())) {
            q->quit = true;
            q->quitCode = code;
        }
        return 0;
    });
}

// Returns -1 for a bad argument, FALSE for WM_QUIT and TRUE otherwise, so a loop that tests only
// for nonzero keeps running on errors.
LX_API BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT min, UINT max) {
    return Edge<BOOL>(-1, [&]() -> BOOL {
        UserState& s = State();
        Queue* q = CurrentQueue(s);
        if (!q || !msg) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
        }
        if (hwnd && hwnd != reinterpret_cast<HWND>(intptr_t(-1)) && !Find(s, hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return -1;
        }
        Filter f{hwnd, min, max};
        // Waking does not promise a message: a sent message also ends the wait, and Retrieve
        // handles it without returning anything. Hence the loop.
        for (;;) {
            if (Retrieve(s, *q, f, true, msg)) return msg->message == WM_QUIT ? FALSE : TRUE;
            BlockForMessage(s, *q, f);
        }
    });
}

// Never waits for a message, though it still runs the procedures of sent ones. After the yield it
// returns FALSE without looking again; what arrived meanwhile is found by the next call.
LX_API BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT min, UINT max, UINT remove) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        UserState& s = State();
        Queue* q = CurrentQueue(s);
        if (!q) return FALSE;
        Filter f{hwnd, min, max};
        if (Retrieve(s, *q, f, (remove & PM_REMOVE) != 0, msg)) return TRUE;
        // A polling loop lets the other threads run.
        if (!(remove & PM_NOYIELD)) s.dev.Sched().Yield();
        return FALSE;
    });
}

LX_API BOOL WaitMessage(void) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        UserState& s = State();
        Queue* q = CurrentQueue(s);
        if (!q) return FALSE;
        Filter f;
        HandleSentMessages(s, *q);
        if (!Available(s, *q, f, Now(s))) BlockForMessage(s, *q, f);
        return TRUE;
    });
}

LX_API BOOL InSendMessage(void) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        Queue* q = CurrentQueue(State());
        return q && q->inSend > 0;
    });
}

LX_API DWORD GetMessagePos(void) {
    return Edge<DWORD>(0, [&]() -> DWORD {
        Queue* q = CurrentQueue(State());
        // Packs x into the low word and y into the high one: (100, 20) becomes 0x00140064.
        return q ? DWORD(MAKELONG(WORD(q->last.pt.x), WORD(q->last.pt.y))) : 0;
    });
}

LX_API LONG GetMessageTime(void) {
    return Edge<LONG>(0, [&]() -> LONG {
        Queue* q = CurrentQueue(State());
        return q ? LONG(q->last.time) : 0;
    });
}

// Turns a key press into a character message. Key releases return TRUE without posting anything,
// and so does a key that has no character.
LX_API BOOL TranslateMessage(const MSG* msg) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        if (!msg) return FALSE;
        UINT m = msg->message;
        if (m != WM_KEYDOWN && m != WM_KEYUP && m != WM_SYSKEYDOWN && m != WM_SYSKEYUP) return FALSE;
        UserState& s = State();
        Queue* q = CurrentQueue(s);
        // The recorded modifiers and the noTranslate mark belong to the last message retrieved, so
        // they count only if msg still equals it. For another message the present key states are
        // used.
        bool isLast = q && q->last.hwnd == msg->hwnd && q->last.message == m &&
                      q->last.wParam == msg->wParam && q->last.lParam == msg->lParam;
        // Key records of PostKeybdMessage already carry their characters.
        if (isLast && q->lastNoTranslate) return FALSE;
        if (m == WM_KEYUP || m == WM_SYSKEYUP) return TRUE;
        uint8_t mods = isLast && (q->lastMods & kModsValid)
                           ? q->lastMods
                           : uint8_t(((s.keys[VK_SHIFT] & 0x80) ? kModShift : 0) |
                                     ((s.keys[VK_CAPITAL] & 1) ? kModCaps : 0) |
                                     ((s.keys[VK_CONTROL] & 0x80) ? kModCtrl : 0));
        char16_t ch = CharForKey(mods, UINT(msg->wParam));
        // Goes to the front of the queue so that characters keep the order of typing: with A and B
        // both waiting, A's WM_CHAR is read before B's WM_KEYDOWN.
        if (ch) Post(s, msg->hwnd, m == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, ch, msg->lParam, false, true);
        return TRUE;
    });
}

LX_API LRESULT DispatchMessageW(const MSG* msg) {
    return Edge<LRESULT>(0, [&]() -> LRESULT {
        if (!msg) return 0;
        UserState& s = State();
        if (msg->message == WM_TIMER && msg->lParam) {
            // Only a live timer's own procedure is called.
            Queue* q = CurrentQueue(s);
            if (!q) return 0;
            for (auto& t : q->timers)
                if (t.hwnd == msg->hwnd && t.id == msg->wParam &&
                    reinterpret_cast<LPARAM>(t.proc) == msg->lParam) {
                    // Copied before the call, and the function returns straight after it, because
                    // the procedure may call SetTimer or KillTimer and so move or erase the list
                    // being walked.
                    TIMERPROC proc = t.proc;
                    proc(msg->hwnd, WM_TIMER, msg->wParam, DWORD(Now(s)));
                    return 0;
                }
            return 0;
        }
        if (!msg->hwnd) return 0;
        auto w = Find(s, msg->hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // A window procedure runs only on the thread that owns the window, so a message copied to
        // another thread is refused.
        if (w->tid != CurrentTid()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
        // BeginPaint and ValidateRect raise this count, so an unchanged count after WM_PAINT shows
        // that the procedure did neither.
        int paintsBefore = w->paints;
        LRESULT r = CallProc(w.get(), msg->message, msg->wParam, msg->lParam);
        // A window that ignores WM_PAINT is validated, or it would be asked again forever.
        if (msg->message == WM_PAINT && !w->destroyed && w->paints == paintsBefore)
            Validate(w.get(), nullptr);
        return r;
    });
}

LX_API LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return Edge<LRESULT>(0, [&]() -> LRESULT {
        UserState& s = State();
        auto w = Find(s, hwnd);
        if (!w) return 0;
        switch (msg) {
            case WM_CLOSE:
                DestroyWindow(hwnd);
                return 0;
            case WM_SETTEXT:
                w->text = lp ? std::u16string(reinterpret_cast<LPCWSTR>(lp)) : std::u16string();
                if (IsTopLevel(w.get())) MarkScreenChanged(s);
                return TRUE;
            case WM_GETTEXT: {
                if (wp == 0 || !lp) return 0;
                auto* out = reinterpret_cast<WCHAR*>(lp);
                // wp is the buffer size including the terminator. A text of 10 characters with wp
                // 5 copies 4, adds the zero and returns 4; wp 0 is turned away above, as the
                // subtraction would wrap round.
                size_t n = std::min(w->text.size(), size_t(wp) - 1);
                std::memcpy(out, w->text.data(), n * sizeof(WCHAR));
                out[n] = 0;
                return LRESULT(n);
            }
            case WM_GETTEXTLENGTH:
                return LRESULT(w->text.size());
            case WM_PAINT: {
                PAINTSTRUCT ps;
                // The empty pair still does work: it validates the window, draws its frame and
                // sends WM_ERASEBKGND if an erase is due.
                if (BeginPaint(hwnd, &ps)) EndPaint(hwnd, &ps);
                return 0;
            }
            case WM_ERASEBKGND:
                if (!w->cls->background) return 0;
                FillBackground(s, w.get(), reinterpret_cast<HDC>(wp));
                return 1;
            case WM_ACTIVATE:
                // Focus is taken only while the window is still the foreground one, as that may
                // have changed before this message is handled.
                if (LOWORD(wp) != WA_INACTIVE && s.foreground == hwnd) SetFocus(hwnd);
                return 0;
            case WM_NCLBUTTONDOWN:
                if (wp == HTVSCROLL || wp == HTHSCROLL)
                    ScrollBarTap(s, hwnd, wp == HTVSCROLL ? SB_VERT : SB_HORZ,
                                 POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
                return 0;
            case WM_MOUSEACTIVATE:
                return 1;
            default:
                return 0;
        }
    });
}

LX_API UINT RegisterWindowMessageW(LPCWSTR name) {
    return Edge<UINT>(0, [&]() -> UINT {
        if (!name || !*name) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        UserState& s = State();
        // Names are compared without regard to case and kept in the device's state, so programs
        // that register the same name get the same number.
        auto key = Lower(name);
        auto it = s.registeredMessages.find(key);
        if (it != s.registeredMessages.end()) return it->second;
        if (s.nextMessage == 0) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        UINT id = s.nextMessage;
        // The value 0 marks the numbers as used up. 0xFFFF is the last one given out; after it new
        // names fail, while names already known still get theirs.
        s.nextMessage = s.nextMessage == 0xFFFF ? 0 : s.nextMessage + 1;
        s.registeredMessages[key] = id;
        return id;
    });
}

// Waits for an object to be signalled or for a message. Objects are looked at first and the lowest
// index wins, returning WAIT_OBJECT_0 plus that index; a message returns WAIT_OBJECT_0 + count and
// stays in the queue. On a host thread q is null and only the objects count.
LX_API DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD ms, DWORD, DWORD) {
    return Edge<DWORD>(WAIT_FAILED, [&]() -> DWORD {
        if (count > MAXIMUM_WAIT_OBJECTS || (count && !handles)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return WAIT_FAILED;
        }
        UserState& s = State();
        Queue* q = CurrentQueue(s);
        std::vector<std::shared_ptr<KObject>> objects;
        for (DWORD i = 0; i < count; ++i) {
            auto o = Handles().Lookup(handles[i]);
            if (!o || !o->Waitable()) {
                SetLastError(ERROR_INVALID_HANDLE);
                return WAIT_FAILED;
            }
            // The references keep the objects alive for the whole wait, even if a handle is closed
            // meanwhile.
            objects.push_back(std::move(o));
        }
        Scheduler& sched = s.dev.Sched();
        std::optional<uint64_t> deadline;
        if (ms != INFINITE) deadline = sched.Now() + ms;
        Filter f;
        for (;;) {
            if (q) HandleSentMessages(s, *q);
            for (DWORD i = 0; i < count; ++i)
                if (objects[i]->IsSignaled()) {
                    // Takes the object for the caller at the moment the wait succeeds, and only
                    // the one that is reported.
                    objects[i]->Acquire();
                    return WAIT_OBJECT_0 + i;
                }
            if (q && Available(s, *q, f, sched.Now())) return WAIT_OBJECT_0 + count;
            if (deadline && sched.Now() >= *deadline) return WAIT_TIMEOUT;
            std::optional<uint64_t> wake = deadline;
            if (q)
                if (auto t = NextTimerDue(s, *q, f)) wake = wake ? std::min(*wake, *t) : *t;
            if (ms == 0) return WAIT_TIMEOUT;
            UserState* sp = &s;
            sched.Block(
                [&objects, sp, q, &sched] {
                    for (auto& o : objects)
                        if (o->IsSignaled()) return true;
                    return q && Available(*sp, *q, Filter{}, sched.Now());
                },
                nullptr, wake, WaitKind::Input, "MsgWaitForMultipleObjects");
        }
    });
}

// ---- timers ----

LX_API UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    return Edge<UINT_PTR>(0, [&]() -> UINT_PTR {
        UserState& s = State();
        if (hwnd) {
            auto w = Find(s, hwnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            if (w->tid != CurrentTid()) {
                SetLastError(ERROR_ACCESS_DENIED);
                return 0;
            }
        }
        Queue* q = CurrentQueue(s);
        if (!q) return 0;
        // Periods are held between the platform's minimum and 0x7FFFFFFF, so a period of 0 cannot
        // make a timer that is due again at once.
        elapse = std::clamp<UINT>(elapse, USER_TIMER_MINIMUM, 0x7FFFFFFF);
        uint64_t due = Now(s) + elapse;
        for (auto& t : q->timers)
            if (t.hwnd == hwnd && t.id == id && (hwnd || id)) {
                t.elapse = elapse;
                t.proc = proc;
                t.due = due;
                return hwnd ? (id ? id : 1) : id;
            }
        UINT_PTR newId = id;
        if (!hwnd) newId = s.nextTimerId++;
        q->timers.push_back(Timer{hwnd, newId, elapse, proc, due});
        return hwnd ? (id ? id : 1) : newId;
    });
}

LX_API BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        UserState& s = State();
        if (hwnd && !Find(s, hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        Queue* q = CurrentQueue(s);
        if (!q) return FALSE;
        // Only the calling thread's timers are searched, so a thread cannot stop another's timer
        // even with a valid window handle.
        auto it = std::find_if(q->timers.begin(), q->timers.end(),
                               [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
        if (it == q->timers.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        q->timers.erase(it);
        // A WM_TIMER already taken from the queue stays, as on the platform; none is pending here since
        // timers become messages only when they are read.
        return TRUE;
    });
}
