// Menus: menu handles and their items, MENU and MENUEX templates from any module's resources, and popup
// menus that open inside the screen, follow the pen and the arrow keys, and close on a chosen item, a tap
// outside them or Escape.
#include "user/menu.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "kernel/text.h"
#include "lx/gdi.h"
#include "lx/kernel.h"
#include "lx/resources.h"
#include "user/system_classes.h"
#include "user/wm.h"

namespace lx::user {

// ---- templates ----

namespace {

// A forward cursor over a template's bytes. It does not own them, so they must outlive the reader.
// The readers return false when the data runs out, which lets the parsers below chain calls with
// || and stop at the first short field.
class TemplateReader {
  public:
    explicit TemplateReader(std::span<const uint8_t> data) : data_(data) {}
    bool Word(uint16_t& v) { return Read(&v, 2); }
    bool Dword(uint32_t& v) { return Read(&v, 4); }
    // Collects characters up to a zero, which is consumed but not stored. A text cut off before
    // its zero is a failure, though the characters read so far stay in out.
    bool Text(std::u16string& out) {
        out.clear();
        for (;;) {
            uint16_t c = 0;
            if (!Word(c)) return false;
            if (c == 0) return true;
            out.push_back(char16_t(c));
        }
    }
    bool Skip(size_t n) {
        // Compared with the bytes that remain, not as pos_ + n, so a huge n cannot wrap round and
        // pass. The subtraction itself cannot wrap because pos_ never exceeds the size.
        if (n > data_.size() - pos_) return false;
        pos_ += n;
        return true;
    }
    // MENUEX fields start on a DWORD boundary of the template; the last item's padding may be left out.
    bool AlignDword() { return Skip(std::min((4 - pos_ % 4) % 4, data_.size() - pos_)); }
    // The position just past the last byte is accepted; the next read from there then fails.
    bool At(size_t pos) {
        if (pos > data_.size()) return false;
        pos_ = pos;
        return true;
    }

