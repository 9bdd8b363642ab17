// The tree view in an application process: sorted insertion, buttons before children exist, filling on
// demand, refused expansions and selections, what the parent is told for taps and keys, item walking,
// deleting, scrolling, and how it looks on the small and the large screen.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gdi/surface.h"
#include "lx/commctrl.h"
#include "lx/gdi.h"
#include "lx/icons.h"
#include "tests/modules/user/user_helpers.h"

using namespace lx;
using namespace lx::test;

namespace {

// The control id goes into CreateWindowExW through the HMENU parameter, which holds a child
// window's id rather than a menu.
constexpr int kTreeId = 31;
// Place and size of the tree inside its parent, in pixels. The parent is created at 0,0 and covers
// the screen, so tests turn a tree client point into a screen point by adding kTreeX or kTreeY,
// plus 1 for the border.
constexpr int kTreeX = 10, kTreeY = 30, kTreeW = 200, kTreeH = 200;

// One WM_NOTIFY reduced to what the tests compare. Fields that a code does not carry stay zero or
// null, so an expected {NM_CLICK} matches in full. For TVN_KEYDOWN, action holds the virtual key.
struct Notice {
    UINT code;
    UINT action = 0;
    HTREEITEM oldItem = nullptr;
    HTREEITEM newItem = nullptr;
    // Compares all four fields, which lets whole lists of notices be compared with EXPECT_EQ.
    bool operator==(const Notice&) const = default;
};

// Every notice the parent received, in order of arrival. ParentProc is a plain callback with no
// fixture at hand, so it shares this static list with the tests; SetUp and Make empty it.
std::vector<Notice>& Notices() {
    static std::vector<Notice> list;
    return list;
}
// Pairs of notice code and the result ParentProc returns for it. An entry is not used up: it
// answers each such notice until the test clears or replaces the list, and the first matching pair
// wins.
std::vector<std::pair<UINT, LRESULT>>& Answers() {
    static std::vector<std::pair<UINT, LRESULT>> list;
    return list;
}
// Children the parent adds to an item when it is first expanded, as a folder list fills itself.
std::map<HTREEITEM, std::vector<std::u16string>>& FillOnExpand() {
    // Keyed by the item being expanded. ParentProc erases an entry once it has added the children,
    // so a second expansion of the same item adds nothing.
    static std::map<HTREEITEM, std::vector<std::u16string>> fill;
    return fill;
}

// Inserts one text item and returns its handle. The default of -2 for children means the count is
// not given at all; 0, 1 and -1 (I_CHILDRENCALLBACK) are all real values for that field and could
// not serve as the marker.
HTREEITEM Add(HWND tree, HTREEITEM parent, const std::u16string& text, HTREEITEM after = TVI_LAST,
              int children = -2) {
    TVINSERTSTRUCTW in{};
    in.hParent = parent;
    in.hInsertAfter = after;
    in.item.mask = TVIF_TEXT | (children != -2 ? TVIF_CHILDREN : 0);
    // The structure is also used for reading text back, so its pointer is not const; inserting
    // only reads the string.
    in.item.pszText = const_cast<LPWSTR>(text.c_str());
    // With the default this stores -2, but TVIF_CHILDREN is then missing from the mask and the
    // field is ignored.
    in.item.cChildren = children;
    return TreeView_InsertItem(tree, &in);
}

// The text TVN_ENDLABELEDIT brought (none when the edit was dropped).
std::optional<std::u16string>& EditedText() {
    // SetUp does not reset this, so a test that reads it must first store a starting value of its
    // own.
    static std::optional<std::u16string> text;
    return text;
}

// Records each notice, fills folders on demand and returns the answer a test has prepared.
// Recording comes first, so a notice that is then refused is still in the list, and notices sent
// while children are being added would come after it.
LRESULT ParentProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != WM_NOTIFY) return DefWindowProcW(hwnd, msg, wp, lp);
    auto* hdr = reinterpret_cast<NMHDR*>(lp);
    Notice n{hdr->code};
    // Only these codes come with an NMTREEVIEWW behind the header. The cast must stay inside this
    // test, since a plain NM_CLICK has just an NMHDR and reading further would run past it.
    if (hdr->code == TVN_SELCHANGINGW || hdr->code == TVN_SELCHANGEDW || hdr->code == TVN_ITEMEXPANDINGW ||
        hdr->code == TVN_ITEMEXPANDEDW || hdr->code == TVN_DELETEITEMW) {
        auto* nm = reinterpret_cast<NMTREEVIEWW*>(lp);
        n.action = nm->action;
        n.oldItem = nm->itemOld.hItem;
        n.newItem = nm->itemNew.hItem;
    } else if (hdr->code == TVN_KEYDOWN) {
        n.action = reinterpret_cast<NMTVKEYDOWN*>(lp)->wVKey;
    }
    if (hdr->code == TVN_ENDLABELEDITW) {
        auto* info = reinterpret_cast<NMTVDISPINFOW*>(lp);
        // The string is copied because the control's pointer is only good during the notice. A
        // null pointer means the edit was cancelled and becomes nullopt, which keeps it apart from
        // an edit that ended with empty text.
        EditedText() = info->item.pszText ? std::optional<std::u16string>(info->item.pszText) : std::nullopt;
        n.newItem = info->item.hItem;
    } else if (hdr->code == TVN_BEGINLABELEDITW) {
        n.newItem = reinterpret_cast<NMTVDISPINFOW*>(lp)->item.hItem;
    }
    // From here on the notice counts as received, whatever answer is given below.
    Notices().push_back(n);
    // The children are inserted before this notice returns, so the tree finds them when it goes on
    // with the expansion. The inserts reach the tree while it is still waiting for this answer.
    if (hdr->code == TVN_ITEMEXPANDINGW) {
        auto* nm = reinterpret_cast<NMTREEVIEWW*>(lp);
        auto it = FillOnExpand().find(nm->itemNew.hItem);
        // A collapse notice leaves the entry in place, so only a real expansion uses it up.
        if (nm->action == TVE_EXPAND && it != FillOnExpand().end()) {
            // TVI_SORT puts each name in its sorted place, so the order of the names in the map
            // does not matter.
            for (auto& name : it->second) Add(hdr->hwndFrom, nm->itemNew.hItem, name, TVI_SORT);
            FillOnExpand().erase(it);
        }
    }
    // Looked up after the fill, so a test could add children and still refuse the expansion. Codes
    // without an entry get 0, which lets the tree go ahead.
    for (auto& [code, answer] : Answers())
        if (code == hdr->code) return answer;
    return 0;
}

// The notices without the focus changes. Whether a tap also moves the focus depends on what had it
// before, and expected lists would otherwise differ between a first tap and later ones.
std::vector<Notice> TreeNotices() {
    std::vector<Notice> out;
    for (auto& n : Notices())
        if (n.code != NM_SETFOCUS && n.code != NM_KILLFOCUS) out.push_back(n);
    return out;
}

