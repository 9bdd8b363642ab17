// The up-down common control: two arrow buttons that step a position through a range, usually beside a buddy
// edit that shows the number (UDS_SETBUDDYINT) and whose arrow keys step it too (UDS_ARROWKEYS). The parent
// may refuse or change each step (UDN_DELTAPOS) and hears of every one through WM_VSCROLL / WM_HSCROLL.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "comctl/control_base.h"
#include "comctl/control_classes.h"
#include "lx/kernel.h"
#include "lx/strings.h"

namespace lx::comctl {

namespace {

constexpr UINT_PTR kRepeatTimer = 1;
// Holding an arrow steps once at once, again after the first delay and then at the repeat rate.
constexpr UINT kFirstDelay = 500;
constexpr UINT kRepeatDelay = 100;
// Acceleration tables longer than this are cut: the control copies what the program hands it.
constexpr size_t kMaxAccels = 32;
// A buddy's text longer than this cannot be a number of the range.
constexpr int kMaxBuddyText = 32;
// The thousands separator of the device's locale (English, US).
constexpr char16_t kThousands = u',';

enum class Arrow { None, Up, Down };

class UpDown;

// The buddies whose keys an up-down takes, with the window procedure each had before, per process. An entry
// outlives its up-down when a later subclass sits on top of ours and the buddy cannot be given back.
std::map<HWND, WNDPROC>& BuddyProcs() {
    static lx::PerProcess<std::map<HWND, WNDPROC>> procs;
    return procs.Get();
}

LRESULT BuddyProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

class UpDown : public Control {
  public:
    explicit UpDown(HWND hwnd) : Control(hwnd) {}
    LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp) override;
    HWND Buddy() const { return buddy_; }
    // A key the buddy got; true when the up-down took it.
    bool BuddyKey(WPARAM vk);

  protected:
    void Paint(HDC dc, const RECT& area) override;
    bool FocusOnTap() const override { return false; }
    void PenDown(POINT pt, WPARAM keys) override;
    void PenMove(POINT pt) override;
    void PenUp(POINT pt, bool cancelled) override;

  private:
    int lower_ = 100, upper_ = 0, pos_ = 0;  // the platform's default range runs from 100 up to 0
    int base_ = 10;
    std::vector<UDACCEL> accels_{{0, 1}, {2, 5}, {5, 20}};
    HWND buddy_ = nullptr;
    Arrow pressed_ = Arrow::None;  // the arrow the pen went down on
    bool penInside_ = false;       // the pen is still over that arrow
    DWORD pressTime_ = 0;

    bool Horizontal() const { return Style() & UDS_HORZ; }
    int Lo() const { return std::min(lower_, upper_); }
    int Hi() const { return std::max(lower_, upper_); }
    bool InRange(int64_t v) const { return v >= Lo() && v <= Hi(); }
    RECT ArrowRect(Arrow a) const;
    Arrow ArrowAt(POINT pt) const;

