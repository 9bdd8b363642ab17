// The list view in an application process: what its parent is told for taps, check boxes, keys and
// selection changes, refused changes, sorting, deleting, scrolling, column sizes, what a subclass sees of a
// tap, and how it looks on the small and the large screen.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gdi/surface.h"
#include "lx/commctrl.h"
#include "lx/gdi.h"
#include "lx/strings.h"
#include "tests/modules/user/user_helpers.h"

using namespace lx;
using namespace lx::test;

namespace {

// Runs a list view inside a test application and checks what its parent is told, how its rows and
// columns behave and what it paints. Make builds the parent, two columns and the rows; ParentProc
// turns each WM_NOTIFY it records into a Notice and answers it from Answers. The tests act through
// Send, TapRow and Press and then compare the recorded notices, so they clear the list between
// steps. The records are shared statics because window procedures cannot reach the fixture, and
// SetUp empties them before each test. Later suites reuse the fixture for label editing and for
// the look on two screen sizes.
constexpr int kListId = 21;
constexpr int kListX = 10, kListY = 30, kListW = 200, kListH = 150;

// One WM_NOTIFY the parent got, with the parts of its record that the cases check.
struct Notice {
    UINT code;
    // Holds the row for most notices, the column for LVN_COLUMNCLICK and the virtual key for
    // LVN_KEYDOWN. It stays -1 for notices whose record ParentProc does not read, such as
    // NM_RETURN.
    int item = -1;
    UINT oldState = 0;
    UINT newState = 0;
    // Compares all four fields, so an expected {NM_CLICK, 2} also demands that both states are 0.
    bool operator==(const Notice&) const = default;
};

// Filled by ParentProc in order of arrival and emptied by Make, so what a test reads begins after
// the set-up.
std::vector<Notice>& Notices() {
    static std::vector<Notice> list;
    return list;
}
// What the parent answers to each notice code (0 unless set); reset by every test.
std::vector<std::pair<UINT, LRESULT>>& Answers() {
    static std::vector<std::pair<UINT, LRESULT>> list;
    return list;
}
// The text LVN_ENDLABELEDIT brought (none when the edit was dropped).
std::optional<std::u16string>& EditedText() {
    static std::optional<std::u16string> text;
    return text;
}
// The texts the parent hands out through LVN_GETDISPINFO.
const WCHAR* kCallbackText = u"from the parent";

// Posted to the parent: destroys the window in lParam on the program's own thread.
constexpr UINT kDestroyChild = WM_APP + 1;

// Sent to the parent: the number of images of the image list in lParam, asked in the program's process.
constexpr UINT kCountImages = WM_APP + 2;

// Records a notice first and answers it afterwards, so a change that the parent refuses still
// appears in the list.
LRESULT ParentProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kCountImages) return ImageList_GetImageCount(reinterpret_cast<HIMAGELIST>(lp));
    if (msg == kDestroyChild) {
        DestroyWindow(reinterpret_cast<HWND>(lp));
        return 0;
    }
    if (msg == WM_NOTIFY) {
        auto* hdr = reinterpret_cast<NMHDR*>(lp);
        Notice n{hdr->code};
        if (hdr->code == LVN_BEGINLABELEDITW || hdr->code == LVN_ENDLABELEDITW) {
            auto* info = reinterpret_cast<NMLVDISPINFOW*>(lp);
            n.item = info->item.iItem;
            if (hdr->code == LVN_ENDLABELEDITW)
                EditedText() = info->item.pszText ? std::optional<std::u16string>(info->item.pszText) : std::nullopt;
        } else if (hdr->code == LVN_GETDISPINFOW) {
            auto* info = reinterpret_cast<NMLVDISPINFOW*>(lp);
            // The copy stops at the buffer size given by the list and is always ended with a null.
            // The return right after it keeps these requests out of the recorded notices, as their
            // number depends on painting.
            lstrcpynW(info->item.pszText, kCallbackText, info->item.cchTextMax);
            return 0;
        }
        if (hdr->code == LVN_ITEMCHANGING || hdr->code == LVN_ITEMCHANGED || hdr->code == LVN_DELETEITEM ||
            hdr->code == LVN_INSERTITEM || hdr->code == LVN_DELETEALLITEMS || hdr->code == LVN_COLUMNCLICK) {
            auto* nm = reinterpret_cast<NMLISTVIEW*>(lp);
            n.item = nm->iItem;
            n.oldState = nm->uOldState;
            n.newState = nm->uNewState;
            // For a header click the column is in iSubItem, so it replaces the row taken just
            // above.
            if (hdr->code == LVN_COLUMNCLICK) n.item = nm->iSubItem;
        } else if (hdr->code == NM_CLICK || hdr->code == NM_DBLCLK || hdr->code == LVN_ITEMACTIVATE) {
            n.item = reinterpret_cast<NMITEMACTIVATE*>(lp)->iItem;
        } else if (hdr->code == LVN_KEYDOWN) {
            n.item = reinterpret_cast<NMLVKEYDOWN*>(lp)->wVKey;
        }
        // Checked for each recorded notice: the id in the header and the one in wParam both have
        // to name the list.
        EXPECT_EQ(hdr->idFrom, UINT_PTR(kListId));
        EXPECT_EQ(wp, WPARAM(kListId));
        Notices().push_back(n);
        // The first entry with this code wins. Without one the answer is 0, which lets changes and
        // edits go ahead but turns down an edited text.
        for (auto& [code, answer] : Answers())
            if (code == hdr->code) return answer;
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// The notices without the focus ones, which the cases about rows leave out.
std::vector<Notice> RowNotices() {
    std::vector<Notice> out;
    for (auto& n : Notices())
        if (n.code != NM_SETFOCUS && n.code != NM_KILLFOCUS) out.push_back(n);
    return out;
}

// Used for failure messages. The code is shown as a signed number because notice codes are small
// negative values kept in an unsigned field.
std::string Describe(const std::vector<Notice>& list) {
    std::string s;
    for (auto& n : list)
        s += "  code=" + std::to_string(int(n.code)) + " item=" + std::to_string(n.item) +
             " old=" + std::to_string(n.oldState) + " new=" + std::to_string(n.newState) + "\n";
    return s;
}

// Sub-classing as a program does it: the messages the list view's own procedure gets pass through here.
WNDPROC gListProc = nullptr;
std::vector<UINT>& SubclassSeen() {
    static std::vector<UINT> seen;
    return seen;
}
int gPaints = 0;
// Counts paints and notes five focus, capture and button messages, then hands each message to the
// list's own procedure, so the list behaves as it would without it.
LRESULT SubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) ++gPaints;
    if (msg == WM_SETFOCUS || msg == WM_KILLFOCUS || msg == WM_CAPTURECHANGED || msg == WM_LBUTTONDOWN ||
        msg == WM_LBUTTONUP)
        SubclassSeen().push_back(msg);
    return CallWindowProcW(gListProc, hwnd, msg, wp, lp);
}

// A positive result puts a after b, so the larger parameter comes first: for 102 and 104 it
// answers 1 and the row with 104 goes ahead. Comparing instead of subtracting avoids overflow.
int CALLBACK ByParamDescending(LPARAM a, LPARAM b, LPARAM) {
    return a < b ? 1 : a > b ? -1 : 0;
}

constexpr UINT kSelFocus = LVIS_SELECTED | LVIS_FOCUSED;
// The check box state is a state image number kept in bits 12 to 15: 1 is unchecked, giving
// 0x1000, and 2 is checked, giving 0x2000. It shares the state word with selection and focus, so
// the cases combine them with |.
constexpr UINT kOff = INDEXTOSTATEIMAGEMASK(1), kOn = INDEXTOSTATEIMAGEMASK(2);

