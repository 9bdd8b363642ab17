// Menus: the template reader against hostile data, LoadMenuW of both template forms from a module's
// resources, item calls, and popup menus opened by an application and worked by taps and keys: what the
// owner receives, where the popup opens, and how it looks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gdi/surface.h"
#include "lx/gdi.h"
#include "lx/kernel.h"
#include "lx/menus.h"
#include "lx/modules.h"
#include "lx/user.h"
#include "tests/modules/menus/menu_ids.h"
#include "tests/modules/user/user_helpers.h"
#include "user/menu.h"

using namespace lx;
using namespace lx::test;

namespace {

// ---- the template reader ----

std::vector<uint8_t> Words(std::initializer_list<uint16_t> words) {
    // Words are stored low byte first, the order template data uses, so 0x0080 becomes the bytes
    // 80 00.
    std::vector<uint8_t> out;
    for (uint16_t w : words) {
        out.push_back(uint8_t(w));
        out.push_back(uint8_t(w >> 8));
    }
    return out;
}

// A MENU template nesting popups `depth` deep, each with one item.
std::vector<uint8_t> Nested(int depth) {
    // The two zero words are the header: version 0 and no extra header bytes. Nested(2) gives 2 +
    // 2*3 + 4 = 12 words and three levels of items, because the innermost plain item adds a level
    // below the popups.
    std::vector<uint16_t> w{0, 0};
    // 0x0090 joins the popup bit 0x10 with the end mark 0x80, since every popup here is the last
    // of its level. A popup entry has no id word: its text follows the flags directly.
    for (int i = 0; i < depth; ++i) w.insert(w.end(), {0x0090, u'P', 0});
    w.insert(w.end(), {0x0080, 1, u'x', 0});
    std::vector<uint8_t> out;
    for (uint16_t v : w) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    return out;
}

// A MENU template of `count` plain items.
std::vector<uint8_t> Flat(size_t count) {
    std::vector<uint16_t> w{0, 0};
    // The last item alone carries the end mark 0x80. Flat(2) yields the header, then {0, 0, 'i',
    // 0} and {0x80, 1, 'i', 0}. Ids are cut to 16 bits, so they repeat once the count passes
    // 65536.
    for (size_t i = 0; i < count; ++i)
        w.insert(w.end(), {uint16_t(i + 1 == count ? 0x80 : 0), uint16_t(i), u'i', 0});
    std::vector<uint8_t> out;
    for (uint16_t v : w) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    return out;
}

// The text in `what` also becomes the test's name through CaseName, so it has to differ between
// cases.
struct RefusedCase {
    const char* what;
    std::vector<uint8_t> data;
};

class RefusedTemplate : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTemplate, IsRefusedWithoutReadingPastItsEnd) {
    const std::vector<uint8_t>& data = GetParam().data;
    // An exact-size copy on the heap, so that a read past the end shows under the address sanitizer.
    std::vector<uint8_t> copy(data);
    // The span is built from the copy's own pointer and size, so the parser gets the true length
    // and has to stop there by itself. In the empty case the length is zero and the pointer may be
    // null.
    EXPECT_FALSE(user::ParseMenuTemplate(std::span(copy.data(), copy.size())).has_value());
}

// The data stops or lies at one chosen point per case. "Half a header" is three raw bytes, not
// words, so it ends inside the second header word. An extended offset counts from the end of the
// header's four bytes: with offset 4 the items start at byte 8, and the 16-byte "cut in its
// fields" case ends after type and state, before the id. Nested(kMaxMenuDepth) has kMaxMenuDepth +
// 1 levels, one too many.
INSTANTIATE_TEST_SUITE_P(
    Menus, RefusedTemplate,
    ::testing::Values(
        RefusedCase{"empty", {}}, RefusedCase{"half a header", {0, 0, 0}},
        RefusedCase{"header only", Words({0, 0})},
        RefusedCase{"item text without its end", Words({0, 0, 0x0080, 1, u'a'})},
        RefusedCase{"item without its id", Words({0, 0, 0x0080})},
        RefusedCase{"popup without its items", Words({0, 0, 0x0090, u'P', 0})},
        RefusedCase{"no item carries the end mark", Words({0, 0, 0, 1, u'a', 0, 0, 2, u'b', 0})},
        RefusedCase{"header offset past the end", Words({0, 0x4000, 0x0080, 1, 0})},
        RefusedCase{"extended offset past the end", Words({1, 0x7FF0, 0, 0})},
        RefusedCase{"extended item cut in its fields", Words({1, 4, 0, 0, 0, 0, 0, 0})},
        RefusedCase{"extended text without its end", Words({1, 4, 0, 0, 0, 0, 0, 0, 1, 0, 0x80, u'a', u'b'})},
        RefusedCase{"extended popup without its help id", Words({1, 4, 0, 0, 0, 0, 0, 0, 1, 0, 0x81, 0})},
        RefusedCase{"unknown version", Words({2, 0, 0x0080, 1, 0})},
        RefusedCase{"nesting deeper than the limit", Nested(user::kMaxMenuDepth)},
        RefusedCase{"more items than the limit", Flat(user::kMaxMenuItems + 1)}),
    [](const auto& info) { return CaseName(info.param.what); });

