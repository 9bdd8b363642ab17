// Message boxes: a modal box drawn with the device's GDI (title bar, icon, wrapped text, push buttons),
// centred on the work area, over an owner that stays disabled while the box is up. A tap on a button, a key
// (Enter for the default button, Esc for Cancel) or AnswerNextMessageBox closes it.
#include "shell/msgbox.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "image/rom/shellres.h"
#include "kernel/text.h"
#include "lx/gdi.h"
#include "lx/modules.h"
#include "lx/msgbox.h"
#include "lx/resources.h"
#include "lx/user.h"
#include "shell/shell.h"
#include "user/user.h"

namespace lx::shell {
namespace {

// Ties a button id to its English caption and to the name of its constant. ButtonText reads the
// caption, and ParseButton accepts either string, so a new button type needs a row here to be both
// drawn and answered by name.
struct ButtonName {
    int id;
    const char16_t* text;
    const char16_t* idName;
};
constexpr ButtonName kButtons[] = {
    {IDOK, u"OK", u"IDOK"},          {IDCANCEL, u"Cancel", u"IDCANCEL"}, {IDABORT, u"Abort", u"IDABORT"},
    {IDRETRY, u"Retry", u"IDRETRY"}, {IDIGNORE, u"Ignore", u"IDIGNORE"}, {IDYES, u"Yes", u"IDYES"},
    {IDNO, u"No", u"IDNO"},
};

// An id without a row gives an empty string, not null, so the result can go straight into a
// std::u16string.
const char16_t* ButtonText(int id) {
    for (auto& b : kButtons)
        if (b.id == id) return b.text;
    return u"";
}

// A button's label in the device's language, from the shell's resource library; its English name when the
// device has none. Answers still name buttons in English.
std::u16string ButtonLabel(int id) {
    static constexpr std::pair<int, UINT> kLabels[] = {
        {IDOK, IDS_SHELL_OK},         {IDCANCEL, IDS_SHELL_CANCEL}, {IDYES, IDS_SHELL_YES},
        {IDNO, IDS_SHELL_NO},         {IDRETRY, IDS_SHELL_RETRY},   {IDABORT, IDS_SHELL_ABORT},
        {IDIGNORE, IDS_SHELL_IGNORE},
    };
    // The English caption is the starting value and is replaced only when a string of at least one
    // character loads, so a missing library or string still leaves a readable button.
    std::u16string label = ButtonText(id);
    for (auto [button, string] : kLabels) {
        if (button != id) continue;
        // Loaded as a data file because only its string table is wanted; none of the library's
        // code runs.
        if (HMODULE res = LoadLibraryExW(u"\\Windows\\shellres.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE)) {
            WCHAR text[32] = {};
            if (int n = LoadStringW(res, string, text, 32); n > 0) label.assign(text, size_t(n));
            FreeLibrary(res);
        }
    }
    return label;
}

// The order is the left-to-right order on screen and also the order DefaultButton counts in. An
// unknown type gives an empty list, which RunMessageBox refuses.
std::vector<int> ButtonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OK:
            return {IDOK};
        case MB_OKCANCEL:
            return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE:
            return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL:
            return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO:
            return {IDYES, IDNO};
        case MB_RETRYCANCEL:
            return {IDRETRY, IDCANCEL};
        default:
            return {};
    }
}

// Folds only A to Z, which is enough for the names in kButtons and keeps the result independent of
// the device's language.
bool SameNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = char16_t(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z') y = char16_t(y - u'A' + u'a');
        if (x != y) return false;
    }
    return true;
}