    HWND SetBuddy(HWND buddy);
    void ReleaseBuddy();
    void AlignToBuddy();
    // Reads the buddy's number into the position; false when there is none or it is not a number in range.
    bool ReadBuddy();
    void WriteBuddy();
    std::u16string Format(int value) const;
    void SetPos(int pos);
    // One step of the arrow by increment (toward the upper end for Up), as the parent allows it.
    void Step(Arrow arrow, int increment);
    int AccelIncrement() const;
    void Scroll(WORD code) const;
    void DrawArrow(HDC dc, Arrow a) const;
};

UpDown* UpDownOfBuddy(HWND buddy) {
    for (auto& [hwnd, control] : LiveControls()) {
        auto* u = dynamic_cast<UpDown*>(control.get());
        if (u && u->Buddy() == buddy) return u;
    }
    return nullptr;
}

LRESULT BuddyProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto& procs = BuddyProcs();
    auto it = procs.find(hwnd);
    WNDPROC old = it == procs.end() ? nullptr : it->second;
    if (msg == WM_KEYDOWN && (wp == VK_UP || wp == VK_DOWN)) {
        UpDown* u = UpDownOfBuddy(hwnd);
        if (u && u->BuddyKey(wp)) return 0;
    }
    if (msg == WM_DESTROY) procs.erase(hwnd);
    return old ? CallWindowProcW(old, hwnd, msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

// ---- geometry ----

RECT UpDown::ArrowRect(Arrow a) const {
    RECT c = Client();
    if (Horizontal()) {
        int mid = c.right / 2;
        // Left steps down, right steps up.
        return a == Arrow::Down ? RECT{0, 0, mid, c.bottom} : RECT{mid, 0, c.right, c.bottom};
    }
    int mid = c.bottom / 2;
    return a == Arrow::Up ? RECT{0, 0, c.right, mid} : RECT{0, mid, c.right, c.bottom};
}

Arrow UpDown::ArrowAt(POINT pt) const {
    for (Arrow a : {Arrow::Up, Arrow::Down}) {
        RECT r = ArrowRect(a);
        if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) return a;
    }
    return Arrow::None;
}

// ---- the buddy ----

void UpDown::ReleaseBuddy() {
    if (!buddy_) return;
    auto& procs = BuddyProcs();
    auto it = procs.find(buddy_);
    // Give the buddy its own procedure back unless someone subclassed it after us.
    if (it != procs.end() && IsWindow(buddy_) &&
        reinterpret_cast<WNDPROC>(GetWindowLongW(buddy_, GWL_WNDPROC)) == &BuddyProc) {
        SetWindowLongW(buddy_, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(it->second));
        procs.erase(it);
    }
    buddy_ = nullptr;
}

HWND UpDown::SetBuddy(HWND buddy) {
    HWND old = buddy_;
    ReleaseBuddy();
    if (!buddy || !IsWindow(buddy) || buddy == Hwnd()) return old;
    buddy_ = buddy;
    if (Style() & UDS_ARROWKEYS) {
        auto& procs = BuddyProcs();
        if (!procs.count(buddy)) {
            auto prev = reinterpret_cast<WNDPROC>(
                SetWindowLongW(buddy, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&BuddyProc)));
            procs[buddy] = prev;
        }
    }
    AlignToBuddy();
    return old;
}

void UpDown::AlignToBuddy() {
    DWORD style = Style();
    if (!buddy_ || !(style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT))) return;
    HWND parent = GetParent(Hwnd());
    RECT b{}, self{};
    GetWindowRect(buddy_, &b);
    GetWindowRect(Hwnd(), &self);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&b), 2);
    int width = self.right - self.left;
    if (width <= 0) width = GetSystemMetrics(SM_CXVSCROLL);
    int buddyWidth = std::max(0, int(b.right - b.left) - width);
    int height = b.bottom - b.top;
    // The buddy gives up the room the arrows take, on the side the style names.
    if (style & UDS_ALIGNLEFT) {
        MoveWindow(Hwnd(), b.left, b.top, width, height, TRUE);
        MoveWindow(buddy_, b.left + width, b.top, buddyWidth, height, TRUE);
    } else {
        MoveWindow(buddy_, b.left, b.top, buddyWidth, height, TRUE);
        MoveWindow(Hwnd(), b.left + buddyWidth, b.top, width, height, TRUE);
    }
}

std::u16string UpDown::Format(int value) const {
    std::u16string digits;
    if (base_ == 16) {
        // Hexadecimal positions are shown as the platform shows them: 0x and at least four digits.
        unsigned v = unsigned(value) & 0xFFFFu;
        if (value < 0 || value > 0xFFFF) v = unsigned(value);
        const char16_t* hex = u"0123456789ABCDEF";
        do {
            digits.insert(digits.begin(), hex[v % 16]);
            v /= 16;
        } while (v);
        while (digits.size() < 4) digits.insert(digits.begin(), u'0');
        return u"0x" + digits;
    }
    int64_t v = value;
    bool negative = v < 0;
    if (negative) v = -v;
    int group = 0;
    do {
        if (group == 3 && !(Style() & UDS_NOTHOUSANDS)) {
            digits.insert(digits.begin(), kThousands);
            group = 0;
        }
        digits.insert(digits.begin(), char16_t(u'0' + v % 10));
        v /= 10;
        ++group;
    } while (v);
    if (negative) digits.insert(digits.begin(), u'-');
    return digits;
}

