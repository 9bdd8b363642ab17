// One dialog from a resource script holding every kind of control, driven by taps and keys through a
// session as a person would drive it, on both screen sizes: what its procedure received for each step, and
// what the screen shows (pressed, checked, selected and focused states).
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "display/session.h"
#include "lx/aygshell.h"
#include "lx/commctrl.h"
#include "lx/controls.h"
#include "lx/dialogs.h"
#include "lx/modules.h"
#include "tests/modules/every/every.h"
#include "tests/modules/shell/shell_helpers.h"

using namespace lx;
using namespace lx::test;

namespace {

// What the dialog procedure saw, as short words: "command ID CODE", "notify ID CODE", "hscroll ID CODE",
// "vscroll ID CODE", "draw ID selected|normal|focus".
std::vector<std::string>& Events() {
    // One list serves both sides: EveryProc appends to it and Take empties it. The static inside
    // the function is built on first use and lives until the test program ends, so SetUp has to
    // clear it between tests.
    static std::vector<std::string> e;
    return e;
}

// Set when WM_INITDIALOG arrives. SetUp puts it back to null, which lets its assertion tell a
// dialog that came up from one that did not.
HWND g_dialog = nullptr;
// DialogBoxParamW fills this in when it returns. While the dialog is still up it stays at -100, a
// value distinct from IDOK and from the -1 of a failed creation.
INT_PTR g_result = -100;
DWORD g_error = 0;

// The code is a signed long because WM_NOTIFY codes are negative: NM_CLICK gives "notify ID -2".
std::string Word(const char* kind, int id, long code) {
    return std::string(kind) + " " + std::to_string(id) + " " + std::to_string(code);
}

// Gives the controls the contents the tests rely on. It runs inside WM_INITDIALOG, so notices
// raised by these calls also reach EveryProc and are recorded; SetUp discards them with Take.
// Changing the rows, items or positions here changes the expected events and values in the tests
// below.
void Fill(HWND dlg) {
    for (const char16_t* s : {u"Alpha", u"Beta", u"Gamma", u"Delta"})
        SendDlgItemMessageW(dlg, IDC_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    for (int id : {IDC_DROPDOWN, IDC_DROPLIST})
        for (const char16_t* s : {u"Apple", u"Pear", u"Plum"})
            SendDlgItemMessageW(dlg, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    // Apple is selected beforehand, so picking Pear later is a real change of selection.
    SendDlgItemMessageW(dlg, IDC_DROPLIST, CB_SETCURSEL, 0, 0);
    SetDlgItemTextW(dlg, IDC_READONLY, u"Read only");
    SetDlgItemTextW(dlg, IDC_PASSWORD, u"secret");
    SetDlgItemTextW(dlg, IDC_MULTILINE, u"First line\r\nSecond line");
    // The range goes first because a position is held within it. The up arrow in the first test
    // steps on from this 5.
    SendDlgItemMessageW(dlg, IDC_UPDOWN, UDM_SETRANGE32, 0, 10);
    SendDlgItemMessageW(dlg, IDC_UPDOWN, UDM_SETPOS32, 0, 5);

    HWND lv = GetDlgItem(dlg, IDC_LISTVIEW);
    ListView_SetExtendedListViewStyle(lv, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    // The structure is also used for reading text back, so its pointer is not const; inserting
    // just reads the string.
    col.pszText = const_cast<LPWSTR>(u"Name");
    // A screen 480 wide gives 2, so the columns are 120 and 80 pixels; at 240 they are 60 and 40.
    // The division is whole-number, so a width under 240 would give columns of no width.
    int scale = GetSystemMetrics(SM_CXSCREEN) / 240;  // column widths are pixels
    col.cx = 60 * scale;
    ListView_InsertColumn(lv, 0, &col);
    col.pszText = const_cast<LPWSTR>(u"Size");
    col.cx = 40 * scale;
    ListView_InsertColumn(lv, 1, &col);
    int row = 0;
    for (const char16_t* s : {u"One", u"Two", u"Three"}) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        // Explicit indexes 0, 1 and 2 keep the rows in the order of the list.
        item.iItem = row++;
        item.pszText = const_cast<LPWSTR>(s);
        ListView_InsertItem(lv, &item);
    }

    HWND tv = GetDlgItem(dlg, IDC_TREEVIEW);
    // Returns the new item's handle so that Fruit can be the parent of the next two. TVI_LAST
    // keeps siblings in the order they are added.
    auto insert = [&](HTREEITEM parent, const char16_t* text) {
        TVINSERTSTRUCTW ins{};
        ins.hParent = parent;
        ins.hInsertAfter = TVI_LAST;
        ins.item.mask = TVIF_TEXT;
        ins.item.pszText = const_cast<LPWSTR>(text);
        return TreeView_InsertItem(tv, &ins);
    };
    HTREEITEM fruit = insert(TVI_ROOT, u"Fruit");
    insert(fruit, u"Apple");
    insert(fruit, u"Pear");
    insert(TVI_ROOT, u"Nuts");

    // The low word is the minimum and the high word the maximum: 0 to 10.
    SendDlgItemMessageW(dlg, IDC_TRACKBAR, TBM_SETRANGE, TRUE, MAKELONG(0, 10));
    SendDlgItemMessageW(dlg, IDC_TRACKBAR, TBM_SETPOS, TRUE, 3);
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMax = 20;
    // With a page of 5 in a range of 0 to 20 the furthest position is 20 - 5 + 1 = 16, so position
    // 4 has room to move both ways.
    si.nPage = 5;
    si.nPos = 4;
    SetScrollInfo(GetDlgItem(dlg, IDC_SCROLLBAR), SB_CTL, &si, TRUE);
}

// Records what the dialog hears and does little else. TRUE means the message was dealt with, FALSE
// leaves it to the dialog manager's default handling.
BOOL EveryProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_INITDIALOG: {
            g_dialog = dlg;
            SHINITDLGINFO info{SHIDIM_FLAGS, dlg, SHIDIF_DONEBUTTON | SHIDIF_FULLSCREENNOMENUBAR | SHIDIF_SIPDOWN};
            SHInitDialog(&info);
            Fill(dlg);
            return TRUE;
        }
        case WM_COMMAND:
            // Recorded before the dialog is ended, so the closing command stands ahead of the
            // notices that the destruction of the views brings.
            Events().push_back(Word("command", LOWORD(wp), HIWORD(wp)));
            // The ID passed here becomes the return value of DialogBoxParamW and so ends up in
            // g_result.
            if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) EndDialog(dlg, LOWORD(wp));
            return TRUE;
        case WM_NOTIFY: {
            auto* n = reinterpret_cast<NMHDR*>(lp);
            // The list view's custom-draw and the up-down's own notices are noise here.
            if (n->code == NM_CUSTOMDRAW) return FALSE;
            // The code is an unsigned field. Going through int first keeps -2 as -2 where long has
            // 64 bits, instead of 4294967294, and so matches what Note builds.
            Events().push_back(Word("notify", int(n->idFrom), long(int(n->code))));
            // FALSE also lets things proceed: for LVN_ITEMCHANGING, TVN_SELCHANGINGW and
            // UDN_DELTAPOS a zero answer allows the change.
            return FALSE;
        }
        case WM_HSCROLL:
        case WM_VSCROLL: {
            // The handle is null when a window's own scroll bar sends the message rather than a
            // control; such a request is recorded with ID 0.
            HWND from = reinterpret_cast<HWND>(lp);
            int id = from ? GetDlgCtrlID(from) : 0;
            // The low word is the request. The high word, which carries a position for thumb
            // requests, is left out of the record.
            Events().push_back(Word(msg == WM_HSCROLL ? "hscroll" : "vscroll", id, LOWORD(wp)));
            if (id == IDC_SCROLLBAR) {
                // As a program does: the bar moves where the request says.
                int pos = GetScrollPos(from, SB_CTL);
                // A scroll bar control does not move itself on an arrow request, unlike the track
                // bar. Starting at 4, one right gives 5 and one left brings it back to 4.
                if (LOWORD(wp) == SB_LINERIGHT) SetScrollPos(from, SB_CTL, pos + 1, TRUE);
                if (LOWORD(wp) == SB_LINELEFT) SetScrollPos(from, SB_CTL, pos - 1, TRUE);
            }
            return TRUE;
        }
        case WM_DRAWITEM: {
            auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
            // The selected state is set while the button is held down, so a tap produces one
            // pressed and one normal drawing.
            bool pressed = d->itemState & ODS_SELECTED;
            HBRUSH b = CreateSolidBrush(pressed ? RGB(0, 0, 128) : RGB(0, 160, 0));
            FillRect(d->hDC, &d->rcItem, b);
            // A brush is made for each drawing, so it has to be released here or repeated repaints
            // would use up GDI objects.
            DeleteObject(b);
            Events().push_back("draw " + std::to_string(d->CtlID) + (pressed ? " selected" : " normal"));
            return TRUE;
        }
        default:
            return FALSE;
    }
}