// Text for failure messages. The code is printed as a signed number because notification codes
// count down from zero: NM_CLICK shows as -2 rather than 4294967294.
std::string Describe(const std::vector<Notice>& list) {
    std::string s;
    for (auto& n : list)
        s += "  code=" + std::to_string(int(n.code)) + " action=" + std::to_string(n.action) +
             " old=" + std::to_string(uintptr_t(n.oldItem)) + " new=" + std::to_string(uintptr_t(n.newItem)) +
             "\n";
    return s;
}

// Compares a list of notices with a braced list and prints both on failure. It is variadic because
// the commas inside the braces would otherwise split the list into several macro arguments. The
// first argument is evaluated once, into got_.
#define EXPECT_NOTICES(got, ...)                                                            \
    do {                                                                                    \
        std::vector<Notice> want_ = __VA_ARGS__;                                            \
        auto got_ = (got);                                                                  \
        EXPECT_EQ(got_, want_) << "got\n" << Describe(got_) << "want\n" << Describe(want_); \
    } while (0)

// TVS_LINESATROOT matters to the tests that tap a top-level item's button: without it, top-level
// items have no lines or buttons. TVS_SHOWSELALWAYS keeps the selection drawn while the tree lacks
// the focus.
constexpr DWORD kFolderStyle = TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS;

// Fixture for a parent window with one tree in it. A test calls Make first, then drives the tree
// with messages through Send or with injected taps and keys, and finally compares Notices and the
// tree's state. The other helpers need the tree handle that Make sets.
class TreeViewTest : public UserTest {
  protected:
    // The static lists outlive a single test, so whatever an earlier test left in them is dropped
    // here.
    void SetUp() override {
        UserTest::SetUp();
        Notices().clear();
        Answers().clear();
        FillOnExpand().clear();
    }