  private:
    // On failure nothing is written and the position stays put. The copy goes through memcpy
    // because a field may sit at an address not aligned for its type.
    bool Read(void* out, size_t n) {
        if (n > data_.size() - pos_) return false;
        std::memcpy(out, data_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    std::span<const uint8_t> data_;
    // Stays within 0 to data_.size(); the remaining-length checks in Skip and Read depend on it.
    size_t pos_ = 0;
};

// A MENU menu: items until one carries MF_END, a popup's items right after its text.
bool ReadMenu(TemplateReader& r, std::vector<MenuTemplateItem>& out, int depth, size_t& total) {
    if (depth > kMaxMenuDepth) return false;
    for (;;) {
        // total is shared by reference through the whole recursion, so the limit covers the
        // template as a whole and not one popup.
        if (++total > kMaxMenuItems) return false;
        uint16_t flags = 0;
        if (!r.Word(flags)) return false;
        // Taken before the bit is cleared, because it is needed again after the item's text and
        // children are read. With flags of MF_POPUP | MF_END (0x90), the item is a popup and also
        // the last of its own list.
        bool last = flags & MF_END;
        flags &= uint16_t(~MF_END);  // the end mark has MF_HILITE's value
        MenuTemplateItem item;
        item.popup = flags & MF_POPUP;
        if (!item.popup) {
            uint16_t id = 0;
            if (!r.Word(id)) return false;
            item.id = id;
        }
        if (!r.Text(item.text)) return false;
        // One word carries both kinds of flag here. They are split because MenuTemplateItem keeps
        // state and type apart, as MENUEX does in its separate fields.
        item.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_DEFAULT);
        item.type = flags & (MF_MENUBARBREAK | MF_MENUBREAK | MF_SEPARATOR | MF_RIGHTJUSTIFY);
        // windres writes MENUITEM SEPARATOR as an item without text.
        if (!item.popup && item.text.empty()) item.type |= MF_SEPARATOR;
        // The children use up their own end mark, so when this returns the reader stands at the
        // popup's next sibling, and last still speaks for the popup itself.
        if (item.popup && !ReadMenu(r, item.children, depth + 1, total)) return false;
        out.push_back(std::move(item));
        if (last) return true;
    }
}

// A MENUEX menu: type, state, id, resource flags (1 popup, 0x80 last), text, and a popup's help id and items.
bool ReadMenuEx(TemplateReader& r, std::vector<MenuTemplateItem>& out, int depth, size_t& total) {
    if (depth > kMaxMenuDepth) return false;
    for (;;) {
        if (++total > kMaxMenuItems) return false;
        uint32_t type = 0, state = 0, id = 0;
        uint16_t info = 0;
        // The order of the reads is the layout of the item: 4 + 4 + 4 + 2 bytes, then the text
        // directly after them.
        if (!r.Dword(type) || !r.Dword(state) || !r.Dword(id) || !r.Word(info)) return false;
        MenuTemplateItem item;
        // For an item at offset 8, the fixed part ends at 22 and the text "Cut" with its zero at
        // 30, so two bytes are skipped and the next field is read at 32.
        if (!r.Text(item.text) || !r.AlignDword()) return false;
        // Whether the item is a popup is decided by bit 0 of the resource flags alone, so a stray
        // MF_POPUP in the type is dropped rather than kept as a second answer.
        item.type = type & ~UINT(MF_POPUP);
        item.state = state;
        item.id = id;
        item.popup = info & 1;
        if (item.popup) {
            uint32_t helpId = 0;
            // The help id is read to step over it and is not kept.
            if (!r.Dword(helpId) || !ReadMenuEx(r, item.children, depth + 1, total)) return false;
        }
        out.push_back(std::move(item));
        if (info & 0x80) return true;
    }
}

}  // namespace

// Reads either template form, told apart by the version word, into a tree of items. It is all or
// nothing: an unknown version, a cut-off field, or too many items or levels gives nullopt and no
// partial tree. A tree that is returned has at least one item, since both readers store an item
// before they can succeed.
std::optional<std::vector<MenuTemplateItem>> ParseMenuTemplate(std::span<const uint8_t> data) {
    TemplateReader r(data);
    uint16_t version = 0, offset = 0;
    if (!r.Word(version) || !r.Word(offset)) return std::nullopt;
    std::vector<MenuTemplateItem> items;
    size_t total = 0;
    if (version == 0) {
        // In a MENU template the offset is the number of header bytes to step over after the two
        // words. Depth starts at 1, so the top list counts as a level against kMaxMenuDepth.
        if (!r.Skip(offset) || !ReadMenu(r, items, 1, total)) return std::nullopt;
    } else if (version == 1) {
        // The offset counts from the end of the offset field to the first item.
        if (!r.At(size_t(4) + offset) || !ReadMenuEx(r, items, 1, total)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    return items;
}

// ---- menu handles ----

namespace {

// One entry of a menu. A non-null sub is what makes it a popup item. It is a handle and not a
// pointer, so it may name a menu that has since been destroyed and has to go through FindMenu at
// each use.
struct MenuItem {
    UINT type = MFT_STRING;
    UINT state = 0;
    UINT id = 0;
    HMENU sub = nullptr;
    std::u16string text;
    // The program's own value: set by MakeItem for an owner-drawn item or through
    // SetMenuItemInfoW, and handed back by GetMenuItemInfoW.
    ULONG_PTR data = 0;
    bool Separator() const { return type & MFT_SEPARATOR; }
    // Grayed and disabled are treated alike: either one draws the item in gray and keeps it from
    // being chosen or opened.
    bool Grayed() const { return state & (MF_GRAYED | MF_DISABLED); }
};

// A menu belongs to the process that created it and is dropped when that process ends, whether or
// not another menu still refers to it.
struct Menu {
    uint32_t pid = 0;
    bool popup = false;
    std::vector<MenuItem> items;
};

struct Tracker;

// The menus of one device, for all its processes. A std::map keeps its elements in place, so a
// Menu pointer survives the creation or removal of other menus and goes bad only when its own menu
// is erased.
struct MenuState {
    std::map<uintptr_t, Menu> menus;
    uintptr_t next = 0x300004;   // apart from window (0x100004), drawing and hook handles
    Tracker* tracker = nullptr;  // the popup menu that is open, on the stack of the thread running it
    uint32_t trackerPid = 0;
};
// Its address is the key of this state in the kernel's table; its value plays no part.
const char kMenuKey = 0;

// Creates the state on first use and, in the same step, registers the clean-up for ended
// processes, so the callback is added once per state.
MenuState& StateOfMenus(Device& dev) {
    auto& slot = dev.Kern().PartState(&kMenuKey);
    if (!slot) {
        auto state = std::make_shared<MenuState>();
        MenuState* raw = state.get();
        // The slot shares ownership, which is what keeps raw good once the local pointer goes. The
        // callback holds the plain pointer and so adds no owner of its own.
        slot = state;
        dev.Kern().OnProcessEnd([raw](uint32_t pid) {
            // Erasing by owner needs no walk down the submenus: those made by the same process
            // match as well.
            std::erase_if(raw->menus, [pid](const auto& e) { return e.second.pid == pid; });
            // The thread of an ended process never comes back to close its menu.
            if (raw->tracker && raw->trackerPid == pid) raw->tracker = nullptr;
        });
    }
    return *static_cast<MenuState*>(slot.get());
}

MenuState& Menus() {
    return StateOfMenus(lx::Dev());
}

// Looks a handle up without touching the last error. Null and stale handles give nullptr, as
// handed-out values start at 0x300004.
Menu* FindMenu(HMENU h) {
    auto& m = Menus().menus;
    auto it = m.find(reinterpret_cast<uintptr_t>(h));
    return it == m.end() ? nullptr : &it->second;
}

// The same lookup for calls that must report a bad handle through GetLastError.
Menu* CheckedMenu(HMENU h) {
    Menu* m = FindMenu(h);
    if (!m) SetLastError(ERROR_INVALID_MENU_HANDLE);
    return m;
}

HMENU NewMenu(bool popup) {
    MenuState& st = Menus();
    HMENU h = reinterpret_cast<HMENU>(st.next);
    // The counter only moves forward (0x300004, 0x300008, 0x30000C), so the handle of a freed menu
    // is not given to the next one and a stale copy finds nothing.
    st.next += 4;
    Menu& m = st.menus[reinterpret_cast<uintptr_t>(h)];
    m.pid = CurrentPid();
    m.popup = popup;
    return h;
}

// Frees a menu and the menus below it. A handle that is already gone is ignored, so a submenu
// named by two items is freed once and the second visit does nothing.
void FreeMenu(HMENU h, int depth = 0) {
    Menu* m = FindMenu(h);
    if (!m) return;
    // The handles are copied out first, because erasing the menu destroys the items that hold
    // them.
    std::vector<HMENU> subs;
    for (auto& item : m->items)
        if (item.sub) subs.push_back(item.sub);
    // Erased before going down, so a submenu that leads back here finds no menu and returns. From
    // this line on m points at nothing.
    Menus().menus.erase(reinterpret_cast<uintptr_t>(h));
    // A menu that holds itself somewhere below does not loop.
    if (depth < 64)
        for (HMENU s : subs) FreeMenu(s, depth + 1);
}

// Where a search ended. A null menu means not found. The index holds good only until items are
// inserted into or removed from that menu.
struct ItemRef {
    Menu* menu = nullptr;
    size_t index = 0;
};

// An item by position in the menu, or by command anywhere in it and its submenus (the first found).
ItemRef FindItem(Menu* m, UINT what, UINT flags, int depth = 0) {
    if (!m) return {};
    // A position counts in this one menu and does not reach into submenus. MF_BYCOMMAND is zero,
    // so a search by command is simply the absence of this flag.
    if (flags & MF_BYPOSITION) return what < m->items.size() ? ItemRef{m, what} : ItemRef{};
    for (size_t i = 0; i < m->items.size(); ++i) {
        MenuItem& item = m->items[i];
        if (!item.sub && item.id == what) return ItemRef{m, i};
        // Depth first, so a match inside a submenu comes before the popup item itself and before
        // later siblings. A submenu handle that no longer exists gives an empty result, and the
        // depth limit ends the search in a menu that contains itself.
        if (item.sub && depth < kMaxMenuDepth) {
            if (ItemRef r = FindItem(FindMenu(item.sub), what, flags, depth + 1); r.menu) return r;
        }
        // A popup item is found by its command too when it has one.
        if (item.sub && item.id == what && what != 0) return ItemRef{m, i};
    }
    return {};
}

// Builds a MenuItem from AppendMenu / InsertMenu arguments; false for a popup naming no menu.
bool MakeItem(UINT flags, UINT_PTR idOrMenu, LPCWSTR text, MenuItem& out) {
    // Starts from a blank item, so nothing from the caller's earlier use of out is left behind,
    // even on failure.
    out = MenuItem{};
    out.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_DEFAULT | MF_HILITE);
    out.type =
        flags & (MF_SEPARATOR | MF_MENUBREAK | MF_MENUBARBREAK | MF_BITMAP | MF_OWNERDRAW | MF_RIGHTJUSTIFY);
    // With MF_POPUP the argument is a menu handle, otherwise a command. A popup item made here
    // therefore keeps id 0, which is why FindItem does not match popups for command 0.
    if (flags & MF_POPUP) {
        HMENU sub = reinterpret_cast<HMENU>(idOrMenu);
        if (!FindMenu(sub)) {
            SetLastError(ERROR_INVALID_MENU_HANDLE);
            return false;
        }
        out.sub = sub;
    } else {
        out.id = UINT(idOrMenu);
    }
    // Bitmap and owner-drawn items carry a handle or a value there, never text.
    if (!(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) && text) out.text = text;
    // For an owner-drawn item the text argument is stored as a plain value and is not read as a
    // string.
    if ((flags & MF_OWNERDRAW) && text) out.data = reinterpret_cast<ULONG_PTR>(text);
    return true;
}

// Turns a parsed tree into live menus owned by the calling process. The children become menus of
// their own, tied to the parent through the handle in sub. The recursion is as deep as the tree,
// which ParseMenuTemplate has already limited.
HMENU Build(const std::vector<MenuTemplateItem>& items, bool popup) {
    HMENU h = NewMenu(popup);
    for (const MenuTemplateItem& t : items) {
        MenuItem item;
        item.type = t.type;
        item.state = t.state;
        item.id = t.id;
        item.text = t.text;
        if (t.popup) item.sub = Build(t.children, true);
        // The parent is looked up here, after the children are built, so no Menu pointer is held
        // while the recursive call adds menus to the map.
        if (Menu* m = FindMenu(h)) m->items.push_back(std::move(item));
    }
    return h;
}

// The text as a person sees it: "&&" is an ampersand, another '&' only marks the next letter.
std::u16string Shown(std::u16string_view text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Steps onto the character after the mark and lets the push below take it. "Cut && &Paste"
        // becomes "Cut & Paste", and a lone '&' at the very end is dropped.
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        else if (text[i] == u'&')
            continue;
        out.push_back(text[i]);
    }
    return out;
}

// ---- popup menus ----

struct Level {
    // One open popup: levels[0] is the menu the program asked for, and each further level is a
    // submenu of the one before it. The level owns its window, which CloseFrom destroys.
    HMENU menu = nullptr;
    HWND window = nullptr;
    RECT screen{};            // the window on the screen
    // Filled by Layout, one per item at that moment. The program can change the menu while it is
    // open, so code that walks both lists stops at the shorter one.
    std::vector<RECT> rects;  // each item's rectangle in the window's client area
    // Index of the highlighted item, or -1 for none. It is also the item that Enter acts on and
    // the one the pen must be lifted over.
    int hot = -1;
};

// The state of one run of a popup menu, from TrackPopupMenuEx to its return. The pen and key
// handlers do not close the menu themselves: they set done or cancel, and Run leaves its loop on
// either.
struct Tracker {
    uint32_t tid = 0;
    uint32_t pid = 0;
    HWND owner = nullptr;
    UINT flags = 0;
    std::vector<Level> levels;
    bool pressedInside = false;  // the pen went down on the menu, so lifting it may choose
    bool done = false;
    bool cancel = false;
    // Counts only together with done; a cancelled menu reports 0.
    UINT chosen = 0;
    // This and the sizes below are in pixels and are set by Measure before a level is laid out.
    // The ones here only keep them from being zero.
    int scale = 1;
    int itemHeight = 1;
    int separatorHeight = 1;
    int checkWidth = 1;
    int arrowWidth = 1;
};

// Declared ahead because the class entry below needs its address, while its body needs the tracker
// code that follows.
LRESULT MenuWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
const SystemClass kMenuClass{{u"MNU", MenuWindowProc, 0, 4}};

// The open popup menu of the current device, or null when none is open.
Tracker* Current() {
    return Menus().tracker;
}

// Tells the menu's own windows from others. The result points into levels and is good only until a
// level is opened or closed.
Level* LevelOf(Tracker& t, HWND hwnd) {
    for (auto& l : t.levels)
        if (l.window == hwnd) return &l;
    return nullptr;
}

void Measure(Tracker& t, HDC dc) {
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    // Whole steps only: 96 dpi gives 1, 144 still gives 1, and 192 gives 2. The floor of 1 keeps a
    // coarser screen from making the sizes zero.
    t.scale = std::max(1, GetDeviceCaps(dc, LOGPIXELSY) / 96);
    t.itemHeight = std::max<int>(1, tm.tmHeight + 8 * t.scale);
    t.separatorHeight = 7 * t.scale;
    t.checkWidth = 14 * t.scale;
    t.arrowWidth = 14 * t.scale;
}

int TextWidth(HDC dc, std::u16string_view s) {
    SIZE size{};
    if (!s.empty()) GetTextExtentPoint32W(dc, s.data(), int(s.size()), &size);
    return size.cx;
}

// Lays the items out top to bottom; the size of the popup's window (with its one-pixel border).
SIZE Layout(Tracker& t, Level& level, HDC dc) {
    Menu* m = FindMenu(level.menu);
    level.rects.clear();
    // A menu of short texts, or of none, is still 40 scaled pixels wide.
    int width = 40 * t.scale, y = 0;
    size_t count = m ? m->items.size() : 0;
    for (size_t i = 0; i < count; ++i) {
        const MenuItem& item = m->items[i];
        int h = item.Separator() ? t.separatorHeight : t.itemHeight;
        // The right edge is not known until the widest item has been measured; it is filled in
        // after the loop. Separators get a rectangle too, so that rects and items share their
        // indices.
        level.rects.push_back(RECT{0, y, 0, y + h});
        y += h;
        if (item.Separator()) continue;
        std::u16string shown = Shown(item.text);
        size_t tab = shown.find(u'\t');
        int w = TextWidth(dc, shown.substr(0, tab));
        // The part after a tab is the shortcut, drawn at the right edge. At scale 1, texts of 30
        // and 40 pixels give 30 + 12 + 40 = 82, and with the check and arrow columns 14 + 82 + 14
        // = 110.
        if (tab != std::u16string::npos) w += 12 * t.scale + TextWidth(dc, shown.substr(tab + 1));
        width = std::max(width, t.checkWidth + w + t.arrowWidth);
    }
    // A menu without items still opens as a small empty box.
    if (count == 0) y = t.itemHeight / 2;
    for (RECT& r : level.rects) r.right = width;
    return SIZE{width + 2, y + 2};
}

// Places a popup of the given size at a point by the alignment flags: flipped to the other side of the
// point when it would leave the screen, then kept inside it, and off the excluded rectangle when one is
// given.
RECT Place(POINT at, SIZE size, UINT flags, const RECT* exclude) {
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    // A popup larger than the screen is cut to it, and the alignment below works with the cut
    // size.
    int w = std::min<int>(size.cx, sw), h = std::min<int>(size.cy, sh);
    int left = at.x, top = at.y;
    if (flags & TPM_CENTERALIGN)
        left = at.x - w / 2;
    else if (flags & TPM_RIGHTALIGN)
        left = at.x - w;
    if (flags & TPM_VCENTERALIGN)
        top = at.y - h / 2;
    else if (flags & TPM_BOTTOMALIGN)
        top = at.y - h;
    // On a screen 480 wide, a popup of 100 at x = 450 would end at 550, so it flips to start at
    // 350.
    if (left + w > sw) left = at.x - w;
    if (left < 0 && (flags & TPM_RIGHTALIGN)) left = at.x;
    if (top + h > sh) top = at.y - h;
    if (top < 0 && (flags & TPM_BOTTOMALIGN)) top = at.y;
    // Only an actual overlap moves the popup. TPM_VERTICAL sends it below the rectangle, or above
    // when there is no room; otherwise it goes to the right, or to the left.
    if (exclude) {
        RECT r{left, top, left + w, top + h};
        if (!Empty(Intersect(r, *exclude))) {
            if (flags & TPM_VERTICAL)
                top = exclude->bottom + h <= sh ? exclude->bottom : exclude->top - h;
            else
                left = exclude->right + w <= sw ? exclude->right : exclude->left - w;
        }
    }
    // Comes last so that staying on the screen wins over the alignment and over the excluded
    // rectangle. The inner max keeps the upper bound of the clamp from falling below zero.
    left = std::clamp(left, 0, std::max(0, sw - w));
    top = std::clamp(top, 0, std::max(0, sh - h));
    return RECT{left, top, left + w, top + h};
}

// Closes the levels from the given depth down, innermost first; 0 closes the whole menu. With
// nothing that deep it does nothing, so it may be called twice.
void CloseFrom(Tracker& t, size_t depth) {
    while (t.levels.size() > depth) {
        // The level is removed before its window is destroyed. Messages sent during the
        // destruction then find no level in MenuWindowProc and cannot cancel the menu or paint
        // from a dead entry.
        HWND w = t.levels.back().window;
        t.levels.pop_back();
        if (w && IsWindow(w)) DestroyWindow(w);
    }
}

// Opens a popup: the owner may fill it on WM_INITMENUPOPUP; its window goes at `at` (a menu) or beside the
// item that opened it (a submenu).
bool OpenLevel(Tracker& t, HMENU menu, POINT at, const RECT* exclude, int index) {
    // The message runs the owner's code, which may refill the menu, destroy it or end the
    // tracking. That is why the menu is looked up and the flags are tested only after it returns.
    if (!(t.flags & TPM_NONOTIFY))
        SendMessageW(t.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu),
                     MAKELPARAM(WORD(index), FALSE));
    if (!FindMenu(menu) || t.done || t.cancel) return false;
    Level level;
    level.menu = menu;
    // No window exists yet, so the items are measured in a memory context with the font that
    // PaintLevel uses later.
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return false;
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    Measure(t, dc);
    SIZE size = Layout(t, level, dc);
    DeleteDC(dc);
    RECT r;
    if (t.levels.empty()) {
        // The program's alignment flags and excluded rectangle apply to the first popup only.
        r = Place(at, size, t.flags, exclude);
    } else {
        // A submenu opens to the right of its item, or to the left when the screen has no room there.
        int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
        const RECT& parent = t.levels.back().screen;
        // Overlaps the parent by two scaled pixels. With a screen of 480, a parent from 300 to 420
        // and a width of 100, left is 418; that would end at 518, so the submenu goes to 300 - 100
        // + 2 = 202.
        int left = parent.right - 2 * t.scale;
        if (left + size.cx > sw) left = parent.left - size.cx + 2 * t.scale;
        left = std::clamp<int>(left, 0, std::max<int>(0, sw - size.cx));
        // The one pixel is the submenu's own border: without it the first item would sit a pixel
        // below the item that opened it.
        int top = std::clamp<int>(at.y - 1, 0, std::max<int>(0, sh - size.cy));
        r = RECT{left, top, left + std::min<int>(size.cx, sw), top + std::min<int>(size.cy, sh)};
    }
    level.screen = r;
    // Created without activation, so opening the menu does not take the activation from the
    // program's window.
    level.window =
        CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, u"MNU", u"", WS_POPUP | WS_BORDER, r.left, r.top,
                        r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    if (!level.window) return false;
    // Must come before the window is shown: UpdateWindow paints at once, and MenuWindowProc paints
    // only a window it finds in levels.
    t.levels.push_back(std::move(level));
    ShowWindow(t.levels.back().window, SW_SHOWNOACTIVATE);
    UpdateWindow(t.levels.back().window);
    return true;
}

void Redraw(Level& l) {
    if (l.window) InvalidateRect(l.window, nullptr, TRUE);
}

// Looks the menu and the index up afresh at each call, since the program may have destroyed the
// menu or removed items while it is open. An index of -1 gives null.
MenuItem* ItemOf(Level& l, int index) {
    Menu* m = FindMenu(l.menu);
    if (!m || index < 0 || size_t(index) >= m->items.size()) return nullptr;
    return &m->items[size_t(index)];
}

void SetHot(Tracker& t, size_t depth, int index) {
    Level& l = t.levels[depth];
    // Pen moves within one item end here, which avoids a repaint for each of them.
    if (l.hot == index) return;
    l.hot = index;
    Redraw(l);
}

// The item of a level under a screen point, or -1.
int ItemAt(const Level& l, POINT screen) {
    // From the screen to the client area; the extra 1 is the border. With the window at 100, a pen
    // at 101 is client 0.
    POINT p{screen.x - l.screen.left - 1, screen.y - l.screen.top - 1};
    for (size_t i = 0; i < l.rects.size(); ++i)
        if (Contains(l.rects[i], p)) return int(i);
    return -1;
}

// The deepest open level under a screen point, or -1 outside every popup.
int LevelAt(const Tracker& t, POINT screen) {
    // Searched from the innermost level, because a submenu lies over the edge of its parent and
    // has to win there. The test lowers d before the body uses it, so the unsigned index does not
    // pass below zero.
    for (size_t d = t.levels.size(); d-- > 0;)
        if (Contains(t.levels[d].screen, screen)) return int(d);
    return -1;
}

void OpenSubmenu(Tracker& t, size_t depth, int index) {
    MenuItem* item = ItemOf(t.levels[depth], index);
    if (!item || !item->sub || item->Grayed()) return;
    // Already open for this item: leaving it alone keeps the submenu and its deeper levels while
    // the pen moves along the item.
    if (t.levels.size() > depth + 1 && t.levels[depth + 1].menu == item->sub) return;
    CloseFrom(t, depth + 1);
    RECT r = t.levels[depth].rects[size_t(index)];
    // For a submenu OpenLevel uses only the y, which is the item's top on the screen including the
    // border; it works out the left edge from the parent.
    POINT at{t.levels[depth].screen.right, t.levels[depth].screen.top + 1 + r.top};
    OpenLevel(t, item->sub, at, nullptr, index);
}

// A grayed item cannot be chosen: the menu stays open, as on the platform.
void Choose(Tracker& t, MenuItem& item) {
    // Choosing only records the command. Run sees done after the current message, and
    // TrackPopupMenuEx delivers the result. An item with command 0 closes the menu but counts as
    // nothing chosen.
    if (item.Separator() || item.sub || item.Grayed()) return;
    t.chosen = item.id;
    t.done = true;
}

// Handles one pen message, its point already in screen coordinates. A press or a drag highlights
// the item beneath and opens or closes submenus to suit; lifting the pen chooses.
void Pen(Tracker& t, UINT msg, POINT screen) {
    int depth = LevelAt(t, screen);
    if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) {
        if (depth < 0) {
            t.cancel = true;  // a tap outside every popup closes the menu, and goes no further
            return;
        }
        t.pressedInside = true;
    }
    // Until the pen has gone down on the menu, moves and lifts are ignored. The lift that ends the
    // tap which opened the menu therefore chooses nothing.
    if (depth < 0 || !t.pressedInside) return;
    size_t d = size_t(depth);
    int index = ItemAt(t.levels[d], screen);
    if (msg == WM_LBUTTONUP) {
        t.pressedInside = false;
        MenuItem* item = ItemOf(t.levels[d], index);
        // The item must also be the highlighted one, so a lift at a place that no press or move
        // has reported does not choose.
        if (item && index == t.levels[d].hot) Choose(t, *item);
        return;
    }
    // Between items or on the border the index is -1: the highlight goes out and the deeper levels
    // close.
    SetHot(t, d, index);
    MenuItem* item = ItemOf(t.levels[d], index);
    if (item && item->sub)
        OpenSubmenu(t, d, index);
    else
        CloseFrom(t, d + 1);
}

// Moves the hot item of the innermost popup by one, over separators, round the ends.
void Step(Tracker& t, int direction) {
    Level& l = t.levels.back();
    Menu* m = FindMenu(l.menu);
    if (!m || m->items.empty()) return;
    int n = int(m->items.size());
    int i = l.hot;
    // At most one round, so a menu made of separators alone ends the loop with the highlight
    // unchanged. Grayed items are not skipped: they can be highlighted but not chosen.
    for (int k = 0; k < n; ++k) {
        // With nothing highlighted, down starts at the first item and up at the last. Adding n
        // keeps the remainder from going negative: from 0 upward in five items, (0 - 1 + 5) % 5 is
        // 4.
        i = i < 0 ? (direction > 0 ? 0 : n - 1) : (i + direction + n) % n;
        if (!m->items[size_t(i)].Separator()) {
            SetHot(t, t.levels.size() - 1, i);
            return;
        }
    }
}

// Keys act on the innermost popup only; the levels above keep their highlight and take over when
// it closes.
void Keys(Tracker& t, WPARAM vk) {
    if (t.levels.empty()) return;
    size_t d = t.levels.size() - 1;
    switch (vk) {
        case VK_UP:
            Step(t, -1);
            break;
        case VK_DOWN:
            Step(t, 1);
            break;
        case VK_RIGHT:
        case VK_RETURN: {
            MenuItem* item = ItemOf(t.levels[d], t.levels[d].hot);
            if (!item) break;
            if (item->sub) {
                OpenSubmenu(t, d, t.levels[d].hot);
                // Steps to the first item only when a level was really added; a grayed item or a
                // failed opening leaves the highlight where it was.
                if (t.levels.size() > d + 1) Step(t, 1);
            } else if (vk == VK_RETURN) {
                Choose(t, *item);
            }
            break;
        }
        case VK_LEFT:
            // Closes the innermost submenu and returns to its parent. On the first level the key
            // does nothing, while Escape there ends the menu.
            if (d > 0) CloseFrom(t, d);
            break;
        case VK_ESCAPE:
            if (d > 0)
                CloseFrom(t, d);
            else
                t.cancel = true;
            break;
        default:
            break;
    }
}

bool IsPen(UINT msg) {
    return msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP || msg == WM_MOUSEMOVE || msg == WM_LBUTTONDBLCLK;
}
bool IsKey(UINT msg) {
    return msg >= WM_KEYFIRST && msg <= WM_KEYLAST;
}

// The menu's own loop: pen and key input work the menu; everything else is dispatched as usual.
void Run(Tracker& t) {
    // With the capture on the first popup, taps outside the menu arrive here too, which is how Pen
    // gets to see and act on them.
    SetCapture(t.levels.front().window);
    while (!t.done && !t.cancel) {
        MSG msg;
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        // 0 is WM_QUIT and a negative value an error; both end the menu. The quit was taken from
        // the queue by this loop, so it has to be posted again.
        if (got <= 0) {
            if (got == 0) PostQuitMessage(int(msg.wParam));  // the program's own loop sees the quit too
            t.cancel = true;
            break;
        }
        if (IsPen(msg.message) && msg.hwnd && LevelOf(t, msg.hwnd)) {
            // The coordinates are relative to the window that received the message, often the
            // first popup even when the pen is over a submenu. Pen compares levels by screen
            // position, hence the conversion. The macros keep the sign, which matters left of or
            // above the window.
            POINT p{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
            ClientToScreen(msg.hwnd, &p);
            Pen(t, msg.message, p);
        } else if (IsKey(msg.message)) {
            // Releases and character messages are swallowed as well, so the program does not
            // receive halves of keystrokes meant for the menu.
            if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) Keys(t, msg.wParam);
        } else {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Dispatched messages run the program's code, so the owner and the capture are tested
        // again after each message.
        if (!IsWindow(t.owner)) t.cancel = true;
        if (!t.levels.empty() && GetCapture() != t.levels.front().window) t.cancel = true;
    }
}

void DrawCheck(HDC dc, RECT box, int scale, COLORREF color, bool radio) {
    HBRUSH brush = CreateSolidBrush(color);
    int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    if (radio) {
        int r = 3 * scale;
        // Draws a disc row by row: dx is the largest half-width with dx * dx + dy * dy <= r * r.
        // At scale 1, r is 3 and the rows are 1, 5, 5, 7, 5, 5 and 1 pixels wide.
        for (int dy = -r; dy <= r; ++dy) {
            int dx = 0;
            while ((dx + 1) * (dx + 1) + dy * dy <= r * r) ++dx;
            RECT line{cx - dx, cy + dy, cx + dx + 1, cy + dy + 1};
            FillRect(dc, &line, brush);
        }
    } else {
        // A tick: a short stroke down to the right, then a long one up to the right.
        int s = 2 * scale;
        // At scale 1 this places 2 by 2 blocks at (cx - 3, cy - 1), (cx - 2, cy) and (cx - 1, cy +
        // 1). The long stroke goes on from (cx, cy + 1) to (cx + 4, cy - 3).
        for (int i = 0; i < 3 * scale; ++i) {
            RECT a{cx - 3 * scale + i, cy - scale + i, cx - 3 * scale + i + s, cy - scale + i + s};
            FillRect(dc, &a, brush);
        }
        for (int i = 0; i < 5 * scale; ++i) {
            RECT b{cx + i, cy + 2 * scale - i - 1, cx + i + s, cy + 2 * scale - i - 1 + s};
            FillRect(dc, &b, brush);
        }
    }
    DeleteObject(brush);
}

void DrawSubmenuArrow(HDC dc, RECT box, int scale, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    int cx = (box.left + box.right) / 2 - scale, cy = (box.top + box.bottom) / 2;
    int half = 3 * scale;
    // A solid triangle pointing right, drawn in columns that shrink by two pixels: at scale 1 they
    // are 7, 5, 3 and 1 high.
    for (int col = 0; col <= half; ++col) {
        int h = half - col;
        RECT line{cx + col, cy - h, cx + col + 1, cy + h + 1};
        FillRect(dc, &line, brush);
    }
    DeleteObject(brush);
}

void PaintLevel(Tracker& t, Level& l) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(l.window, &ps);
    if (!dc) return;
    RECT client{};
    GetClientRect(l.window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_MENU));
    HFONT old = static_cast<HFONT>(SelectObject(dc, GetStockObject(SYSTEM_FONT)));
    SetBkMode(dc, TRANSPARENT);
    Menu* m = FindMenu(l.menu);
    // Bounded by both lists, since the items may have changed after Layout. A menu destroyed
    // meanwhile leaves just the background.
    for (size_t i = 0; m && i < m->items.size() && i < l.rects.size(); ++i) {
        const MenuItem& item = m->items[i];
        RECT r = l.rects[i];
        if (item.Separator()) {
            RECT line{r.left + 2 * t.scale, (r.top + r.bottom) / 2, r.right - 2 * t.scale,
                      (r.top + r.bottom) / 2 + t.scale};
            FillRect(dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
            continue;
        }
        bool hot = int(i) == l.hot;
        if (hot) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
        // Gray wins over the highlight, so a grayed item under the pen still reads as unavailable.
        COLORREF color = GetSysColor(item.Grayed() ? COLOR_GRAYTEXT
                                     : hot         ? COLOR_HIGHLIGHTTEXT
                                                   : COLOR_MENUTEXT);
        SetTextColor(dc, color);
        if (item.state & MF_CHECKED)
            DrawCheck(dc, RECT{r.left, r.top, r.left + t.checkWidth, r.bottom}, t.scale, color,
                      item.type & MFT_RADIOCHECK);
        std::u16string shown = Shown(item.text);
        size_t tab = shown.find(u'\t');
        // The same check and arrow columns that Layout added to the width. Both parts of the text
        // share this rectangle, one from the left and one from the right.
        RECT tr{r.left + t.checkWidth, r.top, r.right - t.arrowWidth, r.bottom};
        // Shown has already dealt with the '&' marks, so DrawTextW must not look for prefixes
        // again, or it would swallow an ampersand that is meant to be seen.
        std::u16string left = shown.substr(0, tab);
        if (!left.empty())
            DrawTextW(dc, left.c_str(), int(left.size()), &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        if (tab != std::u16string::npos) {
            std::u16string right = shown.substr(tab + 1);
            if (!right.empty())
                DrawTextW(dc, right.c_str(), int(right.size()), &tr,
                          DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
        }
        if (item.sub)
            DrawSubmenuArrow(dc, RECT{r.right - t.arrowWidth, r.top, r.right, r.bottom}, t.scale, color);
    }
    // The earlier font goes back in before EndPaint gives the context up.
    SelectObject(dc, old);
    EndPaint(l.window, &ps);
}

// Window procedure of the popups. It finds its state through the device's tracker, and a window
// whose level is already gone falls back to default painting. Exceptions stop here and do not pass
// into the message code that called it.
LRESULT MenuWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    try {
        Tracker* t = Current();
        Level* l = t ? LevelOf(*t, hwnd) : nullptr;
        switch (msg) {
            case WM_PAINT:
                if (t && l) {
                    PaintLevel(*t, *l);
                    return 0;
                }
                break;
            // Reports the background as erased, because PaintLevel fills the whole client area
            // itself; erasing first would only add flicker.
            case WM_ERASEBKGND:
                return 1;
            case WM_CAPTURECHANGED:
                // Another window took the pen: the menu closes.
                if (t && l && reinterpret_cast<HWND>(lp) != hwnd) t->cancel = true;
                return 0;
            case WM_CANCELMODE:
                if (t) t->cancel = true;
                return 0;
            default:
                break;
        }
    } catch (...) {
        SetLastError(ERROR_GEN_FAILURE);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

// A copied snapshot of the open popups, outermost first and empty when no menu is open. It is
// taken while the device is held and works on the device passed in, not on the current one. Item
// rectangles are in screen coordinates.
std::vector<OpenMenu> OpenPopupMenus(Device& device) {
    std::vector<OpenMenu> out;
    WithDeviceHeld(device, [&] {
        MenuState& st = StateOfMenus(device);
        if (!st.tracker) return;
        for (Level& l : st.tracker->levels) {
            OpenMenu om;
            om.menu = l.menu;
            om.window = l.window;
            om.rect = l.screen;
            auto it = st.menus.find(reinterpret_cast<uintptr_t>(l.menu));
            if (it != st.menus.end())
                for (size_t i = 0; i < it->second.items.size() && i < l.rects.size(); ++i) {
                    const MenuItem& item = it->second.items[i];
                    OpenMenuItem oi;
                    oi.text = Shown(item.text);
                    // A popup item reports 0 here, even when it has a command of its own.
                    oi.id = item.sub ? 0 : item.id;
                    oi.separator = item.Separator();
                    oi.grayed = item.Grayed();
                    oi.checked = item.state & MF_CHECKED;
                    oi.popup = item.sub != nullptr;
                    oi.hot = int(i) == l.hot;
                    // The added 1 is the window's border, the reverse of the step in ItemAt.
                    oi.rect = Offset(l.rects[i], l.screen.left + 1, l.screen.top + 1);
                    om.items.push_back(std::move(oi));
                }
            out.push_back(std::move(om));
        }
    });
    return out;
}

// The window of the first popup, the one Run gives the capture to, or null while no level is open.
HWND TrackedMenuWindow(Device& device) {
    MenuState& st = StateOfMenus(device);
    return st.tracker && !st.tracker->levels.empty() ? st.tracker->levels.front().window : nullptr;
}

}  // namespace lx::user

using namespace lx;
using namespace lx::user;

LX_API HMENU CreateMenu(void) {
    return Edge<HMENU>(nullptr, [] { return NewMenu(false); });
}

LX_API HMENU CreatePopupMenu(void) {
    return Edge<HMENU>(nullptr, [] { return NewMenu(true); });
}

LX_API BOOL DestroyMenu(HMENU menu) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        if (!CheckedMenu(menu)) return FALSE;
        // If the menu is on the screen at any level, the whole popup is cancelled; its own loop
        // then closes the windows.
        if (Tracker* t = Current())
            for (auto& l : t->levels)
                if (l.menu == menu) t->cancel = true;
        FreeMenu(menu);
        return TRUE;
    });
}