using Seq = std::vector<std::string>;

// Copies and then empties the record, so the next call returns just what happened since this one.
Seq Take() {
    Seq s = Events();
    Events().clear();
    return s;
}

std::string Show(const Seq& s) {
    std::string out;
    for (auto& e : s) out += "  " + e + "\n";
    return out;
}

// The parameter picks the screen: true adds the settings for 480 by 640 at 192 dpi, false leaves
// the fixture's own profile as it is.
class EveryControlTest : public ShellTest, public ::testing::WithParamInterface<bool> {
  protected:
    std::string ProfileExtra() override { return GetParam() ? "width=480\nheight=640\ndpi=192\n" : ""; }
    void SetUp() override {
        ShellTest::SetUp();
        // The module has to be in place before the program starts, because the program loads it by
        // name for the dialog template.
        Install("every.dll", u"\\Windows\\every.dll");
        Events().clear();
        g_dialog = nullptr;
        g_result = -100;
        StartApp([] {
            INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES | ICC_BAR_CLASSES |
                                                     ICC_UPDOWN_CLASS};
            // Registers the window classes of the list view, tree view, track bar and up-down. A
            // dialog whose template names an unregistered class is not created.
            InitCommonControlsEx(&icc);
            HMODULE mod = LoadLibraryW(u"every.dll");
            // This call is modal: it returns once EndDialog has been called, so g_result changes
            // during the test that chooses OK and not during SetUp.
            g_result = DialogBoxParamW(mod, MAKEINTRESOURCE(IDD_EVERY), nullptr, EveryProc, 0);
            g_error = GetLastError();
        });
        ASSERT_NE(g_dialog, nullptr) << "the dialog came up: " << g_result << ", error " << g_error;
        // Drops the notices from filling and first drawing, so a test starts with an empty record.
        Take();
    }
    void TearDown() override {
        Events().clear();
        ShellTest::TearDown();
    }
    std::string Png(const std::string& what) { return "every_" + what + (GetParam() ? "_480.png" : "_240.png"); }
    HWND Item(int id) {
        HWND h = nullptr;
        Do([&] { h = GetDlgItem(g_dialog, id); });
        return h;
    }
    // Runs session lines and returns what they printed; a failing line fails the test.
    std::string Session(const std::string& script) {
        std::ostringstream out;
        display::SessionResult r = display::RunSession(Dev(), script, out);
        EXPECT_TRUE(r.ok) << "line " << r.line << ": " << r.error << "\n" << script;
        return out.str();
    }
    // A point of a control given as fractions of its window, as session words "X Y".
    std::string At(int id, double fx, double fy) {
        // Measured at the moment of the call. For a control from x = 10 to 110, a fraction of 0.97
        // gives 10 + 97 = 107; rounding down keeps fractions below 1 inside the window.
        RECT r = RectOf(Item(id));
        int x = r.left + int((r.right - r.left) * fx), y = r.top + int((r.bottom - r.top) * fy);
        return std::to_string(x) + " " + std::to_string(y);
    }
    std::string TapAt(int id, double fx, double fy) { return "tap " + At(id, fx, fy) + "\n"; }
    // How many pixels of a rectangle on the screen show the colour (as the screen's format shows it).
    int Count(RECT r, COLORREF c) {
        auto screen = user::ScreenSurface(Dev());
        // The wanted colour goes through the same conversion as the screen's pixels, so an exact
        // comparison works even where the format holds fewer bits per channel.
        COLORREF shown = AsShown(c);
        int n = 0;
        // Clipped to the screen, so a rectangle that runs off an edge counts just its visible
        // part.
        for (int y = std::max<LONG>(0, r.top); y < std::min<LONG>(screen->Height(), r.bottom); ++y)
            for (int x = std::max<LONG>(0, r.left); x < std::min<LONG>(screen->Width(), r.right); ++x)
                n += screen->GetPixel(x, y) == shown;
        return n;
    }
    // Counts near-black pixels: red, green and blue must each be below 80, so RGB(0, 0, 128) does
    // not count. The rectangle is not clipped as in Count and must lie on the screen.
    int Dark(RECT r) {
        auto screen = user::ScreenSurface(Dev());
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                COLORREF c = screen->GetPixel(x, y);
                n += GetRValue(c) < 80 && GetGValue(c) < 80 && GetBValue(c) < 80;
            }
        return n;
    }
    RECT ListItem(int index) {
        RECT r{};
        Do([&] {
            HWND list = GetDlgItem(g_dialog, IDC_LIST);
            SendMessageW(list, LB_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&r));
            // The item's rectangle is relative to the list. Mapping it as two points to a null
            // window turns it into screen coordinates, which Count needs.
            MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&r), 2);
        });
        return r;
    }
    RECT TreeItem(const char16_t* text) {
        RECT r{};
        Do([&] {
            HWND tree = GetDlgItem(g_dialog, IDC_TREEVIEW);
            // Walks the top level alone, so Fruit and Nuts can be found but not the children of
            // Fruit. Text that matches nothing leaves an empty rectangle at the tree's origin.
            for (HTREEITEM h = TreeView_GetRoot(tree); h; h = TreeView_GetNextSibling(tree, h)) {
                WCHAR buffer[32] = {};
                TVITEMW item{};
                item.mask = TVIF_TEXT;
                item.hItem = h;
                item.pszText = buffer;
                item.cchTextMax = 32;
                TreeView_GetItem(tree, &item);
                // TRUE asks for the rectangle of the text rather than the whole row, so the share
                // of highlighted pixels is not thinned by empty space.
                if (std::u16string(buffer) == text) TreeView_GetItemRect(tree, h, &r, TRUE);
            }
            MapWindowPoints(tree, nullptr, reinterpret_cast<POINT*>(&r), 2);
        });
        return r;
    }
    std::u16string Text(int id) {
        WCHAR buffer[64] = {};
        Do([&] { GetDlgItemTextW(g_dialog, id, buffer, 64); });
        return buffer;
    }
    UINT Checked(int id) {
        UINT c = 0;
        Do([&] { c = IsDlgButtonChecked(g_dialog, id); });
        return c;
    }
    // The left part of a check box or radio button: where its box or circle is drawn.
    RECT Mark(int id) {
        RECT r = RectOf(Item(id));
        // A square as wide as the control is high: a button 100 by 12 gives its leftmost 12 by 12,
        // which leaves most of the caption out.
        r.right = r.left + (r.bottom - r.top);
        return r;
    }
};