class ListViewTest : public UserTest {
  protected:
    // The records outlive a test because they are statics, so they are emptied here once the base
    // fixture is ready.
    void SetUp() override {
        UserTest::SetUp();
        Notices().clear();
        Answers().clear();
        SubclassSeen().clear();
        gPaints = 0;
    }

    // A program whose parent window holds a list view of the given style with one column and the rows.
    void Make(DWORD style, const std::vector<std::u16string>& rows, DWORD exStyle = 0, int width = kListW,
              int height = kListH) {
        // All arguments are copied into the set-up code. extraSetup and focusAtStart are read
        // through this instead, so a test has to set them before it calls Make.
        StartApp([=, this] {
            INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_LISTVIEW_CLASSES};
            // Registers the list view class; creating the window below would fail without it.
            ASSERT_TRUE(InitCommonControlsEx(&icc));
            WNDCLASSW wc{};
            wc.lpfnWndProc = ParentProc;
            wc.lpszClassName = u"LxListParent";
            wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
            RegisterClassW(&wc);
            parent = CreateWindowExW(0, u"LxListParent", u"parent", WS_VISIBLE, 0, 0, Screen().x, Screen().y,
                                     nullptr, nullptr, nullptr, nullptr);
            list = CreateWindowExW(0, WC_LISTVIEW, u"", WS_CHILD | WS_VISIBLE | WS_BORDER | style, kListX,
                                   kListY, width, height, parent, reinterpret_cast<HMENU>(UINT_PTR(kListId)),
                                   nullptr, nullptr);
            ASSERT_NE(list, nullptr);
            ListView_SetExtendedListViewStyle(list, exStyle);
            LVCOLUMNW col{};
            col.mask = LVCF_TEXT | LVCF_WIDTH;
            // The columns take a half and a quarter of the width: 100 and 50 of 200. The last
            // quarter stays free of columns, which the look test uses for its samples.
            col.cx = width / 2;
            col.pszText = const_cast<LPWSTR>(u"Name");
            ListView_InsertColumn(list, 0, &col);
            col.pszText = const_cast<LPWSTR>(u"Size");
            col.cx = width / 4;
            ListView_InsertColumn(list, 1, &col);
            for (size_t i = 0; i < rows.size(); ++i) {
                LVITEMW item{};
                item.mask = LVIF_TEXT | LVIF_PARAM;
                item.iItem = int(i);
                item.pszText = const_cast<LPWSTR>(rows[i].c_str());
                // Marks each row with 100 plus its place in the input. The value travels with the
                // row, so sorting can be checked by it.
                item.lParam = LPARAM(100 + i);
                // A sorted list may put the row somewhere other than iItem, so the second column's
                // text has to use the returned index.
                int at = ListView_InsertItem(list, &item);
                // One digit from the row's place in the input, so the first row gets "0 KB" and
                // the thirteenth "2 KB".
                std::u16string size = std::u16string(u"") + char16_t(u'0' + (i % 10)) + u" KB";
                ListView_SetItemText(list, at, 1, size.data());
            }
            // Runs after the rows exist, so it can change them, and before the focus is given.
            if (extraSetup) extraSetup(list);
            if (focusAtStart) SetFocus(list);
        });
        ASSERT_NE(list, nullptr);
        // Inserting rows and taking the focus send notices of their own, which no case wants to
        // see.
        Notices().clear();
        MessageLog().clear();
    }
    // The size given to the parent window. The look test overrides it together with the device
    // profile.
    virtual POINT Screen() { return POINT{240, 320}; }

    // The answer comes back through r. Idle runs before returning, so notices and paints caused by
    // the message are complete when the caller looks.
    LRESULT Send(UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
        LRESULT r = 0;
        OnDeviceVoid([&] { r = SendMessageW(list, msg, wp, lp); });
        Idle();
        return r;
    }
    RECT ItemRect(int i, int part = LVIR_BOUNDS) {
        RECT r{};
        // The message reads the wanted part from the left field and then overwrites the whole
        // rectangle, so it has to be set before each call. The result is in the list's client
        // coordinates.
        r.left = part;
        Send(LVM_GETITEMRECT, WPARAM(i), reinterpret_cast<LPARAM>(&r));
        return r;
    }
    // Taps the middle of a part of row i (in screen coordinates: the list's border is one pixel).
    void TapRow(int i, int part = LVIR_LABEL) {
        RECT r = ItemRect(i, part);
        Tap(kListX + 1 + (r.left + r.right) / 2, kListY + 1 + (r.top + r.bottom) / 2);
    }
    // Waits after the press and again after the release, so the reaction to the key going down is
    // finished before it comes up.
    void Press(BYTE vk) {
        user::InjectKey(Dev(), vk, 0, true);
        Idle();
        user::InjectKey(Dev(), vk, 0, false);
        Idle();
    }
    // The default mask asks for selection, focus and state image together; a narrower one limits
    // the answer to the named bits.
    UINT State(int i, UINT mask = 0xFFFF) { return UINT(Send(LVM_GETITEMSTATE, WPARAM(i), LPARAM(mask))); }
    // Reads through a buffer of 64 characters, which the texts in this file fit into. It starts
    // zeroed, so a row without an answer gives an empty string.
    std::u16string Text(int i, int sub = 0) {
        WCHAR buffer[64] = {};
        LVITEMW item{};
        item.iSubItem = sub;
        item.pszText = buffer;
        item.cchTextMax = 64;
        Send(LVM_GETITEMTEXTW, WPARAM(i), reinterpret_cast<LPARAM>(&item));
        return buffer;
    }

    // Has to come after Make, as it acts on the current window. A list made later starts without
    // the subclass.
    void Subclass() {
        OnDeviceVoid([&] {
            gListProc = reinterpret_cast<WNDPROC>(
                SetWindowLongW(list, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc)));
        });
    }

    HWND parent = nullptr;
    HWND list = nullptr;
    bool focusAtStart = false;             // the list gets the focus when made
    std::function<void(HWND)> extraSetup;  // runs in the program once the rows are in
};

// An image list of size x size images in solid colours, made in the calling process.
HIMAGELIST SolidImages(int size, const std::vector<COLORREF>& colors) {
    HIMAGELIST images = ImageList_Create(size, size, ILC_COLOR16, int(colors.size()), 1);
    // All images lie side by side in one strip, size pixels high and size times the number of
    // colours wide, with one 32-bit value for each pixel.
    std::vector<uint32_t> bits(size_t(size * size) * colors.size());
    for (size_t i = 0; i < colors.size(); ++i)
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                COLORREF c = colors[i];
                // Finds the pixel in the strip: whole strip rows first, then the images to the
                // left, then x. With size 16 and two colours, pixel 0 of row 1 in image 1 is at 1
                // * 32 + 16 + 0 = 48. A COLORREF has red in its low byte while the bitmap wants
                // blue there, so the channels are swapped.
                bits[size_t(y) * size_t(size) * colors.size() + i * size_t(size) + size_t(x)] =
                    uint32_t(GetBValue(c)) | uint32_t(GetGValue(c)) << 8 | uint32_t(GetRValue(c)) << 16;
            }
    HBITMAP strip = CreateBitmap(size * int(colors.size()), size, 1, 32, bits.data());
    // The list cuts the strip into pieces of its own image width and copies them, so the bitmap
    // can be deleted right afterwards.
    ImageList_Add(images, strip, nullptr);
    DeleteObject(strip);
    return images;
}

// Takes the expected notices as a variable argument, because the commas inside a braced list would
// otherwise split it into several. The first argument is evaluated once and stored, so the
// comparison and the message show the same list.
#define EXPECT_NOTICES(got, ...)                                                            \
    do {                                                                                    \
        std::vector<Notice> want_ = __VA_ARGS__;                                            \
        auto got_ = (got);                                                                  \
        EXPECT_EQ(got_, want_) << "got\n" << Describe(got_) << "want\n" << Describe(want_); \
    } while (0)