    // A program whose parent window holds a tree view; build runs on the program's thread to add items.
    void Make(DWORD style, std::function<void(HWND)> build, int width = kTreeW, int height = kTreeH) {
        // The arguments are copied into the closure, but a build made with [&] still writes to the
        // test's own variables. Those handles can be used as soon as Make returns.
        StartApp([=, this] {
            INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_TREEVIEW_CLASSES};
            ASSERT_TRUE(InitCommonControlsEx(&icc));
            WNDCLASSW wc{};
            wc.lpfnWndProc = ParentProc;
            wc.lpszClassName = u"LxTreeParent";
            wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
            RegisterClassW(&wc);
            parent = CreateWindowExW(0, u"LxTreeParent", u"parent", WS_VISIBLE, 0, 0, Screen().x, Screen().y,
                                     nullptr, nullptr, nullptr, nullptr);
            // WS_BORDER is the source of the 1 that every conversion from client to screen points
            // adds.
            tree = CreateWindowExW(0, WC_TREEVIEW, u"", WS_CHILD | WS_VISIBLE | WS_BORDER | style, kTreeX,
                                   kTreeY, width, height, parent, reinterpret_cast<HMENU>(UINT_PTR(kTreeId)),
                                   nullptr, nullptr);
            ASSERT_NE(tree, nullptr);
            if (build) build(tree);
            // Set after build has run, so the items and the selection exist by the time the tree
            // gets the focus.
            if (focusAtStart) SetFocus(tree);
        });
        // An ASSERT inside the closure only leaves the closure, so the handle is checked again
        // here. A failure at this point leaves Make but not the calling test.
        ASSERT_NE(tree, nullptr);
        // Drops what creation and build caused, such as the notices of an expansion made in build.
        // A test therefore starts with an empty list.
        Notices().clear();
    }
    // Size given to the parent window; the look tests replace it for the large screen.
    virtual POINT Screen() { return POINT{240, 320}; }

    // Sends a message to the tree on the device side and returns its result. The call has finished
    // by the time it returns, so lp may point at the test's local variables. Idle then lets
    // follow-up work such as painting settle before the test looks at anything.
    LRESULT Send(UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
        LRESULT r = 0;
        OnDeviceVoid([&] { r = SendMessageW(tree, msg, wp, lp); });
        Idle();
        return r;
    }
    // The relation goes in wParam and the starting item in lParam. Relations such as TVGN_ROOT or
    // TVGN_CARET need no starting item and are called with null.
    HTREEITEM Next(HTREEITEM item, UINT code) {
        return reinterpret_cast<HTREEITEM>(Send(TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
    }
    // Reads a label into a buffer of 64 characters, so longer labels would come back cut. An item
    // the tree does not know gives "<no item>", which differs from an item with an empty label.
    std::u16string Text(HTREEITEM item) {
        WCHAR buffer[64] = {};
        TVITEMW t{};
        t.mask = TVIF_TEXT;
        t.hItem = item;
        t.pszText = buffer;
        t.cchTextMax = 64;
        if (!Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&t))) return u"<no item>";
        return buffer;
    }
    // The texts of an item's children (of the top level for null), in order.
    std::vector<std::u16string> Children(HTREEITEM item) {
        std::vector<std::u16string> out;
        // Goes to the first child and then from sibling to sibling until null. Closed items are
        // walked too, since these relations do not depend on what is visible.
        for (HTREEITEM c = Next(item, TVGN_CHILD); c; c = Next(c, TVGN_NEXT)) out.push_back(Text(c));
        return out;
    }
    RECT ItemRect(HTREEITEM item, bool textOnly) {
        // TVM_GETITEMRECT reads the item handle from the start of the very RECT it fills in. The
        // handle must therefore be written into r before sending, and is overwritten by the
        // result. The result is in client coordinates.
        RECT r{};
        *reinterpret_cast<HTREEITEM*>(&r) = item;
        Send(TVM_GETITEMRECT, textOnly, reinterpret_cast<LPARAM>(&r));
        return r;
    }
    // Returns the flags unmasked, so a comparison with TVHT_ONITEMBUTTON holds only when that flag
    // stands alone.
    UINT HitFlags(POINT pt) {
        TVHITTESTINFO hit{};
        hit.pt = pt;
        Send(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        return hit.flags;
    }
    // The point of an item's button: left of its text by about half an indent.
    POINT ButtonPoint(HTREEITEM item) {
        // With an indent of 16 and text starting at 40, this gives x = 40 - 8 - 1 = 31. It fits
        // only trees without images, because an icon would stand between the button and the text.
        RECT text = ItemRect(item, true);
        int indent = int(Send(TVM_GETINDENT));
        return POINT{text.left - indent / 2 - 1, (text.top + text.bottom) / 2};
    }
    // Takes a point in the tree's client area and taps the matching screen point; the 1 is the
    // border.
    void TapAt(POINT client) { Tap(kTreeX + 1 + client.x, kTreeY + 1 + client.y); }
    void TapText(HTREEITEM item) {
        RECT r = ItemRect(item, true);
        TapAt(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
    // Sends the key down and the key up separately and waits after each, so the tree has dealt
    // with the press before the release arrives.
    void Press(BYTE vk) {
        user::InjectKey(Dev(), vk, 0, true);
        Idle();
        user::InjectKey(Dev(), vk, 0, false);
        Idle();
    }
    // Returns the state bits selected by mask. Tests pass a single flag and compare with that flag
    // or with 0.
    UINT State(HTREEITEM item, UINT mask = 0xFFFF) {
        return UINT(Send(TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), LPARAM(mask)));
    }

    HWND parent = nullptr;
    HWND tree = nullptr;
    // Has to be set before Make, which reads it while it builds the window.
    bool focusAtStart = false;
};

// Checks that sorting ignores case and puts a space before digits and letters. "apple.bmp" comes
// before "Apple.doc" because they first differ at b and d; a comparison by character code would
// put the capital A first.
TEST_F(TreeViewTest, SortedInsertionPutsALeadingSpaceFirst) {
    Make(kFolderStyle, [](HWND t) {
        // "Apple.doc" is inserted before "apple.bmp" on purpose of the check: the expected order
        // cannot come from the order of insertion.
        for (auto* name : {u"zeta.txt", u" Windows", u"Apple.doc", u" My Documents", u"apple.bmp", u"10.txt"})
            Add(t, TVI_ROOT, name, TVI_SORT);
    });
    EXPECT_EQ(Children(nullptr), (std::vector<std::u16string>{u" My Documents", u" Windows", u"10.txt",
                                                              u"apple.bmp", u"Apple.doc", u"zeta.txt"}));
    // TVI_FIRST, TVI_LAST and after a named sibling keep the order they are told.
    Make(kFolderStyle, [](HWND t) {
        // The list grows as b, then b c, then a b c, then a b b2 c.
        HTREEITEM b = Add(t, TVI_ROOT, u"b");
        Add(t, TVI_ROOT, u"c");
        Add(t, TVI_ROOT, u"a", TVI_FIRST);
        Add(t, TVI_ROOT, u"b2", b);
    });
    EXPECT_EQ(Children(nullptr), (std::vector<std::u16string>{u"a", u"b", u"b2", u"c"}));
    EXPECT_EQ(Send(TVM_GETCOUNT), 4);
}

TEST_F(TreeViewTest, ChildrenFlagShowsAButtonAndExpandingFillsOnDemand) {
    HTREEITEM root = nullptr, folder = nullptr, file = nullptr;
    Make(kFolderStyle, [&](HWND t) {
        // The count of 1 promises children without any being there yet; the real ones are inserted
        // on the next lines.
        root = Add(t, TVI_ROOT, u"Device", TVI_LAST, 1);
        folder = Add(t, root, u" Folder", TVI_SORT, 1);
        file = Add(t, root, u"file.txt", TVI_SORT, 0);
        TreeView_Expand(t, root, TVE_EXPAND);
    });
    // Filled in only now because the folder's handle does not exist before Make has run.
    FillOnExpand()[folder] = {u"b.txt", u" sub", u"a.txt"};
    EXPECT_EQ(HitFlags(ButtonPoint(folder)), UINT(TVHT_ONITEMBUTTON)) << "a button before any child exists";
    EXPECT_NE(HitFlags(ButtonPoint(file)), UINT(TVHT_ONITEMBUTTON));
    TapAt(ButtonPoint(folder));
    // The click is reported last, after the tree has finished expanding. The selection does not
    // change when a button is tapped, so no TVN_SELCHANGING is expected.
    EXPECT_NOTICES(TreeNotices(), {{TVN_ITEMEXPANDINGW, TVE_EXPAND, nullptr, folder},
                                   {TVN_ITEMEXPANDEDW, TVE_EXPAND, nullptr, folder},
                                   {NM_CLICK}});
    EXPECT_EQ(Children(folder), (std::vector<std::u16string>{u" sub", u"a.txt", u"b.txt"}));
    EXPECT_EQ(State(folder, TVIS_EXPANDED | TVIS_EXPANDEDONCE), UINT(TVIS_EXPANDED | TVIS_EXPANDEDONCE));
    // The new children show right below their folder, before the file that follows it.
    HTREEITEM below = Next(folder, TVGN_NEXTVISIBLE);
    EXPECT_EQ(Text(below), u" sub");
    // Three steps down from " sub" pass a.txt and b.txt and reach the file.
    EXPECT_EQ(Next(Next(Next(below, TVGN_NEXTVISIBLE), TVGN_NEXTVISIBLE), TVGN_NEXTVISIBLE), file);
    // Closing and opening again by tap tells the parent each time; nothing is filled twice.
    Notices().clear();
    // Moves the clock on so that the next tap is not taken together with the last one as a double
    // tap.
    Advance(1000);
    TapAt(ButtonPoint(folder));
    Advance(1000);
    TapAt(ButtonPoint(folder));
    EXPECT_NOTICES(TreeNotices(), {{TVN_ITEMEXPANDINGW, TVE_COLLAPSE, nullptr, folder},
                                   {TVN_ITEMEXPANDEDW, TVE_COLLAPSE, nullptr, folder},
                                   {NM_CLICK},
                                   {TVN_ITEMEXPANDINGW, TVE_EXPAND, nullptr, folder},
                                   {TVN_ITEMEXPANDEDW, TVE_EXPAND, nullptr, folder},
                                   {NM_CLICK}});
    // Still three: ParentProc erased the entry at the first expansion, so the second one had
    // nothing to add.
    EXPECT_EQ(Children(folder).size(), 3u);
}

// The item claims children but the parent adds none when asked. The expansion then fails,
// TVN_ITEMEXPANDED is not sent, and the claimed count drops to 0, which takes the button away.
TEST_F(TreeViewTest, AnEmptyFolderLosesItsButton) {
    HTREEITEM folder = nullptr;
    Make(kFolderStyle, [&](HWND t) { folder = Add(t, TVI_ROOT, u" Empty", TVI_LAST, 1); });
    EXPECT_FALSE(Send(TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(folder)));
    EXPECT_NOTICES(TreeNotices(), {{TVN_ITEMEXPANDINGW, TVE_EXPAND, nullptr, folder}});
    EXPECT_EQ(State(folder, TVIS_EXPANDED), 0u);
    EXPECT_NE(HitFlags(ButtonPoint(folder)), UINT(TVHT_ONITEMBUTTON));
    TVITEMW item{};
    item.mask = TVIF_CHILDREN;
    item.hItem = folder;
    // A value the tree would not return, so a call that left the field untouched would show up in
    // the check below.
    item.cChildren = 7;
    Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(item.cChildren, 0);
}

// Compares two ways to expand or collapse while the parent answers TRUE. A tap on the button asks
// every time and is refused. TVM_EXPAND asks only until the item has been expanded once, so for an
// item that started open it goes through.
TEST_F(TreeViewTest, ExpandingAnswerTrueBlocksTheChange) {
    struct Case {
        const char* what;
        UINT code;
        bool startExpanded;
    };
    for (const Case& c :
         {Case{"expand refused", TVE_EXPAND, false}, Case{"collapse refused", TVE_COLLAPSE, true},
          Case{"toggle refused", TVE_TOGGLE, true}}) {
        SCOPED_TRACE(c.what);
        // Must come before Make: a refusal left over from the previous case would block the
        // expansion done in build.
        Answers().clear();
        HTREEITEM root = nullptr;
        Make(kFolderStyle, [&](HWND t) {
            root = Add(t, TVI_ROOT, u"root");
            Add(t, root, u"child");
            if (c.startExpanded) TreeView_Expand(t, root, TVE_EXPAND);
        });
        // Set after Make, so the refusal covers only what the test does itself.
        Answers() = {{TVN_ITEMEXPANDINGW, TRUE}};
        UINT before = State(root, TVIS_EXPANDED);
        // By the user (the button), which always asks the parent.
        TapAt(ButtonPoint(root));
        EXPECT_EQ(State(root, TVIS_EXPANDED), before);
        std::vector<Notice> got = TreeNotices();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.front().code, UINT(TVN_ITEMEXPANDINGW));
        for (auto& n : got) EXPECT_NE(n.code, UINT(TVN_ITEMEXPANDEDW));
        // By the program: asked only while the item was never expanded, so only then refused.
        Notices().clear();
        // For an item that started closed, the parent is asked and refuses, so the result is 0.
        // For one that started open, the result is 1, the item ends up closed and no notice is
        // sent. TVE_TOGGLE acts as a collapse there.
        EXPECT_EQ(Send(TVM_EXPAND, c.code, reinterpret_cast<LPARAM>(root)), LRESULT(c.startExpanded));
        EXPECT_EQ(State(root, TVIS_EXPANDED), c.startExpanded ? 0u : before);
        EXPECT_EQ(TreeNotices().empty(), c.startExpanded) << Describe(TreeNotices());
    }
}

