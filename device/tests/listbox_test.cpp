// The standard list box in an application: its LB_* messages, the notices its parent receives for taps,
// double taps and keys, scrolling by keys and by its scroll bar, several selected items, and items drawn by
// the parent.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gdi/surface.h"
#include "lx/controls.h"
#include "lx/gdi.h"
#include "lx/kernel.h"
#include "lx/user.h"
#include "tests/modules/user/user_helpers.h"

using namespace lx;
using namespace lx::test;

namespace {

// Builds a small application around a standard list box, drives it with messages, pen taps and
// keys, and checks the answers, the parent's notices and the drawn pixels. Make creates both
// windows inside the application; Send, Key and Tap then act on the list from the test side, and
// Idle lets the work settle before results are read. Parent notices are read back from the message
// log, which Make clears, so Make has to come before a test's actions. The parameterised suites
// run one table row each over the same fixture. The owner-drawn test sets up its own parent
// instead, whose window procedure records what it is asked in g_owner.
constexpr int kListId = 21;
// The position is in the parent's client area. A height of 100 holds three rows of 30 in the
// owner-drawn test, so all its items are painted without scrolling.
constexpr int kX = 20, kY = 40, kW = 200, kH = 100;

// The handles name the windows made by the latest StartApp, so a second Make within one test
// points all the helpers at the new list.
class ListBoxTest : public UserTest {
  protected:
    // An application whose window fills the screen with a list box of `items` at kX, kY; the list has the
    // focus and the log starts empty.
    void Make(DWORD style, const std::vector<std::u16string>& items, bool focus = true) {
        // The style and the texts are captured by value, so the set-up code does not depend on the
        // caller's arguments.
        StartApp([this, style, items, focus] {
            RegisterLogging(u"LxListParent", 0, GetSysColorBrush(COLOR_WINDOW));
            parent = CreateWindowExW(0, u"LxListParent", u"parent", WS_VISIBLE, 0, 0, 240, 320, nullptr,
                                     nullptr, nullptr, nullptr);
            // The menu parameter of a child window carries its control id; the same number comes
            // back in the low word of WM_COMMAND, where Notices looks for it.
            list = CreateWindowExW(0, WC_LISTBOX, u"", WS_CHILD | WS_VISIBLE | WS_BORDER | style, kX, kY, kW,
                                   kH, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kListId)),
                                   nullptr, nullptr);
            for (auto& s : items) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
            // A case that wants to see LBN_SETFOCUS passes false, so that the first tap is what
            // brings the focus.
            if (focus) SetFocus(list);
        });
        ASSERT_NE(list, nullptr);
        // Drops what creating, filling and focusing the list has logged, so Notices starts from
        // the test's first action.
        MessageLog().clear();
    }
    // Sends on the device and hands the answer back through the captured r. The Idle afterwards
    // lets follow-up work such as painting finish, so the next check sees a settled list.
    LRESULT Send(UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
        LRESULT r = 0;
        OnDeviceVoid([&] { r = SendMessageW(list, msg, wp, lp); });
        Idle();
        return r;
    }
    // Takes the text as a pointer for the LB_* messages that want one. The text has to stay alive
    // until the call returns.
    LRESULT Send(UINT msg, WPARAM wp, const char16_t* text) {
        return Send(msg, wp, reinterpret_cast<LPARAM>(text));
    }
    std::u16string TextOf(int index) {
        // The extra place is for the terminating null: "pear" answers 4 and gets a buffer of 5.
        // LB_ERR is negative and is raised to 0, so a bad index still leaves a buffer of one
        // character.
        std::u16string s(size_t(std::max<LRESULT>(0, Send(LB_GETTEXTLEN, WPARAM(index)))) + 1, u'\0');
        LRESULT n = Send(LB_GETTEXT, WPARAM(index), reinterpret_cast<LPARAM>(s.data()));
        // LB_GETTEXT answers the length without the null, so the resize cuts the null off; a
        // failed call gives an empty string.
        s.resize(n < 0 ? 0 : size_t(n));
        return s;
    }
    std::vector<std::u16string> Items() {
        std::vector<std::u16string> out;
        for (int i = 0; i < Send(LB_GETCOUNT); ++i) out.push_back(TextOf(i));
        return out;
    }
    // The centre of an item on the screen.
    POINT ItemPoint(int index) {
        RECT r{};
        POINT p{};
        OnDeviceVoid([&] {
            // The rectangle is in client coordinates and follows the scroll position, so the point
            // has to be asked for again after the list has scrolled. Taps need it converted to the
            // screen.
            SendMessageW(list, LB_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&r));
            p = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            ClientToScreen(list, &p);
        });
        return p;
    }
    // Returns the notice codes in the order they arrived. Reading does not clear the log, so the
    // result covers everything since Make.
    std::vector<WORD> Notices() {
        std::vector<WORD> out;
        // WM_COMMAND carries the control id in the low word, the notice code in the high word and
        // the control's window in lParam. Checking both id and window keeps other commands out.
        for (auto& m : LogOf({parent}))
            if (m.msg == WM_COMMAND && LOWORD(m.wParam) == kListId &&
                m.lParam == reinterpret_cast<LPARAM>(list))
                out.push_back(HIWORD(m.wParam));
        return out;
    }
    // Queues press and release together and then waits once. A key that must stay down during
    // another action needs separate injections, as the hold lambda in the multiple-selection test
    // does.
    void Key(BYTE vk) {
        user::InjectKey(Dev(), vk, 0, true);
        user::InjectKey(Dev(), vk, 0, false);
        Idle();
    }

    HWND parent = nullptr, list = nullptr;
};