TEST_F(ListViewTest, TapsOnRowsMoveTheSelectionAndFocusWithNotices) {
    Make(LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, {u"alpha", u"beta", u"gamma", u"delta"},
         LVS_EX_FULLROWSELECT);
    TapRow(2);
    // Ends the test here if nothing came, since front() on an empty list is not allowed.
    ASSERT_FALSE(Notices().empty());
    EXPECT_EQ(Notices().front().code, UINT(NM_SETFOCUS)) << "the tap gives the list the focus first";
    EXPECT_NOTICES(RowNotices(),
                   {{LVN_ITEMCHANGING, 2, 0, kSelFocus}, {LVN_ITEMCHANGED, 2, 0, kSelFocus}, {NM_CLICK, 2}});
    Notices().clear();
    TapRow(0);
    // The old row loses its selection, then its focus, and the new row gains both.
    EXPECT_NOTICES(RowNotices(), {{LVN_ITEMCHANGING, 2, kSelFocus, LVIS_FOCUSED},
                                  {LVN_ITEMCHANGED, 2, kSelFocus, LVIS_FOCUSED},
                                  {LVN_ITEMCHANGING, 2, LVIS_FOCUSED, 0},
                                  {LVN_ITEMCHANGED, 2, LVIS_FOCUSED, 0},
                                  {LVN_ITEMCHANGING, 0, 0, kSelFocus},
                                  {LVN_ITEMCHANGED, 0, 0, kSelFocus},
                                  {NM_CLICK, 0}});
    // The selection mark follows the tapped row, and the two searches show one selected row: from
    // -1 the search starts at row 0 and finds it, and from row 0 on there is no other.
    EXPECT_EQ(Send(LVM_GETSELECTIONMARK), 0);
    EXPECT_EQ(Send(LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), 0);
    EXPECT_EQ(Send(LVM_GETNEXTITEM, 0, LVNI_SELECTED), -1);
    EXPECT_EQ(Send(LVM_GETSELECTEDCOUNT), 1);
    Notices().clear();
    // A tap below the last row is on no row: the selection goes and the click names no row.
    Tap(kListX + 20, kListY + kListH - 5);
    EXPECT_NOTICES(RowNotices(), {{LVN_ITEMCHANGING, 0, kSelFocus, LVIS_FOCUSED},
                                  {LVN_ITEMCHANGED, 0, kSelFocus, LVIS_FOCUSED},
                                  {NM_CLICK, -1}});
}

// Taps the same place, 10 pixels right of a one-letter label, in two lists that differ only in
// LVS_EX_FULLROWSELECT. The first click names no row and the second names row 0.
TEST_F(ListViewTest, WithoutFullRowSelectOnlyTheLabelTakesATap) {
    Make(LVS_REPORT, {u"a", u"b"});
    RECT label = ItemRect(0, LVIR_LABEL);
    // Beyond the short label, in the first column, the row does not take the tap.
    Tap(kListX + 1 + label.right + 10, kListY + 1 + (label.top + label.bottom) / 2);
    EXPECT_NOTICES(RowNotices(), {{NM_CLICK, -1}});
    Notices().clear();
    Make(LVS_REPORT, {u"a", u"b"}, LVS_EX_FULLROWSELECT);
    label = ItemRect(0, LVIR_LABEL);
    Tap(kListX + 1 + label.right + 10, kListY + 1 + (label.top + label.bottom) / 2);
    // State changes come before the click, so only the last notice is compared.
    EXPECT_EQ(RowNotices().back(), (Notice{NM_CLICK, 0}));
}