// The counterpart of the refused cases: a reader that is off by one and rejects the largest
// allowed depth or count fails here.
TEST(MenuTemplate, LimitsThemselvesAreAccepted) {
    // One less than the limit, because the plain item at the bottom is a level of its own.
    auto deep = Nested(user::kMaxMenuDepth - 1);
    auto items = user::ParseMenuTemplate(deep);
    ASSERT_TRUE(items.has_value());
    const user::MenuTemplateItem* p = &items->front();
    // Counting starts at 1 for the top-level item and grows with every step into a child, so the
    // loop ends with the number of levels, not the number of popups.
    int depth = 1;
    while (p->popup) {
        ASSERT_EQ(p->children.size(), 1u);
        p = &p->children.front();
        ++depth;
    }
    EXPECT_EQ(depth, user::kMaxMenuDepth);
    auto flat = Flat(user::kMaxMenuItems);
    auto many = user::ParseMenuTemplate(flat);
    ASSERT_TRUE(many.has_value());
    EXPECT_EQ(many->size(), user::kMaxMenuItems);
}

// Byte offsets explain the padding. The popup starts at 8, its text ends at 26, and one zero word
// brings its help id to 28. The radio item starts at 32 and ends at 50, so the zero that opens the
// separator's row is padding and its type starts at 52. The id 0x10001 is written as the words 1,
// 1 and needs more than 16 bits, so a reader that keeps just the low word would give 1.
TEST(MenuTemplate, ExtendedItemsKeepTypeStateAndIds) {
    // One popup (id 9) holding a checked radio item 0x10001 and a separator, aligned as windres writes them.
    auto data = Words({1,     4,     0, 0,                            // header, help id
                       0,     0,     0, 0, 9, 0, 0x81, u'P', 0, 0,    // popup "P", then padding to a DWORD
                       0,     0,                                      // help id
                       0x200, 0,     8, 0, 1, 1, 0,    u'R', 0,       // radio, checked, id 0x10001, "R"
                       0,     0x800, 0, 0, 0, 0, 0,    0x80, 0, 0});  // separator, last
    auto items = user::ParseMenuTemplate(data);
    ASSERT_TRUE(items.has_value());
    ASSERT_EQ(items->size(), 1u);
    const auto& popup = items->front();
    EXPECT_TRUE(popup.popup);
    EXPECT_EQ(popup.id, 9u);
    EXPECT_EQ(popup.text, u"P");
    ASSERT_EQ(popup.children.size(), 2u);
    EXPECT_EQ(popup.children[0].id, 0x10001u);
    EXPECT_EQ(popup.children[0].type, UINT(MFT_RADIOCHECK));
    EXPECT_EQ(popup.children[0].state, UINT(MFS_CHECKED));
    EXPECT_EQ(popup.children[1].type, UINT(MFT_SEPARATOR));
}

// ---- menus from a module, and item calls ----

class MenuTest : public UserTest {
  protected:
    // The base fixture is set up before Install is used. The module goes into \Windows, and the
    // tests then load it by its bare name.
    void SetUp() override {
        UserTest::SetUp();
        Install("menus.dll", u"\\Windows\\menus.dll");
    }
};

// One menu item reduced to what the tests compare. A popup item has UINT(-1) as its id here,
// because GetMenuItemID gives no command for it.
struct Shape {
    UINT id;
    std::u16string text;
    UINT state;  // GetMenuState without the count of a popup's items
};

std::vector<Shape> ShapeOf(HMENU menu) {
    std::vector<Shape> out;
    // An invalid menu has a count of -1, so the loop does not run and the result is empty.
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        WCHAR text[64] = {};
        GetMenuStringW(menu, UINT(i), text, 64, MF_BYPOSITION);
        // The mask keeps the low 16 bits. For a popup, bits 8 to 15 hold the number of its items,
        // so a popup with two items reads as MF_POPUP | 0x200, which is 0x210.
        out.push_back(
            Shape{GetMenuItemID(menu, i), text, GetMenuState(menu, UINT(i), MF_BYPOSITION) & 0xFFFF});
    }
    return out;
}