bool UpDown::ReadBuddy() {
    if (!(Style() & UDS_SETBUDDYINT) || !buddy_ || !IsWindow(buddy_)) return false;
    WCHAR buffer[kMaxBuddyText + 2] = {};
    int n = GetWindowTextW(buddy_, buffer, kMaxBuddyText + 2);
    if (n < 0 || n > kMaxBuddyText) return false;
    std::u16string text;
    for (int i = 0; i < n; ++i)
        if (buffer[i] != kThousands) text += buffer[i];
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    if (base_ == 16 && i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X'))
        i += 2;
    // An empty field reads as 0, as the platform's own number reading has it.
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        char16_t ch = text[i];
        int digit = ch >= u'0' && ch <= u'9'                  ? ch - u'0'
                    : base_ == 16 && ch >= u'a' && ch <= u'f' ? ch - u'a' + 10
                    : base_ == 16 && ch >= u'A' && ch <= u'F' ? ch - u'A' + 10
                                                              : -1;
        if (digit < 0) return false;
        value = value * base_ + digit;
        if (value > INT32_MAX) return false;
    }
    if (negative) value = -value;
    if (!InRange(value)) return false;
    pos_ = int(value);
    return true;
}

void UpDown::WriteBuddy() {
    if (!(Style() & UDS_SETBUDDYINT) || !buddy_ || !IsWindow(buddy_)) return;
    std::u16string text = Format(pos_);
    SetWindowTextW(buddy_, text.c_str());
}

void UpDown::SetPos(int pos) {
    pos_ = std::clamp(pos, Lo(), Hi());
    WriteBuddy();
    Invalidate();
}

// ---- stepping ----

int UpDown::AccelIncrement() const {
    DWORD held = (GetTickCount() - pressTime_) / 1000;
    int inc = 1;
    for (const UDACCEL& a : accels_)
        if (held >= a.nSec) inc = int(std::min<UINT>(a.nInc, UD_MAXVAL));
    return std::max(inc, 1);
}

void UpDown::Scroll(WORD code) const {
    HWND target = NotifyTarget();
    if (!target) return;
    SendMessageW(target, Horizontal() ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(code, WORD(SHORT(pos_))),
                 reinterpret_cast<LPARAM>(Hwnd()));
}

void UpDown::Step(Arrow arrow, int increment) {
    ReadBuddy();
    // Up moves toward the upper end, which may be the smaller number.
    int delta = (arrow == Arrow::Up ? 1 : -1) * increment * (upper_ < lower_ ? -1 : 1);
    NMUPDOWN nm{};
    nm.iPos = pos_;
    nm.iDelta = delta;
    if (!Notify(UDN_DELTAPOS, &nm.hdr) && IsWindow(Hwnd())) {
        int64_t next = int64_t(pos_) + nm.iDelta;
        if (!InRange(next)) {
            // Past an end: round to the other end with UDS_WRAP, else stop at this one.
            if (Style() & UDS_WRAP)
                next = next > Hi() ? Lo() : Hi();
            else
                next = std::clamp<int64_t>(next, Lo(), Hi());
        }
        if (next != pos_) {
            pos_ = int(next);
            WriteBuddy();
        }
    }
    if (IsWindow(Hwnd())) Scroll(SB_THUMBPOSITION);
}

bool UpDown::BuddyKey(WPARAM vk) {
    if (!(Style() & UDS_ARROWKEYS)) return false;
    Step(vk == VK_UP ? Arrow::Up : Arrow::Down, 1);
    return true;
}