LX_API BOOL IsMenu(HMENU menu) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL { return FindMenu(menu) ? TRUE : FALSE; });
}

LX_API HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name) {
    return Edge<HMENU>(nullptr, [&]() -> HMENU {
        HRSRC res = FindResourceW(instance, name, RT_MENU);
        if (!res) return nullptr;  // FindResource said why
        HGLOBAL data = LoadResource(instance, res);
        DWORD size = SizeofResource(instance, res);
        const void* bytes = data ? LockResource(data) : nullptr;
        auto items =
            bytes ? ParseMenuTemplate(std::span(static_cast<const uint8_t*>(bytes), size)) : std::nullopt;
        if (!items) {
            SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
            return nullptr;
        }
        // The top list becomes a menu that is not marked as a popup. A program that wants one of
        // its popups takes it out with GetSubMenu.
        return Build(*items, false);
    });
}

// A bad handle, a position out of range and an item without a submenu all give null, and the last
// error is left alone.
LX_API HMENU GetSubMenu(HMENU menu, int pos) {
    return Edge<HMENU>(nullptr, [&]() -> HMENU {
        Menu* m = FindMenu(menu);
        if (!m || pos < 0 || size_t(pos) >= m->items.size()) return nullptr;
        return m->items[size_t(pos)].sub;
    });
}

