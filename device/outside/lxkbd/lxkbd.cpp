// lxkbd.dll, the product's panel keyboard: one library registered under the sixteen layout slot classes
// {9e4ec450-247f-11d2-9594-204c4f4f50XX} (XX = 0x1F + slot), so that making a slot's class current
// selects that slot. Its window, of class `TalveroIMCls`, is a QWERTY keyboard of five rows whose space
// bar names the current slot's layout (the layout's `Text`). The window answers the messages the product
// sends it:
//   0x40D  IM_LAYOUTCHANGED (wParam the new slot): shows that slot's layout;
//   0x433  before a soft reset: drops the latched modifiers and answers 0 at once;
//   0x42B  FULLKBD_QUERYSHIFT: the latched modifiers (Caps 0x4000, Shift 0x80000, Alt 0x10000,
//          Ctrl 0x40000);
//   0x429  FULLKBD_DONE (wParam 1 shown, 0 closed): the keys give way to a notice while the
//          full-screen keyboard is up, since typing goes there, and a panel that is up hides until
//          the full-screen keyboard closes.
// DllRegisterServer registers the product's recognizer entry {9e4ec451-...} served by this library (the
// slot classes are written by the installer, which knows the layouts); DllUnregisterServer removes it.
#include <cstdio>
#include <optional>
#include <string>

#include "im_common.h"
#include "qwerty_rows.h"
#include "lx/errors.h"
#include "lx/registry.h"
#include "lx/resources.h"
#include "lxkbd_res.h"