TEST_F(ListViewTest, CheckBoxTapTurnsTheCheckOverAndLeavesTheSelection) {
    Make(LVS_REPORT | LVS_SINGLESEL, {u"one", u"two", u"three"}, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    // With the check box style the rows start with state image 1, unchecked, although nobody has
    // set it.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(State(i, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1)) << "row " << i;
    // The check box is the first thing in the row: find it by hit test.
    RECT row = ItemRect(1);
    LVHITTESTINFO hit{};
    int x = 0;
    // Walks right along the middle of row 1 until the hit test names the state icon. This keeps
    // the test free of a fixed box position; x ends at the first pixel of the box.
    for (; x < 40; ++x) {
        hit.pt = POINT{x, (row.top + row.bottom) / 2};
        Send(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        if (hit.flags == LVHT_ONITEMSTATEICON) break;
    }
    // Also catches a loop that ran to 40 without finding a box.
    ASSERT_EQ(hit.flags, UINT(LVHT_ONITEMSTATEICON));
    ASSERT_EQ(hit.iItem, 1);
    // Goes 2 pixels into the box, so the tap does not depend on its very edge. The notices carry
    // the state image alone, as the tap neither selects the row nor gives it the focus.
    Tap(kListX + 1 + x + 2, kListY + 1 + hit.pt.y);
    EXPECT_NOTICES(RowNotices(),
                   {{LVN_ITEMCHANGING, 1, kOff, kOn}, {LVN_ITEMCHANGED, 1, kOff, kOn}, {NM_CLICK, 1}});
    EXPECT_EQ(State(1, LVIS_SELECTED), 0u);
    LRESULT checked = 0;
    OnDeviceVoid([&] { checked = ListView_GetCheckState(list, 1); });
    EXPECT_EQ(checked, 1);
    Notices().clear();
    Advance(1000);  // a tap of its own, not the second of a double tap
    Tap(kListX + 1 + x + 2, kListY + 1 + hit.pt.y);
    EXPECT_NOTICES(RowNotices(),
                   {{LVN_ITEMCHANGING, 1, kOn, kOff}, {LVN_ITEMCHANGED, 1, kOn, kOff}, {NM_CLICK, 1}});
}

TEST_F(ListViewTest, KeysMoveTheFocusToggleChecksAndActivate) {
    // Set before Make, which reads it. Keys go to the window with the focus, so without it the
    // list would not get them.
    focusAtStart = true;
    Make(LVS_REPORT | LVS_SINGLESEL, {u"one", u"two", u"three"}, LVS_EX_CHECKBOXES);
    Press(VK_DOWN);  // no row has the focus yet: the first one gets it
    // The unchecked state image is part of both states, as a notice carries the whole state of the
    // row and not just the bits that change.
    EXPECT_NOTICES(RowNotices(), {{LVN_KEYDOWN, VK_DOWN},
                                  {LVN_ITEMCHANGING, 0, kOff, kOff | kSelFocus},
                                  {LVN_ITEMCHANGED, 0, kOff, kOff | kSelFocus}});
    Notices().clear();
    Press(VK_DOWN);
    Press(VK_SPACE);
    std::vector<Notice> got = RowNotices();
    ASSERT_GE(got.size(), 4u);
    // Only the end is compared: moving to row 1 gives several notices first, and Space then turns
    // its check on while selection and focus stay.
    EXPECT_EQ(got.back(), (Notice{LVN_ITEMCHANGED, 1, kOff | kSelFocus, kOn | kSelFocus}));
    Notices().clear();
    Press(VK_END);
    EXPECT_EQ(Send(LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED), 2);
    Press(VK_DOWN);  // at the end: nothing moves
    EXPECT_EQ(Send(LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED), 2);
    Notices().clear();
    Press(VK_RETURN);
    // Enter is reported three times: as a key, as NM_RETURN, which has no row here, and as
    // activation of the focused row 2.
    EXPECT_NOTICES(RowNotices(), {{LVN_KEYDOWN, VK_RETURN}, {NM_RETURN}, {LVN_ITEMACTIVATE, 2}});
}

TEST_F(ListViewTest, ParentCanRefuseAChange) {
    Make(LVS_REPORT, {u"one", u"two"});
    // TRUE for LVN_ITEMCHANGING refuses the change. No LVN_ITEMCHANGED follows and the state stays
    // 0, but the click is still reported.
    Answers().push_back({LVN_ITEMCHANGING, TRUE});
    TapRow(1);
    EXPECT_NOTICES(RowNotices(), {{LVN_ITEMCHANGING, 1, 0, kSelFocus}, {NM_CLICK, 1}});
    EXPECT_EQ(State(1), 0u);
}

TEST_F(ListViewTest, SortedStyleInsertsInOrderAndSortItemsReorders) {
    // The rows get the parameters 100 to 104 in this order. The space sorts before the letters,
    // and Apple and apple compare as equal, so the one inserted first stays ahead.
    Make(LVS_REPORT | LVS_SORTASCENDING, {u"pear", u"Apple", u"fig", u" space first", u"apple"});
    EXPECT_EQ(Text(0), u" space first");
    EXPECT_EQ(Text(1), u"Apple");
    EXPECT_EQ(Text(2), u"apple") << "equal texts keep the order they came in";
    EXPECT_EQ(Text(3), u"fig");
    EXPECT_EQ(Text(4), u"pear");
    // The sub-item text set through the returned index stays with its row.
    EXPECT_EQ(Text(4, 1), u"0 KB");
    EXPECT_EQ(Text(3, 1), u"2 KB");
    // Selects fig at row 3, so the sort that follows has a selection to carry along.
    OnDeviceVoid([&] { ListView_SetItemState(list, 3, kSelFocus, kSelFocus); });
    OnDeviceVoid([&] { ListView_SortItems(list, ByParamDescending, 0); });
    Idle();
    // Parameters were 100 + the order of insertion: fig (102) comes after " space first" (103) and apple
    // (104).
    EXPECT_EQ(Text(0), u"apple");
    EXPECT_EQ(Text(1), u" space first");
    EXPECT_EQ(Text(2), u"fig");
    EXPECT_EQ(State(2, LVIS_SELECTED), UINT(LVIS_SELECTED)) << "the selection moves with its row";
    EXPECT_EQ(Send(LVM_GETSELECTIONMARK), 2);
}

// Each case gets a fresh list of three rows. Clearing it asks the parent once whether it wants the
// single rows reported, while destroying the window reports the rows without that question.
TEST_F(ListViewTest, DeletingTellsTheParentAboutEveryRow) {
    struct Case {
        const char* what;
        LRESULT deleteAllAnswer;
        bool destroy;
        std::vector<Notice> want;
    };
    const std::vector<Case> cases = {
        {"delete all, parent wants each row",
         FALSE,
         false,
         {{LVN_DELETEALLITEMS, -1}, {LVN_DELETEITEM, 0}, {LVN_DELETEITEM, 1}, {LVN_DELETEITEM, 2}}},
        {"delete all, parent needs no rows", TRUE, false, {{LVN_DELETEALLITEMS, -1}}},
        {"destroying the list", FALSE, true, {{LVN_DELETEITEM, 0}, {LVN_DELETEITEM, 1}, {LVN_DELETEITEM, 2}}},
        {"closing its parent", FALSE, true, {{LVN_DELETEITEM, 0}, {LVN_DELETEITEM, 1}, {LVN_DELETEITEM, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(LVS_REPORT, {u"a", u"b", u"c"});
        Answers() = {{LVN_DELETEALLITEMS, c.deleteAllAnswer}};
        // The case that closes the parent is told apart by its text, so the text here and in the
        // table have to stay the same.
        if (c.destroy && std::string(c.what) == "closing its parent")
            OnDeviceVoid([&] { PostMessageW(parent, WM_CLOSE, 0, 0); });
        else if (c.destroy)
            OnDeviceVoid([&] { PostMessageW(parent, kDestroyChild, 0, reinterpret_cast<LPARAM>(list)); });
        else
            Send(LVM_DELETEALLITEMS);
        Idle();
        EXPECT_NOTICES(RowNotices(), c.want);
        // After a destroy there is no list left to ask for its count.
        if (!c.destroy) {
            EXPECT_EQ(Send(LVM_GETITEMCOUNT), 0);
        }
        Notices().clear();
    }
    Make(LVS_REPORT, {u"a", u"b", u"c"});
    Send(LVM_SETSELECTIONMARK, 0, 2);
    EXPECT_TRUE(Send(LVM_DELETEITEM, 1));
    // Row 7 does not exist. The call fails and sends no notice, so the list below holds the
    // deletion of row 1 alone.
    EXPECT_FALSE(Send(LVM_DELETEITEM, 7));
    EXPECT_NOTICES(RowNotices(), {{LVN_DELETEITEM, 1}});
    EXPECT_EQ(Text(1), u"c");
    EXPECT_EQ(Send(LVM_GETSELECTIONMARK), 1) << "the mark follows its row down";
}

TEST_F(ListViewTest, SelectionMarkAndStatesThroughMessages) {
    Make(LVS_REPORT, {u"a", u"b", u"c", u"d"});
    EXPECT_EQ(Send(LVM_GETSELECTIONMARK), -1);
    // Setting the mark answers the previous one: -1 while there is none, then 3.
    EXPECT_EQ(Send(LVM_SETSELECTIONMARK, 0, 3), -1);
    EXPECT_EQ(Send(LVM_SETSELECTIONMARK, 0, 1), 3);
    // Without LVS_SINGLESEL several rows may be selected; the focus is always on one.
    OnDeviceVoid([&] {
        ListView_SetItemState(list, 0, kSelFocus, kSelFocus);
        // Giving the focus to row 2 takes it from row 0, whose selection stays. That is why
        // State(0) is LVIS_SELECTED alone.
        ListView_SetItemState(list, 2, kSelFocus, kSelFocus);
    });
    EXPECT_EQ(Send(LVM_GETSELECTEDCOUNT), 2);
    EXPECT_EQ(State(0), UINT(LVIS_SELECTED));
    EXPECT_EQ(State(2), kSelFocus);
    EXPECT_EQ(Send(LVM_GETNEXTITEM, 0, LVNI_SELECTED), 2);
    // State -1 addresses every row.
    LVITEMW none{};
    // The mask names the bit to change and the state is left at 0, so the message clears the
    // selection and touches nothing else.
    none.stateMask = LVIS_SELECTED;
    Send(LVM_SETITEMSTATE, WPARAM(-1), reinterpret_cast<LPARAM>(&none));
    EXPECT_EQ(Send(LVM_GETSELECTEDCOUNT), 0);
    Make(LVS_REPORT | LVS_SINGLESEL, {u"a", u"b"});
    OnDeviceVoid([&] {
        ListView_SetItemState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
        // With single selection, selecting row 1 drops row 0 even though the change comes by
        // message and not by a tap.
        ListView_SetItemState(list, 1, LVIS_SELECTED, LVIS_SELECTED);
    });
    EXPECT_EQ(Send(LVM_GETSELECTEDCOUNT), 1);
    EXPECT_EQ(State(1, LVIS_SELECTED), UINT(LVIS_SELECTED));
}

TEST_F(ListViewTest, ItemDataTextsAndCallbacks) {
    Make(LVS_REPORT, {u"a"});
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = 1;
    // Stores no text. The list asks the parent with LVN_GETDISPINFO when it needs one, and
    // ParentProc hands out kCallbackText.
    item.pszText = LPSTR_TEXTCALLBACKW;
    item.lParam = 77;
    EXPECT_EQ(Send(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), 1);
    EXPECT_EQ(Text(1), kCallbackText);
    LVITEMW get{};
    get.mask = LVIF_PARAM;
    get.iItem = 1;
    EXPECT_TRUE(Send(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&get)));
    EXPECT_EQ(get.lParam, 77);
    get.iItem = 5;
    EXPECT_FALSE(Send(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&get)));
    // A text longer than the caller's buffer is cut and ended.
    WCHAR small[3] = {u'x', u'x', u'x'};
    LVITEMW t{};
    t.pszText = small;
    // The size counts the null as well, so two characters of "from the parent" fit, giving "fr".
    t.cchTextMax = 3;
    Send(LVM_GETITEMTEXTW, 1, reinterpret_cast<LPARAM>(&t));
    EXPECT_EQ(std::u16string(small), u"fr");
    LVFINDINFOW find{};
    // Searches by the row's parameter, starting before the first row. Row 0 has 100, so 77 is
    // found at row 1.
    find.flags = LVFI_PARAM;
    find.lParam = 77;
    EXPECT_EQ(Send(LVM_FINDITEMW, WPARAM(-1), reinterpret_cast<LPARAM>(&find)), 1);
    find.flags = LVFI_STRING;
    // The row's text is a small a, so finding it by a capital shows that the search ignores case.
    find.psz = u"A";
    EXPECT_EQ(Send(LVM_FINDITEMW, WPARAM(-1), reinterpret_cast<LPARAM>(&find)), 0);
}

TEST_F(ListViewTest, ScrollingByMessagesKeysAndPen) {
    std::vector<std::u16string> rows;
    // The letters repeat after 26 rows; the checks go by index, so equal texts do not matter.
    for (int i = 0; i < 60; ++i) rows.push_back(u"row " + std::u16string(1, char16_t(u'A' + i % 26)));
    Make(LVS_REPORT | LVS_SINGLESEL, rows);
    int perPage = int(Send(LVM_GETCOUNTPERPAGE));
    // The list has to show several rows and still have more than it can show, or the scrolling
    // below would have nothing to do.
    ASSERT_GT(perPage, 3);
    ASSERT_LT(perPage, 60);
    EXPECT_EQ(Send(LVM_GETTOPINDEX), 0);
    EXPECT_TRUE(Send(LVM_ENSUREVISIBLE, 30, FALSE));
    // Scrolls just far enough for row 30 to be the last one in view: with 8 rows on a page the top
    // would be 23, showing 23 to 30.
    EXPECT_EQ(Send(LVM_GETTOPINDEX), 30 - perPage + 1) << "a row below the view comes in at the bottom";
    EXPECT_TRUE(Send(LVM_ENSUREVISIBLE, 10, FALSE));
    EXPECT_EQ(Send(LVM_GETTOPINDEX), 10) << "a row above the view comes in at the top";
    int rowH = ItemRect(0).bottom - ItemRect(0).top;
    // The distance is in pixels, so three rows are three row heights: the top goes from 10 to 13.
    Send(LVM_SCROLL, 0, 3 * rowH);
    EXPECT_EQ(Send(LVM_GETTOPINDEX), 13);
    // Far more than there is above, so the view has to stop at row 0.
    Send(LVM_SCROLL, 0, -100 * rowH);
    EXPECT_EQ(Send(LVM_GETTOPINDEX), 0);
    Send(WM_VSCROLL, SB_PAGEDOWN);
    // A page is the full number of visible rows, so the row after the last visible one comes to
    // the top.
    EXPECT_EQ(Send(LVM_GETTOPINDEX), perPage);
    Send(WM_VSCROLL, SB_BOTTOM);
    EXPECT_EQ(Send(LVM_GETTOPINDEX), 60 - perPage);
    LONG_PTR style = 0;
    OnDeviceVoid([&] { style = GetWindowLongW(list, GWL_STYLE); });
    EXPECT_TRUE(style & WS_VSCROLL) << "more rows than fit show the scroll bar";
    Send(WM_VSCROLL, SB_TOP);
    // Dragging the rows up by three rows moves the view down by three, and the drag selects nothing.
    RECT r = ItemRect(5);
    // Two pixels below the top edge of row 5, in screen coordinates. The pen can go up three rows
    // from there and stay on the list.
    int x = kListX + 20, y = kListY + 1 + r.top + 2;
    user::InjectPen(Dev(), x, y, user::PenAction::Down);
    Idle();
    // Drops what pressing the pen has sent, so the loop below looks only at the drag and the
    // release.
    Notices().clear();
    user::InjectPen(Dev(), x, y - rowH, user::PenAction::Move);
    user::InjectPen(Dev(), x, y - 3 * rowH, user::PenAction::Move);
    user::InjectPen(Dev(), x, y - 3 * rowH, user::PenAction::Up);
    Idle();
    EXPECT_EQ(Send(LVM_GETTOPINDEX), 3);
    for (auto& n : Notices()) EXPECT_NE(n.code, UINT(NM_CLICK)) << "a drag is no click";
    // Keys keep the focused row in view.
    Press(VK_END);
    EXPECT_EQ(Send(LVM_GETTOPINDEX), 60 - perPage);
    Press(VK_HOME);
    EXPECT_EQ(Send(LVM_GETTOPINDEX), 0);
}

TEST_F(ListViewTest, RedrawOffKeepsTheListFromPaintingUntilTurnedOn) {
    Make(LVS_REPORT, {u"a"});
    Idle();
    // Installed after the first paint has settled, because gPaints counts the paints that pass
    // through the subclass and must still be 0 when drawing is turned off.
    Subclass();
    Send(WM_SETREDRAW, FALSE);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.pszText = const_cast<LPWSTR>(u"b");
    // With the row from Make this gives 31 rows, more than fit, so a scroll bar is due, but it may
    // not appear yet.
    for (int i = 0; i < 30; ++i) {
        item.iItem = i;
        Send(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    Send(LVM_ENSUREVISIBLE, 29, FALSE);
    Send(LVM_DELETEITEM, 0);
    // Inserting, scrolling and deleting would each cause a paint normally.
    EXPECT_EQ(gPaints, 0);
    LONG_PTR style = 0;
    OnDeviceVoid([&] { style = GetWindowLongW(list, GWL_STYLE); });
    EXPECT_FALSE(style & WS_VSCROLL) << "the scroll bar waits for painting to come back too";
    // Turning drawing on has to make up for what was held back: at least one paint, and the scroll
    // bar that the rows need.
    Send(WM_SETREDRAW, TRUE);
    EXPECT_GE(gPaints, 1);
    OnDeviceVoid([&] { style = GetWindowLongW(list, GWL_STYLE); });
    EXPECT_TRUE(style & WS_VSCROLL);
}

TEST_F(ListViewTest, AutoSizedColumns) {
    Make(LVS_REPORT, {u"short", u"a much longer label than the rest"});
    OnDeviceVoid([&] { ListView_SetColumnWidth(list, 0, LVSCW_AUTOSIZE); });
    int w0 = int(Send(LVM_GETCOLUMNWIDTH, 0));
    // The width of the bare text, used as a measure. The column has to be wider to leave a margin,
    // but by less than 30 pixels, which shows that it was fitted to the longest label.
    int textW =
        int(Send(LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(u"a much longer label than the rest")));
    EXPECT_GT(w0, textW);
    EXPECT_LT(w0, textW + 30);
    // The last column sized with its header takes the rest of the width.
    OnDeviceVoid([&] { ListView_SetColumnWidth(list, 1, LVSCW_AUTOSIZE_USEHEADER); });
    RECT client{};
    OnDeviceVoid([&] { GetClientRect(list, &client); });
    int w1 = int(Send(LVM_GETCOLUMNWIDTH, 1));
    // The two widths together reach at least the right edge of the client area.
    EXPECT_GE(w0 + w1, client.right);
    // A header wider than its rows sets the width.
    Make(LVS_REPORT, {u"x"});
    // Column 0 is not the last one, so here the header's text decides the width and not the rest
    // of the view.
    OnDeviceVoid([&] { ListView_SetColumnWidth(list, 0, LVSCW_AUTOSIZE_USEHEADER); });
    int header = int(Send(LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(u"Name")));
    EXPECT_GT(int(Send(LVM_GETCOLUMNWIDTH, 0)), header);
}

TEST_F(ListViewTest, HeaderTakesTheTopUnlessHidden) {
    struct Case {
        DWORD style;
        int item;
        UINT flags;
    };
    // The same point, 2 pixels from the top, falls on the header in the first case and on the
    // first row's label in the others, where no header is shown.
    for (const Case& c :
         {Case{LVS_REPORT, -1, LVHT_ABOVE}, Case{LVS_REPORT | LVS_NOCOLUMNHEADER, 0, LVHT_ONITEMLABEL},
          Case{LVS_LIST, 0, LVHT_ONITEMLABEL}}) {
        SCOPED_TRACE(c.style);
        Make(c.style, {u"first"});
        LVHITTESTINFO hit{};
        hit.pt = POINT{5, 2};
        EXPECT_EQ(Send(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), c.item);
        EXPECT_EQ(hit.flags, c.flags);
    }
    // A tap on a column header tells the parent which column.
    Make(LVS_REPORT, {u"first"});
    // Column 0 is 100 pixels wide, so a point 105 into the list lies in column 1.
    Tap(kListX + 1 + kListW / 2 + 5, kListY + 3);
    EXPECT_NOTICES(RowNotices(), {{LVN_COLUMNCLICK, 1}});
}

TEST_F(ListViewTest, SubclassSeesTheFocusAndCaptureChangesOfATap) {
    Make(LVS_REPORT | LVS_SINGLESEL, {u"one", u"two"}, LVS_EX_FULLROWSELECT);
    // Taps made before this point would not be seen, as the list's messages pass through
    // SubclassProc only from here on.
    Subclass();
    TapRow(1);
    // The list takes the focus while it handles the button press, so WM_SETFOCUS follows
    // WM_LBUTTONDOWN; the capture is let go after the button comes up.
    EXPECT_EQ(SubclassSeen(),
              (std::vector<UINT>{WM_LBUTTONDOWN, WM_SETFOCUS, WM_LBUTTONUP, WM_CAPTURECHANGED}));
    SubclassSeen().clear();
    TapRow(0);
    EXPECT_EQ(SubclassSeen(), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_CAPTURECHANGED}))
        << "with the focus already there only the capture changes";
    EXPECT_EQ(State(0, LVIS_SELECTED), UINT(LVIS_SELECTED));
}

TEST_F(ListViewTest, DoubleTapActivatesTheRow) {
    Make(LVS_REPORT | LVS_SINGLESEL, {u"one", u"two"}, LVS_EX_FULLROWSELECT);
    RECT r = ItemRect(1, LVIR_LABEL);
    int x = kListX + 1 + (r.left + r.right) / 2, y = kListY + 1 + (r.top + r.bottom) / 2;
    Tap(x, y);
    // The first tap has selected the row and sent its own notices. What is left to compare belongs
    // to the second tap, which comes soon enough to count as a double tap.
    Notices().clear();
    Tap(x, y);
    EXPECT_NOTICES(RowNotices(), {{NM_DBLCLK, 1}, {LVN_ITEMACTIVATE, 1}});
}

TEST_F(ListViewTest, ListAndIconViewsLayTheItemsOut) {
    std::vector<std::u16string> rows;
    for (int i = 0; i < 12; ++i) rows.push_back(u"item " + std::u16string(1, char16_t(u'a' + i)));
    // The list and small icon views give each item a row of its own across the width.
    for (DWORD view : {DWORD(LVS_LIST), DWORD(LVS_SMALLICON)}) {
        SCOPED_TRACE(view);
        Make(view, rows);
        RECT a = ItemRect(0), b = ItemRect(1);
        // Equal left edges and touching top and bottom edges mean one item to a row, with no gap
        // between them.
        EXPECT_EQ(a.left, b.left);
        EXPECT_EQ(a.bottom, b.top);
        EXPECT_EQ(Send(LVM_GETNEXTITEM, 0, LVNI_BELOW), 1);
    }
    // The icon view fills rows of cells from the left; the keys move across and down the grid.
    focusAtStart = true;
    Make(LVS_ICON, rows);
    RECT a = ItemRect(0), b = ItemRect(1);
    EXPECT_EQ(a.top, b.top);
    EXPECT_EQ(a.right, b.left);
    // Counts the items in the first row of the grid by their equal top edges, so the test does not
    // depend on the cell width.
    int across = 1;
    while (across < 12 && ItemRect(across).top == a.top) ++across;
    // More than one cell across and more than one row of cells are needed, or Right and Down could
    // not be told apart below.
    ASSERT_GT(across, 1);
    ASSERT_LT(across, 12);
    EXPECT_EQ(Send(LVM_GETNEXTITEM, 0, LVNI_BELOW), across);
    Press(VK_RIGHT);  // the first key puts the focus on the first item
    Press(VK_RIGHT);
    EXPECT_EQ(Send(LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED), 1);
    Press(VK_DOWN);
    // Going down one row of cells adds the number of cells in a row: from item 1 to 1 + across.
    EXPECT_EQ(Send(LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED), 1 + across);
}

TEST_F(ListViewTest, TheScrollBarScrollsByTap) {
    std::vector<std::u16string> rows(40, u"row");
    Make(LVS_REPORT, rows);
    // The down arrow at the bottom of the bar, inside the list's border.
    Tap(kListX + kListW - 4, kListY + kListH - 4);
    EXPECT_EQ(Send(LVM_GETTOPINDEX), 1);
    // Lets the double-tap time pass, so that the second tap is a single one too and moves by one
    // row.
    Advance(1000);
    Tap(kListX + kListW - 4, kListY + kListH - 4);
    EXPECT_EQ(Send(LVM_GETTOPINDEX), 2);
    EXPECT_TRUE(RowNotices().empty()) << "scrolling by the bar selects nothing";
}

TEST_F(ListViewTest, RowsFollowTheFont) {
    std::vector<std::u16string> rows(30, u"row");
    Make(LVS_REPORT, rows);
    int before = ItemRect(0).bottom - ItemRect(0).top;
    int perPage = int(Send(LVM_GETCOUNTPERPAGE));
    HFONT big = nullptr;
    OnDeviceVoid([&] {
        LOGFONTW lf{};
        // A negative height asks for a character height of that many pixels, so the letters alone
        // are three times as tall as the old row.
        lf.lfHeight = -3 * before;
        big = CreateFontIndirectW(&lf);
    });
    Send(WM_SETFONT, reinterpret_cast<WPARAM>(big), TRUE);
    // Compared loosely, because the exact height depends on the font; fewer rows on a page is the
    // other side of the same change.
    EXPECT_GT(ItemRect(0).bottom - ItemRect(0).top, 2 * before);
    EXPECT_LT(Send(LVM_GETCOUNTPERPAGE), perPage);
    // The list answers the very handle it was given, not one of its own.
    EXPECT_EQ(Send(WM_GETFONT), reinterpret_cast<LRESULT>(big));
    OnDeviceVoid([&] { DeleteObject(big); });
}

// Collects arguments that fit no row, column or buffer. Each one has to be turned down with the
// failure value of its message and leave the list and the caller's memory unchanged.
TEST_F(ListViewTest, WildArgumentsFailWithoutHarm) {
    Make(LVS_REPORT, {u"a"});
    LVITEMW far{};
    far.mask = LVIF_TEXT;
    // The row itself exists; it is the sub-item that is far out of range. The list must refuse it
    // instead of making room for a billion columns.
    far.iSubItem = 1000000000;
    far.pszText = const_cast<LPWSTR>(u"x");
    // Marker characters: with a buffer size of -1 nothing may be written here.
    WCHAR untouched[2] = {u'k', u'k'};
    LVITEMW negative{};
    negative.pszText = untouched;
    negative.cchTextMax = -1;
    LVITEMW badRow{};
    badRow.mask = LVIF_TEXT;
    badRow.iItem = -5;
    struct Case {
        const char* what;
        UINT msg;
        WPARAM wp;
        LPARAM lp;
        LRESULT want;
    };
    const std::vector<Case> cases = {
        {"a sub-item a billion columns out", LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&far), FALSE},
        {"no item record", LVM_GETITEMW, 0, 0, FALSE},
        {"no insert record", LVM_INSERTITEMW, 0, 0, -1},
        {"a negative row", LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&badRow), -1},
        {"a negative text buffer", LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&negative), 0},
        {"a column that is not there", LVM_DELETECOLUMN, 9, 0, FALSE},
        {"a row that is not there", LVM_SETITEMSTATE, 7, reinterpret_cast<LPARAM>(&badRow), FALSE},
        {"no hit test record", LVM_HITTEST, 0, 0, -1},
        {"no find record", LVM_FINDITEMW, WPARAM(-1), 0, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(Send(c.msg, c.wp, c.lp), c.want) << c.what;
    EXPECT_EQ(untouched[0], u'k');
    // The row from Make is still the only one, so none of the refused inserts added anything.
    EXPECT_EQ(Send(LVM_GETITEMCOUNT), 1);
    // Two columns of 32767 pixels are together 65534 wide, which is more than a signed 16-bit
    // coordinate can hold.
    OnDeviceVoid([&] { ListView_SetColumnWidth(list, 0, 0x7FFF); });
    OnDeviceVoid([&] { ListView_SetColumnWidth(list, 1, 0x7FFF); });
    EXPECT_EQ(Send(LVM_GETCOLUMNWIDTH, 0), 0x7FFF);
    Send(WM_HSCROLL, SB_PAGERIGHT);  // the view still scrolls and paints across the wide columns
    Idle();
}

// A view uses the image list meant for it and falls back on the other one when its own is missing.
// The size of the icon part shows which list was taken.
TEST_F(ListViewTest, ImagesComeFromTheListOfTheViewOrTheOtherOne) {
    struct Case {
        const char* what;
        DWORD view;
        int smallSize, normalSize;  // 0: no such list
        int drawnSize;
    };
    const std::vector<Case> cases = {
        {"report view, small images", LVS_REPORT, 16, 32, 16},
        {"report view with only normal images", LVS_REPORT, 0, 32, 32},
        {"icon view, normal images", LVS_ICON, 16, 32, 32},
        {"icon view with only small images", LVS_ICON, 16, 0, 16},
    };
    const COLORREF red = RGB(255, 0, 0), green = RGB(0, 255, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew for each case before Make, which runs it inside the program, so the image lists
        // are made by the process that uses them.
        extraSetup = [&](HWND lv) {
            if (c.smallSize) ListView_SetImageList(lv, SolidImages(c.smallSize, {red, green}), LVSIL_SMALL);
            if (c.normalSize)
                ListView_SetImageList(lv, SolidImages(c.normalSize, {red, green}), LVSIL_NORMAL);
            LVITEMW item{};
            item.mask = LVIF_IMAGE;
            item.iItem = 0;
            // Picks the second image, green. The default of 0 would be red, so the colour also
            // shows that the index was used.
            item.iImage = 1;
            ListView_SetItem(lv, &item);
        };
        Make(c.view, {u"pictured", u"other"});
        RECT icon = ItemRect(0, LVIR_ICON);
        EXPECT_EQ(icon.right - icon.left, c.drawnSize);
        RECT row = ItemRect(0);
        EXPECT_GE(row.bottom - row.top, c.drawnSize);
        Idle();
        auto screen = user::ScreenSurface(Dev());
        COLORREF mid = screen->GetPixel(kListX + 1 + (icon.left + icon.right) / 2,
                                        kListY + 1 + (icon.top + icon.bottom) / 2);
        // Compares the upper four bits of each channel, as the 16-bit image list and the screen
        // may have rounded the lower ones.
        EXPECT_EQ(mid & 0xF0F0F0, green & 0xF0F0F0) << std::hex << mid;
    }
}

// The same steps with and without LVS_SHAREIMAGELISTS. After the list is destroyed, the parent
// asks for the number of images: 0 means the image list went with it, 1 means it still exists.
TEST_F(ListViewTest, DestroyingTheListDestroysItsImageListsUnlessShared) {
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "owned");
        HIMAGELIST images = nullptr;
        extraSetup = [&](HWND lv) {
            images = SolidImages(16, {RGB(1, 2, 3)});
            ListView_SetImageList(lv, images, LVSIL_SMALL);
        };
        Make(LVS_REPORT | (shared ? LVS_SHAREIMAGELISTS : 0), {u"a"});
        auto count = [&] {
            LRESULT n = 0;
            OnDeviceVoid(
                [&] { n = SendMessageW(parent, kCountImages, 0, reinterpret_cast<LPARAM>(images)); });
            return n;
        };
        // Shows that the handle works before the list goes, so that a 0 afterwards can be put down
        // to the destruction.
        EXPECT_EQ(count(), 1);
        OnDeviceVoid([&] { PostMessageW(parent, kDestroyChild, 0, reinterpret_cast<LPARAM>(list)); });
        Idle();
        EXPECT_EQ(count(), shared ? 1 : 0);
    }
}