void ExpectShape(HMENU menu, const std::vector<Shape>& want) {
    auto got = ShapeOf(menu);
    // The sizes have to match before the loop indexes both lists. A failed ASSERT leaves this
    // helper alone; the calling test goes on with its next statement.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].id, want[i].id) << "item " << i;
        EXPECT_EQ(ToUtf8(got[i].text), ToUtf8(want[i].text)) << "item " << i;
        EXPECT_EQ(got[i].state, want[i].state) << "item " << i;
    }
}

TEST_F(MenuTest, LoadsBothTemplateFormsFromAModule) {
    OnDeviceVoid([] {
        HMODULE mod = LoadLibraryW(u"menus.dll");
        ASSERT_NE(mod, nullptr);
        HMENU classic = LoadMenuW(mod, MAKEINTRESOURCE(IDM_CLASSIC));
        ASSERT_NE(classic, nullptr);
        ASSERT_EQ(GetMenuItemCount(classic), 2);
        HMENU file = GetSubMenu(classic, 0);
        ASSERT_NE(file, nullptr);
        // MF_POPUP is 0x10 and the item count sits in the next byte, so this is 0x210, the form in
        // which ShapeOf reports a popup with two items.
        const UINT popupOf2 = MF_POPUP | (2u << 8);
        ExpectShape(file, {{IDM_OPEN, u"&Open\tCtrl+O", 0},
                           {IDM_SAVE, u"&Save", MF_GRAYED},
                           {0, u"", MF_SEPARATOR},
                           {IDM_WRAP, u"&Word wrap", MF_CHECKED},
                           {UINT(-1), u"&Recent", popupOf2},
                           {IDM_EXIT, u"E&xit", 0}});
        // Positions count the separator too: Open 0, Save 1, separator 2, Word wrap 3, Recent 4.
        ExpectShape(GetSubMenu(file, 4), {{IDM_RECENT1, u"notes.txt", 0}, {IDM_RECENT2, u"todo.txt", 0}});
        ExpectShape(GetSubMenu(classic, 1), {{IDM_CUT, u"Cu&t", 0}});

        HMENU ex = LoadMenuW(mod, MAKEINTRESOURCE(IDM_EXTENDED));
        ASSERT_NE(ex, nullptr);
        HMENU tools = GetSubMenu(ex, 0);
        ASSERT_NE(tools, nullptr);
        ExpectShape(tools, {{IDM_OPTIONS, u"&Options", MFT_RADIOCHECK | MFS_CHECKED},
                            {0, u"", MFT_SEPARATOR},
                            {IDM_DISABLED, u"&Disabled", MFS_GRAYED},
                            {UINT(-1), u"&More", MF_POPUP | (1u << 8)}});
        // GetMenuItemID answers -1 for a popup, as the last row above shows, so the popup's own id
        // has to be read through GetMenuItemInfoW, which needs cbSize filled in first.
        MENUITEMINFOW info{};
        info.cbSize = sizeof(MENUITEMINFOW);
        info.fMask = MIIM_ID | MIIM_SUBMENU;
        ASSERT_TRUE(GetMenuItemInfoW(tools, 3, TRUE, &info));
        EXPECT_EQ(info.wID, UINT(IDM_MORE_POPUP));  // an extended popup keeps its own id
        ExpectShape(info.hSubMenu, {{IDM_DEEP, u"&Deep", 0}});
        EXPECT_TRUE(DestroyMenu(classic));
        EXPECT_TRUE(DestroyMenu(ex));
        FreeLibrary(mod);
    });
}

TEST_F(MenuTest, DamagedMenusAreRefused) {
    OnDeviceVoid([] {
        HMODULE mod = LoadLibraryW(u"menus.dll");
        ASSERT_NE(mod, nullptr);
        for (int id : {IDM_TRUNCATED_TEXT, IDM_MISSING_CHILDREN, IDM_OFFSET_PAST_END, IDM_UNKNOWN_VERSION}) {
            // A marker value is set before every call, so an error left from an earlier call
            // cannot pass for the one expected here.
            SetLastError(0xdeadbeef);
            EXPECT_EQ(LoadMenuW(mod, MAKEINTRESOURCE(id)), nullptr) << id;
            EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_DATA_NOT_FOUND)) << id;
        }
        // An id without a menu also fails, but with a different error from the damaged ones, so a
        // caller can tell "not there" from "there but unreadable".
        SetLastError(0xdeadbeef);
        EXPECT_EQ(LoadMenuW(mod, MAKEINTRESOURCE(999)), nullptr);
        EXPECT_NE(GetLastError(), DWORD(0xdeadbeef));
        EXPECT_NE(GetLastError(), DWORD(ERROR_RESOURCE_DATA_NOT_FOUND));
        FreeLibrary(mod);
    });
}