void UpDown::PenDown(POINT pt, WPARAM) {
    pressed_ = ArrowAt(pt);
    penInside_ = pressed_ != Arrow::None;
    if (pressed_ == Arrow::None) return;
    // The caret stays in the buddy edit, where the number is typed.
    if (buddy_ && IsWindow(buddy_)) {
        WCHAR cls[16] = {};
        GetClassNameW(buddy_, cls, 16);
        if (lstrcmpiW(cls, u"Edit") == 0 && GetFocus() != buddy_) SetFocus(buddy_);
    }
    pressTime_ = GetTickCount();
    Invalidate();
    Step(pressed_, 1);
    if (IsWindow(Hwnd())) SetTimer(Hwnd(), kRepeatTimer, kFirstDelay, nullptr);
}

void UpDown::PenMove(POINT pt) {
    if (pressed_ == Arrow::None) return;
    bool inside = ArrowAt(pt) == pressed_;
    if (inside == penInside_) return;
    penInside_ = inside;
    Invalidate();
}

void UpDown::PenUp(POINT, bool) {
    KillTimer(Hwnd(), kRepeatTimer);
    if (pressed_ == Arrow::None) return;
    pressed_ = Arrow::None;
    penInside_ = false;
    Invalidate();
    Scroll(SB_ENDSCROLL);
}

// ---- painting ----