std::string Join(const std::vector<std::u16string>& v) {
    std::string s;
    // The comma goes in front of each text once something has been written, so there is none at
    // the start or end.
    for (auto& x : v) s += (s.empty() ? "" : ",") + ToUtf8(x);
    return s;
}

// One row of the adding table. The entries of adds and indices match by position.
struct AddCase {
    const char* what;
    DWORD style;
    std::vector<std::u16string> adds;
    std::vector<LRESULT> indices;  // what each LB_ADDSTRING answered
    std::string order;
};

class ListBoxAdd : public ListBoxTest, public ::testing::WithParamInterface<AddCase> {};

// Starts with an empty list and adds through Send, because Make discards the index that
// LB_ADDSTRING answers.
TEST_P(ListBoxAdd, PutsItemsInOrder) {
    const AddCase& c = GetParam();
    Make(c.style, {});
    std::vector<LRESULT> got;
    for (auto& s : c.adds) got.push_back(Send(LB_ADDSTRING, 0, s.c_str()));
    EXPECT_EQ(got, c.indices);
    EXPECT_EQ(Join(Items()), c.order);
}

// In the second row pear gets 0, Apple goes before it at 0, fig lands between them at 1, and
// apricot follows Apple at 1, pushing fig to 2. In the third row B equals b when case is ignored
// and is placed after it at 1; then a goes to the front at 0.
INSTANTIATE_TEST_SUITE_P(
    Lists, ListBoxAdd,
    ::testing::Values(
        AddCase{"in insertion order", 0, {u"pear", u"Apple", u"fig"}, {0, 1, 2}, "pear,Apple,fig"},
        AddCase{"sorted ignoring case",
                LBS_SORT,
                {u"pear", u"Apple", u"fig", u"apricot"},
                {0, 0, 1, 1},
                "Apple,apricot,fig,pear"},
        AddCase{"sorted equal items after each other", LBS_SORT, {u"b", u"B", u"a"}, {0, 1, 0}, "a,b,B"}),
    [](const auto& info) { return CaseName(info.param.what); });

TEST_F(ListBoxTest, InsertDeleteAndResetKeepTheSelectionOnItsItem) {
    Make(0, {u"zero", u"one", u"two"});
    EXPECT_EQ(Send(LB_SETCURSEL, 1), 1);
    EXPECT_EQ(Send(LB_INSERTSTRING, 0, u"first"), 0);
    EXPECT_EQ(Send(LB_GETCURSEL), 2) << "the selection moved with its item";
    // An index of -1 appends: four items are in the list by now, so the new one gets index 4.
    EXPECT_EQ(Send(LB_INSERTSTRING, WPARAM(-1), u"last"), 4);
    // Five items allow insertion up to index 5, so 9 is refused, and the joined texts below show
    // that nothing was added.
    EXPECT_EQ(Send(LB_INSERTSTRING, 9, u"far"), LB_ERR);
    EXPECT_EQ(Join(Items()), "first,zero,one,two,last");
    // LB_DELETESTRING answers how many items are left, not an index. Removing "first" also brings
    // the selected "one" back from 2 to 1.
    EXPECT_EQ(Send(LB_DELETESTRING, 0), 4);
    EXPECT_EQ(Send(LB_GETCURSEL), 1);
    EXPECT_EQ(Send(LB_DELETESTRING, 1), 3);
    EXPECT_EQ(Send(LB_GETCURSEL), LB_ERR) << "deleting the selected item leaves none selected";
    // Three items remain, so the last index is 2 and 3 is already out of range.
    EXPECT_EQ(Send(LB_DELETESTRING, 3), LB_ERR);
    Send(LB_RESETCONTENT);
    EXPECT_EQ(Send(LB_GETCOUNT), 0);
    EXPECT_EQ(Send(LB_GETCURSEL), LB_ERR);
}