TEST_F(MenuTest, ItemCallsFindItemsByPositionAndByCommandInSubmenus) {
    OnDeviceVoid([] {
        HMENU bar = CreateMenu();
        HMENU popup = CreatePopupMenu();
        ASSERT_TRUE(AppendMenuW(popup, MF_STRING, 10, u"Ten"));
        ASSERT_TRUE(AppendMenuW(popup, MF_STRING, 30, u"Thirty"));
        ASSERT_TRUE(InsertMenuW(popup, 30, MF_BYCOMMAND | MF_STRING, 20, u"Twenty"));  // before 30
        // By position 0 the separator goes in front of everything, so from here on Ten is at
        // position 1.
        ASSERT_TRUE(InsertMenuW(popup, 0, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr));
        ASSERT_TRUE(InsertMenuW(popup, UINT(-1), MF_BYPOSITION | MF_STRING, 40, u"Forty"));  // appends
        // For MF_POPUP the id argument carries the submenu's handle. From now on the popup belongs
        // to the bar.
        ASSERT_TRUE(AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), u"Numbers"));
        ExpectShape(popup, {{0, u"", MF_SEPARATOR},
                            {10, u"Ten", 0},
                            {20, u"Twenty", 0},
                            {30, u"Thirty", 0},
                            {40, u"Forty", 0}});

        // By command through the bar, into its popup.
        EXPECT_EQ(CheckMenuItem(bar, 20, MF_BYCOMMAND | MF_CHECKED), DWORD(MF_UNCHECKED));
        // The call returns the state before the change, so getting MF_CHECKED back shows that the
        // previous call, made through the bar, reached the item in the popup.
        EXPECT_EQ(CheckMenuItem(bar, 20, MF_BYCOMMAND | MF_UNCHECKED), DWORD(MF_CHECKED));
        EXPECT_EQ(CheckMenuItem(popup, 1, MF_BYPOSITION | MF_CHECKED), DWORD(MF_UNCHECKED));
        EXPECT_EQ(GetMenuState(popup, 10, MF_BYCOMMAND), UINT(MF_CHECKED));
        // No item has the id 99 in the bar or its popup, and -1 tells that apart from the previous
        // state MF_UNCHECKED, which is 0.
        EXPECT_EQ(CheckMenuItem(bar, 99, MF_BYCOMMAND | MF_CHECKED), DWORD(-1));
        EXPECT_EQ(EnableMenuItem(bar, 30, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
        EXPECT_EQ(EnableMenuItem(bar, 30, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
        // The popup has five items, so position 9 is past the end.
        EXPECT_EQ(EnableMenuItem(popup, 9, MF_BYPOSITION | MF_GRAYED), -1);
        // The whole range 10 to 40 is one radio group: 30 gets the check and the radio type, and
        // the others lose their check. Ten was checked above by position, so its cleared state
        // below is a real change.
        EXPECT_TRUE(CheckMenuRadioItem(popup, 10, 40, 30, MF_BYCOMMAND));
        EXPECT_EQ(GetMenuState(popup, 30, MF_BYCOMMAND) & (MF_CHECKED | MFT_RADIOCHECK),
                  UINT(MF_CHECKED | MFT_RADIOCHECK));
        EXPECT_EQ(GetMenuState(popup, 10, MF_BYCOMMAND) & MF_CHECKED, 0u);

        // Five items less the separator and Forty leave three.
        EXPECT_TRUE(DeleteMenu(popup, 0, MF_BYPOSITION));
        EXPECT_TRUE(RemoveMenu(popup, 40, MF_BYCOMMAND));
        EXPECT_EQ(GetMenuItemCount(popup), 3);
        SetLastError(0xdeadbeef);
        // 0x12345 is not a menu handle, so the append has to fail instead of storing it as a
        // submenu.
        EXPECT_FALSE(AppendMenuW(bar, MF_POPUP, 0x12345, u"bad"));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_MENU_HANDLE));

        // Destroying the bar takes its popup with it.
        EXPECT_TRUE(DestroyMenu(bar));
        EXPECT_FALSE(IsMenu(popup));
        SetLastError(0xdeadbeef);
        // A second destroy of the same handle fails with an error, and the count of a destroyed
        // menu is -1, not 0, which would mean an empty menu.
        EXPECT_FALSE(DestroyMenu(bar));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_MENU_HANDLE));
        EXPECT_EQ(GetMenuItemCount(bar), -1);
    });
}

