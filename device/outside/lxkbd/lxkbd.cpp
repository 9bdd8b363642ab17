// lxkbd.dll, the product's panel keyboard: one library registered under the sixteen layout slot classes
// {9e4ec450-247f-11d2-9594-204c4f4f50XX} (XX = 0x1F + slot), so that making a slot's class current
// selects that slot. Its window, of class `TalveroIMCls`, is a keyboard of five rows whose space bar names
// the current slot's layout (the layout's `Text`); its character keys draw and type what the layout's file
// gives them, dead keys included, and stay US QWERTY when the slot has no layout file. The window answers
// the messages the product sends it:
//   0x40D  IM_LAYOUTCHANGED (wParam the new slot): shows that slot's layout;
//   0x433  before a soft reset: drops the latched modifiers and answers 0 at once;
//   0x42B  FULLKBD_QUERYSHIFT: the latched modifiers (Caps 0x4000, Shift 0x80000, Alt 0x10000,
//          Ctrl 0x40000);
//   0x429  FULLKBD_DONE (wParam 1 shown, 0 closed): the keys give way to a notice while the
//          full-screen keyboard is up, since typing goes there, and a panel that is up hides until
//          the full-screen keyboard closes.
// Beyond the platform keyboard's keys it follows the settings sheet's Options (read when a slot is shown and
// at every tap): a row of words suggested from the layout's dictionary over the keys, a tap on one typing it;
// "123" opens the standard or large numeric keyboard, whose "Calc" starts the calculator; "Prt" takes a
// screenshot after the chosen delay; held keys repeat at the chosen delay and rate.
// DllRegisterServer registers the product's recognizer entry {9e4ec451-...} served by this library (the
// slot classes are written by the installer, which knows the layouts); DllUnregisterServer removes it.
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "im_common.h"
#include "qwerty_rows.h"
#include "lx/errors.h"
#include "lx/files.h"
#include "lx/gdi.h"
#include "lx/shell.h"
#include "lx/strings.h"
#include "layout_reader.h"
#include "lxkbd_png.h"
#include "suggest_dict.h"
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

    // A text of at most `chars` characters (the product's names and texts by default, MAX_PATH for paths).
    std::optional<std::u16string> String(const WCHAR* name, DWORD chars = kTextChars) const {
        std::u16string buffer(size_t(chars) + 1, u'\0');
        DWORD type = 0, size = chars * sizeof(WCHAR);
        if (!key_ ||
            RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
                ERROR_SUCCESS ||
            type != REG_SZ)
            return std::nullopt;
        buffer.resize(std::min<DWORD>(size / sizeof(WCHAR), chars));
        buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
        return buffer;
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

// The registry path of the layout in `slot`, or nothing when the slot names none.
std::optional<std::u16string> SlotLayoutKey(int slot) {
    char number[16];
    std::snprintf(number, sizeof number, "%d", slot);
    std::u16string name(number, number + std::char_traits<char>::length(number));
    auto layout = Key(HKEY_CURRENT_USER, kActiveKey, false).String(name.c_str());
    if (!layout || layout->empty()) return std::nullopt;
    return kLayoutsKey + *layout;
}

// The text of the layout in `slot`; empty when the slot or its layout has none.
std::u16string LayoutText(int slot) {
    auto key = SlotLayoutKey(slot);
    return key ? Key(HKEY_CURRENT_USER, key->c_str(), false).String(u"Text").value_or(u"") : u"";
}

void Inflate(RECT& r, int dx, int dy) {
    r.left -= dx;
    r.right += dx;
    r.top -= dy;
    r.bottom += dy;
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// ---- Settings ----

constexpr const WCHAR* kOptionsKey = u"SOFTWARE\\Talvero\\Lexora\\Options";
constexpr const WCHAR* kDefaultCalc = u"\\Windows\\calc.exe";
constexpr DWORD kDefaultShotSeconds = 3;

// What the settings sheet stores for the panel keyboard; a value outside its range counts as missing.
struct Settings {
    bool suggest = true;
    DWORD suggWords = 10, suggAfter = 2, suggPos = 1;  // words shown, letters typed first, 1 right 2 centre 3 left
    bool addSpace = true;
    bool large = false, phone = false;
    std::u16string calc;
    bool screenshot = true;
    std::u16string shotFolder;
    DWORD shotSeconds = kDefaultShotSeconds;
    DWORD rate = 2, delay = 2;  // 1 to 5

    // What decides where the keys are: a change needs the panel drawn afresh.
    bool SameKeys(const Settings& o) const {
        return suggest == o.suggest && suggPos == o.suggPos && large == o.large && phone == o.phone &&
               screenshot == o.screenshot;
    }
};

DWORD InRange(std::optional<DWORD> v, DWORD lo, DWORD hi, DWORD otherwise) {
    return v && *v >= lo && *v <= hi ? *v : otherwise;
}

// The screenshot delay as the settings sheet's number box leaves it: seconds in the low word; a box that held
// no number stores its error flag in the high word, which is read as no value at all.
DWORD ShotSeconds(std::optional<DWORD> stored) {
    if (!stored || HIWORD(*stored) != 0) return kDefaultShotSeconds;
    return InRange(DWORD(LOWORD(*stored)), 1, 10, kDefaultShotSeconds);
}

Settings ReadSettings() {
    Key o(HKEY_CURRENT_USER, kOptionsKey, false);
    Settings s;
    s.suggest = InRange(o.Dword(u"SuggEnable"), 0, 1, 1) == 1;
    s.suggWords = InRange(o.Dword(u"SuggWords"), 1, 13, 10);
    s.suggAfter = InRange(o.Dword(u"SuggAfter"), 1, 5, 2);
    s.addSpace = InRange(o.Dword(u"AddSpace"), 0, 1, 1) == 1;
    s.suggPos = InRange(o.Dword(u"SuggPos"), 1, 3, 1);
    s.large = InRange(o.Dword(u"NumType"), 0, 1, 0) == 1;
    s.phone = InRange(o.Dword(u"PhoneLay"), 0, 1, 0) == 1;
    s.calc = o.String(u"calc", MAX_PATH).value_or(u"");
    if (s.calc.empty()) s.calc = kDefaultCalc;
    s.screenshot = InRange(o.Dword(u"Screenshot"), 0, 1, 1) == 1;
    s.shotFolder = o.String(u"Screenshot_path", MAX_PATH).value_or(u"");
    if (s.shotFolder.empty()) {
        WCHAR docs[MAX_PATH] = {};
        s.shotFolder = SUCCEEDED(SHGetDocumentsFolder(u"\\", docs)) ? docs : u"\\My Documents";
    }
    s.shotSeconds = ShotSeconds(o.Dword(u"Screenshot_timeout"));
    s.rate = InRange(o.Dword(u"KbdRate"), 1, 5, 2);
    s.delay = InRange(o.Dword(u"KbdDelay"), 1, 5, 2);
    return s;
}

// Key repeat: the delay grows by a quarter second a step (half a second by default), the rate by five
// repeats a second a step (ten by default).
UINT RepeatDelayMs(const Settings& s) {
    return UINT(250 * s.delay);
}
UINT RepeatIntervalMs(const Settings& s) {
    return UINT(200 / s.rate);
}

// ---- The dictionary ----

constexpr DWORD kDictMaxBytes = 64u << 20;

std::u16string InstallFolder() {
    return Key(HKEY_CURRENT_USER, kProductKey, false).String(u"").value_or(u"");
}

// The dictionary of the layout in `slot`, read whole; no words when the layout names none, the name is not a
// plain file name in the Suggest folder, or the file is unreadable or malformed.
std::unique_ptr<lxkbd::SuggestDict> LoadDictionary(int slot) {
    auto layout = SlotLayoutKey(slot);
    if (!layout) return nullptr;
    auto file = Key(HKEY_CURRENT_USER, layout->c_str(), false).String(u"Dict");
    // The value names a file inside the Suggest folder; one that climbs out of it or names a folder is
    // not followed.
    if (!file || file->empty() || file->find_first_of(u"\\/:") != std::u16string::npos || *file == u"." ||
        *file == u"..")
        return nullptr;
    std::u16string folder = InstallFolder();
    if (!folder.empty() && folder.back() != u'\\') folder += u'\\';
    const std::u16string path = folder + u"Suggest\\" + *file;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    DWORD high = 0;
    const DWORD size = GetFileSize(h, &high);
    std::string bytes;
    bool ok = size != INVALID_FILE_SIZE && high == 0 && size <= kDictMaxBytes;
    if (ok) {
        bytes.resize(size);
        DWORD got = 0;
        ok = size == 0 || (ReadFile(h, bytes.data(), size, &got, nullptr) && got == size);
    }
    CloseHandle(h);
    auto dict = std::make_unique<lxkbd::SuggestDict>();
    if (!ok || !dict->Load(std::move(bytes))) return nullptr;
    return dict;
}

// ---- The layout ----

// The characters of the layout in `slot`: its layout file (`FName`, in the install folder, joined as the
// full-screen keyboard joins it, so both keyboards type the same layout) applied to the key grid such files
// are written for. Nothing when the slot names no layout, the layout no file, or the file cannot be opened:
// the keys then stay US. A file that breaks off keeps what was read before, as on the full-screen keyboard.
std::unique_ptr<lxkfull::LayoutState> LoadLayout(int slot) {
    auto layout = SlotLayoutKey(slot);
    if (!layout) return nullptr;
    auto file = Key(HKEY_CURRENT_USER, layout->c_str(), false).String(u"FName", MAX_PATH);
    if (!file || file->empty()) return nullptr;
    std::u16string path = InstallFolder();
    if ((path.empty() || path.back() != u'\\') && file->front() != u'\\') path += u'\\';
    path += *file;
    auto state = std::make_unique<lxkfull::LayoutState>();
    if (lxkfull::ReadLayoutFileFromPath(*state, path.c_str()).status == lxkfull::LayoutReadStatus::kCannotOpen)
        return nullptr;
    return state;
}

// ---- The keyboard ----

using sipim::Kind;
using sipim::KeyDef;
using sipim::kRows;
using sipim::IsLetter;

// What a cell of the panel does beyond the keys the platform keyboard has too.
enum class Action { Key, Numbers, Letters, Calc, Shot, Word };

// The bottom row with the screenshot key ("Prt") and without it; "123" opens the numeric keyboard.
const KeyDef kRow4Shot[] = {
    {u"Ctl", 0, 0, VK_CONTROL, Kind::Ctrl, 3},        {u"Alt", 0, 0, VK_MENU, Kind::Alt, 3},
    {u"123", 0, 0, 0, Kind::Key, 3},                  {nullptr, u' ', u' ', VK_SPACE, Kind::Space, 9},
    {u"Prt", 0, 0, VK_SNAPSHOT, Kind::Key, 2},        {u"\u2190", 0, 0, VK_LEFT, Kind::Key, 2, true},
    {u"\u2191", 0, 0, VK_UP, Kind::Key, 2, true},     {u"\u2193", 0, 0, VK_DOWN, Kind::Key, 2, true},
    {u"\u2192", 0, 0, VK_RIGHT, Kind::Key, 2, true},  {u"Del", 0, 0, VK_DELETE, Kind::Key, 2, true}};
const KeyDef kRow4[] = {
    {u"Ctl", 0, 0, VK_CONTROL, Kind::Ctrl, 3},        {u"Alt", 0, 0, VK_MENU, Kind::Alt, 3},
    {u"123", 0, 0, 0, Kind::Key, 3},                  {nullptr, u' ', u' ', VK_SPACE, Kind::Space, 11},
    {u"\u2190", 0, 0, VK_LEFT, Kind::Key, 2, true},   {u"\u2191", 0, 0, VK_UP, Kind::Key, 2, true},
    {u"\u2193", 0, 0, VK_DOWN, Kind::Key, 2, true},   {u"\u2192", 0, 0, VK_RIGHT, Kind::Key, 2, true},
    {u"Del", 0, 0, VK_DELETE, Kind::Key, 2, true}};

constexpr auto kLetters = sipim::PanelRows(kRow4);
constexpr auto kLettersShot = sipim::PanelRows(kRow4Shot);

// A key of the numeric keyboards, placed on a grid of cells.
struct PadKey {
    const char16_t* label;
    char16_t ch;  // typed; 0 for a key of its own
    BYTE vk;
    Action action;
    int col, row, width;
};

#define PD(c, col, row) \
    { nullptr, c, 0, Action::Key, col, row, 1 }
// Standard: digits, the operators and a few signs of numbers, seven cells by four.
const PadKey kStandardPad[] = {
    PD(u'7', 0, 0), PD(u'8', 1, 0), PD(u'9', 2, 0), PD(u'/', 3, 0), PD(u'(', 4, 0), PD(u')', 5, 0),
    {u"Bksp", 0, VK_BACK, Action::Key, 6, 0, 1},
    PD(u'4', 0, 1), PD(u'5', 1, 1), PD(u'6', 2, 1), PD(u'*', 3, 1), PD(u'%', 4, 1), PD(u',', 5, 1),
    {u"Tab", 0, VK_TAB, Action::Key, 6, 1, 1},
    PD(u'1', 0, 2), PD(u'2', 1, 2), PD(u'3', 2, 2), PD(u'-', 3, 2), PD(u'=', 4, 2), PD(u':', 5, 2),
    {u"Enter", 0, VK_RETURN, Action::Key, 6, 2, 1},
    {u"abc", 0, 0, Action::Letters, 0, 3, 1}, PD(u'0', 1, 3), PD(u'.', 2, 3), PD(u'+', 3, 3),
    {u"Calc", 0, 0, Action::Calc, 4, 3, 1}, {u"Space", u' ', 0, Action::Key, 5, 3, 2}};
// Large: the digits alone with the keys a number needs, four cells by four.
const PadKey kLargePad[] = {
    PD(u'7', 0, 0), PD(u'8', 1, 0), PD(u'9', 2, 0), {u"Bksp", 0, VK_BACK, Action::Key, 3, 0, 1},
    PD(u'4', 0, 1), PD(u'5', 1, 1), PD(u'6', 2, 1), {u"Enter", 0, VK_RETURN, Action::Key, 3, 1, 1},
    PD(u'1', 0, 2), PD(u'2', 1, 2), PD(u'3', 2, 2), {u"Calc", 0, 0, Action::Calc, 3, 2, 1},
    {u"abc", 0, 0, Action::Letters, 0, 3, 1}, PD(u'0', 1, 3), PD(u'.', 2, 3), {u"Space", u' ', 0, Action::Key, 3, 3, 1}};
#undef PD

// A cell of the panel as it is drawn and hit: a key, or a suggested word.
struct Cell {
    RECT rc{};
    std::u16string label;  // empty for a character key, whose character is drawn
    KeyDef key{};          // the key it sends
    Action action = Action::Key;
    bool small = false;    // the label is drawn in the small font
};

struct Keyboard {
    bool shift = false, caps = false, ctrl = false, alt = false;
    bool fullScreenOpen = false;  // the full-screen keyboard is up and takes the typing
    bool hiddenForFullScreen = false;  // the panel was up and made way for the full-screen keyboard
    bool numbers = false;  // the numeric keyboard is shown
    std::optional<Cell> pressed;
    int slot = 1;
    std::u16string label;  // the current layout's text, shown on the space bar
    HFONT font = nullptr, small = nullptr;
    HINSTANCE instance = nullptr;
    Settings settings;
    std::unique_ptr<lxkbd::SuggestDict> dict;
    std::unique_ptr<lxkfull::LayoutState> layout;  // the slot's layout; none: the keys type US
    uint16_t dead = 0;                             // the dead key waiting for the next character, 0 none
    std::u16string word;                // the letters typed since the last word ended
    std::vector<std::u16string> words;  // suggested for them
};

constexpr UINT_PTR kRepeatTimer = 1;
constexpr UINT_PTR kShotTimer = 2;

// Per window, made at WM_CREATE and dropped at WM_DESTROY (or with the module).
sipim::WindowStates<Keyboard> states;

bool SuggestRow(const Keyboard& kb) {
    return kb.settings.suggest && kb.dict && !kb.numbers;
}

// The row of suggested words over the keys: each word as wide as its text, the run placed as `SuggPos`
// asks; words that do not fit are left out.
void AddWordCells(HWND hwnd, const Keyboard& kb, RECT row, std::vector<Cell>& cells) {
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, kb.small);
    const int pad = std::max(4, int(row.bottom - row.top) / 2);
    std::vector<Cell> words;
    int total = 0;
    for (const std::u16string& w : kb.words) {
        SIZE size{};
        GetTextExtentPoint32W(dc, w.c_str(), int(w.size()), &size);
        const int width = int(size.cx) + pad;
        if (total + width > row.right - row.left) break;
        Cell c;
        c.label = w;
        c.action = Action::Word;
        c.small = true;
        c.rc = RECT{total, row.top, total + width, row.bottom};
        total += width;
        words.push_back(std::move(c));
    }
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    const int room = int(row.right - row.left) - total;
    const int shift = int(row.left) + (kb.settings.suggPos == 1 ? room : kb.settings.suggPos == 2 ? room / 2 : 0);
    for (Cell& c : words) {
        c.rc.left += shift;
        c.rc.right += shift;
        cells.push_back(std::move(c));
    }
}

std::vector<Cell> Cells(HWND hwnd, const Keyboard& kb) {
    RECT client;
    GetClientRect(hwnd, &client);
    std::vector<Cell> cells;
    RECT keys = client;
    if (SuggestRow(kb)) {
        keys.top += (client.bottom - client.top) / (kRows + 1);
        AddWordCells(hwnd, kb, RECT{client.left, client.top, client.right, keys.top}, cells);
    }
    if (kb.numbers) {
        const bool large = kb.settings.large;
        const int cols = large ? 4 : 7, rows = 4;
        const int w = keys.right - keys.left, h = keys.bottom - keys.top;
        for (const PadKey& p : large ? std::span<const PadKey>(kLargePad) : std::span<const PadKey>(kStandardPad)) {
            int row = p.row;
            // The phone layout has 1 2 3 on top, the calculator layout 7 8 9.
            if (kb.settings.phone && p.ch >= u'1' && p.ch <= u'9' && row != 1) row = 2 - row;
            Cell c;
            c.rc = RECT{keys.left + p.col * w / cols, keys.top + row * h / rows,
                        keys.left + (p.col + p.width) * w / cols, keys.top + (row + 1) * h / rows};
            c.label = p.label ? p.label : u"";
            c.key = KeyDef{nullptr, p.ch, p.ch, p.vk, p.ch ? (p.ch == u' ' ? Kind::Space : Kind::Char) : Kind::Key, 1};
            c.action = p.action;
            c.small = c.label.size() > 1;
            cells.push_back(std::move(c));
        }
        return cells;
    }
    const auto& rows = kb.settings.screenshot ? kLettersShot : kLetters;
    for (int r = 0; r < kRows; ++r) {
        int units = 0;
        for (int k = 0; k < rows[size_t(r)].count; ++k) {
            const KeyDef& key = rows[size_t(r)].keys[k];
            Cell c;
            c.rc = sipim::KeyRect(keys, r, units, key.width);
            units += key.width;
            c.key = key;
            c.label = key.label ? key.label : u"";
            c.small = c.label.size() > 1;
            if (key.label && c.label == u"123") c.action = Action::Numbers;
            if (key.vk == VK_SNAPSHOT) c.action = Action::Shot;
            cells.push_back(std::move(c));
        }
    }
    return cells;
}

std::optional<Cell> HitTest(HWND hwnd, const Keyboard& kb, POINT pt) {
    for (Cell& c : Cells(hwnd, kb))
        if (pt.x >= c.rc.left && pt.x < c.rc.right && pt.y >= c.rc.top && pt.y < c.rc.bottom) return c;
    return std::nullopt;
}

// The key of the layout's grid that a character key of the panel stands for: the two keyboards give every
// character key the same virtual key.
std::optional<lxkfull::KeyPos> LayoutKey(const Keyboard& kb, const KeyDef& key) {
    if (!kb.layout || kb.numbers || key.kind != Kind::Char || key.vk == 0) return std::nullopt;
    auto pos = lxkfull::FindKeyByVirtualKey(kb.layout->grid, key.vk);
    const lxkfull::Key* k = pos ? kb.layout->grid.At(*pos) : nullptr;
    if (!k || !k->IsCharacterKey()) return std::nullopt;
    return pos;
}

// The layout's modifier state for a key. Shift picks the Shift characters and Caps the Caps ones; with
// both, Shift takes back what Caps did to a key that Caps only capitalises, as on the US keys.
uint32_t LayoutModifiers(const Keyboard& kb, lxkfull::KeyPos pos) {
    if (kb.shift && kb.caps) {
        uint16_t none = 0, alsoNone = 0;
        std::u16string normal = lxkfull::CharacterOfKey(*kb.layout, pos.row, pos.index, 0, none, false);
        std::u16string caps =
            lxkfull::CharacterOfKey(*kb.layout, pos.row, pos.index, lxkfull::kModCaps, alsoNone, false);
        std::u16string upper = normal;
        CharUpperW(upper.data());
        if (none == 0 && caps != normal && caps == upper) return 0;
    }
    if (kb.shift) return lxkfull::kModShift;
    if (kb.caps) return lxkfull::kModCaps;
    return 0;
}

// What a key gives in the keyboard's state: a character, or a dead key (`dead` its id, `ch` its mark)
// that waits for the next character.
struct KeyChar {
    char16_t ch = 0;
    uint16_t dead = 0;
};

KeyChar CharOf(const Keyboard& kb, const KeyDef& key, bool withCtrl) {
    if (withCtrl && kb.ctrl && IsLetter(key.normal)) return {char16_t(key.normal - u'a' + 1)};  // Ctrl+A is 0x01
    if (auto pos = LayoutKey(kb, key)) {
        uint16_t pending = kb.dead;
        const std::u16string text =
            lxkfull::CharacterOfKey(*kb.layout, pos->row, pos->index, LayoutModifiers(kb, *pos), pending, false);
        return {text.empty() ? u' ' : text[0], pending};
    }
    const bool upper = kb.shift != (kb.caps && IsLetter(key.normal));
    return {upper ? key.shifted : key.normal};
}

// Whether the key is the dead key that waits.
bool DeadKeyWaiting(const Keyboard& kb, const KeyDef& key) {
    if (kb.dead == 0) return false;
    auto pos = LayoutKey(kb, key);
    if (!pos) return false;
    uint16_t own = 0;
    lxkfull::CharacterOfKey(*kb.layout, pos->row, pos->index, LayoutModifiers(kb, *pos), own, false);
    return own == kb.dead;
}

bool Latched(const Keyboard& kb, const KeyDef& key) {
    return (key.kind == Kind::Shift && kb.shift) || (key.kind == Kind::Caps && kb.caps) ||
           (key.kind == Kind::Ctrl && kb.ctrl) || (key.kind == Kind::Alt && kb.alt) || DeadKeyWaiting(kb, key);
}

bool SameCell(const std::optional<Cell>& a, const Cell& b) {
    return a && SameRect(a->rc, b.rc);
}

void Suggest(Keyboard& kb) {
    kb.words.clear();
    if (kb.settings.suggest && kb.dict && kb.word.size() >= kb.settings.suggAfter)
        kb.words = kb.dict->Suggest(kb.word, kb.settings.suggWords);
}

// Shows `slot`'s layout and opens its dictionary; the window text carries the label too, so the shell and
// tools can read it.
void ShowSlot(HWND hwnd, Keyboard& kb, int slot) {
    kb.slot = slot;
    kb.label = LayoutText(slot);
    kb.settings = ReadSettings();
    kb.dict = LoadDictionary(slot);
    kb.layout = LoadLayout(slot);
    kb.dead = 0;
    kb.word.clear();
    kb.words.clear();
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

void PaintCells(HWND hwnd, HDC dc, const Keyboard& kb, const RECT& client) {
    if (SuggestRow(kb)) {
        // The words sit on a white strip with a line under it.
        RECT strip = client;
        strip.bottom = client.top + (client.bottom - client.top) / (kRows + 1);
        FillRect(dc, &strip, GetSysColorBrush(COLOR_WINDOW));
        MoveToEx(dc, strip.left, strip.bottom - 1, nullptr);
        LineTo(dc, strip.right, strip.bottom - 1);
    }
    for (const Cell& c : Cells(hwnd, kb)) {
        const bool dark = SameCell(kb.pressed, c) || Latched(kb, c.key);
        RECT rc = c.rc;
        UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
        std::u16string label = c.label;
        HFONT font = c.small ? kb.small : kb.font;
        COLORREF ink = dark ? RGB(0xFF, 0xFF, 0xFF) : RGB(0, 0, 0);
        if (c.action == Action::Word) {
            if (dark) FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            else if (c.rc.left > client.left) {
                MoveToEx(dc, rc.left, rc.top + 2, nullptr);  // a thin bar between words
                LineTo(dc, rc.left, rc.bottom - 3);
            }
            ink = dark ? RGB(0xFF, 0xFF, 0xFF) : RGB(0x00, 0x40, 0xA0);
        } else {
            SelectObject(dc, GetStockObject(dark ? BLACK_BRUSH : WHITE_BRUSH));
            Rectangle(dc, rc.left, rc.top, rc.right + 1, rc.bottom + 1);
            if (c.key.kind == Kind::Space && !kb.numbers) {
                // The space bar names the layout, in a quieter colour than the key tops; a long name is cut
                // short inside the bar rather than over its edges.
                label = kb.label;
                font = kb.small;
                ink = dark ? RGB(0xFF, 0xFF, 0xFF) : RGB(0x00, 0x40, 0xA0);
                Inflate(rc, -2, 0);
                format |= DT_END_ELLIPSIS;
            } else if (label.empty() && c.key.normal != u' ') {
                label = std::u16string(1, CharOf(kb, c.key, false).ch);
            }
        }
        SelectObject(dc, font);
        SetTextColor(dc, ink);
        DrawTextW(dc, label.c_str(), int(label.size()), &rc, format);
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
        PaintCells(hwnd, dc, kb, client);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldFont);
    SelectObject(dc, oldPen);
    DeleteObject(edge);
    EndPaint(hwnd, &ps);
}

void ClearOneShot(Keyboard& kb) {
    kb.shift = kb.ctrl = kb.alt = false;
}

// The word being typed follows the keys: letters add to it, Backspace takes one back, anything else ends it.
void FollowWord(Keyboard& kb, const KeyDef& key, char16_t typed) {
    if (key.kind == Kind::Char && typed >= 0x20 && IsCharAlphaW(typed))
        kb.word.push_back(typed);
    else if (key.vk == VK_BACK && key.kind == Kind::Key && !kb.word.empty())
        kb.word.pop_back();
    else
        kb.word.clear();
    Suggest(kb);
}

// Puts a suggested word in place of the letters typed: only what is missing when the typed letters begin the
// word as they stand, else the letters are taken back and the word typed whole, capitalised as they were.
void InsertWord(Keyboard& kb, std::u16string word) {
    if (word.compare(0, kb.word.size(), kb.word) == 0) {
        word.erase(0, kb.word.size());
    } else {
        for (size_t i = 0; i < kb.word.size(); ++i) sipim::PressKey(VK_BACK);
        if (!kb.word.empty() && IsCharUpperW(kb.word[0]) && !word.empty()) {
            WCHAR first[2] = {word[0], 0};
            CharUpperW(first);
            word[0] = first[0];
        }
    }
    for (char16_t ch : word) sipim::SendChar(ch, false);
    if (kb.settings.addSpace) sipim::SendChar(u' ', false);
    kb.word.clear();
    kb.words.clear();
}

void StartCalculator(const Keyboard& kb) {
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(kb.settings.calc.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                       &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}

// The screen as it is now, into the first free "Screenshot<n>.png" of the folder (made when missing).
bool TakeScreenshot(const std::u16string& folder) {
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    if (w <= 0 || h <= 0) return false;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;  // top row first
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = bmp && bits;
    std::vector<uint8_t> rgb;
    if (ok) {
        HGDIOBJ old = SelectObject(mem, bmp);
        ok = BitBlt(mem, 0, 0, w, h, screen, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        const auto* px = static_cast<const uint8_t*>(bits);
        rgb.resize(size_t(w) * size_t(h) * 3);
        for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
            rgb[3 * i] = px[4 * i + 2];
            rgb[3 * i + 1] = px[4 * i + 1];
            rgb[3 * i + 2] = px[4 * i];
        }
    }
    if (bmp) DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    if (!ok) return false;
    const std::string png = lxkbd::EncodePng(uint32_t(w), uint32_t(h), rgb.data());

    std::u16string dir = folder;
    while (dir.size() > 1 && dir.back() == u'\\') dir.pop_back();
    if (GetFileAttributesW(dir.c_str()) == INVALID_FILE_ATTRIBUTES) CreateDirectoryW(dir.c_str(), nullptr);
    if (dir.back() != u'\\') dir += u'\\';
    for (int n = 1; n <= 9999; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "Screenshot%d.png", n);
        const std::u16string path = dir + std::u16string(name, name + std::char_traits<char>::length(name));
        // CREATE_NEW: a screenshot never overwrites a file that is there.
        HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE) {
            if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
            return false;  // the folder cannot be written
        }
        DWORD written = 0;
        const bool whole = WriteFile(f, png.data(), DWORD(png.size()), &written, nullptr) && written == png.size();
        CloseHandle(f);
        if (!whole) DeleteFileW(path.c_str());  // no half picture is left behind
        return whole;
    }
    return false;
}

void Press(HWND hwnd, Keyboard& kb, const Cell& cell) {
    const KeyDef& key = cell.key;
    switch (cell.action) {
        case Action::Numbers:
        case Action::Letters:
            kb.numbers = cell.action == Action::Numbers;
            kb.dead = 0;
            kb.word.clear();
            kb.words.clear();
            ClearOneShot(kb);
            InvalidateRect(hwnd, nullptr, FALSE);
            return;
        case Action::Calc:
            StartCalculator(kb);
            return;
        case Action::Shot:
            // The delay lets the user put the panel away and bring up what is to be taken.
            SetTimer(hwnd, kShotTimer, kb.settings.shotSeconds * 1000, nullptr);
            return;
        case Action::Word:
            kb.dead = 0;  // the word ends what was being typed, a waiting dead key too
            InsertWord(kb, cell.label);
            InvalidateRect(hwnd, nullptr, FALSE);
            return;
        case Action::Key:
            break;
    }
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
        case Kind::Space: {
            KeyChar typed = CharOf(kb, key, true);
            if (typed.dead != 0 && !kb.ctrl) {
                // Nothing is typed yet: the dead key waits for the character it marks (Shift tapped after it
                // makes that a capital).
                kb.dead = typed.dead;
                ClearOneShot(kb);
                break;
            }
            // Space after a dead key types the mark itself.
            if (key.kind == Kind::Space && kb.dead != 0) typed.ch = lxkfull::DeadKeyDisplayChar(kb.dead);
            kb.dead = 0;
            sipim::SendChar(typed.ch, kb.shift);
            FollowWord(kb, key, kb.ctrl ? 0 : typed.ch);
            ClearOneShot(kb);
            break;
        }
        case Kind::Key:
            kb.dead = 0;  // Backspace, Enter and the arrows drop a waiting dead key
            sipim::PressKey(key.vk, key.extended);
            FollowWord(kb, key, 0);
            ClearOneShot(kb);
            break;
    }
    InvalidateRect(hwnd, nullptr, FALSE);
}