LX_API int GetMenuItemCount(HMENU menu) {
    return Edge<int>(-1, [&]() -> int {
        Menu* m = CheckedMenu(menu);
        return m ? int(m->items.size()) : -1;
    });
}

LX_API UINT GetMenuItemID(HMENU menu, int pos) {
    return Edge<UINT>(UINT(-1), [&]() -> UINT {
        Menu* m = FindMenu(menu);
        // A popup item has no command to report here, so it gives the same -1 as a bad handle or
        // position.
        if (!m || pos < 0 || size_t(pos) >= m->items.size() || m->items[size_t(pos)].sub) return UINT(-1);
        return m->items[size_t(pos)].id;
    });
}

LX_API BOOL InsertMenuW(HMENU menu, UINT pos, UINT flags, UINT_PTR id, LPCWSTR text) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        Menu* m = CheckedMenu(menu);
        if (!m) return FALSE;
        MenuItem item;
        if (!MakeItem(flags, id, text, item)) return FALSE;
        ItemRef at;
        if (flags & MF_BYPOSITION) {
            at = ItemRef{m, std::min<size_t>(pos, m->items.size())};  // past the end (or -1) appends
        } else {
            // By command, the new item goes in front of the one found. That one may be in a
            // submenu, so the insertion below uses at.menu and not m.
            at = FindItem(m, pos, MF_BYCOMMAND);
            if (!at.menu) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
        }
        at.menu->items.insert(at.menu->items.begin() + std::ptrdiff_t(at.index), std::move(item));
        return TRUE;
    });
}