// ---- popup menus ----

// What the application's menu call returned, written on its thread.
struct Tracked {
    bool returned = false;
    // -1 is neither the 0 of a menu closed without a choice nor the TRUE of a successful call, so
    // a result that was not written stands out.
    BOOL result = -1;
};
// One record is shared by OwnerProc, which writes it, and the tests, which read it after the
// device has gone idle.
Tracked& LastTrack() {
    static Tracked t;
    return t;
}

constexpr UINT kOpen = WM_APP + 1;  // wParam: flags, lParam: MAKELPARAM(x, y)
// StartOwner sets this handle and OwnerProc uses it. The menu is owned by the fixture's `bar`, of
// which it is the first popup.
HMENU& AppMenu() {
    static HMENU m = nullptr;
    return m;
}

LRESULT OwnerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kOpen) {
        // The record is cleared before the blocking call and filled after it. TrackPopupMenuEx
        // returns when the menu has closed, so `returned` being false means that the menu is still
        // open.
        LastTrack() = Tracked{};
        BOOL r = TrackPopupMenuEx(AppMenu(), UINT(wp), GET_X_LPARAM(lp), GET_Y_LPARAM(lp), hwnd, nullptr);
        LastTrack() = Tracked{true, r};
        return 0;
    }
    // The handle is compared so that opening the Recent submenu does not run the change again. The
    // message still goes on to LoggingProc, which is how Count can see it.
    if (msg == WM_INITMENUPOPUP && reinterpret_cast<HMENU>(wp) == AppMenu())
        CheckMenuItem(AppMenu(), IDM_EXIT, MF_BYCOMMAND | MF_CHECKED);  // the owner may change items first
    return LoggingProc(hwnd, msg, wp, lp);
}

class PopupTest : public MenuTest {
  protected:
    // An application whose window fills the screen and holds the File menu of menus.dll.
    void StartOwner() {
        StartApp([this] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = OwnerProc;
            wc.lpszClassName = u"LxMenuOwner";
            wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
            RegisterClassW(&wc);
            // The window covers the whole screen, so a tap outside an open popup has the owner
            // beneath it. The size comes from the virtual ScreenW and ScreenH, so the large-screen
            // fixture gets a matching window.
            owner = CreateWindowExW(0, u"LxMenuOwner", u"owner", WS_VISIBLE, 0, 0, ScreenW(), ScreenH(),
                                    nullptr, nullptr, nullptr, nullptr);
            HMODULE mod = LoadLibraryW(u"menus.dll");
            bar = LoadMenuW(mod, MAKEINTRESOURCE(IDM_CLASSIC));
            AppMenu() = GetSubMenu(bar, 0);
        });
        ASSERT_NE(owner, nullptr);
        ASSERT_NE(AppMenu(), nullptr);
        // Messages from creating the window are dropped, so the counts and commands of a test
        // start from nothing.
        MessageLog().clear();
    }
    virtual int ScreenW() { return 240; }
    virtual int ScreenH() { return 320; }
    void Open(UINT flags, int x, int y) {
        // The message is posted, not sent: its handler stays inside TrackPopupMenuEx until the
        // menu closes, and a send would hold the test there before it could tap anything.
        OnDeviceVoid([&] { PostMessageW(owner, kOpen, flags, MAKELPARAM(x, y)); });
        Idle();
    }
    std::vector<user::OpenMenu> Popups() { return user::OpenPopupMenus(Dev()); }
    const user::OpenMenuItem& ItemNamed(const std::u16string& text) {
        // The snapshot is kept in the member popups_, so the returned reference outlives this
        // call. It stays valid until the next ItemNamed. Texts are compared without their '&'
        // marks.
        for (auto& m : popups_ = Popups())
            for (auto& i : m.items)
                if (i.text == text) return i;
        ADD_FAILURE() << "no open item " << ToUtf8(text);
        static user::OpenMenuItem none;
        return none;
    }
    void TapItem(const std::u16string& text) {
        // The rectangle is copied and its centre tapped, which keeps the tap clear of the item's
        // edges.
        RECT r = ItemNamed(text).rect;
        Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    void Key(BYTE vk) {
        user::InjectKey(Dev(), vk, 0, true);
        user::InjectKey(Dev(), vk, 0, false);
        Idle();
    }
    std::vector<WPARAM> Commands() {
        std::vector<WPARAM> out;
        // The full wParam is kept. Its high word is 0 for a command from a menu, so comparing with
        // the bare id also checks that word.
        for (auto& m : LogOf({owner}))
            if (m.msg == WM_COMMAND) out.push_back(m.wParam);
        return out;
    }
    int Count(UINT msg) {
        int n = 0;
        for (auto& m : LogOf({owner})) n += m.msg == msg;
        return n;
    }

    HWND owner = nullptr;
    HMENU bar = nullptr;
    std::vector<user::OpenMenu> popups_;
};