TEST_F(TreeViewTest, ProgramExpansionTellsTheParentOnlyUntilExpandedOnce) {
    HTREEITEM root = nullptr;
    Make(kFolderStyle, [&](HWND t) {
        root = Add(t, TVI_ROOT, u"root");
        Add(t, root, u"child");
    });
    EXPECT_TRUE(Send(TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root)));
    EXPECT_NOTICES(TreeNotices(), {{TVN_ITEMEXPANDINGW, TVE_EXPAND, nullptr, root},
                                   {TVN_ITEMEXPANDEDW, TVE_EXPAND, nullptr, root}});
    Notices().clear();
    // The item now carries TVIS_EXPANDEDONCE, so neither this collapse nor the toggle that reopens
    // it reaches the parent.
    EXPECT_TRUE(Send(TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(root)));
    EXPECT_TRUE(Send(TVM_EXPAND, TVE_TOGGLE, reinterpret_cast<LPARAM>(root)));
    EXPECT_TRUE(TreeNotices().empty()) << Describe(TreeNotices());
    EXPECT_EQ(State(root, TVIS_EXPANDED), UINT(TVIS_EXPANDED));
}

TEST_F(TreeViewTest, TapsAndKeysChangeTheSelectionWithNotices) {
    HTREEITEM a = nullptr, b = nullptr, b1 = nullptr;
    Make(kFolderStyle, [&](HWND t) {
        a = Add(t, TVI_ROOT, u"alpha");
        b = Add(t, TVI_ROOT, u"beta");
        b1 = Add(t, b, u"beta one");
    });
    // The tree does not have the focus yet, so this tap brings NM_SETFOCUS ahead of the selection
    // notices. TreeNotices hides it, which is why the raw list is checked first.
    TapText(a);
    ASSERT_FALSE(Notices().empty());
    EXPECT_EQ(Notices().front().code, UINT(NM_SETFOCUS));
    EXPECT_NOTICES(TreeNotices(), {{TVN_SELCHANGINGW, TVC_BYMOUSE, nullptr, a},
                                   {TVN_SELCHANGEDW, TVC_BYMOUSE, nullptr, a},
                                   {NM_CLICK}});
    EXPECT_EQ(State(a, TVIS_SELECTED), UINT(TVIS_SELECTED));
    Notices().clear();
    Press(VK_DOWN);
    // The key itself is reported before the change it causes, and the old item is now a instead of
    // null.
    EXPECT_NOTICES(TreeNotices(), {{TVN_KEYDOWN, VK_DOWN},
                                   {TVN_SELCHANGINGW, TVC_BYKEYBOARD, a, b},
                                   {TVN_SELCHANGEDW, TVC_BYKEYBOARD, a, b}});
    EXPECT_EQ(State(a, TVIS_SELECTED), 0u);
    Notices().clear();
    Press(VK_RIGHT);  // opens beta
    EXPECT_NOTICES(TreeNotices(), {{TVN_KEYDOWN, VK_RIGHT},
                                   {TVN_ITEMEXPANDINGW, TVE_EXPAND, nullptr, b},
                                   {TVN_ITEMEXPANDEDW, TVE_EXPAND, nullptr, b}});
    // On an item that is already open, the same key moves to the first child instead of expanding.
    Press(VK_RIGHT);  // into its first child
    EXPECT_EQ(Next(nullptr, TVGN_CARET), b1);
    Press(VK_LEFT);  // back to the parent
    EXPECT_EQ(Next(nullptr, TVGN_CARET), b);
    Press(VK_LEFT);  // closes it
    EXPECT_EQ(State(b, TVIS_EXPANDED), 0u);
    // A parent that answers TRUE to TVN_SELCHANGING keeps the selection where it is.
    Answers() = {{TVN_SELCHANGINGW, TRUE}};
    Notices().clear();
    Press(VK_UP);
    EXPECT_EQ(Next(nullptr, TVGN_CARET), b);
    // The list ends with TVN_SELCHANGING: after a refusal, TVN_SELCHANGED must not follow.
    EXPECT_NOTICES(TreeNotices(), {{TVN_KEYDOWN, VK_UP}, {TVN_SELCHANGINGW, TVC_BYKEYBOARD, b, a}});
    // Unlike TVM_EXPAND on an item opened before, a selection made by the program still asks the
    // parent and can be refused.
    EXPECT_FALSE(Send(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a)));
}

// Two closed levels lie above the item, so opening just its direct parent would not be enough to
// show it.
TEST_F(TreeViewTest, SelectingAHiddenItemOpensItsParents) {
    HTREEITEM deep = nullptr, top = nullptr;
    Make(kFolderStyle, [&](HWND t) {
        top = Add(t, TVI_ROOT, u"top");
        HTREEITEM mid = Add(t, top, u"mid");
        deep = Add(t, mid, u"deep");
    });
    EXPECT_TRUE(Send(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(deep)));
    EXPECT_EQ(Next(nullptr, TVGN_CARET), deep);
    // From top over mid to deep, which works only if both levels are open now.
    EXPECT_EQ(Next(Next(top, TVGN_NEXTVISIBLE), TVGN_NEXTVISIBLE), deep);
    // Collapsing the top moves the selection up to it.
    Send(TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(top));
    // Without this move the selection would stay on an item that is no longer shown.
    EXPECT_EQ(Next(nullptr, TVGN_CARET), top);
}