// ---- editing a label in place ----

struct EditCase {
    const char* what;
    bool byTaps;        // a second tap on the chosen label, else LVM_EDITLABEL
    LRESULT refuse;     // what the parent answers LVN_BEGINLABELEDIT
    BYTE endKey;        // VK_RETURN or VK_ESCAPE; 0: a tap on another row ends it
    LRESULT take;       // what the parent answers LVN_ENDLABELEDIT
    std::optional<std::u16string> ended;  // the text LVN_ENDLABELEDIT brought
    std::u16string label;                 // row 1's label after
};

class ListViewEdit : public ListViewTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(ListViewEdit, ALabelIsEditedInPlaceAndTheParentDecides) {
    const EditCase& c = GetParam();
    focusAtStart = true;
    Make(LVS_REPORT | LVS_EDITLABELS | LVS_SINGLESEL, {u"One", u"Two", u"Three"});
    // A marker for "no LVN_ENDLABELEDIT came". It differs from nullopt, which ParentProc stores
    // when an edit was dropped, and the row with a refused edit expects to find it unchanged.
    EditedText() = u"(none)";
    Answers() = {{LVN_BEGINLABELEDITW, c.refuse}, {LVN_ENDLABELEDITW, c.take}};
    HWND edit = nullptr;
    if (c.byTaps) {
        UINT twice = 0;
        OnDeviceVoid([&] { twice = GetDoubleClickTime(); });
        TapRow(1);
        // Waits past the double-tap time, so the next tap on the row counts as a single one and
        // not as an activation.
        Advance(twice + 10);
        EXPECT_EQ(Send(LVM_GETEDITCONTROL), 0) << "the first tap only chooses the row";
        TapRow(1);
        // The list holds back the edit until it is clear that no double tap is coming, so time has
        // to pass before the box can appear.
        Advance(twice + 10);
    } else {
        // The message answers the edit box itself, which has to be the window that
        // LVM_GETEDITCONTROL names.
        edit = reinterpret_cast<HWND>(Send(LVM_EDITLABELW, 1));
    }
    HWND shown = reinterpret_cast<HWND>(Send(LVM_GETEDITCONTROL));
    if (!c.byTaps) {
        EXPECT_EQ(shown, edit);
    }
    bool began = false;
    // Looks for the one notice among others, as the taps also report selection changes and clicks.
    for (auto& n : Notices()) began = began || (n.code == LVN_BEGINLABELEDITW && n.item == 1);
    EXPECT_TRUE(began);
    if (c.refuse) {
        EXPECT_EQ(shown, nullptr) << "the parent refused";
        EXPECT_EQ(Text(1), u"Two");
        // A refused edit opens no box, so the rest of the test has nothing to act on.
        return;
    }
    ASSERT_NE(shown, nullptr);
    WCHAR held[32] = {};
    OnDeviceVoid([&] { GetWindowTextW(shown, held, 32); });
    EXPECT_EQ(std::u16string(held), u"Two");
    // The box has the focus and its text is all selected: what is typed replaces it.
    for (BYTE vk : {BYTE('N'), BYTE('E'), BYTE('W')}) Press(vk);
    if (c.endKey)
        Press(c.endKey);
    else
        TapRow(2);
    Idle();
    EXPECT_EQ(Send(LVM_GETEDITCONTROL), 0) << "the box is gone";
    // The list could have forgotten a box that still exists, so the window itself is checked too.
    OnDeviceVoid([&] { EXPECT_FALSE(IsWindow(shown)); });
    EXPECT_EQ(EditedText(), c.ended);
    EXPECT_EQ(Text(1), c.label);
}