LX_API BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text) {
    // UINT(-1) as a position lies past the end, and InsertMenuW cuts it down to the item count.
    return InsertMenuW(menu, UINT(-1), (flags & ~UINT(MF_BYCOMMAND)) | MF_BYPOSITION, id, text);
}

namespace {
// Shared by RemoveMenu and DeleteMenu. They differ in what becomes of a popup item's submenu:
// RemoveMenu leaves it alive for further use, DeleteMenu frees it with everything below.
BOOL Remove(HMENU menu, UINT pos, UINT flags, bool destroySub) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        Menu* m = CheckedMenu(menu);
        if (!m) return FALSE;
        ItemRef at = FindItem(m, pos, flags);
        if (!at.menu) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Read before the erase, which destroys the item.
        HMENU sub = at.menu->items[at.index].sub;
        at.menu->items.erase(at.menu->items.begin() + std::ptrdiff_t(at.index));
        if (destroySub && sub) FreeMenu(sub);
        return TRUE;
    });
}
}  // namespace

LX_API BOOL RemoveMenu(HMENU menu, UINT pos, UINT flags) {
    return Remove(menu, pos, flags, false);
}

LX_API BOOL DeleteMenu(HMENU menu, UINT pos, UINT flags) {
    return Remove(menu, pos, flags, true);
}