TEST_F(TreeViewTest, ItemWalking) {
    HTREEITEM a = nullptr, b = nullptr, a1 = nullptr, a2 = nullptr;
    Make(kFolderStyle, [&](HWND t) {
        a = Add(t, TVI_ROOT, u"a");
        b = Add(t, TVI_ROOT, u"b");
        a1 = Add(t, a, u"a1");
        a2 = Add(t, a, u"a2");
    });
    struct Case {
        const char* what;
        HTREEITEM from;
        UINT code;
        HTREEITEM want;
    };
    // The expected results while a is still closed. The stale handle is a number the tree never
    // handed out and must give null rather than be followed.
    const std::vector<Case> before = {
        {"root", nullptr, TVGN_ROOT, a},
        {"child of the top", nullptr, TVGN_CHILD, a},
        {"child", a, TVGN_CHILD, a1},
        {"next sibling", a1, TVGN_NEXT, a2},
        {"no next sibling", a2, TVGN_NEXT, nullptr},
        {"previous sibling", b, TVGN_PREVIOUS, a},
        {"parent", a2, TVGN_PARENT, a},
        {"no parent at the top", a, TVGN_PARENT, nullptr},
        {"first visible", nullptr, TVGN_FIRSTVISIBLE, a},
        {"next visible skips closed children", a, TVGN_NEXTVISIBLE, b},
        {"last visible", nullptr, TVGN_LASTVISIBLE, b},
        {"no selection yet", nullptr, TVGN_CARET, nullptr},
        {"a stale handle", reinterpret_cast<HTREEITEM>(uintptr_t(9999)), TVGN_NEXT, nullptr},
    };
    for (const Case& c : before) EXPECT_EQ(Next(c.from, c.code), c.want) << c.what;
    // With a open the visible order is a, a1, a2, b, so the neighbours of a and b change while b
    // stays the last.
    Send(TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(a));
    EXPECT_EQ(Next(a, TVGN_NEXTVISIBLE), a1);
    EXPECT_EQ(Next(b, TVGN_PREVIOUSVISIBLE), a2);
    EXPECT_EQ(Next(nullptr, TVGN_LASTVISIBLE), b);
    EXPECT_EQ(Text(reinterpret_cast<HTREEITEM>(uintptr_t(9999))), u"<no item>");
}

TEST_F(TreeViewTest, DeletingTellsTheParentChildrenFirst) {
    HTREEITEM a = nullptr, b = nullptr, a1 = nullptr, a2 = nullptr;
    Make(kFolderStyle, [&](HWND t) {
        a = Add(t, TVI_ROOT, u"a");
        b = Add(t, TVI_ROOT, u"b");
        a1 = Add(t, a, u"a1");
        a2 = Add(t, a, u"a2");
        // Selects a child of the item to be deleted, so the selection has to be dealt with when
        // the whole branch goes.
        TreeView_SelectItem(t, a2);
    });
    Notices().clear();
    EXPECT_TRUE(Send(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(a)));
    std::vector<Notice> got = TreeNotices();
    // One notice for each child and then one for a. The order of the two children is left open;
    // only the parent's place at the end is fixed.
    ASSERT_EQ(got.size(), 3u) << Describe(got);
    // A deletion carries its item in itemOld, and itemNew stays null.
    EXPECT_EQ(got[2], (Notice{TVN_DELETEITEMW, 0, a, nullptr}));
    EXPECT_TRUE((got[0].oldItem == a2 && got[1].oldItem == a1) ||
                (got[0].oldItem == a1 && got[1].oldItem == a2));
    EXPECT_EQ(Send(TVM_GETCOUNT), 1);
    // The selection does not pass to b, although that item is still there.
    EXPECT_EQ(Next(nullptr, TVGN_CARET), nullptr) << "the selection went with its item";
    EXPECT_FALSE(Send(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(a)));
    Notices().clear();
    // TVI_ROOT empties the whole tree. Only b is left by now, so there is a single notice.
    EXPECT_TRUE(Send(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT)));
    EXPECT_NOTICES(TreeNotices(), {{TVN_DELETEITEMW, 0, b, nullptr}});
    EXPECT_EQ(Send(TVM_GETCOUNT), 0);
}

TEST_F(TreeViewTest, ScrollingKeepsTheSelectionInView) {
    std::vector<HTREEITEM> items;
    Make(kFolderStyle, [&](HWND t) {
        // Labels repeat after 26 items, so the checks below compare handles and not texts.
        for (int i = 0; i < 80; ++i)
            items.push_back(Add(t, TVI_ROOT, u"item " + std::u16string(1, char16_t(u'A' + i % 26))));
    });
    int perPage = int(Send(TVM_GETVISIBLECOUNT));
    // The indexes used below need room for at least three rows and a list longer than the window.
    ASSERT_GT(perPage, 3);
    ASSERT_LT(perPage, 80);
    Send(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(items[50]));
    // The view scrolls just far enough to make item 50 the last full row. With 10 rows a page, the
    // first one is 50 - 10 + 1 = 41.
    EXPECT_EQ(Next(nullptr, TVGN_FIRSTVISIBLE), items[50 - perPage + 1]);
    Send(WM_VSCROLL, SB_TOP);
    EXPECT_EQ(Next(nullptr, TVGN_FIRSTVISIBLE), items[0]);
    Send(WM_VSCROLL, SB_PAGEDOWN);
    // A page down from the top moves by a whole page, so no row of the old page stays in view.
    EXPECT_EQ(Next(nullptr, TVGN_FIRSTVISIBLE), items[size_t(perPage)]);
    // With this code the message scrolls the item to the top and leaves the selection alone.
    Send(TVM_SELECTITEM, TVGN_FIRSTVISIBLE, reinterpret_cast<LPARAM>(items[10]));
    EXPECT_EQ(Next(nullptr, TVGN_FIRSTVISIBLE), items[10]);
    // Dragging the items up by two rows moves the view down by two and selects nothing new.
    int h = int(Send(TVM_GETITEMHEIGHT));
    // Item 12 is the third row of a view that starts at item 10. After a drag of two rows up, the
    // pen is in the top row and still inside the tree.
    RECT r = ItemRect(items[12], false);
    int x = kTreeX + 40, y = kTreeY + 1 + r.top + 2;
    // The drag is made of two moves of one row each, and the pen lifts where the last move ended.
    // The first visible item goes from 10 to 12.
    user::InjectPen(Dev(), x, y, user::PenAction::Down);
    user::InjectPen(Dev(), x, y - h, user::PenAction::Move);
    user::InjectPen(Dev(), x, y - 2 * h, user::PenAction::Move);
    user::InjectPen(Dev(), x, y - 2 * h, user::PenAction::Up);
    Idle();
    EXPECT_EQ(Next(nullptr, TVGN_FIRSTVISIBLE), items[12]);
    LONG_PTR style = 0;
    // Make did not ask for WS_VSCROLL, so finding it here shows that the tree added the scroll bar
    // itself.
    OnDeviceVoid([&] { style = GetWindowLongW(tree, GWL_STYLE); });
    EXPECT_TRUE(style & WS_VSCROLL);
}