// The answer to LVN_ENDLABELEDIT decides the label: after the same typing, TRUE leaves "new" and
// FALSE leaves "Two". Escape brings no text, so the label stays even though the parent would take
// one. In the last row the parent refuses at the start, and the marker "(none)" is still there at
// the end.
INSTANTIATE_TEST_SUITE_P(
    Edits, ListViewEdit,
    ::testing::Values(EditCase{"enter keeps what the parent takes", false, 0, VK_RETURN, TRUE, u"new", u"new"},
                      EditCase{"the parent may turn the text down", false, 0, VK_RETURN, FALSE, u"new", u"Two"},
                      EditCase{"escape drops the text", false, 0, VK_ESCAPE, TRUE, std::nullopt, u"Two"},
                      EditCase{"a tap elsewhere keeps it", false, 0, 0, TRUE, u"new", u"new"},
                      EditCase{"a second tap on the chosen label edits it", true, 0, VK_RETURN, TRUE, u"new",
                               u"new"},
                      EditCase{"the parent may refuse the edit", false, TRUE, VK_RETURN, TRUE, u"(none)", u"Two"}),
    [](const auto& info) { return CaseName(info.param.what); });

// Tries both ways into an edit, the message and two slow taps, on a list without LVS_EDITLABELS.
// The message answers 0 and no box appears.
TEST_F(ListViewTest, WithoutTheStyleNoLabelIsEdited) {
    focusAtStart = true;
    Make(LVS_REPORT, {u"One", u"Two"});
    EXPECT_EQ(Send(LVM_EDITLABELW, 0), 0);
    TapRow(0);
    Advance(2000);
    TapRow(0);
    Advance(2000);
    EXPECT_EQ(Send(LVM_GETEDITCONTROL), 0);
}