LX_API DWORD CheckMenuItem(HMENU menu, UINT id, UINT check) {
    return Edge<DWORD>(DWORD(-1), [&]() -> DWORD {
        // The same argument says how to find the item and what state to give it. A bad menu handle
        // passes through as null and ends as not found.
        ItemRef at = FindItem(FindMenu(menu), id, check);
        if (!at.menu) return DWORD(-1);
        MenuItem& item = at.menu->items[at.index];
        // Returns the previous mark, MF_CHECKED or 0, so -1 stays free to mean that no item was
        // found.
        DWORD old = item.state & MF_CHECKED;
        item.state = (item.state & ~UINT(MF_CHECKED)) | (check & MF_CHECKED);
        return old;
    });
}

LX_API BOOL EnableMenuItem(HMENU menu, UINT id, UINT enable) {
    return Edge<BOOL>(-1, [&]() -> BOOL {
        ItemRef at = FindItem(FindMenu(menu), id, enable);
        if (!at.menu) return -1;
        MenuItem& item = at.menu->items[at.index];
        BOOL old = BOOL(item.state & (MF_GRAYED | MF_DISABLED));
        item.state = (item.state & ~UINT(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
        // Graying changes how an item is drawn, so popups already on the screen are repainted.
        if (Tracker* t = Current())
            for (auto& l : t->levels) Redraw(l);
        return old;
    });
}

LX_API BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        Menu* root = CheckedMenu(menu);
        if (!root) return FALSE;
        // A search by command may end in a submenu; the group is then the range within that
        // submenu.
        ItemRef target = FindItem(root, check, flags);
        if (!target.menu) return FALSE;
        Menu* m = target.menu;
        bool byPos = flags & MF_BYPOSITION;
        for (size_t i = 0; i < m->items.size(); ++i) {
            MenuItem& item = m->items[i];
            UINT key = byPos ? UINT(i) : item.id;
            // The range includes both ends. With first 10, last 12 and check 11, items 10 and 12
            // lose their mark and 11 gets the round one. Popup items are passed over.
            if (key < first || key > last || item.sub) continue;
            if (i == target.index) {
                item.state |= MF_CHECKED;
                item.type |= MFT_RADIOCHECK;
            } else {
                item.state &= ~UINT(MF_CHECKED);
            }
        }
        return TRUE;
    });
}