std::string Cmd(int id, int code) {
    return Word("command", id, code);
}
std::string Note(int id, int code) {
    return Word("notify", id, code);
}

// Each step as a person does it, and what the dialog's procedure hears, in order.
TEST_P(EveryControlTest, TapsAndKeysReachTheProcedureAsNotices) {
    WriteScreen(Png("start"));
    // The script is a function so that tap points are worked out when the step runs, not when the
    // table is built.
    struct Step {
        const char* what;
        std::function<std::string()> script;
        Seq events;
    };
    auto line = [](std::string s) { return [s] { return s; }; };
    // The steps depend on one another: each starts with the focus and contents the one before
    // left. The drop list step, for instance, first hears LBN_KILLFOCUS because the list had the
    // focus. Adding, removing or reordering a step changes the events expected of its neighbours.
    const Step steps[] = {
        {"push", line("choose Push\n"), {Cmd(IDC_PUSH, BN_CLICKED)}},
        {"check", line("choose Check\n"), {Cmd(IDC_CHECK, BN_CLICKED)}},
        {"radio", line("choose Medium\n"), {Cmd(IDC_RADIO2, BN_CLICKED)}},
        {"framed static", [&] { return TapAt(IDC_BORDER, 0.5, 0.5); }, {Cmd(IDC_BORDER, STN_CLICKED)}},
        // Drawn pressed, drawn released, then the click.
        {"owner-drawn button",
         [&] { return TapAt(IDC_OWNERDRAW, 0.5, 0.5); },
         {"draw 1002 selected", "draw 1002 normal", Cmd(IDC_OWNERDRAW, BN_CLICKED)}},
        {"list item",
         line("choose Beta\n"),
         {Cmd(IDC_LIST, LBN_SETFOCUS), "draw 1002 normal", Cmd(IDC_LIST, LBN_SELCHANGE)}},
        {"list key", line("key DOWN press\n"), {Cmd(IDC_LIST, LBN_SELCHANGE)}},
        {"drop list",
         [&] { return TapAt(IDC_DROPLIST, 0.5, 0.5); },
         {Cmd(IDC_LIST, LBN_KILLFOCUS), Cmd(IDC_DROPLIST, CBN_SETFOCUS), Cmd(IDC_DROPLIST, CBN_DROPDOWN)}},
        {"drop list item",
         line("choose Pear\n"),
         {Cmd(IDC_DROPLIST, CBN_SELENDOK), Cmd(IDC_DROPLIST, CBN_CLOSEUP), Cmd(IDC_DROPLIST, CBN_SELCHANGE)}},
        {"edit",
         [&] { return TapAt(IDC_EDIT, 0.5, 0.5) + "type ab\n"; },
         {Cmd(IDC_DROPLIST, CBN_KILLFOCUS), Cmd(IDC_EDIT, EN_SETFOCUS), Cmd(IDC_EDIT, EN_UPDATE),
          Cmd(IDC_EDIT, EN_CHANGE), Cmd(IDC_EDIT, EN_UPDATE), Cmd(IDC_EDIT, EN_CHANGE)}},
        // A letter is refused by the number box.
        {"number",
         [&] { return TapAt(IDC_NUMBER, 0.3, 0.5) + "key END press\ntype a7\n"; },
         {Cmd(IDC_EDIT, EN_KILLFOCUS), Cmd(IDC_NUMBER, EN_SETFOCUS), Cmd(IDC_NUMBER, EN_UPDATE),
          Cmd(IDC_NUMBER, EN_CHANGE)}},
        {"read-only", [&] { return TapAt(IDC_READONLY, 0.5, 0.5) + "type x\n"; },
         {Cmd(IDC_NUMBER, EN_KILLFOCUS), Cmd(IDC_READONLY, EN_SETFOCUS)}},
        // The up-down hands the focus to its buddy and writes it.
        {"up arrow",
         [&] { return TapAt(IDC_UPDOWN, 0.5, 0.25); },
         {Cmd(IDC_READONLY, EN_KILLFOCUS), Cmd(IDC_NUMBER, EN_SETFOCUS), Note(IDC_UPDOWN, UDN_DELTAPOS),
          Cmd(IDC_NUMBER, EN_UPDATE), Cmd(IDC_NUMBER, EN_CHANGE),
          Word("vscroll", IDC_UPDOWN, SB_THUMBPOSITION), Word("vscroll", IDC_UPDOWN, SB_ENDSCROLL)}},
        {"list view row",
         line("choose One\n"),
         {Cmd(IDC_NUMBER, EN_KILLFOCUS), Note(IDC_LISTVIEW, NM_SETFOCUS), Note(IDC_LISTVIEW, LVN_ITEMCHANGING),
          Note(IDC_LISTVIEW, LVN_ITEMCHANGED), Note(IDC_LISTVIEW, NM_CLICK)}},
        {"tree item",
         line("choose Fruit\n"),
         {Note(IDC_LISTVIEW, NM_KILLFOCUS), Note(IDC_TREEVIEW, NM_SETFOCUS), Note(IDC_TREEVIEW, TVN_SELCHANGINGW),
          Note(IDC_TREEVIEW, TVN_SELCHANGEDW), Note(IDC_TREEVIEW, NM_CLICK)}},
        {"track bar channel",
         [&] { return TapAt(IDC_TRACKBAR, 0.95, 0.4); },
         {Note(IDC_TREEVIEW, NM_KILLFOCUS), Word("hscroll", IDC_TRACKBAR, TB_PAGEDOWN),
          Word("hscroll", IDC_TRACKBAR, TB_ENDTRACK)}},
        {"scroll bar arrow",
         [&] { return TapAt(IDC_SCROLLBAR, 0.97, 0.5); },
         {Word("hscroll", IDC_SCROLLBAR, SB_LINERIGHT), Word("hscroll", IDC_SCROLLBAR, SB_ENDSCROLL)}},
        {"scroll bar key", line("key LEFT press\n"),
         {Word("hscroll", IDC_SCROLLBAR, SB_LINELEFT), Word("hscroll", IDC_SCROLLBAR, SB_ENDSCROLL)}},
    };
    for (const Step& step : steps) {
        Session(step.script());
        // Emptied after each step, so a mismatch in one does not spill into the next, and the loop
        // carries on to show further differences.
        Seq got = Take();
        EXPECT_EQ(got, step.events) << step.what << ":\n" << Show(got);
    }
    WriteScreen(Png("after"));
    EXPECT_EQ(Checked(IDC_CHECK), UINT(BST_CHECKED));
    EXPECT_EQ(Checked(IDC_RADIO1), UINT(BST_UNCHECKED));
    EXPECT_EQ(Checked(IDC_RADIO2), UINT(BST_CHECKED));
    EXPECT_EQ(Text(IDC_EDIT), u"ab");
    // The box held 5; the typed letter was refused and the 7 went in at the end, making 57. The up
    // arrow then replaced that text.
    EXPECT_EQ(Text(IDC_NUMBER), u"6") << "57 lies outside 0 to 10: the up-down steps on from its own 5";
    EXPECT_EQ(Text(IDC_READONLY), u"Read only");
    EXPECT_EQ(Text(IDC_PASSWORD), u"secret");
    int scrollPos = -1, trackPos = -1;
    Do([&] {
        scrollPos = GetScrollPos(GetDlgItem(g_dialog, IDC_SCROLLBAR), SB_CTL);
        trackPos = int(SendDlgItemMessageW(g_dialog, IDC_TRACKBAR, TBM_GETPOS, 0, 0));
    });
    EXPECT_EQ(scrollPos, 4) << "one right, one left";
    // Fill sets no page size for the track bar, so what is checked is that it moved right from 3,
    // not by how much.
    EXPECT_GT(trackPos, 3);

    // The session lists the dialog with the states a person sees.
    std::string listing = Session("dialog\n");
    // Selections count from 0: Beta is 1 and the DOWN key moved the list on to 2, while Pear is 1
    // in its drop list.
    for (const char* want : {"1003 BUTTON \"Check\" checked", "1006 BUTTON \"Medium\" checked",
                             "1005 BUTTON \"Small\" unchecked", "1030 LISTBOX \"\" selected 2",
                             "1032 COMBOBOX \"Pear\" selected 1", "1021 Edit \"secret\""})
        EXPECT_NE(listing.find(want), std::string::npos) << want << " in\n" << listing;

    Session("choose OK\n");
    // The views give up their rows as the dialog goes.
    Seq deleted(3, Note(IDC_LISTVIEW, LVN_DELETEITEM));
    // Three list rows, then four tree items: Fruit, its two children and Nuts. The OK command is
    // put in front last, which makes eight events in order.
    deleted.insert(deleted.end(), 4, Note(IDC_TREEVIEW, TVN_DELETEITEMW));
    deleted.insert(deleted.begin(), Cmd(IDOK, BN_CLICKED));
    EXPECT_EQ(Take(), deleted);
    EXPECT_EQ(g_result, IDOK);
}