TEST_F(ListBoxTest, BadIndicesAnswerLbErr) {
    Make(0, {u"a", u"b"});
    // The x is a marker: if it is still there after the failed call, the list did not touch the
    // caller's buffer.
    WCHAR buffer[8] = {u'x'};
    EXPECT_EQ(Send(LB_GETTEXT, 2, reinterpret_cast<LPARAM>(buffer)), LB_ERR);
    EXPECT_EQ(buffer[0], u'x') << "a failed LB_GETTEXT wrote into the buffer";
    EXPECT_EQ(Send(LB_GETTEXTLEN, WPARAM(-1)), LB_ERR);
    EXPECT_EQ(Send(LB_GETITEMDATA, 2), LB_ERR);
    EXPECT_EQ(Send(LB_GETITEMDATA, WPARAM(LB_ERR)), LB_ERR);
    EXPECT_EQ(Send(LB_SETITEMDATA, 5, 7), LB_ERR);
    // A refused index leaves the list as it was, with no selection, which the next line checks.
    EXPECT_EQ(Send(LB_SETCURSEL, 2), LB_ERR);
    EXPECT_EQ(Send(LB_GETCURSEL), LB_ERR);
    EXPECT_EQ(Send(LB_SETCURSEL, 1), 1);
    // The same answer stands for a refused index and for a successful clearing, so the following
    // LB_GETCURSEL is needed to tell that the selection is gone.
    EXPECT_EQ(Send(LB_SETCURSEL, WPARAM(-1)), LB_ERR) << "clearing the selection answers LB_ERR";
    EXPECT_EQ(Send(LB_GETCURSEL), LB_ERR);
    EXPECT_EQ(Send(LB_SETITEMDATA, 1, LPARAM(0x1234)), LB_OKAY);
    EXPECT_EQ(Send(LB_GETITEMDATA, 1), 0x1234);
    // Item 0 was given no value, so this checks that item data starts as 0 and that setting item 1
    // left its neighbour alone.
    EXPECT_EQ(Send(LB_GETITEMDATA, 0), 0);
}

// One search. The start is the item before the first one looked at, so -1 begins at item 0.
struct FindCase {
    const char* what;
    UINT msg;
    int start;
    const char16_t* text;
    LRESULT want;
};

class ListBoxFind : public ListBoxTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(ListBoxFind, SearchesFromAfterTheStartRoundTheEnd) {
    const FindCase& c = GetParam();
    Make(0, {u"Apple", u"apricot", u"Banana", u"apple pie", u"cherry"});
    EXPECT_EQ(Send(c.msg, WPARAM(c.start), c.text), c.want);
}

// Indices follow the list made above. From 3, "ap" passes cherry at 4, goes round and finds Apple
// at 0. From 2, "ban" looks at 3, 4, 0 and 1 before it comes back to Banana at 2. The exact search
// for "apple" from 0 passes "apple pie" at 3, because the whole text must match, and ends on 0
// itself.
INSTANTIATE_TEST_SUITE_P(
    Lists, ListBoxFind,
    ::testing::Values(FindCase{"prefix from the top", LB_FINDSTRING, -1, u"ap", 0},
                      FindCase{"prefix ignores case", LB_FINDSTRING, -1, u"BAN", 2},
                      FindCase{"prefix starts after the start", LB_FINDSTRING, 0, u"ap", 1},
                      FindCase{"prefix goes round the end", LB_FINDSTRING, 3, u"ap", 0},
                      FindCase{"prefix finds the start item last", LB_FINDSTRING, 2, u"ban", 2},
                      FindCase{"prefix missing", LB_FINDSTRING, -1, u"kiwi", LB_ERR},
                      FindCase{"exact skips longer items", LB_FINDSTRINGEXACT, -1, u"APPLE", 0},
                      FindCase{"exact after the start", LB_FINDSTRINGEXACT, 0, u"apple", 0},
                      FindCase{"exact of a longer item", LB_FINDSTRINGEXACT, -1, u"apple pie", 3},
                      FindCase{"exact of a prefix only", LB_FINDSTRINGEXACT, -1, u"app", LB_ERR},
                      FindCase{"start past the end searches all", LB_FINDSTRING, 99, u"cher", 4}),
    [](const auto& info) { return CaseName(info.param.what); });

