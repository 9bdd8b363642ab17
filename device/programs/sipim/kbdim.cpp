// kbdim.dll, the platform's own panel keyboard (class {42429667-ae04-11d0-a4f8-00aa00a749b9}): a QWERTY
// keyboard of five rows (digits, three letter rows, and Ctl / Esc / space / arrows / Del) drawn with GDI.
// A tap on a character key sends its character to the focus window with PostKeybdMessage; Backspace, Tab,
// Enter, Esc, the arrows and Del go through keybd_event as key presses. Shift and Ctl hold for the next
// key, Caps stays until tapped again; the keyboard answers the system's modifier query (0x42B).
#include <cwctype>

#include "im_common.h"
#include "qwerty_rows.h"

namespace {

// Turns taps on a child window into input for the focus window, with the latches and the held key
// in one Keyboard record per window. IM_Select registers the class and creates the window, and
// WM_CREATE makes the record. A button-down goes through HitTest to Press, which sends the input,
// updates the latches and invalidates, so that Paint shows the new state. Painting and hit testing
// both walk kLayout with the same rectangle arithmetic, so a key must be changed in the table, not
// in either of them.
constexpr const WCHAR* kClass = u"LxSipKeyboard";

using sipim::Kind;
using sipim::KeyDef;
using sipim::kRows;
using sipim::kRowUnits;
using sipim::IsLetter;
using sipim::KeyRect;

// The widths must add up to kRowUnits: 3 + 3 + 14 + 5 * 2 = 30. The trailing true marks the arrows
// and Del as extended keys, which tells them from the numeric keypad's.
const KeyDef kRow4[] = {
    {u"Ctl", 0, 0, VK_CONTROL, Kind::Ctrl, 3},       {u"Esc", 0, 0, VK_ESCAPE, Kind::Key, 3},
    {nullptr, u' ', u' ', VK_SPACE, Kind::Char, 14}, {u"\u2190", 0, 0, VK_LEFT, Kind::Key, 2, true},
    {u"\u2191", 0, 0, VK_UP, Kind::Key, 2, true},    {u"\u2193", 0, 0, VK_DOWN, Kind::Key, 2, true},
    {u"\u2192", 0, 0, VK_RIGHT, Kind::Key, 2, true}, {u"Del", 0, 0, VK_DELETE, Kind::Key, 2, true}};

constexpr auto kLayout = sipim::PanelRows(kRow4);

struct Keyboard {
    bool shift = false, caps = false, ctrl = false;
    // Points into the static key tables and is compared by address, so the two Shift keys stay
    // distinct; null while no key is held.
    const KeyDef* pressed = nullptr;
    HFONT font = nullptr, small = nullptr;
};

// Per window, made at WM_CREATE and dropped at WM_DESTROY (or with the module).
sipim::WindowStates<Keyboard> states;

Keyboard* Of(HWND hwnd) {
    return states.Get(hwnd);
}

const KeyDef* HitTest(const RECT& client, POINT pt) {
    return sipim::HitTest(kLayout, client, pt);
}

char16_t CharOf(const Keyboard& kb, const KeyDef& key) {
    // Shift and Caps cancel out on a letter, and Caps leaves other keys alone: with both on, "a"
    // gives "a" but "1" gives "!".
    bool upper = kb.shift != (kb.caps && IsLetter(key.normal));
    char16_t ch = upper ? key.shifted : key.normal;
    if (kb.ctrl && IsLetter(key.normal)) ch = char16_t(key.normal - u'a' + 1);  // Ctrl+A is 0x01
    return ch;
}

bool Latched(const Keyboard& kb, const KeyDef& key) {
    return (key.kind == Kind::Shift && kb.shift) || (key.kind == Kind::Caps && kb.caps) ||
           (key.kind == Kind::Ctrl && kb.ctrl);
}

void Paint(HWND hwnd, Keyboard& kb) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    SetBkMode(dc, TRANSPARENT);
    HPEN edge = CreatePen(PS_SOLID, 1, RGB(0x60, 0x60, 0x60));
    HGDIOBJ oldPen = SelectObject(dc, edge);
    HGDIOBJ oldFont = SelectObject(dc, kb.font);
    for (int r = 0; r < kRows; ++r) {
        int units = 0;
        for (int k = 0; k < kLayout[r].count; ++k) {
            const KeyDef& key = kLayout[r].keys[k];
            RECT rc = KeyRect(client, r, units, key.width);
            units += key.width;
            bool dark = &key == kb.pressed || Latched(kb, key);
            SelectObject(dc, GetStockObject(dark ? BLACK_BRUSH : WHITE_BRUSH));
            // Rectangle leaves out its right and bottom edges; the extra pixel makes neighbouring
            // keys share one border line.
            Rectangle(dc, rc.left, rc.top, rc.right + 1, rc.bottom + 1);
            SetTextColor(dc, dark ? RGB(0xFF, 0xFF, 0xFF) : RGB(0, 0, 0));
            char16_t text[8] = {};
            const char16_t* label = key.label;
            if (!label) {
                // Ctl is left out of the copy, or a latched Ctl would turn the letter labels into
                // control characters. Space gets an empty label.
                text[0] = key.normal == u' ' ? u'\0' : CharOf(Keyboard{kb.shift, kb.caps, false}, key);
                label = text;
            }
            // Labels longer than one character take the small font; the one-character arrows keep
            // the large one.
            SelectObject(dc, key.label && key.label[1] ? kb.small : kb.font);
            DrawTextW(dc, label, -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
    }
    // The pen must be out of the device context before it is deleted.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldPen);
    DeleteObject(edge);
    EndPaint(hwnd, &ps);
}

void Press(HWND hwnd, Keyboard& kb, const KeyDef& key) {
    switch (key.kind) {
        case Kind::Shift:
            kb.shift = !kb.shift;
            break;
        case Kind::Caps:
            kb.caps = !kb.caps;
            break;
        case Kind::Ctrl:
            kb.ctrl = !kb.ctrl;
            break;
        case Kind::Alt:  // this keyboard has no Alt key
            break;
        case Kind::Char:
        case Kind::Space:
            // Both arguments read the latches, so these are cleared only afterwards.
            sipim::SendChar(CharOf(kb, key), kb.shift);
            kb.shift = kb.ctrl = false;
            break;
        case Kind::Key:
            sipim::PressKey(key.vk, key.extended);
            kb.shift = kb.ctrl = false;
            break;
    }
    InvalidateRect(hwnd, nullptr, FALSE);
}

LRESULT CALLBACK KeyboardProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Null until WM_CREATE has made the record, since earlier messages such as WM_NCCREATE arrive
    // here too.
    Keyboard* kb = Of(hwnd);
    switch (msg) {
        case WM_CREATE: {
            auto* created = states.Create(hwnd);
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
            created->font = sipim::CreatePanelFont(11, cs->cy);
            created->small = sipim::CreatePanelFont(9, cs->cy);
            return 0;
        }
        case WM_DESTROY:
            if (kb) {
                DeleteObject(kb->font);
                DeleteObject(kb->small);
                states.Destroy(hwnd);
            }
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            if (!kb) return 0;
            RECT client;
            GetClientRect(hwnd, &client);
            const KeyDef* key = HitTest(client, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
            if (!key) return 0;
            // Without capture, a pen lifted outside the window would leave the key drawn as held.
            SetCapture(hwnd);
            kb->pressed = key;
            Press(hwnd, *kb, *key);
            return 0;
        }
        case WM_LBUTTONUP:
            if (kb && kb->pressed) {
                kb->pressed = nullptr;
                ReleaseCapture();
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return 0;
        case WM_PAINT:
            // DefWindowProcW validates the window; returning 0 here without BeginPaint would bring
            // WM_PAINT back endlessly.
            if (!kb) break;
            Paint(hwnd, *kb);
            return 0;
        case sipim::kQueryShift:
            if (!kb) return 0;
            // Caps and Shift together answer 0x84000.
            return (kb->caps ? sipim::kShiftCaps : 0) | (kb->shift ? sipim::kShiftShift : 0) |
                   (kb->ctrl ? sipim::kShiftCtrl : 0);
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

LX_EXPORT HWND IM_Select(const IMSELECTINFO* info) {
    if (!info || !sipim::RegisterImClass(kClass, KeyboardProc, info->hInstance)) return nullptr;
    return sipim::CreateImWindow(kClass, info);
}

LX_EXPORT void IM_Deselect(HWND hwnd) {
    // Read first, as the handle is no longer valid after DestroyWindow; the class can go only once
    // its window has.
    auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongW(hwnd, GWL_HINSTANCE));
    DestroyWindow(hwnd);
    UnregisterClassW(kClass, instance);
}