LX_API UINT GetMenuState(HMENU menu, UINT id, UINT flags) {
    return Edge<UINT>(UINT(-1), [&]() -> UINT {
        ItemRef at = FindItem(FindMenu(menu), id, flags);
        if (!at.menu) return UINT(-1);
        const MenuItem& item = at.menu->items[at.index];
        UINT state = item.state | item.type;
        if (item.sub) {
            Menu* sub = FindMenu(item.sub);
            // For a popup item the low byte holds the flags and the next byte the number of items,
            // capped at 255. A submenu of three plain items gives 0x0310.
            state =
                (state & 0xFF) | MF_POPUP | (UINT(sub ? std::min<size_t>(sub->items.size(), 0xFF) : 0) << 8);
        }
        return state;
    });
}

LX_API int GetMenuStringW(HMENU menu, UINT id, LPWSTR out, int max, UINT flags) {
    return Edge<int>(0, [&]() -> int {
        ItemRef at = FindItem(FindMenu(menu), id, flags);
        if (!at.menu) return 0;
        const std::u16string& text = at.menu->items[at.index].text;
        // Without a buffer the call reports the full length, not counting the closing zero.
        if (!out || max <= 0) return int(text.size());
        // One place is kept for the zero: with max 4, "Paste" comes back as "Pas" and the result
        // is 3.
        int n = std::min<int>(int(text.size()), max - 1);
        std::memcpy(out, text.data(), size_t(n) * sizeof(WCHAR));
        out[n] = 0;
        return n;
    });
}