TEST_F(ListBoxTest, SelectStringSelectsByPrefixWithoutANotice) {
    // LBS_NOTIFY is set so that the empty notice list at the end means something: the parent would
    // hear of a change made by a tap, but not of one made by a message.
    Make(LBS_NOTIFY, {u"one", u"two", u"three"});
    EXPECT_EQ(Send(LB_SELECTSTRING, WPARAM(-1), u"TH"), 2);
    EXPECT_EQ(Send(LB_GETCURSEL), 2);
    EXPECT_EQ(Send(LB_SELECTSTRING, WPARAM(-1), u"four"), LB_ERR);
    EXPECT_EQ(Send(LB_GETCURSEL), 2) << "a failed search keeps the selection";
    EXPECT_TRUE(Notices().empty());
}

// A script of pen and key actions on the list, and the notices the parent must get for it.
struct InputCase {
    const char* what;
    DWORD style;
    bool focused;                      // the list has the focus before the script
    std::vector<std::string> actions;  // "tap N", "double N", "key up|down|home|end|pgdn|ret", "char X"
    // Compared in full and in order, focus notices included.
    std::vector<WORD> notices;
    LRESULT selection;
};

class ListBoxInput : public ListBoxTest, public ::testing::WithParamInterface<InputCase> {};

// Plays the script one action at a time, then compares the notices and the final selection. Nine
// items are used so that typed letters have several matches and both ends can be reached.
TEST_P(ListBoxInput, ParentGetsTheNotices) {
    const InputCase& c = GetParam();
    Make(c.style, {u"alpha", u"beta", u"gamma", u"delta", u"epsilon", u"zeta", u"eta", u"theta", u"iota"},
         c.focused);
    for (const std::string& a : c.actions) {
        // Splits at the first space: "tap 2" gives the verb "tap" and the argument "2".
        std::string verb = a.substr(0, a.find(' ')), arg = a.substr(a.find(' ') + 1);
        if (verb == "tap" || verb == "double") {
            // Asked for at each action, since an earlier one may have scrolled the list.
            POINT p = ItemPoint(std::stoi(arg));
            Tap(p.x, p.y);
            // No time is advanced between the two taps, so the second one counts as the other half
            // of a double tap.
            if (verb == "double") Tap(p.x, p.y);
            Advance(1000);  // the next tap is a tap of its own
        } else if (verb == "key") {
            static const std::vector<std::pair<std::string, BYTE>> keys = {
                {"up", VK_UP},   {"down", VK_DOWN}, {"home", VK_HOME},
                {"end", VK_END}, {"pgdn", VK_NEXT}, {"ret", VK_RETURN}};
            for (auto& [n, vk] : keys)
                if (n == arg) Key(vk);
        } else if (verb == "char") {
            // The virtual key of a letter is its capital's character code, so "e" has to become
            // 'E' before it is injected.
            BYTE vk = BYTE(toupper(arg[0]));
            Key(vk);
        }
    }
    EXPECT_EQ(Notices(), c.notices);
    EXPECT_EQ(Send(LB_GETCURSEL), c.selection);
}

// A double tap gives one LBN_SELCHANGE from its first tap and LBN_DBLCLK from its second. Home and
// End each change the selection, while Up at item 0 and Down at item 8 report nothing, hence two
// notices. Typing e three times picks epsilon at 4, eta at 6 and, round the end, epsilon again.
// Without LBS_NOTIFY the selection still moves: 2, 3, then 4 by the key.
INSTANTIATE_TEST_SUITE_P(
    Lists, ListBoxInput,
    ::testing::Values(
        InputCase{"a tap takes the focus and selects",
                  LBS_NOTIFY,
                  false,
                  {"tap 2"},
                  {LBN_SETFOCUS, LBN_SELCHANGE},
                  2},
        InputCase{"every tap ends with a selection change",
                  LBS_NOTIFY,
                  true,
                  {"tap 1", "tap 1"},
                  {LBN_SELCHANGE, LBN_SELCHANGE},
                  1},
        InputCase{"a double tap", LBS_NOTIFY, true, {"double 3"}, {LBN_SELCHANGE, LBN_DBLCLK}, 3},
        InputCase{"without LBS_NOTIFY the parent hears nothing",
                  0,
                  false,
                  {"tap 2", "double 3", "key down"},
                  {},
                  4},
        InputCase{"down from no selection takes the first item",
                  LBS_NOTIFY,
                  true,
                  {"key down"},
                  {LBN_SELCHANGE},
                  0},
        InputCase{"down and up move one item",
                  LBS_NOTIFY,
                  true,
                  {"tap 4", "key down", "key down", "key up"},
                  {LBN_SELCHANGE, LBN_SELCHANGE, LBN_SELCHANGE, LBN_SELCHANGE},
                  5},
        InputCase{"keys at the ends change nothing",
                  LBS_NOTIFY,
                  true,
                  {"key home", "key up", "key end", "key down"},
                  {LBN_SELCHANGE, LBN_SELCHANGE},
                  8},
        InputCase{"enter is the dialog's", LBS_NOTIFY, true, {"tap 2", "key ret"}, {LBN_SELCHANGE}, 2},
        InputCase{"a typed letter selects the next item it begins",
                  LBS_NOTIFY,
                  true,
                  {"char e", "char e", "char e"},
                  {LBN_SELCHANGE, LBN_SELCHANGE, LBN_SELCHANGE},
                  4}),
    [](const auto& info) { return CaseName(info.param.what); });