// IDOK..IDNO for a button's text, its ID name or its number; 0 for anything else.
int ParseButton(std::u16string_view name) {
    while (!name.empty() && name.front() == u' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == u' ') name.remove_suffix(1);
    // The emptiness test is needed because all_of is true for an empty range; an empty name falls
    // through to the table, matches nothing and gives 0.
    if (!name.empty() &&
        std::all_of(name.begin(), name.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
        // Refusing more than two digits before adding them up keeps n from overflowing. So "6"
        // gives IDYES, while "8" and "006" both give 0.
        if (name.size() > 2) return 0;
        int n = 0;
        for (char16_t c : name) n = n * 10 + (c - u'0');
        return n >= IDOK && n <= IDNO ? n : 0;
    }
    for (auto& b : kButtons)
        if (SameNoCase(name, b.text) || SameNoCase(name, b.idName)) return b.id;
    return 0;
}

// Gives the box the answer: its modal loop ends at the next message, which the post makes sure comes.
void Deliver(Device& device, MessageBoxState& box, int id) {
    // The first answer wins: a second tap or key that arrives before the loop has ended changes
    // nothing. This relies on 0 meaning "no answer yet", which no button id uses.
    if (box.result) return;
    box.result = id;
    user::PostHeld(device, box.box, WM_NULL, 0, 0);
}

// Hands a waiting answer that names one of its buttons to a box that has just opened.
void TakeWaitingAnswer(Device& device, MessageBoxState& box) {
    ShellState& s = StateOf(device);
    // Oldest answer first, and answers the box can't use stay queued for a later one. With IDYES
    // and IDOK waiting, a box with only OK takes IDOK and leaves IDYES.
    for (auto it = s.answers.begin(); it != s.answers.end(); ++it)
        if (box.Has(*it)) {
            // The id is copied out first because erase invalidates the iterator; the return below
            // then keeps the loop from stepping it.
            int id = *it;
            s.answers.erase(it);
            Deliver(device, box, id);
            return;
        }
}

// ---- drawing ----

HFONT MakeFont(Device& device, int height96, bool bold) {
    // The caller owns the font and must delete it, after selecting it out of any device context.
    LOGFONTW lf{};
    // A negative height asks for the character height, not the cell height that includes internal
    // leading.
    lf.lfHeight = -Scaled(device, height96);
    lf.lfWeight = bold ? FW_BOLD : 400;
    const char16_t face[] = u"Tahoma";
    // sizeof counts the terminating zero, so the name arrives complete: seven characters, 14
    // bytes.
    std::memcpy(lf.lfFaceName, face, sizeof face);
    return CreateFontIndirectW(&lf);
}

void Fill(HDC dc, RECT r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

// A filled disc by rows, for the round icons.
void Disc(HDC dc, int cx, int cy, int radius, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    for (int dy = -radius; dy <= radius; ++dy) {
        // Finds the widest whole half-width still inside the circle for this row. With radius 5
        // and dy 3, half stops at 4 (16 + 9 = 25), so the row is 9 pixels wide; at dy 5 it is a
        // single pixel.
        int half = 0;
        while ((half + 1) * (half + 1) + dy * dy <= radius * radius) ++half;
        RECT row{cx - half, cy + dy, cx + half + 1, cy + dy + 1};
        FillRect(dc, &row, b);
    }
    DeleteObject(b);
}

// Puts the previous font back before returning, so that DrawIcon can delete the one it passed in.
void Glyph(HDC dc, RECT r, const char16_t* text, COLORREF color, HFONT font) {
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, color);
    DrawTextW(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
}

// The platform's four message-box icons, drawn in a square of `size` at (x, y).
void DrawIcon(Device& device, HDC dc, UINT icon, int x, int y, int size) {
    // One pixel less than half the size keeps the disc in its square: for size 32 the radius is 15
    // around centre 16, covering columns 1 to 31.
    int r = size / 2 - 1;
    int cx = x + size / 2, cy = y + size / 2;
    RECT box{x, y, x + size, y + size};
    HFONT font = MakeFont(device, 20, true);
    switch (icon) {
        case MB_ICONHAND:
            Disc(dc, cx, cy, r, RGB(128, 0, 0));
            // The second disc is one pixel smaller, which leaves the first one showing as a darker
            // rim. The question and information icons use the same method.
            Disc(dc, cx, cy, r - 1, RGB(220, 30, 30));
            Glyph(dc, box, u"X", RGB(255, 255, 255), font);
            break;
        case MB_ICONQUESTION:
            Disc(dc, cx, cy, r, RGB(0, 0, 128));
            Disc(dc, cx, cy, r - 1, RGB(40, 90, 210));
            Glyph(dc, box, u"?", RGB(255, 255, 255), font);
            break;
        case MB_ICONEXCLAMATION: {
            // A triangle by rows, point up.
            HBRUSH edge = CreateSolidBrush(RGB(0, 0, 0)), inside = CreateSolidBrush(RGB(255, 210, 0));
            for (int row = 0; row < size; ++row) {
                // The half-width grows by one every two rows: at size 32, row 16 gives 8 and row
                // 31 gives 15.
                int half = (row * size / 2) / size;
                RECT line{cx - half - 1, y + row, cx + half + 2, y + row + 1};
                FillRect(dc, &line, edge);
                // The first rows and the last one stay entirely in the edge colour, forming the
                // tip and the base of the outline. Between them the inner fill leaves two edge
                // pixels on each side.
                if (row > 1 && row < size - 1 && half > 1) {
                    RECT in{cx - half + 1, y + row, cx + half, y + row + 1};
                    FillRect(dc, &in, inside);
                }
            }
            DeleteObject(edge);
            DeleteObject(inside);
            // The mark is centred in a rectangle that starts a sixth lower, moving it away from
            // the narrow tip to where the triangle has room for it.
            RECT lower{x, y + size / 6, x + size, y + size};
            Glyph(dc, lower, u"!", RGB(0, 0, 0), font);
            break;
        }
        case MB_ICONASTERISK:
            Disc(dc, cx, cy, r, RGB(0, 0, 128));
            Disc(dc, cx, cy, r - 1, RGB(255, 255, 255));
            Glyph(dc, box, u"i", RGB(0, 0, 160), font);
            break;
        default:
            break;
    }
    DeleteObject(font);
}

// What the box shows and where; client coordinates of the box window.
struct Layout {
    // Worked out once before the window exists, then used for the window size, the child buttons
    // and every paint, so the three agree. An empty iconRect means no icon, and buttons runs
    // parallel to the box's ids and labels.
    int width = 0, height = 0;
    int titleHeight = 0;
    RECT iconRect{};
    RECT textRect{};
    std::vector<RECT> buttons;
};

// Lives on RunMessageBox's stack while the window keeps a bare pointer to it, so the window must
// be gone before that function returns. Only state is shared, with the shell's list of open boxes.
struct BoxData {
    Device* device = nullptr;
    std::shared_ptr<MessageBoxState> state;
    std::u16string text, caption;
    std::vector<std::u16string> labels;  // of the buttons, in their order
    UINT type = 0;
    Layout layout;
};

// The text with line breaks as DrawText reads them: CR, LF or CR LF each break a line.
std::u16string Normalise(std::u16string text) {
    std::u16string out;
    out.reserve(text.size());
    // "a\r\nb\rc" becomes "a\nb\nc"; a CR swallows only an LF directly after it, so "\n\r" still
    // counts as two breaks.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            out += u'\n';
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Must run after the labels are filled in, since button widths are measured from them.
Layout ComputeLayout(Device& device, const BoxData& d) {
    Layout l;
    RECT work = user::WorkArea(device);
    int workWidth = work.right - work.left, workHeight = work.bottom - work.top;
    auto S = [&](int v) { return Scaled(device, v); };
    // Where Scaled leaves values unchanged, a work area 240 wide gives min(224, 224) = 224, and
    // one 200 wide gives 184.
    l.width = std::min(workWidth - S(16), S(224));
    l.titleHeight = S(20);
    int margin = S(10);
    UINT icon = d.type & MB_ICONMASK;
    bool hasIcon = icon == MB_ICONHAND || icon == MB_ICONQUESTION || icon == MB_ICONEXCLAMATION ||
                   icon == MB_ICONASTERISK;
    int iconSize = S(32);
    int top = l.titleHeight + margin;
    int textLeft = hasIcon ? margin + iconSize + margin : margin;
    l.iconRect = hasIcon ? RECT{margin, top, margin + iconSize, top + iconSize} : RECT{0, 0, 0, 0};

    // A memory context serves for measuring, as there is no window yet. Its font must stay the
    // same as the one PaintBox and ButtonProc draw with, or text would wrap or fit differently
    // from what was measured.
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = MakeFont(device, 12, false);
    HGDIOBJ old = SelectObject(dc, font);
    RECT text{textLeft, top, l.width - margin, top};
    // DT_CALCRECT draws nothing and moves the bottom edge to fit the wrapped text. The wrapping
    // flags have to match those in PaintBox.
    DrawTextW(dc, d.text.c_str(), int(d.text.size()), &text, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    // Measuring can also move the right edge; restoring it makes the paint wrap at the width that
    // was measured.
    text.right = l.width - margin;
    int contentHeight = std::max(int(text.bottom - text.top), hasIcon ? iconSize : 0);
    // A short text sits level with the middle of the icon.
    if (hasIcon && text.bottom - text.top < iconSize) {
        int shift = (iconSize - (text.bottom - text.top)) / 2;
        text.top += shift;
        text.bottom += shift;
    }
    l.textRect = text;

    std::vector<int> ids = d.state->buttons;
    int buttonHeight = S(22), gap = S(8);
    std::vector<int> widths;
    int total = 0;
    for (const std::u16string& label : d.labels) {
        SIZE size{};
        GetTextExtentPoint32W(dc, label.c_str(), int(label.size()), &size);
        // Short labels share a minimum width so that OK and Cancel look alike; a longer translated
        // label widens its own button.
        int w = std::max(S(56), int(size.cx) + S(16));
        widths.push_back(w);
        total += w;
    }
    // The empty case is handled apart because size() - 1 on an unsigned zero would wrap round.
    total += gap * int(ids.empty() ? 0 : ids.size() - 1);
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);

    int buttonTop = top + contentHeight + S(12);
    // Centres the row as a block. Two buttons of 56 with a gap of 8 total 120, so in a box 224
    // wide they start at 52 and 116 and leave 52 free on the right.
    int x = (l.width - total) / 2;
    for (int w : widths) {
        l.buttons.push_back(RECT{x, buttonTop, x + w, buttonTop + buttonHeight});
        x += w + gap;
    }
    l.height = std::min(buttonTop + buttonHeight + margin, workHeight);
    return l;
}

void PaintBox(HWND hwnd, BoxData& d) {
    PAINTSTRUCT ps;
    // BeginPaint and EndPaint also clear the update region; without them WM_PAINT would keep
    // coming.
    HDC dc = BeginPaint(hwnd, &ps);
    Device& device = *d.device;
    const Layout& l = d.layout;
    Fill(dc, RECT{0, 0, l.width, l.height}, GetSysColor(COLOR_WINDOW));
    // Title bar.
    Fill(dc, RECT{0, 0, l.width, l.titleHeight}, GetSysColor(COLOR_ACTIVECAPTION));
    HFONT bold = MakeFont(device, 12, true);
    HGDIOBJ old = SelectObject(dc, bold);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
    RECT title{Scaled(device, 6), 0, l.width - Scaled(device, 6), l.titleHeight};
    DrawTextW(dc, d.caption.c_str(), int(d.caption.size()), &title,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(dc, old);
    DeleteObject(bold);
    // Icon and text.
    if (l.iconRect.right > l.iconRect.left)
        DrawIcon(device, dc, d.type & MB_ICONMASK, l.iconRect.left, l.iconRect.top,
                 l.iconRect.right - l.iconRect.left);
    HFONT font = MakeFont(device, 12, false);
    old = SelectObject(dc, font);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    // DrawText takes a writable rectangle, so it gets a copy and the layout stays as computed.
    RECT text = l.textRect;
    DrawTextW(dc, d.text.c_str(), int(d.text.size()), &text, DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteObject(font);
    // A frame round the whole box, so that it stands out from a white window behind it.
    HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_WINDOWFRAME));
    // Right and bottom edges are exclusive, so each strip is one pixel thick. They are drawn last,
    // over the title bar's fill.
    RECT edges[] = {{0, 0, l.width, 1},
                    {0, l.height - 1, l.width, l.height},
                    {0, 0, 1, l.height},
                    {l.width - 1, 0, l.width, l.height}};
    for (auto& e : edges) FillRect(dc, &e, frame);
    DeleteObject(frame);
    EndPaint(hwnd, &ps);
}

int DefaultButton(const BoxData& d) {
    // The MB_DEFBUTTON values step by 0x100, so the shift gives a zero-based index: MB_DEFBUTTON2
    // with MB_YESNO gives 1, hence IDNO. An index past the last button falls back to the first;
    // the list must not be empty.
    size_t index = (d.type & MB_DEFMASK) >> 8;
    const auto& ids = d.state->buttons;
    return index < ids.size() ? ids[index] : ids.front();
}

// What closes the box without a button of its own: Cancel, else the only button (OK).
int CancelAnswer(const BoxData& d) {
    if (d.state->Has(IDCANCEL)) return IDCANCEL;
    if (d.state->buttons.size() == 1) return d.state->buttons.front();
    // Yes/No and Abort/Retry/Ignore have no neutral answer, so 0 makes Esc and WM_CLOSE do nothing
    // for them.
    return 0;
}

LRESULT BoxProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Null until WM_CREATE has stored the pointer, which is why the cases that use it check first.
    auto* d = reinterpret_cast<BoxData*>(GetWindowLongW(hwnd, GWL_USERDATA));
    switch (msg) {
        case WM_CREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
            SetWindowLongW(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
            return 0;
        }
        case WM_PAINT:
            if (d) {
                PaintBox(hwnd, *d);
                return 0;
            }
            break;
        case WM_ERASEBKGND:
            // Reports the background as erased, since PaintBox fills the whole box anyway; this
            // avoids a flash between the two.
            return 1;
        case WM_ACTIVATE:
            // Focus stays on the box itself, not on a button, so Enter and Esc reach the
            // WM_KEYDOWN case here.
            if (LOWORD(wp) != WA_INACTIVE) SetFocus(hwnd);
            return 0;
        case WM_COMMAND:
            // Ids that are not among this box's buttons are ignored, so the result can only be one
            // the caller offered.
            if (d && d->state->Has(int(LOWORD(wp)))) Deliver(*d->device, *d->state, int(LOWORD(wp)));
            return 0;
        case WM_KEYDOWN:
            if (!d) break;
            if (wp == VK_RETURN) Deliver(*d->device, *d->state, DefaultButton(*d));
            if (wp == VK_ESCAPE && CancelAnswer(*d)) Deliver(*d->device, *d->state, CancelAnswer(*d));
            return 0;
        // Does not pass the message on, because DefWindowProc would destroy the window.
        // RunMessageBox does that itself once the loop has seen the answer.
        case WM_CLOSE:
            if (d && CancelAnswer(*d)) Deliver(*d->device, *d->state, CancelAnswer(*d));
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// A push button of the box: drawn raised, sunk while the pen is down on it; a tap sends WM_COMMAND with its
// id to the box, as a button control would.
LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // The window's user data is the button's only state: nonzero while it is drawn sunk. This
    // local is the value on entry and is not refreshed by setPressed.
    bool pressed = GetWindowLongW(hwnd, GWL_USERDATA) != 0;
    auto setPressed = [&](bool p) {
        if (p == pressed) return;
        SetWindowLongW(hwnd, GWL_USERDATA, p ? 1 : 0);
        InvalidateRect(hwnd, nullptr, FALSE);
    };
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT r;
            GetClientRect(hwnd, &r);
            Fill(dc, r, GetSysColor(pressed ? COLOR_BTNSHADOW : COLOR_BTNFACE));
            // Swapping the light and dark edges is what turns the raised look into a sunk one.
            COLORREF light = GetSysColor(pressed ? COLOR_3DDKSHADOW : COLOR_BTNHIGHLIGHT);
            COLORREF dark = GetSysColor(pressed ? COLOR_BTNHIGHLIGHT : COLOR_3DDKSHADOW);
            Fill(dc, RECT{0, 0, r.right, 1}, light);
            Fill(dc, RECT{0, 0, 1, r.bottom}, light);
            Fill(dc, RECT{0, r.bottom - 1, r.right, r.bottom}, dark);
            Fill(dc, RECT{r.right - 1, 0, r.right, r.bottom}, dark);
            WCHAR text[32] = {};
            GetWindowTextW(hwnd, text, 32);
            LOGFONTW lf{};
            // The same 12-unit size the labels were measured with: -12 at 96 dots per inch, -24 at
            // 192.
            lf.lfHeight = -(12 * GetDeviceCaps(dc, LOGPIXELSY) / 96);
            lf.lfWeight = 400;
            const char16_t face[] = u"Tahoma";
            std::memcpy(lf.lfFaceName, face, sizeof face);
            HFONT font = CreateFontIndirectW(&lf);
            HGDIOBJ old = SelectObject(dc, font);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
            DrawTextW(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            SelectObject(dc, old);
            DeleteObject(font);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_LBUTTONDOWN:
            // Capture keeps the moves and the release coming here even when the pen slides off the
            // button.
            SetCapture(hwnd);
            setPressed(true);
            return 0;
        case WM_MOUSEMOVE: {
            if (GetCapture() != hwnd) return 0;
            RECT r;
            GetClientRect(hwnd, &r);
            POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            // Sliding off raises the button and sliding back sinks it again. Under capture the
            // coordinates can be negative, hence the tests against 0.
            setPressed(p.x >= 0 && p.y >= 0 && p.x < r.right && p.y < r.bottom);
            return 0;
        }
        case WM_LBUTTONUP: {
            // A tap counts only if the button was still sunk and the pen lifts inside it, so
            // sliding off before lifting cancels it. The button is raised and capture released
            // before the box hears of the tap.
            bool was = pressed;
            setPressed(false);
            if (GetCapture() == hwnd) ReleaseCapture();
            RECT r;
            GetClientRect(hwnd, &r);
            POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            if (was && p.x >= 0 && p.y >= 0 && p.x < r.right && p.y < r.bottom)
                SendMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), 0),
                             reinterpret_cast<LPARAM>(hwnd));
            return 0;
        }
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void RegisterBoxClasses(Device& device) {
    static constexpr int kExtra = 0;
    WNDCLASSW box{};
    box.lpfnWndProc = BoxProc;
    box.cbWndExtra = kExtra;
    box.lpszClassName = kMessageBoxClass;
    WNDCLASSW button{};
    button.lpfnWndProc = ButtonProc;
    button.lpszClassName = kMessageBoxButtonClass;
    // Testing and setting the flag under one hold keeps two threads that open their first box
    // together from both registering the classes. The flag belongs to the device's shell state, so
    // each device registers its own.
    WithDeviceHeld(device, [&] {
        ShellState& s = StateOf(device);
        if (s.boxClassesRegistered) return;
        s.boxClassesRegistered = true;
        user::RegisterSystemClass(device, box);
        user::RegisterSystemClass(device, button);
    });
}

// Climbs out of child windows, so that the window disabled and later reactivated is the whole
// top-level one, not a control in it. Null stays null.
HWND TopLevel(HWND hwnd) {
    while (hwnd && (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) hwnd = GetParent(hwnd);
    return hwnd;
}

// Returns the id of the chosen button, or 0 on failure or when the box ends without an answer and
// has no cancel choice. It runs its own message loop, so the calling thread's other windows keep
// getting messages meanwhile.
int RunMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    Device& device = lx::Dev();
    std::vector<int> buttons = ButtonsOf(type);
    if (buttons.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (owner && !IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    RegisterBoxClasses(device);
    owner = TopLevel(owner);

    BoxData d;
    d.device = &device;
    d.state = std::make_shared<MessageBoxState>();
    d.state->buttons = buttons;
    d.state->pid = CurrentProcess() ? CurrentProcess()->pid : 0;
    d.text = Normalise(text ? std::u16string(text) : std::u16string());
    d.state->text = d.text;
    // Only a null caption becomes "Error"; an empty one stays empty.
    d.caption = caption ? std::u16string(caption) : std::u16string(u"Error");
    d.type = type;
    for (int id : buttons) d.labels.push_back(ButtonLabel(id));
    d.layout = ComputeLayout(device, d);

    RECT work = user::WorkArea(device);
    int x = work.left + (work.right - work.left - d.layout.width) / 2;
    // Centred, but never above the work area's top, so the title bar stays in view.
    int y = std::max<int>(work.top, work.top + (work.bottom - work.top - d.layout.height) / 2);
    DWORD exStyle = WS_EX_DLGMODALFRAME;
    if (type & (MB_TOPMOST | MB_SYSTEMMODAL)) exStyle |= WS_EX_TOPMOST;

    // The owner takes no input while the box is up, and gets the activation back afterwards.
    bool disabledOwner = owner && IsWindowEnabled(owner);
    // Done only if the owner was enabled, and undone under the same condition: an owner that
    // someone else had already disabled stays that way.
    if (disabledOwner) EnableWindow(owner, FALSE);

    HWND box = CreateWindowExW(exStyle, kMessageBoxClass, d.caption.c_str(), WS_POPUP, x, y, d.layout.width,
                               d.layout.height, owner, nullptr, nullptr, &d);
    if (!box) {
        if (disabledOwner) EnableWindow(owner, TRUE);
        return 0;
    }
    // Must be set before the state is listed or offered a waiting answer, because Deliver posts to
    // this window.
    d.state->box = box;
    // The button's id goes in the menu parameter, which for a child window is its control id;
    // ButtonProc reads it back with GetDlgCtrlID.
    for (size_t i = 0; i < buttons.size(); ++i) {
        const RECT& r = d.layout.buttons[i];
        CreateWindowExW(0, kMessageBoxButtonClass, d.labels[i].c_str(), WS_CHILD | WS_VISIBLE, r.left, r.top,
                        r.right - r.left, r.bottom - r.top, box,
                        reinterpret_cast<HMENU>(uintptr_t(buttons[i])), nullptr, nullptr);
    }
    ShowWindow(box, SW_SHOWNORMAL);
    if (type & (MB_SETFOREGROUND | MB_TOPMOST | MB_SYSTEMMODAL)) SetForegroundWindow(box);
    {
        ShellState& s = StateOf(device);
        s.boxes.push_back(d.state);
        // A changed generation wakes the shell watcher, which then applies the shell's state for
        // the new front window.
        ++s.generation;
        TakeWaitingAnswer(device, *d.state);
    }

    MSG msg;
    bool quit = false;
    int quitCode = 0;
    // Ends on an answer, or when something else has destroyed the window, in which case
    // CancelAnswer supplies the result below.
    while (!d.state->result && IsWindow(box)) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // The thread is told to end: the box closes as if cancelled and the quit goes on to the caller's
            // loop.
            quit = got == 0;
            quitCode = int(msg.wParam);
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    int result = d.state->result ? d.state->result : CancelAnswer(d);

    ShellState& s = StateOf(device);
    // Takes the box off the list so that AnswerNextMessageBox no longer finds it.
    s.boxes.erase(std::remove(s.boxes.begin(), s.boxes.end(), d.state), s.boxes.end());
    ++s.generation;
    // Enabled before the box is destroyed: with its owner still disabled, the system would pass
    // the activation to some other window.
    if (disabledOwner) EnableWindow(owner, TRUE);
    if (IsWindow(box)) DestroyWindow(box);
    if (owner && IsWindow(owner) && GetForegroundWindow() != owner && IsWindowVisible(owner))
        SetForegroundWindow(owner);
    // GetMessage has already consumed the WM_QUIT, so it is posted again, after the clean-up, for
    // the caller's loop to see.
    if (quit) PostQuitMessage(quitCode);
    return result;
}

}  // namespace

// May be called before or after the box opens: an open box that fits is answered at once,
// otherwise the answer waits for TakeWaitingAnswer. A name ParseButton doesn't know is dropped
// without an error.
void AnswerNextMessageBox(Device& device, std::u16string button) {
    int id = ParseButton(button);
    if (!id) return;
    WithDeviceHeld(device, [&] {
        ShellState& s = StateOf(device);
        // The box that is up is the newest one that has the button and no answer yet.
        for (auto it = s.boxes.rbegin(); it != s.boxes.rend(); ++it)
            if (!(*it)->result && (*it)->Has(id)) {
                Deliver(device, **it, id);
                return;
            }
        s.answers.push_back(id);
    });
}

// Counts only answers still waiting for a box; one that was delivered straight to an open box was
// never queued.
size_t PendingMessageBoxAnswers(Device& device) {
    size_t n = 0;
    WithDeviceHeld(device, [&] { n = StateOf(device).answers.size(); });
    return n;
}

}  // namespace lx::shell

using namespace lx;

// Exceptions stop here and become a return of 0 with the last error set, so none crosses into the
// calling program.
LX_API int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    try {
        return shell::RunMessageBox(hWnd, lpText, lpCaption, uType);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        SetLastError(ERROR_GEN_FAILURE);
    }
    return 0;
}