// An image list of size x size images in solid colours, made in the calling process.
HIMAGELIST SolidImages(int size, const std::vector<COLORREF>& colors) {
    // The images are laid out side by side in one strip, and ImageList_Add cuts the strip into
    // pieces of the list's image width. The caller owns the returned list.
    HIMAGELIST images = ImageList_Create(size, size, ILC_COLOR16, int(colors.size()), 1);
    std::vector<uint32_t> bits(size_t(size * size) * colors.size());
    for (size_t i = 0; i < colors.size(); ++i)
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                COLORREF c = colors[i];
                // Each row of the strip runs across all images. With size 16 and 3 colours a row
                // has 48 pixels, so x = 3, y = 1 in image 2 is at 48 + 32 + 3 = 83. The colour is
                // turned from COLORREF order to blue in the lowest byte: RGB(255, 0, 0) becomes
                // 0xFF0000.
                bits[size_t(y) * size_t(size) * colors.size() + i * size_t(size) + size_t(x)] =
                    uint32_t(GetBValue(c)) | uint32_t(GetGValue(c)) << 8 | uint32_t(GetRValue(c)) << 16;
            }
    HBITMAP strip = CreateBitmap(size * int(colors.size()), size, 1, 32, bits.data());
    ImageList_Add(images, strip, nullptr);
    // The image list keeps its own copy of the pixels, so the strip can go.
    DeleteObject(strip);
    return images;
}

TEST_F(TreeViewTest, DoubleTapOpensAnItemAndCallbackTextsComeFromTheParent) {
    HTREEITEM folder = nullptr, named = nullptr;
    Make(kFolderStyle, [&](HWND t) {
        folder = Add(t, TVI_ROOT, u"folder");
        Add(t, folder, u"inside");
        TVINSERTSTRUCTW in{};
        in.hParent = TVI_ROOT;
        in.hInsertAfter = TVI_LAST;
        in.item.mask = TVIF_TEXT;
        // The marker takes the place of a string: the tree stores no text and asks the parent
        // whenever it needs one.
        in.item.pszText = LPSTR_TEXTCALLBACKW;
        named = TreeView_InsertItem(t, &in);
    });
    TapText(folder);
    Notices().clear();
    // No time passes since the first tap, so the two make a double tap. The first one already
    // selected the folder, and the list holds no selection change for the second.
    TapText(folder);
    std::vector<Notice> got;
    for (auto& n : TreeNotices())
        if (n.code != UINT(TVN_GETDISPINFOW)) got.push_back(n);  // painting asks for the callback item's text
    EXPECT_NOTICES(got, {{NM_DBLCLK},
                         {TVN_ITEMEXPANDINGW, TVE_EXPAND, nullptr, folder},
                         {TVN_ITEMEXPANDEDW, TVE_EXPAND, nullptr, folder}});
    // The parent answers TVN_GETDISPINFO with nothing here: the item reads back as a callback.
    TVITEMW item{};
    item.mask = TVIF_TEXT;
    item.hItem = named;
    // pszText is null going in and no buffer is given. For a callback item the tree returns the
    // marker in that field instead of copying text.
    EXPECT_TRUE(Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(item.pszText, LPSTR_TEXTCALLBACKW);
    Notices().clear();
    RECT r = ItemRect(named, true);
    // Even with no text from the parent, the item keeps a text rectangle that has some width.
    EXPECT_GT(r.right, r.left);
    bool asked = false;
    for (auto& n : Notices()) asked = asked || n.code == UINT(TVN_GETDISPINFOW);
    EXPECT_TRUE(asked) << "measuring the item asks the parent for its text";
}

TEST_F(TreeViewTest, StaleHandlesAndWildArgumentsFailWithoutHarm) {
    HTREEITEM gone = nullptr, kept = nullptr;
    Make(kFolderStyle, [&](HWND t) {
        kept = Add(t, TVI_ROOT, u"kept");
        gone = Add(t, kept, u"gone");
        // Deleting the item here leaves gone as a handle the tree once issued but no longer knows.
        TreeView_DeleteItem(t, gone);
    });
    // Everything apart from the parent handle is valid, so the insert can fail only because of
    // that handle.
    TVINSERTSTRUCTW under{};
    under.hParent = gone;
    under.hInsertAfter = TVI_LAST;
    under.item.mask = TVIF_TEXT;
    under.item.pszText = const_cast<LPWSTR>(u"orphan");
    TVITEMW item{};
    item.mask = TVIF_TEXT;
    item.hItem = gone;
    auto stale = reinterpret_cast<LPARAM>(gone);
    struct Case {
        const char* what;
        UINT msg;
        WPARAM wp;
        LPARAM lp;
    };
    const std::vector<Case> cases = {
        {"insert under a deleted item", TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&under)},
        {"read a deleted item", TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)},
        {"change a deleted item", TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item)},
        {"expand a deleted item", TVM_EXPAND, TVE_EXPAND, stale},
        {"select a deleted item", TVM_SELECTITEM, TVGN_CARET, stale},
        {"delete it again", TVM_DELETEITEM, 0, stale},
        {"sort under it", TVM_SORTCHILDREN, 0, stale},
        {"no insert record", TVM_INSERTITEMW, 0, 0},
        {"no item record", TVM_GETITEMW, 0, 0},
    };
    // Each of these messages reports failure as 0, so one check fits them all.
    for (const Case& c : cases) EXPECT_EQ(Send(c.msg, c.wp, c.lp), 0) << c.what;
    // Only "kept" is left: the failed insert did not put its item somewhere else in the tree.
    EXPECT_EQ(Send(TVM_GETCOUNT), 1);
    // Sizes past reason are cut to what drawing can hold.
    Send(TVM_SETITEMHEIGHT, 1000000000);
    EXPECT_LE(Send(TVM_GETITEMHEIGHT), 1024);
    Send(TVM_SETINDENT, 1000000000);
    EXPECT_LE(Send(TVM_GETINDENT), 1024);
    Idle();
}