TEST_F(ListBoxTest, KeysAndTheScrollBarScrollTheList) {
    std::vector<std::u16string> items;
    for (int i = 0; i < 30; ++i) items.push_back(u"item " + FromUtf8(std::to_string(i)));
    Make(LBS_NOTIFY | WS_VSCROLL, items);
    int height = int(Send(LB_GETITEMHEIGHT));
    ASSERT_GT(height, 0);
    RECT client{};
    OnDeviceVoid([&] { GetClientRect(list, &client); });
    // Whole rows only; the division drops a partly shown one. The checks below all derive from
    // this number, so they do not depend on the font's height.
    int visible = client.bottom / height;
    // At least three rows are needed, because item 5 is later tapped in the third row, with item 3
    // at the top.
    ASSERT_GT(visible, 2);
    auto barPos = [&] {
        SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
        OnDeviceVoid([&] { GetScrollInfo(list, SB_VERT, &si); });
        return si;
    };

    Key(VK_END);
    EXPECT_EQ(Send(LB_GETCURSEL), 29);
    // The last page starts at 30 less the visible rows: if 7 fitted, item 23 would be on top and
    // item 29 at the bottom.
    EXPECT_EQ(Send(LB_GETTOPINDEX), 30 - visible) << "the selection is brought into view";
    SCROLLINFO si = barPos();
    // The range ends at the last index, 29, not at the count. With the page size set to the
    // visible rows, the highest position the bar can reach equals the highest top index.
    EXPECT_EQ(si.nMax, 29);
    EXPECT_EQ(si.nPage, UINT(visible));
    EXPECT_EQ(si.nPos, 30 - visible);

    Key(VK_HOME);
    EXPECT_EQ(Send(LB_GETTOPINDEX), 0);
    // The scroll bar's lower arrow, at the bottom of the bar right of the client area.
    RECT wr{};
    OnDeviceVoid([&] { GetWindowRect(list, &wr); });
    // A few pixels in from the window's corner, which clears the border and lands on the arrow.
    Tap(wr.right - 3, wr.bottom - 4);
    EXPECT_EQ(Send(LB_GETTOPINDEX), 1);
    EXPECT_EQ(barPos().nPos, 1);
    // A page moves by one row less than is visible, so one row stays in view: from top index 1 it
    // goes to 1 + (visible - 1), which is visible.
    Send(WM_VSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0));
    EXPECT_EQ(Send(LB_GETTOPINDEX), visible);
    Send(WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0));
    EXPECT_EQ(Send(LB_GETTOPINDEX), 30 - visible);
    Send(WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0));
    EXPECT_EQ(Send(LB_GETTOPINDEX), 30 - visible) << "scrolled past the last page";
    EXPECT_EQ(Send(LB_SETTOPINDEX, 3), LB_OKAY);
    EXPECT_EQ(Send(LB_GETTOPINDEX), 3);
    // A tap on a scrolled list picks the item shown there.
    POINT p = ItemPoint(5);
    Tap(p.x, p.y);
    EXPECT_EQ(Send(LB_GETCURSEL), 5);
    // The point lies one pixel into the third row, and with item 3 on top that is 3 + 2 = 5. A
    // high word of 0 says the point is inside the client area.
    LRESULT hit = Send(LB_ITEMFROMPOINT, 0, MAKELPARAM(5, height * 2 + 1));
    EXPECT_EQ(LOWORD(hit), 5);
    EXPECT_EQ(HIWORD(hit), 0);
}

TEST_F(ListBoxTest, DrawsTheSelectedItemHighlighted) {
    Make(WS_VSCROLL, {u"alpha", u"beta", u"gamma"});
    Send(LB_SETCURSEL, 1);
    Idle();
    auto screen = user::ScreenSnapshot(Dev());
    // The picture is for looking at by eye; the pixel checks below decide the test.
    ASSERT_TRUE(gdi::WritePng(*screen, std::string(LX_TEST_BUILD_DIR) + "/listbox_240x320.png"));
    POINT sel = ItemPoint(1), plain = ItemPoint(0);
    // Right of the text, where only the item's background shows.
    EXPECT_EQ(screen->GetPixel(sel.x + 60, sel.y), screen->GetPixel(sel.x + 61, sel.y));
    EXPECT_NE(screen->GetPixel(sel.x + 60, sel.y), screen->GetPixel(plain.x + 60, plain.y));
}