// What the screen shows of each state: pressed, checked, chosen, selected with and without the focus.
TEST_P(EveryControlTest, StatesShowOnTheScreen) {
    COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    RECT push = RectOf(Item(IDC_PUSH));
    // Three pixels are taken off each side so that the button's border does not enter the count.
    RECT pushInside{push.left + 3, push.top + 3, push.right - 3, push.bottom - 3};
    int darkUp = Dark(pushInside);
    // The stylus goes down without coming up, so the button is still held while the picture is
    // taken and the pixels are counted.
    Session("down " + At(IDC_PUSH, 0.5, 0.5) + "\n");
    WriteScreen(Png("pressed"));
    int darkDown = Dark(pushInside);
    int area = (pushInside.right - pushInside.left) * (pushInside.bottom - pushInside.top);
    // The caption already gives some dark pixels, hence the comparison with the count before. With
    // an inside of 60 by 16, or 960 pixels, the press must add more than 480.
    EXPECT_GT(darkDown, darkUp + area / 2) << "a held button is dark";
    Session("up " + At(IDC_PUSH, 0.5, 0.5) + "\n");
    EXPECT_LT(Dark(pushInside), darkDown - area / 2) << "and light again when let go";

    // Counted before the taps because the outline of the box or circle may be dark already; the
    // mark must add to that.
    int boxBefore = Dark(Mark(IDC_CHECK)), dotBefore = Dark(Mark(IDC_RADIO3));
    Session("choose Check\nchoose Large\n");
    EXPECT_GT(Dark(Mark(IDC_CHECK)), boxBefore) << "the tick";
    EXPECT_GT(Dark(Mark(IDC_RADIO3)), dotBefore) << "the dot";

    EXPECT_EQ(Count(ListItem(1), highlight), 0);
    Session("choose Beta\n");
    RECT beta = ListItem(1);
    // More than half is enough, since the item's text is drawn over the highlight in another
    // colour.
    EXPECT_GT(Count(beta, highlight), (beta.right - beta.left) * (beta.bottom - beta.top) / 2);

    // A tree item shows in the highlight while the tree has the focus, and quieter once it has gone.
    Session("choose Nuts\n");
    RECT nuts = TreeItem(u"Nuts");
    int item = (nuts.right - nuts.left) * (nuts.bottom - nuts.top);
    EXPECT_GT(Count(nuts, highlight), item / 2);
    // Tapping the edit box takes the focus from the tree without changing which item is selected.
    Session(TapAt(IDC_EDIT, 0.5, 0.5));
    WriteScreen(Png("states"));
    EXPECT_LT(Count(nuts, highlight), item / 10);
    // Counts the pixels that differ from the plain window background. For an item of 600 pixels,
    // fewer than 60 may still be in the highlight colour, yet more than 300 must not be
    // background.
    EXPECT_GT(item - Count(nuts, GetSysColor(COLOR_WINDOW)), item / 2) << "still marked as selected";
}

// Runs both tests once per screen size and names the runs Small and Large.
INSTANTIATE_TEST_SUITE_P(Screens, EveryControlTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Large" : "Small"; });

}  // namespace