TEST_F(PopupTest, ATapOnAnItemChoosesItAndTheOwnerGetsItsCommand) {
    StartOwner();
    Open(TPM_LEFTALIGN | TPM_TOPALIGN, 20, 30);
    auto open = Popups();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].rect.left, 20);
    EXPECT_EQ(open[0].rect.top, 30);
    EXPECT_EQ(Count(WM_INITMENUPOPUP), 1);
    // The text a person sees: the '&' marks are gone, the accelerator stays after its tab.
    ASSERT_EQ(open[0].items.size(), 6u);
    EXPECT_EQ(ToUtf8(open[0].items[0].text), "Open\tCtrl+O");
    EXPECT_TRUE(open[0].items[2].separator);
    EXPECT_TRUE(open[0].items[1].grayed);
    EXPECT_TRUE(open[0].items[5].checked) << "the owner's WM_INITMENUPOPUP change shows";
    EXPECT_FALSE(LastTrack().returned);

    TapItem(u"Word wrap");
    EXPECT_TRUE(LastTrack().returned);
    // Without TPM_RETURNCMD the result just reports success. Which item was chosen arrives as the
    // WM_COMMAND checked below.
    EXPECT_TRUE(LastTrack().result);
    EXPECT_TRUE(Popups().empty());
    EXPECT_EQ(Commands(), std::vector<WPARAM>{WPARAM(IDM_WRAP)});
}

TEST_F(PopupTest, ATapOutsideClosesTheMenuAndGoesNoFurther) {
    StartOwner();
    Open(TPM_LEFTALIGN, 20, 30);
    ASSERT_EQ(Popups().size(), 1u);
    Tap(200, 300);
    EXPECT_TRUE(LastTrack().returned);
    EXPECT_TRUE(Popups().empty());
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(Count(WM_LBUTTONDOWN), 0) << "the closing tap reached the window beneath";
    // The next tap is the window's own again.
    Tap(200, 300);
    // The count is the total since StartOwner, so 1 means the second tap alone was delivered.
    EXPECT_EQ(Count(WM_LBUTTONDOWN), 1);
}

TEST_F(PopupTest, GrayedItemsAndSeparatorsCannotBeChosen) {
    StartOwner();
    Open(TPM_LEFTALIGN | TPM_RETURNCMD, 20, 30);
    TapItem(u"Save");
    auto open = Popups();
    ASSERT_EQ(open.size(), 1u) << "a grayed item closed the menu";
    // A separator has no text to look up, so it is found by position and tapped at its centre.
    RECT sep = open[0].items[2].rect;
    Tap((sep.left + sep.right) / 2, (sep.top + sep.bottom) / 2);
    EXPECT_EQ(Popups().size(), 1u) << "a separator closed the menu";
    EXPECT_FALSE(LastTrack().returned);
    TapItem(u"Exit");
    EXPECT_TRUE(LastTrack().returned);
    EXPECT_EQ(LastTrack().result, BOOL(IDM_EXIT));
    EXPECT_TRUE(Commands().empty()) << "TPM_RETURNCMD posts no WM_COMMAND";
}

TEST_F(PopupTest, ASubmenuOpensBesideItsItemAndItsItemsAreChosenByTap) {
    StartOwner();
    Open(TPM_LEFTALIGN, 10, 10);
    // A tap on a popup item opens its submenu and leaves the menu running, with no command sent.
    TapItem(u"Recent");
    auto open = Popups();
    ASSERT_EQ(open.size(), 2u);
    // The submenu may overlap its parent's right edge by up to 4 pixels.
    EXPECT_GE(open[1].rect.left, open[0].rect.right - 4);
    EXPECT_EQ(ToUtf8(open[1].items[1].text), "todo.txt");
    EXPECT_TRUE(open[0].items[4].hot);
    TapItem(u"todo.txt");
    EXPECT_TRUE(Popups().empty());
    EXPECT_EQ(Commands(), std::vector<WPARAM>{WPARAM(IDM_RECENT2)});
}