// ---- several selected items ----

// A step: a tap on an item (with Shift or Ctrl held), a key, or a message.
struct MultiStep {
    // The three tap kinds have to stay first: the test compares with CtrlTap to decide whether arg
    // is an item to locate or something else.
    enum Kind { Tap, ShiftTap, CtrlTap, KeyPress, ShiftKey, Message } kind;
    int arg;             // the item, or the key
    UINT msg = 0;        // for Message
    WPARAM wp = 0;
    LPARAM lp = 0;
};

// One script for a list of five items, a to e, with the state it must end in.
struct MultiCase {
    const char* what;
    DWORD style;
    std::vector<MultiStep> steps;
    std::vector<int> selected;  // LB_GETSELITEMS after the steps
    int notices;                // LBN_SELCHANGE the parent got
    // The item with the focus rectangle, which can differ from the selected ones: a tap that
    // deselects an item still leaves the caret there.
    int caret;
};

class ListBoxMulti : public ListBoxTest, public ::testing::WithParamInterface<MultiCase> {};

TEST_P(ListBoxMulti, SelectsAsItsStyleSays) {
    const MultiCase& c = GetParam();
    Make(LBS_NOTIFY | c.style, {u"a", u"b", u"c", u"d", u"e"});
    // Injects one half of a key press and waits, so Shift or Ctrl is already down when the tap or
    // key comes and is let go only after it.
    auto hold = [&](BYTE vk, bool down) {
        user::InjectKey(Dev(), vk, 0, down);
        Idle();
    };
    for (const MultiStep& s : c.steps) {
        // Only taps have an item to locate; for a key, arg is a virtual key and no index.
        POINT p = s.kind <= MultiStep::CtrlTap ? ItemPoint(s.arg) : POINT{};
        switch (s.kind) {
            case MultiStep::Tap:
                Tap(p.x, p.y);
                break;
            case MultiStep::ShiftTap:
            case MultiStep::CtrlTap: {
                BYTE vk = s.kind == MultiStep::ShiftTap ? VK_SHIFT : VK_CONTROL;
                hold(vk, true);
                Tap(p.x, p.y);
                hold(vk, false);
                break;
            }
            case MultiStep::KeyPress:
                Key(BYTE(s.arg));
                break;
            case MultiStep::ShiftKey:
                hold(VK_SHIFT, true);
                Key(BYTE(s.arg));
                hold(VK_SHIFT, false);
                break;
            case MultiStep::Message:
                Send(s.msg, s.wp, s.lp);
                break;
        }
    }
    int items[8] = {};
    LRESULT n = Send(LB_GETSELITEMS, 8, reinterpret_cast<LPARAM>(items));
    // Stops here on LB_ERR, since a negative n would build the vector below from an invalid range.
    ASSERT_GE(n, 0);
    EXPECT_EQ(std::vector<int>(items, items + n), c.selected);
    EXPECT_EQ(Send(LB_GETSELCOUNT), LRESULT(c.selected.size()));
    // Asks each item by itself as well, so the list of selected indices, the count and the single
    // states have to agree.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Send(LB_GETSEL, WPARAM(i)),
                  std::find(c.selected.begin(), c.selected.end(), i) != c.selected.end() ? 1 : 0);
    int notices = 0;
    // Counts selection changes and leaves out other codes, such as those about the focus.
    for (WORD code : Notices()) notices += code == LBN_SELCHANGE;
    EXPECT_EQ(notices, c.notices);
    EXPECT_EQ(Send(LB_GETCARETINDEX), c.caret);
}