void UpDown::DrawArrow(HDC dc, Arrow a) const {
    RECT r = ArrowRect(a);
    bool down = pressed_ == a && penInside_;
    bool enabled = IsWindowEnabled(Hwnd()) != 0;
    // The platform's look: a raised grey button, sunken and dark while held, with a solid triangle.
    FillSolid(dc, r, GetSysColor(down ? COLOR_3DDKSHADOW : COLOR_BTNFACE));
    FrameSolid(dc, r, GetSysColor(COLOR_BTNSHADOW));
    if (!down && r.right - r.left > 2 && r.bottom - r.top > 2) {
        FillSolid(dc, RECT{r.left + 1, r.top + 1, r.right - 1, r.top + 2}, GetSysColor(COLOR_BTNHIGHLIGHT));
        FillSolid(dc, RECT{r.left + 1, r.top + 1, r.left + 2, r.bottom - 1}, GetSysColor(COLOR_BTNHIGHLIGHT));
    }
    COLORREF color = GetSysColor(down ? COLOR_BTNHIGHLIGHT : enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    int shift = down ? Scale() : 0;
    int cx = (r.left + r.right) / 2 + shift, cy = (r.top + r.bottom) / 2 + shift;
    int half = std::max<int>(2, std::min(r.right - r.left, r.bottom - r.top) / 4);
    for (int i = 0; i <= half; ++i) {
        int offset = i - half / 2;
        if (Horizontal()) {
            // Left arrow widens to the right, right arrow to the left.
            int w = a == Arrow::Down ? i : half - i;
            FillSolid(dc, RECT{cx + offset, cy - w, cx + offset + 1, cy + w + 1}, color);
        } else {
            int w = a == Arrow::Up ? i : half - i;
            FillSolid(dc, RECT{cx - w, cy + offset, cx + w + 1, cy + offset + 1}, color);
        }
    }
}

void UpDown::Paint(HDC dc, const RECT&) {
    RECT c = Client();
    FillSolid(dc, c, GetSysColor(COLOR_BTNFACE));
    DrawArrow(dc, Arrow::Up);
    DrawArrow(dc, Arrow::Down);
}

// ---- messages ----

LRESULT UpDown::Handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CREATE:
            if (Style() & UDS_AUTOBUDDY) SetBuddy(GetWindow(Hwnd(), GW_HWNDPREV));
            return 0;
        case WM_DESTROY:
            KillTimer(Hwnd(), kRepeatTimer);
            ReleaseBuddy();
            return Control::Handle(msg, wp, lp);
        case WM_ENABLE:
        case WM_SIZE:
            Invalidate();
            return 0;
        case WM_TIMER:
            if (wp == kRepeatTimer) {
                SetTimer(Hwnd(), kRepeatTimer, kRepeatDelay, nullptr);
                if (pressed_ != Arrow::None && penInside_) Step(pressed_, AccelIncrement());
                return 0;
            }
            return Control::Handle(msg, wp, lp);
        case WM_KEYDOWN:
            if ((wp == VK_UP || wp == VK_DOWN) && (Style() & UDS_ARROWKEYS)) {
                Step(wp == VK_UP ? Arrow::Up : Arrow::Down, 1);
                return 0;
            }
            return Control::Handle(msg, wp, lp);
        case UDM_SETRANGE:
            upper_ = SHORT(LOWORD(lp));
            lower_ = SHORT(HIWORD(lp));
            Invalidate();
            return 0;
        case UDM_GETRANGE:
            return LRESULT(DWORD(MAKELONG(WORD(SHORT(upper_)), WORD(SHORT(lower_)))));
        case UDM_SETRANGE32:
            lower_ = int(wp);
            upper_ = int(lp);
            Invalidate();
            return 0;
        case UDM_GETRANGE32:
            if (wp) *reinterpret_cast<int*>(wp) = lower_;
            if (lp) *reinterpret_cast<int*>(lp) = upper_;
            return 0;
        case UDM_SETPOS:
        case UDM_SETPOS32: {
            int old = pos_;
            SetPos(msg == UDM_SETPOS ? SHORT(LOWORD(lp)) : int(lp));
            return msg == UDM_SETPOS ? LRESULT(DWORD(WORD(SHORT(old)))) : LRESULT(old);
        }
        case UDM_GETPOS:
        case UDM_GETPOS32: {
            bool ok = ReadBuddy();
            int value = pos_;
            // A position a new range left outside is reported at the nearer end, as an error.
            if (!InRange(value)) {
                value = std::clamp(value, Lo(), Hi());
                ok = false;
            }
            if (msg == UDM_GETPOS32) {
                if (lp) *reinterpret_cast<BOOL*>(lp) = ok ? FALSE : TRUE;
                return value;
            }
            return LRESULT(DWORD(MAKELONG(WORD(SHORT(value)), ok ? 0 : 1)));
        }
        case UDM_SETBUDDY:
            return reinterpret_cast<LRESULT>(SetBuddy(reinterpret_cast<HWND>(wp)));
        case UDM_GETBUDDY:
            return reinterpret_cast<LRESULT>(buddy_);
        case UDM_SETACCEL: {
            auto* table = reinterpret_cast<const UDACCEL*>(lp);
            if (!table || wp == 0) return FALSE;
            accels_.assign(table, table + std::min<size_t>(wp, kMaxAccels));
            return TRUE;
        }
        case UDM_GETACCEL: {
            auto* out = reinterpret_cast<UDACCEL*>(lp);
            if (out && wp) std::copy_n(accels_.begin(), std::min<size_t>(wp, accels_.size()), out);
            return LRESULT(accels_.size());
        }
        case UDM_SETBASE: {
            if (wp != 10 && wp != 16) return 0;
            int old = base_;
            base_ = int(wp);
            WriteBuddy();
            return old;
        }
        case UDM_GETBASE:
            return base_;
        default:
            return Control::Handle(msg, wp, lp);
    }
}

const ClassRegistration kUpDown{{UPDOWN_CLASS, ControlProc<UpDown>, 0, 4, ICC_UPDOWN_CLASS}};

}  // namespace

}  // namespace lx::comctl

LX_API HWND CreateUpDownControl(DWORD dwStyle, int x, int y, int cx, int cy, HWND hParent, int nID,
                                HINSTANCE hInst, HWND hBuddy, int nUpper, int nLower, int nPos) {
    if (!lx::comctl::RegisterClasses(ICC_UPDOWN_CLASS)) return nullptr;
    HWND hwnd = CreateWindowExW(0, UPDOWN_CLASS, u"", dwStyle, x, y, cx, cy, hParent,
                                reinterpret_cast<HMENU>(INT_PTR(nID)), hInst, nullptr);
    if (!hwnd) return nullptr;
    SendMessageW(hwnd, UDM_SETBUDDY, reinterpret_cast<WPARAM>(hBuddy), 0);
    SendMessageW(hwnd, UDM_SETRANGE, 0, MAKELONG(WORD(SHORT(nUpper)), WORD(SHORT(nLower))));
    SendMessageW(hwnd, UDM_SETPOS, 0, MAKELONG(WORD(SHORT(nPos)), 0));
    return hwnd;
}