TEST_F(PopupTest, KeysMoveOverSeparatorsOpenSubmenusAndChoose) {
    StartOwner();
    // Down from nothing lands on Open; three more pass the grayed Save and skip the separator to Recent.
    Open(TPM_LEFTALIGN | TPM_RETURNCMD, 10, 10);
    // The highlight goes through positions 0, 1, 3 and 4. A grayed item can be highlighted though
    // it cannot be chosen.
    for (int i = 0; i < 4; ++i) Key(VK_DOWN);
    auto open = Popups();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_TRUE(open[0].items[4].hot);
    Key(VK_RIGHT);
    ASSERT_EQ(Popups().size(), 2u);
    EXPECT_TRUE(Popups()[1].items[0].hot);
    // Left closes the submenu alone. Up then moves from Recent at 4 to Word wrap at 3, which
    // Return chooses.
    Key(VK_LEFT);
    ASSERT_EQ(Popups().size(), 1u);
    Key(VK_UP);
    Key(VK_RETURN);
    EXPECT_TRUE(LastTrack().returned);
    EXPECT_EQ(LastTrack().result, BOOL(IDM_WRAP));

    Open(TPM_LEFTALIGN | TPM_RETURNCMD, 10, 10);
    // With no submenu open, Escape ends the whole menu, and under TPM_RETURNCMD a result of 0
    // means that nothing was chosen.
    Key(VK_ESCAPE);
    EXPECT_TRUE(LastTrack().returned);
    EXPECT_EQ(LastTrack().result, 0);
    EXPECT_TRUE(Popups().empty());
}

struct Placement {
    const char* what;
    UINT flags;
    int x, y;
    // Which edges of the popup must meet the point (1 left/top, 2 right/bottom, 3 centre, 0 unchecked).
    int horizontal, vertical;
};

// PopupTest is already a gtest fixture, so the parameter comes in through WithParamInterface and
// not through TestWithParam, which would bring in a second Test base.
class PopupPlacement : public PopupTest, public ::testing::WithParamInterface<Placement> {};

TEST_P(PopupPlacement, OpensByItsFlagsAndInsideTheScreen) {
    const Placement& c = GetParam();
    StartOwner();
    Open(c.flags | TPM_RETURNCMD, c.x, c.y);
    auto open = Popups();
    ASSERT_EQ(open.size(), 1u);
    RECT r = open[0].rect;
    EXPECT_GE(r.left, 0);
    EXPECT_GE(r.top, 0);
    // The right and bottom edges of a RECT lie just outside it, so 240 and 320 themselves are
    // still inside the screen.
    EXPECT_LE(r.right, 240);
    EXPECT_LE(r.bottom, 320);
    // One pixel of slack covers the halving of odd sums: edges 70 and 173 give 243 / 2 = 121 for a
    // point at 120.
    auto near = [](int edge, int want) { return std::abs(edge - want) <= 1; };
    if (c.horizontal == 1) {
        EXPECT_EQ(r.left, c.x);
    }
    if (c.horizontal == 2) {
        EXPECT_EQ(r.right, c.x);
    }
    if (c.horizontal == 3) {
        EXPECT_TRUE(near((r.left + r.right) / 2, c.x));
    }
    if (c.vertical == 1) {
        EXPECT_EQ(r.top, c.y);
    }
    if (c.vertical == 2) {
        EXPECT_EQ(r.bottom, c.y);
    }
    if (c.vertical == 3) {
        EXPECT_TRUE(near((r.top + r.bottom) / 2, c.y));
    }
    Key(VK_ESCAPE);
    EXPECT_TRUE(Popups().empty());
}

// On the 240 by 320 screen a popup opening right and down from (230, 310) has 10 pixels each way,
// so it is expected on the other side, with its right and bottom edges at the point. From (5, 8)
// the same happens in reverse. Centred on (0, 0) no edge can be foretold, so the bounds alone are
// checked.
INSTANTIATE_TEST_SUITE_P(
    Menus, PopupPlacement,
    ::testing::Values(
        Placement{"left top", TPM_LEFTALIGN | TPM_TOPALIGN, 30, 40, 1, 1},
        Placement{"right bottom", TPM_RIGHTALIGN | TPM_BOTTOMALIGN, 200, 300, 2, 2},
        Placement{"centred", TPM_CENTERALIGN | TPM_VCENTERALIGN, 120, 160, 3, 3},
        Placement{"flipped left and up at the far corner", TPM_LEFTALIGN | TPM_TOPALIGN, 230, 310, 2, 2},
        Placement{"flipped right and down at the near corner", TPM_RIGHTALIGN | TPM_BOTTOMALIGN, 5, 8, 1, 1},
        Placement{"pushed inside when centred on an edge", TPM_CENTERALIGN | TPM_VCENTERALIGN, 0, 0, 0, 0}),
    [](const auto& info) { return CaseName(info.param.what); });