using M = MultiStep;
// With Shift the anchor stays at 1: tapping 3 selects 1 to 3, then tapping 2 shrinks the run to 1
// and 2. In the message row all five are selected, 2 is cleared, 3 to 4 are cleared, and
// LB_SELITEMRANGEEX 3, 4 selects them again, leaving 0, 1, 3, 4. In the last row the reversed
// range 3 to 1 clears 1, 2 and 3, so 0 and 4 remain. Changes made by messages send no notices.
INSTANTIATE_TEST_SUITE_P(
    Styles, ListBoxMulti,
    ::testing::Values(
        MultiCase{"taps toggle", LBS_MULTIPLESEL, {{M::Tap, 1}, {M::Tap, 3}, {M::Tap, 1}}, {3}, 3, 1},
        MultiCase{"arrows move the focus only, space toggles",
                  LBS_MULTIPLESEL,
                  {{M::Tap, 0}, {M::KeyPress, VK_DOWN}, {M::KeyPress, VK_DOWN}, {M::KeyPress, VK_SPACE}},
                  {0, 2},
                  2,
                  2},
        MultiCase{"a plain tap takes one", LBS_EXTENDEDSEL, {{M::Tap, 1}, {M::Tap, 3}}, {3}, 2, 3},
        MultiCase{"shift takes the run from the anchor",
                  LBS_EXTENDEDSEL,
                  {{M::Tap, 1}, {M::ShiftTap, 3}, {M::ShiftTap, 2}},
                  {1, 2},
                  3,
                  2},
        MultiCase{"ctrl adds one", LBS_EXTENDEDSEL, {{M::Tap, 0}, {M::CtrlTap, 4}}, {0, 4}, 2, 4},
        MultiCase{"arrows select where they go, with shift the run",
                  LBS_EXTENDEDSEL,
                  {{M::Tap, 1}, {M::KeyPress, VK_DOWN}, {M::ShiftKey, VK_DOWN}},
                  {2, 3},
                  3,
                  3},
        MultiCase{"messages set, range and clear",
                  LBS_EXTENDEDSEL,
                  {{M::Message, 0, LB_SETSEL, TRUE, -1},
                   {M::Message, 0, LB_SETSEL, FALSE, 2},
                   {M::Message, 0, LB_SELITEMRANGE, FALSE, MAKELPARAM(3, 4)},
                   {M::Message, 0, LB_SELITEMRANGEEX, 3, 4}},
                  {0, 1, 3, 4},
                  0,
                  0},
        MultiCase{"a range given backwards clears",
                  LBS_MULTIPLESEL,
                  {{M::Message, 0, LB_SELITEMRANGE, TRUE, MAKELPARAM(0, 4)}, {M::Message, 0, LB_SELITEMRANGEEX, 3, 1}},
                  {0, 4},
                  0,
                  0}),
    [](const auto& info) { return CaseName(info.param.what); });

TEST_F(ListBoxTest, SeveralSelectedItemsKeepTheirStateAndSingleListsRefuseTheirMessages) {
    Make(LBS_MULTIPLESEL, {u"a", u"b", u"c"});
    EXPECT_EQ(Send(LB_SETCURSEL, 1), LB_ERR) << "a list of several is set item by item";
    EXPECT_EQ(Send(LB_SETSEL, TRUE, 1), LB_OKAY);
    EXPECT_EQ(Send(LB_SETSEL, TRUE, 7), LB_ERR);
    // Moves the selected b from 1 to 2. The deletion that follows removes c at 3, behind it, so b
    // has to be reported at 2.
    Send(LB_INSERTSTRING, 0, u"new");
    Send(LB_DELETESTRING, 3);
    int items[4] = {};
    ASSERT_EQ(Send(LB_GETSELITEMS, 4, reinterpret_cast<LPARAM>(items)), 1);
    EXPECT_EQ(items[0], 2) << "the selection moved with its item";
    EXPECT_EQ(Send(LB_GETSELITEMS, 0, reinterpret_cast<LPARAM>(items)), 0) << "room for none";
    // The highlight shows on each selected item.
    Send(LB_SETSEL, TRUE, LPARAM(0));
    Idle();
    auto screen = user::ScreenSnapshot(Dev());
    // Packing and unpacking gives the colour as the surface stores it, so the comparison is exact
    // even where the surface holds fewer bits per channel.
    COLORREF highlight = screen->Unpack(screen->Pack(GetSysColor(COLOR_HIGHLIGHT)));
    for (int i : {0, 2}) EXPECT_EQ(screen->GetPixel(ItemPoint(i).x + 60, ItemPoint(i).y), highlight) << i;
    EXPECT_NE(screen->GetPixel(ItemPoint(1).x + 60, ItemPoint(1).y), highlight);

    // A new list with single selection, where the messages for several items are refused but
    // LB_GETSEL still answers for each item.
    Make(0, {u"a", u"b"});
    for (UINT msg : {LB_SETSEL, LB_GETSELCOUNT, LB_GETSELITEMS, LB_SELITEMRANGE})
        EXPECT_EQ(Send(msg, 1, reinterpret_cast<LPARAM>(items)), LB_ERR) << std::hex << msg;
    Send(LB_SETCURSEL, 1);
    EXPECT_EQ(Send(LB_GETSEL, 1), 1);
    EXPECT_EQ(Send(LB_GETSEL, 0), 0);
}

// ---- items drawn by the parent ----