LX_API BOOL GetMenuItemInfoW(HMENU menu, UINT which, BOOL byPosition, LPMENUITEMINFOW info) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        if (!info || info->cbSize != sizeof(MENUITEMINFOW)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        Menu* m = CheckedMenu(menu);
        if (!m) return FALSE;
        ItemRef at = FindItem(m, which, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
        if (!at.menu) {
            SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
            return FALSE;
        }
        const MenuItem& item = at.menu->items[at.index];
        if (info->fMask & MIIM_STATE) info->fState = item.state;
        if (info->fMask & MIIM_ID) info->wID = item.id;
        if (info->fMask & MIIM_SUBMENU) info->hSubMenu = item.sub;
        if (info->fMask & MIIM_DATA) info->dwItemData = item.data;
        if (info->fMask & MIIM_CHECKMARKS) info->hbmpChecked = info->hbmpUnchecked = nullptr;
        if (info->fMask & MIIM_TYPE) {
            info->fType = item.type;
            // Items of these types have no text to report, so the caller's buffer and cch stay as
            // they were.
            if (!(item.type & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW))) {
                if (info->dwTypeData && info->cch > 0) {
                    UINT n = std::min<UINT>(UINT(item.text.size()), info->cch - 1);
                    std::memcpy(info->dwTypeData, item.text.data(), size_t(n) * sizeof(WCHAR));
                    info->dwTypeData[n] = 0;
                }
                // Set to the full length even when the copy was cut or no buffer was given, so a
                // caller can ask first and come back with cch + 1 places.
                info->cch = UINT(item.text.size());
            }
        }
        return TRUE;
    });
}

LX_API BOOL SetMenuItemInfoW(HMENU menu, UINT which, BOOL byPosition, LPCMENUITEMINFOW info) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        if (!info || info->cbSize != sizeof(MENUITEMINFOW)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        Menu* m = CheckedMenu(menu);
        if (!m) return FALSE;
        ItemRef at = FindItem(m, which, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
        if (!at.menu) {
            SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
            return FALSE;
        }
        // Tested before the first field is written, so a bad submenu handle leaves the item as it
        // was.
        if ((info->fMask & MIIM_SUBMENU) && info->hSubMenu && !FindMenu(info->hSubMenu)) {
            SetLastError(ERROR_INVALID_MENU_HANDLE);
            return FALSE;
        }
        MenuItem& item = at.menu->items[at.index];
        if (info->fMask & MIIM_STATE) item.state = info->fState;
        if (info->fMask & MIIM_ID) item.id = info->wID;
        // A null handle turns a popup item into a plain one. The former submenu is only detached,
        // not freed.
        if (info->fMask & MIIM_SUBMENU) item.sub = info->hSubMenu;
        if (info->fMask & MIIM_DATA) item.data = info->dwItemData;
        if (info->fMask & MIIM_TYPE) {
            item.type = info->fType;
            if (!(info->fType & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW)))
                item.text = info->dwTypeData ? std::u16string(info->dwTypeData) : std::u16string();
        }
        return TRUE;
    });
}

// Opens the menu and does not return until it is closed, running its own message loop on the
// calling thread. With TPM_RETURNCMD the result is the chosen command, or 0 when none was chosen;
// otherwise the choice goes to the owner as WM_COMMAND.
LX_API BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        if (!CheckedMenu(menu)) return FALSE;
        if (!IsWindow(owner)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        MenuState& st = Menus();
        // One popup menu at a time for the whole device, whichever process opened it.
        if (st.tracker) {
            SetLastError(ERROR_POPUP_ALREADY_ACTIVE);
            return FALSE;
        }
        if (params && params->cbSize != sizeof(TPMPARAMS)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        Tracker t;
        t.tid = CurrentTid();
        t.pid = CurrentPid();
        t.owner = owner;
        t.flags = flags;
        st.tracker = &t;
        st.trackerPid = t.pid;
        // The tracker is a local variable, so the shared pointer to it must not outlive this call.
        // The destructor covers the early return and an exception too. It clears the pointer only
        // if it is still this tracker.
        struct Clear {
            Tracker& t;
            ~Clear() {
                CloseFrom(t, 0);
                MenuState& st = Menus();
                if (st.tracker == &t) st.tracker = nullptr;
            }
        } clear{t};
        if (!OpenLevel(t, menu, POINT{x, y}, params ? &params->rcExclude : nullptr, 0)) return FALSE;
        Run(t);
        // The handle is noted now because CloseFrom empties the levels, and it is still needed for
        // the capture test.
        HWND root = t.levels.empty() ? nullptr : t.levels.front().window;
        CloseFrom(t, 0);
        if (root && GetCapture() == root) ReleaseCapture();
        st.tracker = nullptr;
        UINT chosen = t.done ? t.chosen : 0;
        if (flags & TPM_RETURNCMD) return BOOL(chosen);
        // Posted and not sent: the owner handles the command from its own loop, after this call
        // has returned and the tracker is cleared, and so can open another menu from there.
        if (chosen && !(flags & TPM_NONOTIFY))
            PostMessageW(owner, WM_COMMAND, MAKEWPARAM(WORD(chosen), 0), 0);
        return TRUE;
    });
}

// The unnamed number and rectangle are ignored, and no area is excluded from the placement.
LX_API BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

LX_API BOOL EndMenu(void) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        Tracker* t = Current();
        if (!t) return TRUE;
        // Only asks for the end: the thread running the menu leaves its loop and closes the
        // windows itself. With no menu open the call still succeeds.
        t->cancel = true;
        // Wakes the menu's loop when it waits on another thread.
        PostThreadMessageW(t->tid, WM_NULL, 0, 0);
        return TRUE;
    });
}