TEST_F(PopupTest, ASecondMenuWhileOneIsOpenIsRefusedAndEndMenuCloses) {
    StartOwner();
    Open(TPM_LEFTALIGN, 10, 10);
    ASSERT_EQ(Popups().size(), 1u);
    // Both start with values that the checks below reject, so they fail if the lambda does not set
    // them.
    BOOL second = TRUE;
    DWORD error = 0;
    OnDeviceVoid([&] {
        HMENU other = CreatePopupMenu();
        AppendMenuW(other, MF_STRING, 1, u"x");
        SetLastError(0xdeadbeef);
        second = TrackPopupMenuEx(other, TPM_RETURNCMD, 0, 0, owner, nullptr);
        // The error is read before EndMenu, which could change it. EndMenu then closes the first
        // menu, whose call in OwnerProc returns.
        error = GetLastError();
        EXPECT_TRUE(EndMenu());
    });
    Idle();
    EXPECT_FALSE(second);
    EXPECT_EQ(error, DWORD(ERROR_POPUP_ALREADY_ACTIVE));
    EXPECT_TRUE(LastTrack().returned);
    EXPECT_TRUE(Popups().empty());
    EXPECT_TRUE(Commands().empty());
}

class PopupVgaTest : public PopupTest {
  protected:
    // The width and height given to the device have to agree with ScreenW and ScreenH below, from
    // which StartOwner sizes the window.
    std::string ProfileExtra() override { return "width=480\nheight=640\ndpi=192\n"; }
    int ScreenW() override { return 480; }
    int ScreenH() override { return 640; }
};

// Writes the screen with a popup open and its submenu, for a person to look at; the hot item is drawn in
// the highlight colour and the text of the others in the menu text colour on the menu colour.
void CheckPopupLook(PopupTest& t, lx::Device& dev, const char* file) {
    auto open = user::OpenPopupMenus(dev);
    // The caller has to have the File menu open with its Recent submenu showing: that makes two
    // popups, with Recent at position 4 as the hot item.
    ASSERT_EQ(open.size(), 2u);
    auto screen = user::ScreenSnapshot(dev);
    ASSERT_TRUE(gdi::WritePng(*screen, std::string(LX_TEST_BUILD_DIR) + "/" + file));
    const user::OpenMenuItem& hot = open[0].items[4];
    ASSERT_TRUE(hot.hot);
    auto colorAt = [&](int x, int y) { return screen->GetPixel(x, y); };
    // Two neighbouring points near the corner, away from the text, have the same colour when the
    // highlight is a flat fill. The same inset on the first item then has to give a different
    // colour.
    EXPECT_EQ(colorAt(hot.rect.left + 2, hot.rect.top + 2), colorAt(hot.rect.left + 3, hot.rect.top + 3));
    RECT plain = open[0].items[0].rect;
    EXPECT_NE(colorAt(hot.rect.left + 2, hot.rect.top + 2), colorAt(plain.left + 2, plain.top + 2));
    // The border is drawn round the popup.
    EXPECT_NE(colorAt(open[0].rect.left, open[0].rect.top + 5),
              colorAt(open[0].rect.left + 2, open[0].rect.top + 5));
    (void)t;
}

TEST_F(PopupTest, LooksLikeAPopupMenuOnTheSmallScreen) {
    StartOwner();
    Open(TPM_LEFTALIGN, 10, 40);
    TapItem(u"Recent");
    CheckPopupLook(*this, Dev(), "menu_popup_240x320.png");
    // Two presses are needed: the first closes the submenu, the second the menu itself.
    Key(VK_ESCAPE);
    Key(VK_ESCAPE);
    EXPECT_TRUE(Popups().empty());
}

TEST_F(PopupVgaTest, LooksLikeAPopupMenuOnTheLargeScreen) {
    StartOwner();
    Open(TPM_LEFTALIGN, 20, 80);
    TapItem(u"Recent");
    CheckPopupLook(*this, Dev(), "menu_popup_480x640.png");
    // Choosing an item after the picture is taken also shows that taps meet the item rectangles at
    // the larger size and dpi.
    TapItem(u"notes.txt");
    EXPECT_EQ(Commands(), std::vector<WPARAM>{WPARAM(IDM_RECENT1)});
}

}  // namespace