TEST_F(TreeViewTest, ItemsDrawTheirImageAndTheirSelectedImage) {
    const COLORREF red = RGB(255, 0, 0), green = RGB(0, 255, 0), blue = RGB(0, 0, 255);
    HTREEITEM plain = nullptr, chosen = nullptr;
    RECT bare{};
    Make(kFolderStyle, [&](HWND t) {
        // A throwaway item measured before the image list is set shows where text starts without
        // an image. It is deleted again, so the two real items begin at the top.
        HTREEITEM probe = Add(t, TVI_ROOT, u"probe");
        TreeView_GetItemRect(t, probe, &bare, TRUE);
        TreeView_DeleteItem(t, probe);
        TreeView_SetImageList(t, SolidImages(16, {red, green, blue}), TVSIL_NORMAL);
        // Both items get the same two images, so any difference on the screen comes from the
        // selection alone. Image 1, the green one, is used by neither and would reveal a wrong
        // index.
        for (HTREEITEM* item : {&plain, &chosen}) {
            TVINSERTSTRUCTW in{};
            in.hParent = TVI_ROOT;
            in.hInsertAfter = TVI_LAST;
            in.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
            in.item.pszText = const_cast<LPWSTR>(u"item");
            in.item.iImage = 0;
            in.item.iSelectedImage = 2;
            *item = TreeView_InsertItem(t, &in);
        }
        TreeView_SelectItem(t, chosen);
    });
    EXPECT_EQ(Send(TVM_GETITEMHEIGHT) >= 16, true);
    Idle();
    auto screen = user::ScreenSurface(Dev());
    for (auto [item, want] : {std::pair{plain, red}, std::pair{chosen, blue}}) {
        RECT text = ItemRect(item, true);
        EXPECT_GE(text.left - bare.left, 16) << "the text moves right of the image";
        // Ten pixels left of the text falls inside the icon, which is 16 pixels wide.
        COLORREF got =
            screen->GetPixel(kTreeX + 1 + text.left - 10, kTreeY + 1 + (text.top + text.bottom) / 2);
        // Only the upper four bits of each channel are compared, because 16-bit images do not keep
        // the lowest bits of a colour.
        EXPECT_EQ(got & 0xF0F0F0, want & 0xF0F0F0) << std::hex << got;
    }
}

// ---- editing a label in place ----

struct TreeEditCase {
    // Also the source of the test's name, through CaseName.
    const char* what;
    bool byTaps;  // a second tap on the chosen label, else TVM_EDITLABEL
    BYTE endKey;  // VK_RETURN or VK_ESCAPE; 0: TVM_ENDEDITLABELNOW keeping the text
    // The parent's answer to TVN_ENDLABELEDIT: TRUE lets the tree keep the new text, FALSE leaves
    // the old label.
    LRESULT take;
    // The text that notice should bring, or nullopt when the edit was dropped.
    std::optional<std::u16string> ended;
    // What the item should read afterwards. It differs from ended when the parent turns the text
    // down.
    std::u16string label;
};

class TreeViewEdit : public TreeViewTest, public ::testing::WithParamInterface<TreeEditCase> {};

// Starts an edit by taps or by message, types a new label, ends the edit as the case says, and
// compares both what the parent was told and what the item keeps.
TEST_P(TreeViewEdit, ALabelIsEditedInPlaceAndTheParentDecides) {
    const TreeEditCase& c = GetParam();
    HTREEITEM item = nullptr;
    focusAtStart = true;
    Make(kFolderStyle | TVS_EDITLABELS, [&](HWND t) {
        Add(t, TVI_ROOT, u"first");
        item = Add(t, TVI_ROOT, u"second");
    });
    // A starting value that no case expects, so a missing end notice cannot pass for a dropped
    // edit.
    EditedText() = u"(none)";
    Answers() = {{TVN_ENDLABELEDITW, c.take}};
    if (c.byTaps) {
        UINT twice = 0;
        OnDeviceVoid([&] { twice = GetDoubleClickTime(); });
        RECT r = ItemRect(item, true);
        // The first tap selects the label and the second one asks for the edit. The wait after the
        // first keeps the two from making a double tap; the wait after the second gives the tree
        // time to open the edit.
        for (int i = 0; i < 2; ++i) {
            Tap(kTreeX + 1 + (r.left + r.right) / 2, kTreeY + 1 + (r.top + r.bottom) / 2);
            Advance(twice + 10);
        }
    } else {
        EXPECT_NE(Send(TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(item)), 0);
    }
    HWND edit = reinterpret_cast<HWND>(Send(TVM_GETEDITCONTROL));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(reinterpret_cast<HTREEITEM>(Send(TVM_GETNEXTITEM, TVGN_CARET)), item) << "the edited item is chosen";
    // The keys are typed without Shift and give "new". The old text "second" is replaced as a
    // whole, so it has to be fully selected when the edit opens.
    for (BYTE vk : {BYTE('N'), BYTE('E'), BYTE('W')}) Press(vk);
    // With no end key the program ends the edit itself; FALSE in wParam means the text is kept,
    // not cancelled.
    if (c.endKey)
        Press(c.endKey);
    else
        EXPECT_TRUE(Send(TVM_ENDEDITLABELNOW, FALSE));
    // The edit window must be gone once the edit has ended, whichever way it ended.
    EXPECT_EQ(Send(TVM_GETEDITCONTROL), 0);
    EXPECT_EQ(EditedText(), c.ended);
    WCHAR buffer[32] = {};
    TVITEMW got{};
    got.mask = TVIF_TEXT;
    got.hItem = item;
    got.pszText = buffer;
    got.cchTextMax = 32;
    Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&got));
    EXPECT_EQ(std::u16string(buffer), c.label);
    bool began = false;
    for (auto& n : Notices()) began = began || (n.code == TVN_BEGINLABELEDITW && n.newItem == item);
    EXPECT_TRUE(began);
}

// In the second case the two expectations part: the parent is told "new", but refuses it, and the
// label stays "second". After escape the parent is told of no text, so its TRUE changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Edits, TreeViewEdit,
    ::testing::Values(TreeEditCase{"enter keeps what the parent takes", false, VK_RETURN, TRUE, u"new", u"new"},
                      TreeEditCase{"the parent may turn the text down", false, VK_RETURN, FALSE, u"new", u"second"},
                      TreeEditCase{"escape drops the text", false, VK_ESCAPE, TRUE, std::nullopt, u"second"},
                      TreeEditCase{"ended by the program", false, 0, TRUE, u"new", u"new"},
                      TreeEditCase{"a second tap on the chosen label edits it", true, VK_RETURN, TRUE, u"new",
                                   u"new"}),
    [](const auto& info) { return CaseName(info.param.what); });

TEST_F(TreeViewTest, TheParentMayRefuseAnEditAndWithoutTheStyleThereIsNone) {
    HTREEITEM item = nullptr;
    Make(kFolderStyle | TVS_EDITLABELS, [&](HWND t) { item = Add(t, TVI_ROOT, u"only"); });
    // TRUE to TVN_BEGINLABELEDIT forbids the edit, so the message returns no edit window.
    Answers() = {{TVN_BEGINLABELEDITW, TRUE}};
    EXPECT_EQ(Send(TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(item)), 0);
    EXPECT_EQ(Send(TVM_GETEDITCONTROL), 0);
    Make(kFolderStyle, [&](HWND t) { item = Add(t, TVI_ROOT, u"only"); });
    // Without the refusal in the list, the missing TVS_EDITLABELS is the only thing left that can
    // stop the edit.
    Answers().clear();
    EXPECT_EQ(Send(TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(item)), 0);
}

// ---- how it looks ----