namespace {

constexpr const WCHAR* kClass = u"TalveroIMCls";

constexpr UINT kLayoutChanged = 0x40D;
constexpr UINT kBeforeReset = 0x433;
constexpr UINT kFullKbdDone = 0x429;
constexpr LRESULT kShiftAlt = 0x10000;

constexpr const WCHAR* kActiveKey = u"SOFTWARE\\Talvero\\Lexora\\Active";
constexpr const WCHAR* kLayoutsKey = u"SOFTWARE\\Talvero\\Lexora\\Layouts\\";
constexpr const WCHAR* kProductKey = u"SOFTWARE\\Talvero\\Lexora";
constexpr const WCHAR* kRecognizerKey = u"CLSID\\{9e4ec451-247f-11d2-9594-204c4f4f5020}";
constexpr const WCHAR* kRecognizerName = u"Lexora Recognizer";
constexpr const WCHAR* kLibraryName = u"lxkbd.dll";
constexpr int kSlots = 16;
constexpr DWORD kTextChars = 128;  // room the product gives layout names and texts

// ---- Registry ----

class Key {
  public:
    Key(HKEY root, const WCHAR* path, bool create) {
        if (create) {
            DWORD disposition = 0;
            if (RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, &disposition) !=
                ERROR_SUCCESS)
                key_ = nullptr;
        } else if (RegOpenKeyExW(root, path, 0, KEY_READ, &key_) != ERROR_SUCCESS) {
            key_ = nullptr;
        }
    }
    ~Key() {
        if (key_) RegCloseKey(key_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    explicit operator bool() const { return key_ != nullptr; }

    std::optional<std::u16string> String(const WCHAR* name) const {
        WCHAR buffer[kTextChars + 1] = {};
        DWORD type = 0, size = kTextChars * sizeof(WCHAR);
        if (!key_ ||
            RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
                ERROR_SUCCESS ||
            type != REG_SZ)
            return std::nullopt;
        buffer[std::min<DWORD>(size / sizeof(WCHAR), kTextChars)] = 0;
        return std::u16string(buffer);
    }
    std::optional<DWORD> Dword(const WCHAR* name) const {
        DWORD value = 0, type = 0, size = sizeof(value);
        if (!key_ ||
            RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
                ERROR_SUCCESS ||
            type != REG_DWORD || size != sizeof(value))
            return std::nullopt;
        return value;
    }
    bool Has(const WCHAR* name) const {
        return key_ && RegQueryValueExW(key_, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    }
    bool SetString(const WCHAR* name, const std::u16string& text) const {
        return key_ && RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                      DWORD((text.size() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
    }

  private:
    HKEY key_ = nullptr;
};

// The slot a class serves, or nothing for a class that is not one of the sixteen slot classes.
std::optional<int> SlotOfClass(const CLSID& clsid) {
    const CLSID first = {0x9e4ec450, 0x247f, 0x11d2, {0x95, 0x94, 0x20, 0x4c, 0x4f, 0x4f, 0x50, 0x20}};
    CLSID probe = clsid;
    probe.Data4[7] = first.Data4[7];
    int slot = int(clsid.Data4[7]) - 0x1F;
    if (!IsEqualGUID(probe, first) || slot < 1 || slot > kSlots) return std::nullopt;
    return slot;
}

// The slot the manager keeps as current; it starts at 1 when none is kept yet.
int ActiveSlot() {
    DWORD slot = Key(HKEY_CURRENT_USER, kActiveKey, false).Dword(u"Active").value_or(0);
    return slot == 0 ? 1 : int(std::min<DWORD>(slot, 0x7FFFFFFF));
}

// The text of the layout in `slot`; empty when the slot or its layout has none.
std::u16string LayoutText(int slot) {
    char number[16];
    std::snprintf(number, sizeof number, "%d", slot);
    std::u16string name(number, number + std::char_traits<char>::length(number));
    auto layout = Key(HKEY_CURRENT_USER, kActiveKey, false).String(name.c_str());
    if (!layout || layout->empty()) return {};
    return Key(HKEY_CURRENT_USER, (kLayoutsKey + *layout).c_str(), false).String(u"Text").value_or(u"");
}

// ---- The keyboard ----

using sipim::Kind;
using sipim::KeyDef;
using sipim::kRows;
using sipim::kRowUnits;
using sipim::IsLetter;
using sipim::KeyRect;

const KeyDef kRow4[] = {
    {u"Ctl", 0, 0, VK_CONTROL, Kind::Ctrl, 3},        {u"Alt", 0, 0, VK_MENU, Kind::Alt, 3},
    {nullptr, u' ', u' ', VK_SPACE, Kind::Space, 14}, {u"\u2190", 0, 0, VK_LEFT, Kind::Key, 2, true},
    {u"\u2191", 0, 0, VK_UP, Kind::Key, 2, true},     {u"\u2193", 0, 0, VK_DOWN, Kind::Key, 2, true},
    {u"\u2192", 0, 0, VK_RIGHT, Kind::Key, 2, true},  {u"Del", 0, 0, VK_DELETE, Kind::Key, 2, true}};

constexpr auto kLayout = sipim::PanelRows(kRow4);

struct Keyboard {
    bool shift = false, caps = false, ctrl = false, alt = false;
    bool fullScreenOpen = false;  // the full-screen keyboard is up and takes the typing
    bool hiddenForFullScreen = false;  // the panel was up and made way for the full-screen keyboard
    const KeyDef* pressed = nullptr;
    int slot = 1;
    std::u16string label;  // the current layout's text, shown on the space bar
    HFONT font = nullptr, small = nullptr;
    HINSTANCE instance = nullptr;
};

// Per window, made at WM_CREATE and dropped at WM_DESTROY (or with the module).
sipim::WindowStates<Keyboard> states;

const KeyDef* HitTest(const RECT& client, POINT pt) {
    return sipim::HitTest(kLayout, client, pt);
}

char16_t CharOf(const Keyboard& kb, const KeyDef& key, bool withCtrl) {
    bool upper = kb.shift != (kb.caps && IsLetter(key.normal));
    char16_t ch = upper ? key.shifted : key.normal;
    if (withCtrl && kb.ctrl && IsLetter(key.normal)) ch = char16_t(key.normal - u'a' + 1);  // Ctrl+A is 0x01
    return ch;
}

bool Latched(const Keyboard& kb, const KeyDef& key) {
    return (key.kind == Kind::Shift && kb.shift) || (key.kind == Kind::Caps && kb.caps) ||
           (key.kind == Kind::Ctrl && kb.ctrl) || (key.kind == Kind::Alt && kb.alt);
}

// Shows `slot`'s layout; the window text carries the label too, so the shell and tools can read it.
void ShowSlot(HWND hwnd, Keyboard& kb, int slot) {
    kb.slot = slot;
    kb.label = LayoutText(slot);
    SetWindowTextW(hwnd, kb.label.c_str());
    InvalidateRect(hwnd, nullptr, FALSE);
}

void PaintNotice(HDC dc, const Keyboard& kb, RECT client) {
    WCHAR text[64] = {};
    LoadStringW(kb.instance, IDS_FULLSCREEN_OPEN, text, int(std::size(text)));
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    SelectObject(dc, kb.font);
    DrawTextW(dc, text, -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

void PaintKeys(HDC dc, const Keyboard& kb, const RECT& client) {
    for (int r = 0; r < kRows; ++r) {
        int units = 0;
        for (int k = 0; k < kLayout[r].count; ++k) {
            const KeyDef& key = kLayout[r].keys[k];
            RECT rc = KeyRect(client, r, units, key.width);
            units += key.width;
            bool dark = &key == kb.pressed || Latched(kb, key);
            SelectObject(dc, GetStockObject(dark ? BLACK_BRUSH : WHITE_BRUSH));
            Rectangle(dc, rc.left, rc.top, rc.right + 1, rc.bottom + 1);
            char16_t text[2] = {};
            const char16_t* label = key.label;
            HFONT font = kb.font;
            if (key.kind == Kind::Space) {
                // The space bar names the layout, in a quieter colour than the key tops.
                label = kb.label.c_str();
                font = kb.small;
                SetTextColor(dc, dark ? RGB(0xFF, 0xFF, 0xFF) : RGB(0x00, 0x40, 0xA0));
            } else {
                if (!label) {
                    text[0] = CharOf(kb, key, false);
                    label = text;
                } else if (label[1]) {
                    font = kb.small;
                }
                SetTextColor(dc, dark ? RGB(0xFF, 0xFF, 0xFF) : RGB(0, 0, 0));
            }
            SelectObject(dc, font);
            UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
            RECT inner = rc;
            if (key.kind == Kind::Space) {
                // A long layout name is cut short inside the bar rather than over its edges.
                inner.left += 2;
                inner.right -= 2;
                format |= DT_END_ELLIPSIS;
            }
            DrawTextW(dc, label, -1, &inner, format);
        }
    }
}

void Paint(HWND hwnd, const Keyboard& kb) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    SetBkMode(dc, TRANSPARENT);
    HPEN edge = CreatePen(PS_SOLID, 1, RGB(0x60, 0x60, 0x60));
    HGDIOBJ oldPen = SelectObject(dc, edge);
    HGDIOBJ oldFont = SelectObject(dc, kb.font);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    if (kb.fullScreenOpen)
        PaintNotice(dc, kb, client);
    else
        PaintKeys(dc, kb, client);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldFont);
    SelectObject(dc, oldPen);
    DeleteObject(edge);
    EndPaint(hwnd, &ps);
}

void ClearOneShot(Keyboard& kb) {
    kb.shift = kb.ctrl = kb.alt = false;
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
        case Kind::Alt:
            kb.alt = !kb.alt;
            break;
        case Kind::Char:
        case Kind::Space:
            sipim::SendChar(CharOf(kb, key, true), kb.shift);
            ClearOneShot(kb);
            break;
        case Kind::Key:
            sipim::PressKey(key.vk, key.extended);
            ClearOneShot(kb);
            break;
    }
    InvalidateRect(hwnd, nullptr, FALSE);
}

LRESULT ModifierState(const Keyboard& kb) {
    return (kb.caps ? sipim::kShiftCaps : 0) | (kb.shift ? sipim::kShiftShift : 0) |
           (kb.ctrl ? sipim::kShiftCtrl : 0) | (kb.alt ? kShiftAlt : 0);
}

LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    Keyboard* kb = states.Get(hwnd);
    switch (msg) {
        case WM_CREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
            auto* created = states.Create(hwnd);
            created->instance = cs->hInstance;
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
            if (!kb || kb->fullScreenOpen) return 0;
            RECT client;
            GetClientRect(hwnd, &client);
            const KeyDef* key = HitTest(client, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
            if (!key) return 0;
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
            if (!kb) break;
            Paint(hwnd, *kb);
            return 0;
        case kLayoutChanged:
            if (kb && wp >= 1 && wp <= WPARAM(kSlots)) ShowSlot(hwnd, *kb, int(wp));
            return 0;
        case kBeforeReset:
            // The device goes down in a moment: nothing latched should outlive it in any form.
            if (kb) {
                ClearOneShot(*kb);
                kb->caps = false;
                kb->pressed = nullptr;
            }
            return 0;
        case sipim::kQueryShift:
            return kb ? ModifierState(*kb) : 0;
        case kFullKbdDone:
            if (kb && kb->fullScreenOpen != (wp != 0)) {
                kb->fullScreenOpen = wp != 0;
                if (kb->pressed) {
                    kb->pressed = nullptr;
                    ReleaseCapture();
                }
                InvalidateRect(hwnd, nullptr, FALSE);
                // The panel stays in front of every window: it makes way for the full-screen keyboard and
                // comes back when that closes.
                SIPINFO info{};
                info.cbSize = sizeof info;
                if (kb->fullScreenOpen && SipGetInfo(&info) && (info.fdwFlags & SIPF_ON)) {
                    kb->hiddenForFullScreen = true;
                    SipShowIM(SIPF_OFF);
                } else if (!kb->fullScreenOpen && kb->hiddenForFullScreen) {
                    kb->hiddenForFullScreen = false;
                    SipShowIM(SIPF_ON);
                }
            }
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK KeyboardProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    try {
        return HandleMessage(hwnd, msg, wp, lp);
    } catch (...) {
        return 0;  // out of memory for a label: the message is dropped rather than the panel
    }
}

}  // namespace

LX_EXPORT HWND IM_Select(const IMSELECTINFO* info) {
    try {
        if (!info || !sipim::RegisterImClass(kClass, KeyboardProc, info->hInstance)) return nullptr;
        HWND hwnd = sipim::CreateImWindow(kClass, info);
        if (Keyboard* kb = hwnd ? states.Get(hwnd) : nullptr)
            ShowSlot(hwnd, *kb, SlotOfClass(info->clsid).value_or(ActiveSlot()));
        return hwnd;
    } catch (...) {
        return nullptr;
    }
}

LX_EXPORT void IM_Deselect(HWND hwnd) {
    auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongW(hwnd, GWL_HINSTANCE));
    DestroyWindow(hwnd);
    UnregisterClassW(kClass, instance);
}

// Registers the recognizer entry, offered in the panel's list, unless the product is set to go without it
// (`NoJotHook`, as the localization's layouts step has it). An offer the user turned off stays off.
LX_EXPORT HRESULT DllRegisterServer() {
    try {
        if (Key(HKEY_CURRENT_USER, kProductKey, false).Has(u"NoJotHook")) return S_FALSE;
        std::u16string key = kRecognizerKey;
        Key entry(HKEY_CLASSES_ROOT, key.c_str(), true);
        Key server(HKEY_CLASSES_ROOT, (key + u"\\InprocServer32").c_str(), true);
        Key offered(HKEY_CLASSES_ROOT, (key + u"\\IsSIPInputMethod").c_str(), true);
        bool ok = entry.SetString(u"", kRecognizerName) && server.SetString(u"", kLibraryName) &&
                  (offered.String(u"") || offered.SetString(u"", u"1"));
        return ok ? S_OK : E_FAIL;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

// Removes what DllRegisterServer wrote; the slot classes belong to the installer, which removes them.
LX_EXPORT HRESULT DllUnregisterServer() {
    LONG rc = RegDeleteKeyW(HKEY_CLASSES_ROOT, kRecognizerKey);
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(DWORD(rc));
}