// Keys that type go on typing while held; modifiers and the panel's own keys do not.
bool Repeats(const Cell& cell) {
    return cell.action == Action::Key && (cell.key.kind == Kind::Char || cell.key.kind == Kind::Space ||
                                          cell.key.kind == Kind::Key);
}

void Release(HWND hwnd, Keyboard& kb) {
    KillTimer(hwnd, kRepeatTimer);
    if (kb.pressed) {
        kb.pressed.reset();
        ReleaseCapture();
        InvalidateRect(hwnd, nullptr, FALSE);
    }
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
                KillTimer(hwnd, kRepeatTimer);
                KillTimer(hwnd, kShotTimer);
                DeleteObject(kb->font);
                DeleteObject(kb->small);
                states.Destroy(hwnd);
            }
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            if (!kb || kb->fullScreenOpen) return 0;
            // The key under the pen is the one drawn; settings changed since then apply from this tap on.
            auto cell = HitTest(hwnd, *kb, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
            Settings now = ReadSettings();
            const bool moved = !now.SameKeys(kb->settings);
            kb->settings = std::move(now);
            if (moved) InvalidateRect(hwnd, nullptr, FALSE);
            if (!cell) return 0;
            SetCapture(hwnd);
            kb->pressed = cell;
            Press(hwnd, *kb, *cell);
            if (Repeats(*cell)) SetTimer(hwnd, kRepeatTimer, RepeatDelayMs(kb->settings), nullptr);
            return 0;
        }
        case WM_LBUTTONUP:
            if (kb) Release(hwnd, *kb);
            return 0;
        case WM_TIMER:
            if (!kb) return 0;
            if (wp == kRepeatTimer) {
                if (kb->pressed && Repeats(*kb->pressed)) {
                    Press(hwnd, *kb, *kb->pressed);
                    SetTimer(hwnd, kRepeatTimer, RepeatIntervalMs(kb->settings), nullptr);
                } else {
                    KillTimer(hwnd, kRepeatTimer);
                }
            } else if (wp == kShotTimer) {
                KillTimer(hwnd, kShotTimer);
                if (kb->settings.screenshot) TakeScreenshot(kb->settings.shotFolder);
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
                Release(hwnd, *kb);
            }
            return 0;
        case sipim::kQueryShift:
            return kb ? ModifierState(*kb) : 0;
        case kFullKbdDone:
            if (kb && kb->fullScreenOpen != (wp != 0)) {
                kb->fullScreenOpen = wp != 0;
                Release(hwnd, *kb);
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