// ---- how it looks ----

class ListViewLookTest : public ListViewTest, public ::testing::WithParamInterface<bool> {
  protected:
    // Gives the large device twice the size and 192 dpi; an empty string leaves the default
    // profile as it is.
    std::string ProfileExtra() override { return GetParam() ? "width=480\nheight=640\ndpi=192\n" : ""; }
    POINT Screen() override { return GetParam() ? POINT{480, 640} : POINT{240, 320}; }
};

TEST_P(ListViewLookTest, ReportWithChecksSelectionAndHeader) {
    bool large = GetParam();
    // Scales the list, the images and the sample points, so the same checks hold on both screens.
    int s = large ? 2 : 1;
    std::vector<std::u16string> rows = {u"English (US)", u"Deutsch",  u"Français",   u"Čeština",  u"Polski",
                                        u"Español",      u"Italiano", u"Nederlands", u"Svenska",  u"Norsk",
                                        u"Dansk",        u"Suomi",    u"Magyar",     u"Português"};
    focusAtStart = true;
    extraSetup = [&](HWND lv) {
        ListView_SetImageList(lv, SolidImages(16 * s, {RGB(200, 120, 0), RGB(0, 140, 60)}), LVSIL_SMALL);
        // Gives the rows the two images in turn. It runs inside Make, after the rows have been
        // inserted.
        for (int i = 0; i < int(rows.size()); ++i) {
            LVITEMW item{};
            item.mask = LVIF_IMAGE;
            item.iItem = i;
            item.iImage = i % 2;
            ListView_SetItem(lv, &item);
        }
    };
    Make(LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, rows, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
         kListW * s, kListH * s);
    OnDeviceVoid([&] {
        // Row 1 is checked and row 2 selected with the focus, so that the picture shows the two
        // states apart.
        ListView_SetCheckState(list, 1, TRUE);
        ListView_SetItemState(list, 2, kSelFocus, kSelFocus);
    });
    Idle();
    auto screen = user::ScreenSurface(Dev());
    std::string path = std::string(LX_TEST_BUILD_DIR) + (large ? "/listview_480.png" : "/listview_240.png");
    ASSERT_TRUE(gdi::WritePng(*screen, path));
    // The selected row is drawn in the highlight colour across the row, the others on the window colour.
    RECT sel = ItemRect(2);
    int y = kListY + 1 + (sel.top + sel.bottom) / 2;
    COLORREF highlight = 0;
    OnDeviceVoid([&] { highlight = GetSysColor(COLOR_HIGHLIGHT); });
    // Allows a difference below 16 in each channel, because the screen may store the system colour
    // with fewer bits.
    auto near = [](COLORREF a, COLORREF b) {
        return std::abs(int(GetRValue(a)) - int(GetRValue(b))) < 16 &&
               std::abs(int(GetGValue(a)) - int(GetGValue(b))) < 16 &&
               std::abs(int(GetBValue(a)) - int(GetBValue(b))) < 16;
    };
    // The sample lies 170 * s into the list, past both columns, which end at 150 * s. The
    // highlight therefore has to run beyond the last column, and no text can be in the way.
    EXPECT_TRUE(near(screen->GetPixel(kListX + 1 + kListW * s - 30 * s, y), highlight));
    RECT other = ItemRect(3);
    EXPECT_FALSE(
        near(screen->GetPixel(kListX + 1 + kListW * s - 30 * s, kListY + 1 + (other.top + other.bottom) / 2),
             highlight));
    // Rows leave room around the text and the check box on either screen.
    TEXTMETRICW tm{};
    OnDeviceVoid([&] {
        HDC dc = GetDC(list);
        // WM_GETFONT answers 0 while the list uses the system font. The ?: without a middle part
        // then takes the stock font instead.
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(list, WM_GETFONT, 0, 0))
                             ?: GetStockObject(SYSTEM_FONT));
        GetTextMetricsW(dc, &tm);
        ReleaseDC(list, dc);
    });
    // The row has to be at least one scaled pixel higher than the font above and below, whatever
    // font the device profile leads to.
    EXPECT_GE(sel.bottom - sel.top, tm.tmHeight + 2 * s);
}

// Runs the look test once on each device; the value is what GetParam gives ProfileExtra and
// Screen.
INSTANTIATE_TEST_SUITE_P(Screens, ListViewLookTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Large" : "Small"; });

}  // namespace