class TreeViewLookTest : public TreeViewTest, public ::testing::WithParamInterface<bool> {
  protected:
    // The large device doubles both the pixels and the dpi, 192 being twice the usual 96, so the
    // same amount of content should fit.
    std::string ProfileExtra() override { return GetParam() ? "width=480\nheight=640\ndpi=192\n" : ""; }
    // Has to agree with the size in the profile, so that the parent covers the whole screen.
    POINT Screen() override { return GetParam() ? POINT{480, 640} : POINT{240, 320}; }
};

TEST_P(TreeViewLookTest, FoldersWithLinesButtonsAndSelection) {
    bool large = GetParam();
    int s = large ? 2 : 1;
    HTREEITEM windows = nullptr;
    focusAtStart = true;
    Make(
        kFolderStyle,
        [&](HWND t) {
            HTREEITEM root = Add(t, TVI_ROOT, u"Pocket_PC", TVI_LAST, 1);
            // Names with a leading space stand for folders here and get a child count of 1, which
            // gives them a button while they are empty. The file gets 0.
            for (auto* name : {u" My Documents", u" Program Files", u" Temp", u"readme.txt"})
                Add(t, root, name, TVI_SORT, name[0] == u' ' ? 1 : 0);
            windows = Add(t, root, u" Windows", TVI_SORT, 1);
            for (auto* name : {u" Fonts", u"calc.exe", u"control.exe", u"Notes.exe"})
                Add(t, windows, name, TVI_SORT);
            // Both items have their children by now, so the expansions succeed without the parent
            // adding anything.
            TreeView_Expand(t, root, TVE_EXPAND);
            TreeView_Expand(t, windows, TVE_EXPAND);
            TreeView_SelectItem(t, windows);
        },
        kTreeW * s, kTreeH * s);
    auto screen = user::ScreenSurface(Dev());
    // The picture goes to the build directory under a name for each screen size, so the two runs
    // do not overwrite each other.
    std::string path = std::string(LX_TEST_BUILD_DIR) + (large ? "/treeview_480.png" : "/treeview_240.png");
    ASSERT_TRUE(gdi::WritePng(*screen, path));
    // The selected item's text sits on the highlight colour; the button of a closed folder is drawn.
    RECT text = ItemRect(windows, true);
    COLORREF highlight = 0;
    OnDeviceVoid([&] { highlight = GetSysColor(COLOR_HIGHLIGHT); });
    // This point is near the top right corner of the text rectangle, where the background is
    // likely to show rather than a letter.
    EXPECT_EQ(screen->GetPixel(kTreeX + 1 + text.right - 2, kTreeY + 1 + text.top + 1) & 0xF0F0F0,
              highlight & 0xF0F0F0);
    // " My Documents" sorts first among the root's children, so this is a closed folder whose
    // button was drawn only because of its child count.
    HTREEITEM docs = Next(Next(nullptr, TVGN_ROOT), TVGN_CHILD);
    POINT b = ButtonPoint(docs);
    EXPECT_EQ(HitFlags(b), UINT(TVHT_ONITEMBUTTON));
    RECT row = ItemRect(docs, false);
    EXPECT_GE(row.bottom - row.top, 13);
}

// Folders and files with the system's small icons, as a file tree shows them: each icon whole between its
// button and its text, the rows tall enough for it.
TEST_P(TreeViewLookTest, ItemsWithTheSystemsSmallIcons) {
    bool large = GetParam();
    int s = large ? 2 : 1;
    std::vector<HTREEITEM> items;
    int iconSize = 0;
    Make(
        kFolderStyle,
        [&](HWND t) {
            // SHGFI_USEFILEATTRIBUTES makes the shell go by the given attributes and the name, so
            // neither path has to exist. The returned list is the system's shared one and must not
            // be destroyed here.
            SHFILEINFOW folder{}, file{};
            auto list = reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(
                u"\\Windows", FILE_ATTRIBUTE_DIRECTORY, &folder, sizeof folder,
                SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES));
            SHGetFileInfoW(u"\\Windows\\readme.txt", FILE_ATTRIBUTE_NORMAL, &file, sizeof file,
                          SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES);
            int cy = 0;
            ImageList_GetIconSize(list, &iconSize, &cy);
            TreeView_SetImageList(t, list, TVSIL_NORMAL);
            auto add = [&](HTREEITEM parent, const char16_t* text, int image) {
                TVINSERTSTRUCTW in{};
                in.hParent = parent;
                in.hInsertAfter = TVI_LAST;
                in.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
                in.item.pszText = const_cast<LPWSTR>(text);
                // The same index serves both states, so the selected folder keeps its icon.
                in.item.iImage = in.item.iSelectedImage = image;
                HTREEITEM h = TreeView_InsertItem(t, &in);
                items.push_back(h);
                return h;
            };
            HTREEITEM root = add(TVI_ROOT, u"My Device", folder.iIcon);
            HTREEITEM docs = add(root, u"My Documents", folder.iIcon);
            add(docs, u"letter.txt", file.iIcon);
            add(root, u"readme.txt", file.iIcon);
            TreeView_Expand(t, root, TVE_EXPAND);
            TreeView_Expand(t, docs, TVE_EXPAND);
            TreeView_SelectItem(t, docs);
        },
        kTreeW * s, kTreeH * s);
    ASSERT_EQ(items.size(), 4u);
    // 16 pixels on the small screen and 32 on the large one.
    EXPECT_EQ(iconSize, 16 * s) << "the small icons follow the screen";
    auto screen = user::ScreenSurface(Dev());
    std::string path = std::string(LX_TEST_BUILD_DIR) + (large ? "/treeview_icons_480.png" : "/treeview_icons_240.png");
    ASSERT_TRUE(gdi::WritePng(*screen, path));
    // Passing the colour through the surface's own pixel format gives it the same rounding as the
    // pixels read back, so plain background compares equal.
    COLORREF window = screen->Unpack(screen->Pack(GetSysColor(COLOR_WINDOW)));
    for (HTREEITEM item : items) {
        RECT text = ItemRect(item, true), row = ItemRect(item, false);
        EXPECT_GE(row.bottom - row.top, iconSize) << "a row holds its icon";
        // Something is drawn in the icon's place left of the text, and the text starts past it.
        int drawn = 0;
        // Counts the pixels that differ from the window colour in a box as wide as the icon and as
        // high as the row, ending where the text starts.
        for (int y = row.top; y < row.bottom; ++y)
            for (int x = text.left - iconSize; x < text.left; ++x)
                drawn += screen->GetPixel(kTreeX + 1 + x, kTreeY + 1 + y) != window;
        // A quarter of the icon's area: more than 64 pixels at size 16 and more than 256 at size
        // 32. Connecting lines alone would hardly reach that.
        EXPECT_GT(drawn, iconSize * iconSize / 4);
    }
}

// Runs each look test once for either screen and names the runs after it.
INSTANTIATE_TEST_SUITE_P(Screens, TreeViewLookTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Large" : "Small"; });

}  // namespace