struct OwnerSeen {
    std::vector<std::string> events;  // "measure", "draw I [selected] [focus]", "delete I DATA"
};
// Global because a window procedure is a plain function with no access to the fixture. The test
// empties it at its start and reads it after the application has gone idle.
OwnerSeen g_owner;

// Plays the owner's part and writes each request down as one line of text, so order and content
// can be compared together.
LRESULT OwnerParentProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_MEASUREITEM: {
            auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
            g_owner.events.push_back("measure " + std::to_string(m->CtlType) + " " + std::to_string(m->CtlID));
            // The height goes back through the structure; the test then expects it from
            // LB_GETITEMHEIGHT and in each drawn rectangle.
            m->itemHeight = 30;
            return TRUE;
        }
        case WM_DRAWITEM: {
            auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
            g_owner.events.push_back("draw " + std::to_string(d->itemID) +
                                     (d->itemState & ODS_SELECTED ? " selected" : "") +
                                     (d->itemState & ODS_FOCUS ? " focus" : "") + " " +
                                     std::to_string(d->rcItem.bottom - d->rcItem.top) + " " +
                                     std::to_string(d->itemData));
            // Selected rows become red and the others blue, so the pixel checks can tell from the
            // screen which state the parent was given.
            HBRUSH b = CreateSolidBrush(d->itemState & ODS_SELECTED ? RGB(200, 0, 0) : RGB(0, 0, 200));
            FillRect(d->hDC, &d->rcItem, b);
            DeleteObject(b);
            return TRUE;
        }
        case WM_DELETEITEM: {
            auto* d = reinterpret_cast<DELETEITEMSTRUCT*>(lp);
            g_owner.events.push_back("delete " + std::to_string(d->itemID) + " " + std::to_string(d->itemData));
            return TRUE;
        }
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

TEST_F(ListBoxTest, AnOwnerDrawnListAsksItsParentToMeasureDrawAndLetGoOfItems) {
    g_owner = {};
    StartApp([this] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = OwnerParentProc;
        wc.lpszClassName = u"LxOwnerParent";
        wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
        RegisterClassW(&wc);
        parent = CreateWindowExW(0, u"LxOwnerParent", u"parent", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                 nullptr, nullptr);
        // Without LBS_HASSTRINGS the items are the program's values.
        list = CreateWindowExW(0, WC_LISTBOX, u"", WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_NOINTEGRALHEIGHT,
                               kX, kY, kW, kH, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kListId)),
                               nullptr, nullptr);
        for (LPARAM v : {101, 102, 103}) SendMessageW(list, LB_ADDSTRING, 0, v);
        // The selection is set before the focus, so a paint after both shows item 1 with the two
        // states together.
        SendMessageW(list, LB_SETCURSEL, 1, 0);
        SetFocus(list);
    });
    ASSERT_NE(list, nullptr);
    Idle();
    // The request to measure has to come before any drawing, as the rows have no height until it
    // is answered. The 2 is ODT_LISTBOX.
    EXPECT_EQ(g_owner.events.front(), "measure 2 " + std::to_string(kListId));
    EXPECT_EQ(Send(LB_GETITEMHEIGHT), 30);
    EXPECT_EQ(Send(LB_GETITEMDATA, 2), 103);
    // The last paint drew every item at the measured height, the chosen one selected with the focus.
    std::vector<std::string> last(g_owner.events.end() - 3, g_owner.events.end());
    EXPECT_EQ(last, (std::vector<std::string>{"draw 0 30 101", "draw 1 selected focus 30 102", "draw 2 30 103"}));
    auto screen = user::ScreenSnapshot(Dev());
    EXPECT_EQ(screen->GetPixel(ItemPoint(1).x, ItemPoint(1).y), screen->Unpack(screen->Pack(RGB(200, 0, 0))));
    EXPECT_EQ(screen->GetPixel(ItemPoint(0).x, ItemPoint(0).y), screen->Unpack(screen->Pack(RGB(0, 0, 200))));

    g_owner.events.clear();
    Send(LB_DELETESTRING, 0);
    Send(LB_RESETCONTENT);
    Send(LB_ADDSTRING, 0, 104);
    OnDeviceVoid([&] { PostMessageW(list, WM_CLOSE, 0, 0); });
    Idle();
    std::vector<std::string> deletes;
    for (auto& e : g_owner.events)
        if (e.starts_with("delete")) deletes.push_back(e);
    // Deleting item 0 leaves 102 and 103 at 0 and 1, and the reset reports them under those
    // indices without renumbering in between. The value 104, added afterwards, is let go when the
    // list is closed.
    EXPECT_EQ(deletes, (std::vector<std::string>{"delete 0 101", "delete 0 102", "delete 1 103", "delete 0 104"}));
}

}  // namespace
