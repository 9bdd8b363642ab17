// The dialog manager: templates of both forms from a module's resources and from memory, modal and modeless
// dialogs, what the dialog procedure receives for taps and keys (tab order, radio groups, the default
// button), the Dlg* calls, damaged templates, and screenshots of a dialog on both screen sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lx/aygshell.h"
#include "lx/controls.h"
#include "lx/dialogs.h"
#include "lx/modules.h"
#include "lx/resources.h"
#include "tests/modules/dialogs/dialogs.h"
#include "tests/modules/shell/shell_helpers.h"
#include "user/dialog_template.h"
#include "user/wm.h"

using namespace lx;
using namespace lx::test;

namespace {

// What the dialog procedures below saw: WM_INITDIALOG, WM_COMMAND and WM_DRAWITEM only, so that the
// sequences read as what a program acts on.
LPARAM g_initParam = 0;

// The dialog procedure shared by many of the tests. It answers TRUE for the three messages it logs
// and FALSE for the rest, which leaves those to the dialog manager's default handling. The last
// WM_INITDIALOG's lParam is also kept in g_initParam, so that a test can compare it with the value
// it gave when creating the dialog.
BOOL FormProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_INITDIALOG:
            MessageLog().push_back(Logged{dlg, msg, wp, lp});
            g_initParam = lp;
            // TRUE asks the dialog manager to give the focus to the control named in wParam. FALSE
            // would leave the focus to the procedure, and the tests that start from the name field
            // depend on it being set here.
            return TRUE;
        case WM_COMMAND:
            MessageLog().push_back(Logged{dlg, msg, wp, lp});
            // The control's id becomes the dialog's result, so tapping OK makes DialogBoxParamW
            // return IDOK. Other ids, such as IDC_APPLY, leave the dialog up, and a test can go on
            // sending it input.
            if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) EndDialog(dlg, LOWORD(wp));
            return TRUE;
        case WM_DRAWITEM: {
            // lp points to a DRAWITEMSTRUCT that is good only while the message is handled, so the
            // entry holds 0 in its place.
            MessageLog().push_back(Logged{dlg, msg, wp, 0});
            auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
            HBRUSH green = CreateSolidBrush(di->itemState & ODS_SELECTED ? RGB(0, 90, 0) : RGB(0, 200, 0));
            FillRect(di->hDC, &di->rcItem, green);
            // A new brush is made at each drawing, so it has to be deleted here or repeated
            // painting would use up GDI objects.
            DeleteObject(green);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

// The helpers below run their window calls through Do and bring results back in variables captured
// by reference. They rely on Do having finished before they return.
class DialogTest : public ShellTest {
  protected:
    void SetUp() override {
        // The base set-up comes first because Install writes into the device that it creates.
        ShellTest::SetUp();
        Install("dialogs.dll", u"\\Windows\\dialogs.dll");
        // The variable is global and outlives a test, so a value left by the test before could
        // otherwise pass for this one's.
        g_initParam = 0;
    }
    // Opens a template of dialogs.dll as a modal dialog on a program thread; the program stays in the
    // dialog's loop until it ends, and `result` then holds what DialogBoxParamW returned.
    HWND OpenModal(int id, int& result, LPARAM param = 0x1234) {
        // A marker that is neither a button id nor the -1 of a failed creation. As long as a test
        // reads -100, DialogBoxParamW has not returned.
        result = -100;
        // result is captured by reference and written only when the dialog ends, long after
        // OpenModal has returned, so the caller's variable must live until then.
        StartApp([&result, id, param] {
            HMODULE mod = LoadLibraryW(u"dialogs.dll");
            result = DialogBoxParamW(mod, MAKEINTRESOURCE(id), nullptr, FormProc, param);
        });
        HWND dlg = nullptr;
        // DialogBoxParamW does not hand out the window while its loop runs, so the dialog is found
        // as the foreground window.
        Do([&] { dlg = GetForegroundWindow(); });
        return dlg;
    }
    // Gives null when the dialog has no control with this id, which one test uses to show that an
    // id is absent.
    HWND Item(HWND dlg, int id) {
        HWND h = nullptr;
        Do([&] { h = GetDlgItem(dlg, id); });
        return h;
    }
    POINT CentreOf(HWND h) {
        RECT r = RectOf(h);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // The point goes from RectOf to Tap unchanged, so both have to count from the same origin. A
    // control covered at its middle by another would not get this tap.
    void TapOn(HWND h) {
        POINT p = CentreOf(h);
        Tap(p.x, p.y);
    }
    // A key pressed and let go (with Shift held around it), each event handled before the next.
    void Key(BYTE vk, bool shift = false) {
        // Shift goes down before the key and comes up after it, so the key is handled while Shift
        // is held. This is what turns Tab into a step backwards.
        if (shift) user::InjectKey(Dev(), VK_SHIFT, 0x2A, true);
        Idle();
        user::InjectKey(Dev(), vk, 0, true);
        Idle();
        user::InjectKey(Dev(), vk, 0, false);
        Idle();
        if (shift) user::InjectKey(Dev(), VK_SHIFT, 0x2A, false);
        Idle();
    }
    HWND Focus(HWND dlg) {
        HWND f = nullptr;
        // The focus belongs to the dialog's thread; its own queue answers through a message.
        DWORD tid = 0;
        // GetFocus would answer for the calling thread only. The dialog's thread id is therefore
        // looked up first and the focus is then read from that thread's queue.
        Do([&] { tid = GetWindowThreadProcessId(dlg, nullptr); });
        WithDevice([&] { f = user::StateOf(Dev()).queues.at(tid)->focus; });
        return f;
    }
    // The window manager's state is shared with the device's threads, so code that reads it
    // directly from the test runs inside this call.
    void WithDevice(const std::function<void()>& f) { user::WithDeviceHeld(Dev(), f); }
    UINT Checked(HWND dlg, int id) {
        UINT c = 0;
        Do([&] { c = IsDlgButtonChecked(dlg, id); });
        return c;
    }
    // The buttons' and statics' notices of taps (BN_CLICKED and STN_CLICKED are both 0); the edit's focus
    // notices are left out.
    static std::vector<Logged> Commands() {
        // The entries are copied, so a list taken here stays as it was when MessageLog is cleared
        // or grows later.
        std::vector<Logged> out;
        for (auto& e : MessageLog())
            if (e.msg == WM_COMMAND && HIWORD(e.wParam) == BN_CLICKED) out.push_back(e);
        return out;
    }
};

TEST_F(DialogTest, AModalDialogFromTheClassicFormEndsWithTheButtonTapped) {
    int result = 0;
    HWND dlg = OpenModal(IDD_FORM, result);
    ASSERT_NE(dlg, nullptr);
    WCHAR cls[32] = {}, title[32] = {};
    Do([&] {
        GetClassNameW(dlg, cls, 32);
        GetWindowTextW(dlg, title, 32);
    });
    EXPECT_EQ(std::u16string(cls), u"Dialog");
    EXPECT_EQ(std::u16string(title), u"Form");
    HWND found = nullptr;
    Do([&] { found = FindWindowW(u"Dialog", u"Form"); });
    EXPECT_EQ(found, dlg);
    // 0x1234 is OpenModal's default parameter, passed through DialogBoxParamW to WM_INITDIALOG.
    EXPECT_EQ(g_initParam, LPARAM(0x1234));
    ASSERT_FALSE(MessageLog().empty());
    EXPECT_EQ(MessageLog()[0].msg, UINT(WM_INITDIALOG));
    // WM_INITDIALOG names the first tab stop, which then has the focus.
    EXPECT_EQ(HWND(MessageLog()[0].wParam), Item(dlg, IDC_NAME));
    EXPECT_EQ(Focus(dlg), Item(dlg, IDC_NAME));
    EXPECT_EQ(result, -100) << "the dialog is still up";

    // The messages of the opening are dropped so that the sequence checked below starts with the
    // tap.
    MessageLog().clear();
    HWND ok = Item(dlg, IDOK);
    TapOn(ok);
    // The name field hears it lost the focus to the button, then the button reports the tap.
    EXPECT_TRUE(SequenceIs({dlg}, {{0, WM_COMMAND, MAKEWPARAM(IDC_NAME, EN_KILLFOCUS)},
                                   {0, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED)}}));
    // FormProc passed LOWORD(wParam) to EndDialog, and this is that same value coming back out of
    // DialogBoxParamW.
    EXPECT_EQ(result, IDOK);
    Do([&] { found = FindWindowW(u"Dialog", u"Form"); });
    EXPECT_EQ(found, nullptr) << "the dialog is gone once its loop returns";
}

// One tap on a fresh form. An empty commands list means that the tap must produce no click notice,
// and checks pairs control ids with the button state expected afterwards.
struct TapCase {
    const char* name;
    int id;
    std::vector<int> commands;  // control ids of the WM_COMMAND BN_CLICKED notices, in order
    std::vector<std::pair<int, UINT>> checks;
    bool onFrame = false;  // tap the control's lower right corner rather than its middle
};

class DialogTapTest : public DialogTest, public ::testing::WithParamInterface<TapCase> {};

TEST_P(DialogTapTest, TheProcedureHearsOfTheTapAndAutomaticButtonsChange) {
    const TapCase& c = GetParam();
    int result = 0;
    HWND dlg = OpenModal(IDD_FORM, result);
    ASSERT_NE(dlg, nullptr);
    // The first radio button starts out checked, so a tap on the third must both check that one
    // and clear the first.
    Do([&] { CheckRadioButton(dlg, IDC_RADIO1, IDC_RADIO3, IDC_RADIO1); });
    MessageLog().clear();
    if (c.onFrame) {
        // A RECT's right and bottom lie just outside it. With right at 100 the last column is 99
        // and the tap lands on 98, still on the control. A group box needs this because its middle
        // can belong to a control it surrounds.
        RECT r = RectOf(Item(dlg, c.id));
        Tap(r.right - 2, r.bottom - 2);
    } else {
        TapOn(Item(dlg, c.id));
    }
    auto got = Commands();
    // The sizes must match before the loop, which uses the same index for both lists.
    ASSERT_EQ(got.size(), c.commands.size()) << Describe(got, {dlg});
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(LOWORD(got[i].wParam), c.commands[i]);
        EXPECT_EQ(HIWORD(got[i].wParam), BN_CLICKED);
        EXPECT_EQ(HWND(got[i].lParam), Item(dlg, c.commands[i]));
    }
    for (auto [id, want] : c.checks) EXPECT_EQ(Checked(dlg, id), want) << "control " << id;
}

// The last field is left out in all cases but the group box, so the others are tapped in the
// middle. The name becomes part of the test's name, where gtest takes only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Controls, DialogTapTest,
    ::testing::Values(
        TapCase{"CheckBox", IDC_CHECK, {IDC_CHECK}, {{IDC_CHECK, BST_CHECKED}}},
        TapCase{"RadioInGroup",
                IDC_RADIO3,
                {IDC_RADIO3},
                {{IDC_RADIO1, BST_UNCHECKED}, {IDC_RADIO2, BST_UNCHECKED}, {IDC_RADIO3, BST_CHECKED}}},
        TapCase{"RadioInsideTheGroupBox", IDC_RADIO2, {IDC_RADIO2}, {{IDC_RADIO2, BST_CHECKED}}},
        TapCase{"PushButton", IDC_APPLY, {IDC_APPLY}, {}}, TapCase{"OwnerDrawn", IDC_OWNER, {IDC_OWNER}, {}},
        TapCase{"StaticWithNotify", IDC_NOTE, {IDC_NOTE}, {}},
        TapCase{"PlainStaticIsQuiet", IDC_NAME_LABEL, {}, {}},
        TapCase{"GroupBoxFrameIsQuiet", IDC_GROUP, {}, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, APenLiftedOutsideTheButtonClicksNothing) {
    int result = 0;
    HWND dlg = OpenModal(IDD_FORM, result);
    HWND apply = Item(dlg, IDC_APPLY);
    POINT p = CentreOf(apply);
    MessageLog().clear();
    // Down, Move and Up are sent one by one instead of through Tap, so that the button can be
    // asked for its state while the pen is still on it.
    user::InjectPen(Dev(), p.x, p.y, user::PenAction::Down);
    Idle();
    UINT state = 0;
    Do([&] { state = UINT(SendMessageW(apply, BM_GETSTATE, 0, 0)); });
    EXPECT_TRUE(state & BST_PUSHED) << "the pressed state shows while the pen is down";
    // The pen leaves the button before it is lifted. 100 pixels down is well past the button's
    // edge, and the lift there must cancel the press.
    user::InjectPen(Dev(), p.x, p.y + 100, user::PenAction::Move);
    user::InjectPen(Dev(), p.x, p.y + 100, user::PenAction::Up);
    Idle();
    EXPECT_TRUE(Commands().empty());
    Do([&] { state = UINT(SendMessageW(apply, BM_GETSTATE, 0, 0)); });
    EXPECT_FALSE(state & BST_PUSHED);
}

TEST_F(DialogTest, KeysMoveThroughTheTabOrderAndPressTheDefaultButton) {
    int result = 0;
    HWND dlg = OpenModal(IDD_FORM, result);
    ASSERT_EQ(Focus(dlg), Item(dlg, IDC_NAME));
    // Tab enters a radio group at its checked button. With the second one checked, the step after
    // the check box must land on IDC_RADIO2 and not on the first of the group.
    Do([&] { CheckRadioButton(dlg, IDC_RADIO1, IDC_RADIO3, IDC_RADIO2); });
    // Tab stops in template order: name, check box, the checked radio button, owner-drawn, OK, Cancel, Apply.
    struct Step {
        BYTE vk;
        bool shift;
        int focus;
    };
    // Seven Tabs go once round and return to the name field. The two steps with Shift then go
    // backwards from there, past the start to Apply and on to Cancel.
    const Step steps[] = {
        {VK_TAB, false, IDC_CHECK}, {VK_TAB, false, IDC_RADIO2}, {VK_TAB, false, IDC_OWNER},
        {VK_TAB, false, IDOK},      {VK_TAB, false, IDCANCEL},   {VK_TAB, false, IDC_APPLY},
        {VK_TAB, false, IDC_NAME},  {VK_TAB, true, IDC_APPLY},   {VK_TAB, true, IDCANCEL},
    };
    for (const Step& s : steps) {
        Key(s.vk, s.shift);
        EXPECT_EQ(Focus(dlg), Item(dlg, s.focus)) << "after a key the focus should be on " << s.focus;
    }
    EXPECT_TRUE(Commands().empty()) << "moving the focus tells the procedure nothing";

    // Enter on a push button presses that button; Enter elsewhere presses the default button (OK).
    Key(VK_TAB);  // Apply
    // The steps ended on Cancel, so the Tab above moved the focus to Apply. The log is emptied to
    // leave just what Enter causes.
    MessageLog().clear();
    Key(VK_RETURN);
    ASSERT_EQ(Commands().size(), 1u);
    EXPECT_EQ(Commands()[0].wParam, MAKEWPARAM(IDC_APPLY, BN_CLICKED));
    // FormProc does not end the dialog for Apply, so the same dialog serves for the second half.
    EXPECT_EQ(result, -100);
    Key(VK_TAB);  // the name field
    // Apply is the last tab stop, so the Tab above wrapped round to the name field, which is not a
    // push button.
    MessageLog().clear();
    Key(VK_RETURN);
    ASSERT_EQ(Commands().size(), 1u);
    EXPECT_EQ(Commands()[0].wParam, MAKEWPARAM(IDOK, BN_CLICKED));
    EXPECT_EQ(result, IDOK);
}

TEST_F(DialogTest, ArrowsMoveWithinTheRadioGroupAndCheckAsTheyGo) {
    int result = 0;
    HWND dlg = OpenModal(IDD_FORM, result);
    Do([&] { CheckRadioButton(dlg, IDC_RADIO1, IDC_RADIO3, IDC_RADIO1); });
    // The first Tab goes from the name field to the check box and the second to the checked radio
    // button.
    Key(VK_TAB);
    Key(VK_TAB);
    ASSERT_EQ(Focus(dlg), Item(dlg, IDC_RADIO1));
    MessageLog().clear();
    Key(VK_DOWN);
    EXPECT_EQ(Focus(dlg), Item(dlg, IDC_RADIO2));
    EXPECT_EQ(Checked(dlg, IDC_RADIO2), UINT(BST_CHECKED));
    EXPECT_EQ(Checked(dlg, IDC_RADIO1), UINT(BST_UNCHECKED));
    Key(VK_DOWN);
    Key(VK_DOWN);  // wraps within the group, never onto the owner-drawn button of the next group
    EXPECT_EQ(Focus(dlg), Item(dlg, IDC_RADIO1));
    auto got = Commands();
    // Three presses of Down go from the first button to the second, the third and back to the
    // first, with one click notice for each move.
    ASSERT_EQ(got.size(), 3u) << Describe(got, {dlg});
    EXPECT_EQ(LOWORD(got[0].wParam), IDC_RADIO2);
    EXPECT_EQ(LOWORD(got[2].wParam), IDC_RADIO1);
}

TEST_F(DialogTest, EscapeAndTheTaskbarsDoneEndTheDialog) {
    int result = 0;
    HWND dlg = OpenModal(IDD_FORM, result);
    // The handle is fetched while the dialog exists. Escape destroys it, but the logged lParam can
    // still be compared with the value.
    HWND cancel = Item(dlg, IDCANCEL);
    MessageLog().clear();
    Key(VK_ESCAPE);
    auto got = Commands();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wParam, MAKEWPARAM(IDCANCEL, BN_CLICKED));
    EXPECT_EQ(HWND(got[0].lParam), cancel);
    EXPECT_EQ(result, IDCANCEL);

    // The shell's Done button posts IDOK to the dialog in front.
    int second = 0;
    // The second dialog needs SHInitDialog, so a local procedure takes WM_INITDIALOG and hands the
    // rest to FormProc, whose EndDialog call makes the Done button work.
    StartApp([&second] {
        struct Local {
            static BOOL Proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
                if (msg == WM_INITDIALOG) {
                    SHINITDLGINFO info{SHIDIM_FLAGS, dlg, 0x0D};
                    SHInitDialog(&info);
                    return TRUE;
                }
                return FormProc(dlg, msg, wp, lp);
            }
        };
        second = DialogBoxParamW(LoadLibraryW(u"dialogs.dll"), MAKEINTRESOURCE(IDD_FORMEX), nullptr,
                                 Local::Proc, 0);
    });
    HWND front = nullptr;
    Do([&] { front = GetForegroundWindow(); });
    RECT r = RectOf(front);
    // On the 240 by 320 screen the dialog leaves 26 rows free at the top and, from 294 to 320,
    // another 26 at the bottom.
    EXPECT_RECT(r, 0, 26, 240, 294);
    // The point (227, 13) lies in the top strip, above the dialog, so the tap goes to the taskbar
    // and not to a control.
    Tap(240 - 13, 13);
    EXPECT_EQ(second, IDOK);
}

TEST_F(DialogTest, TheExtendedFormKeepsItsFontAndHelpIds) {
    HWND dlg = nullptr;
    LONG units = 0;
    // Four by eight dialog units make exactly one base unit, so after MapDialogRect right and
    // bottom hold the base unit's width and height in pixels.
    RECT mapped{0, 0, 4, 8};
    LOGFONTW lf{};
    StartApp([&] {
        dlg = CreateDialogParamW(LoadLibraryW(u"dialogs.dll"), MAKEINTRESOURCE(IDD_FORMEX), nullptr, FormProc,
                                 7);
        // The label is asked instead of the dialog, which shows that the template's font was also
        // handed on to the controls.
        HFONT font = reinterpret_cast<HFONT>(SendDlgItemMessageW(dlg, IDC_NAME_LABEL, WM_GETFONT, 0, 0));
        GetObjectW(font, sizeof lf, &lf);
        MapDialogRect(dlg, &mapped);
        units = GetDialogBaseUnits();
    });
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(lf.lfWeight, 700);
    EXPECT_TRUE(lf.lfItalic);
    // 9 points are 9 * 96 / 72 = 12 pixels. The minus sign says that this is the height of the
    // characters, not of the line cell.
    EXPECT_EQ(lf.lfHeight, -12) << "9 points at 96 dpi";
    // One horizontal base unit is four dialog units wide, one vertical eight high: the template's font.
    EXPECT_GT(mapped.right, 3);
    EXPECT_GT(mapped.bottom, 8);
    EXPECT_EQ(g_initParam, LPARAM(7));
    EXPECT_NE(units, 0);
    // The template's position counts from the work area's origin.
    RECT r = RectOf(dlg);
    // A position of 10 dialog units is scaled by the width of four. If mapped.right were 6, the
    // left edge would be 10 * 6 / 4 = 15 pixels.
    EXPECT_EQ(r.left, 10 * mapped.right / 4);

    // The template itself carries the help ids and the extended style.
    OnDeviceVoid([] {
        HMODULE mod = LoadLibraryW(u"dialogs.dll");
        HRSRC res = FindResourceW(mod, MAKEINTRESOURCE(IDD_FORMEX), RT_DIALOG);
        ASSERT_NE(res, nullptr);
        auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(mod, res)));
        // The parser is run directly on the resource's bytes, and SizeofResource gives it the
        // limit it may not read past.
        auto t = user::ParseDialogTemplate(std::span<const uint8_t>(bytes, SizeofResource(mod, res)));
        ASSERT_TRUE(t);
        EXPECT_TRUE(t->extended);
        EXPECT_EQ(t->helpId, 900u);
        EXPECT_EQ(t->exStyle, DWORD(WS_EX_CONTROLPARENT));
        EXPECT_EQ(t->face, u"Tahoma");
        EXPECT_EQ(t->pointSize, 9);
        ASSERT_EQ(t->items.size(), 4u);
        EXPECT_EQ(t->items[0].helpId, 901u);
        EXPECT_EQ(t->items[1].cls.ordinal, 0x81);
        EXPECT_EQ(t->items[2].id, DWORD(IDOK));
    });
}

// A template built at run time, as a program that lists choices builds one.
std::vector<uint8_t> MemoryTemplate(const std::u16string& title, int items) {
    // The bytes follow the layout of a classic DLGTEMPLATE: header, menu, class, title, font, then
    // the items. The order of the calls below is the format itself, so a field moved or left out
    // shifts all that come after it.
    std::vector<uint8_t> b;
    // Words are stored low byte first, so 0x1234 becomes 34 12. dword builds on this and writes
    // its low word first.
    auto word = [&](WORD w) {
        b.push_back(uint8_t(w));
        b.push_back(uint8_t(w >> 8));
    };
    auto dword = [&](DWORD d) {
        word(WORD(d));
        word(WORD(d >> 16));
    };
    // Strings are UTF-16 with a closing zero, so an empty one is a single zero word.
    auto str = [&](const std::u16string& s) {
        for (char16_t c : s) word(c);
        word(0);
    };
    // DS_SETFONT announces that a point size and a face name follow the title. Without it a reader
    // would take those bytes for the first item.
    dword(WS_POPUP | WS_VISIBLE | DS_SETFONT);
    dword(0);
    word(WORD(items));
    // The height grows with the list. Three items give 20 + 42 = 62 units, and the last item, at 4
    // + 28 = 32 and 12 high, ends at 44.
    word(0), word(0), word(120), word(20 + 14 * WORD(items));
    word(0);  // no menu
    word(0);  // the dialog class
    str(title);
    word(8);
    str(u"Tahoma");
    // Item headers must start on a multiple of four bytes from the template's start, so zeros are
    // added before each one. The strings before it can end on an odd word.
    for (int i = 0; i < items; ++i) {
        while (b.size() % 4) b.push_back(0);
        dword(WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_NUMBER);
        dword(0);
        word(4), word(WORD(4 + 14 * i)), word(100), word(12);
        word(WORD(500 + i));
        // 0xFFFF says that a class number follows in place of a class name. 0x81 is the number of
        // the edit control.
        word(0xFFFF), word(0x81);
        str(u"");
        // The size of the creation data, here none. It is the last word of the template, and the
        // test of damaged templates changes it.
        word(0);
    }
    return b;
}

TEST_F(DialogTest, AMemoryTemplateMakesADialogAndTheDlgCallsReadIt) {
    HWND dlg = nullptr;
    struct IntCase {
        const char16_t* text;
        BOOL isSigned;
        UINT value;
        BOOL ok;
    };
    // The limits lie on both sides of the type: 4294967295 is the largest UINT and one more fails,
    // while 2147483648 is one more than a signed int holds. A failed conversion gives 0 and FALSE.
    const IntCase cases[] = {
        {u"42", FALSE, 42, TRUE},
        {u"  17 ", FALSE, 17, TRUE},
        {u"-5", TRUE, UINT(-5), TRUE},
        {u"-5", FALSE, 0, FALSE},
        {u"12abc", FALSE, 0, FALSE},
        {u"", FALSE, 0, FALSE},
        {u"4294967295", FALSE, 4294967295u, TRUE},
        {u"4294967296", FALSE, 0, FALSE},
        {u"2147483648", TRUE, 0, FALSE},
    };
    std::vector<std::pair<UINT, BOOL>> got;
    UINT written = 0;
    WCHAR text[16] = {};
    // Three items get the ids 500, 501 and 502, so 503 below is the first one that does not exist.
    std::vector<uint8_t> bytes = MemoryTemplate(u"Chooser", 3);
    StartApp([&] {
        dlg = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), nullptr,
                                         FormProc, 99);
        // The template's memory may go at once: the dialog keeps its own copy.
        std::fill(bytes.begin(), bytes.end(), 0xCD);
        for (const IntCase& c : cases) {
            // ES_NUMBER restricts typing, not text set by a program, so the field also takes the
            // cases with signs and letters.
            SetDlgItemTextW(dlg, 501, c.text);
            // 7 is neither TRUE nor FALSE, so the comparison below fails if the call does not
            // write the flag.
            BOOL ok = 7;
            UINT v = GetDlgItemInt(dlg, 501, &ok, c.isSigned);
            got.push_back({v, ok});
        }
        SetDlgItemInt(dlg, 502, UINT(-12), TRUE);
        GetDlgItemTextW(dlg, 502, text, 16);
        // The pointer for the success flag may be null, and the value is then all that comes back.
        written = GetDlgItemInt(dlg, 502, nullptr, TRUE);
    });
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(g_initParam, LPARAM(99));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(got[i].first, cases[i].value) << "case " << i;
        EXPECT_EQ(got[i].second, cases[i].ok) << "case " << i;
    }
    EXPECT_EQ(std::u16string(text), u"-12");
    EXPECT_EQ(int(written), -12);
    HWND found = nullptr;
    Do([&] { found = FindWindowW(u"Dialog", u"Chooser"); });
    EXPECT_EQ(found, dlg);
    EXPECT_NE(Item(dlg, 500), nullptr);
    EXPECT_EQ(Item(dlg, 503), nullptr);
}

struct BadCase {
    const char* name;
    int id;
    DWORD error;
};

class DialogRefusalTest : public DialogTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(DialogRefusalTest, ADamagedTemplateIsRefused) {
    const BadCase& c = GetParam();
    int result = 0;
    DWORD error = 0;
    // A non-null start value, so that the null checked below must have come from
    // CreateDialogParamW.
    HWND modeless = reinterpret_cast<HWND>(1);
    OnDeviceVoid([&] {
        HMODULE mod = LoadLibraryW(u"dialogs.dll");
        // The error is set to a value that no case expects, so a match shows that the call itself
        // set it.
        SetLastError(0xdeadbeef);
        result = DialogBoxParamW(mod, MAKEINTRESOURCE(c.id), nullptr, FormProc, 0);
        error = GetLastError();
        modeless = CreateDialogParamW(mod, MAKEINTRESOURCE(c.id), nullptr, FormProc, 0);
    });
    // DialogBoxParamW reports failure as -1 because its other results are chosen by the program,
    // while CreateDialogParamW reports it as a null window.
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(modeless, nullptr);
    EXPECT_TRUE(MessageLog().empty()) << "no procedure is called for a dialog that is not made";
}

// The missing id fails at the lookup of the resource and so has another error than the two
// templates that are found but cannot be read. The last case can be read and fails when its
// control is created.
INSTANTIATE_TEST_SUITE_P(
    Templates, DialogRefusalTest,
    ::testing::Values(BadCase{"Truncated", IDD_TRUNCATED, ERROR_RESOURCE_DATA_NOT_FOUND},
                      BadCase{"CountPastTheEnd", IDD_LYING_COUNT, ERROR_RESOURCE_DATA_NOT_FOUND},
                      BadCase{"Missing", 4242, ERROR_RESOURCE_NAME_NOT_FOUND},
                      BadCase{"ControlOfAMissingClass", IDD_MISSING_CLASS, ERROR_CANNOT_FIND_WND_CLASS}),
    [](const auto& info) { return std::string(info.param.name); });

// This uses the parser alone and needs no device, so it is a plain TEST without the fixture.
TEST(DialogTemplateTest, EveryCutOfAGoodTemplateIsRefused) {
    std::vector<uint8_t> good = MemoryTemplate(u"Cut", 2);
    auto whole = user::ParseDialogTemplate(good);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->items.size(), 2u);
    EXPECT_EQ(whole->title, u"Cut");
    // Each shorter length is tried, from 0 bytes up to one less than the parser used, so the cuts
    // fall inside every field, string and stretch of padding.
    for (size_t n = 0; n < whole->size; ++n)
        EXPECT_FALSE(user::ParseDialogTemplate(std::span<const uint8_t>(good.data(), n))) << "cut at " << n;
    // Creation data that claims more bytes than follow.
    std::vector<uint8_t> lying = good;
    // The last two bytes are the second item's creation data size. Setting the low one to 0x40
    // claims 64 bytes where the template already ends.
    lying[lying.size() - 2] = 0x40;
    EXPECT_FALSE(user::ParseDialogTemplate(lying));
}

TEST_F(DialogTest, ADialogOutlivesTheModuleItsTemplateAndPictureCameFrom) {
    HWND dlg = nullptr;
    HANDLE image = nullptr;
    StartApp([&] {
        HMODULE mod = LoadLibraryW(u"dialogs.dll");
        dlg = CreateDialogParamW(mod, MAKEINTRESOURCE(IDD_PICTURE), nullptr, FormProc, 0);
        image =
            reinterpret_cast<HANDLE>(SendDlgItemMessageW(dlg, IDC_PICTURE, STM_GETIMAGE, IMAGE_BITMAP, 0));
        // The module goes before the first explicit painting, so what is drawn afterwards cannot
        // depend on its resources still being loaded.
        FreeLibrary(mod);
        ShowWindow(dlg, SW_SHOW);
        // Invalidating and then updating makes the dialog paint at once, before the pixels are
        // read below.
        InvalidateRect(dlg, nullptr, TRUE);
        UpdateWindow(dlg);
    });
    ASSERT_NE(dlg, nullptr);
    ASSERT_NE(image, nullptr) << "the picture is loaded by its number from the dialog's module";
    HWND pic = Item(dlg, IDC_PICTURE);
    RECT r = RectOf(pic);
    EXPECT_EQ(r.right - r.left, 16) << "the control takes its picture's size";
    EXPECT_EQ(r.bottom - r.top, 12);
    // Two opposite corners have different colours, so a picture that is flipped or filled with one
    // colour would not pass.
    EXPECT_EQ(At(r.left + 2, r.top + 2), AsShown(RGB(0, 0, 255)));
    EXPECT_EQ(At(r.right - 2, r.bottom - 2), AsShown(RGB(255, 0, 0)));
}

TEST_F(DialogTest, TheShellGivesATallDialogAScrollBarThatMovesItsControls) {
    HWND dlg = nullptr;
    StartApp([&] {
        struct Local {
            static BOOL Proc(HWND d, UINT msg, WPARAM, LPARAM) {
                if (msg != WM_INITDIALOG) return FALSE;
                SHINITDLGINFO info{SHIDIM_FLAGS, d, 0x4D};
                SHInitDialog(&info);
                return TRUE;
            }
        };
        dlg = CreateDialogParamW(LoadLibraryW(u"dialogs.dll"), MAKEINTRESOURCE(IDD_TALL), nullptr,
                                 Local::Proc, 0);
        ShowWindow(dlg, SW_SHOW);
    });
    ASSERT_NE(dlg, nullptr);
    LONG_PTR style = 0;
    Do([&] { style = GetWindowLongW(dlg, GWL_STYLE); });
    EXPECT_TRUE(style & WS_VSCROLL);
    EXPECT_RECT(RectOf(dlg), 0, 26, 240, 294);
    HWND top = Item(dlg, IDC_NAME_LABEL);
    // The label's place before scrolling. Scrolling down moves the controls up, so its top must
    // become smaller.
    int before = RectOf(top).top;
    Do([&] { SendMessageW(dlg, WM_VSCROLL, SB_PAGEDOWN, 0); });
    EXPECT_LT(RectOf(top).top, before);
    Do([&] { SendMessageW(dlg, WM_VSCROLL, SB_BOTTOM, 0); });
    RECT last = RectOf(Item(dlg, IDC_LAST));
    // 294 and 26 are the dialog's own bottom and top edges, checked above, so both comparisons
    // together place the last control in the visible part.
    EXPECT_LE(last.bottom, 294) << "the last control can be scrolled into view";
    EXPECT_GT(last.top, 26);

    // A short dialog with the same flags needs no bar.
    HWND shortDlg = nullptr;
    // The flags and the procedure are the same as for the tall dialog, so the template's height is
    // what makes the difference.
    StartApp([&] {
        struct Local {
            static BOOL Proc(HWND d, UINT msg, WPARAM, LPARAM) {
                if (msg != WM_INITDIALOG) return FALSE;
                SHINITDLGINFO info{SHIDIM_FLAGS, d, 0x4D};
                SHInitDialog(&info);
                return TRUE;
            }
        };
        shortDlg = CreateDialogParamW(LoadLibraryW(u"dialogs.dll"), MAKEINTRESOURCE(IDD_FORMEX), nullptr,
                                      Local::Proc, 0);
    });
    Do([&] { style = GetWindowLongW(shortDlg, GWL_STYLE); });
    EXPECT_FALSE(style & WS_VSCROLL);
}

TEST_F(DialogTest, TheColoursComeFromTheProcedure) {
    HWND dlg = nullptr;
    StartApp([&] {
        struct Local {
            static BOOL Proc(HWND, UINT msg, WPARAM wp, LPARAM) {
                // The brushes are static because the dialog goes on using a returned brush after
                // the procedure has ended. One deleted or made anew at each message would fail or
                // pile up.
                static HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
                static HBRUSH cyan = CreateSolidBrush(RGB(0, 255, 255));
                if (msg == WM_CTLCOLORDLG) return BOOL(reinterpret_cast<intptr_t>(yellow));
                if (msg == WM_CTLCOLORSTATIC) {
                    SetTextColor(reinterpret_cast<HDC>(wp), RGB(0, 0, 0));
                    return BOOL(reinterpret_cast<intptr_t>(cyan));
                }
                // WM_INITDIALOG gets TRUE and the remaining messages FALSE, so the other colour
                // messages keep their default brushes.
                return msg == WM_INITDIALOG;
            }
        };
        dlg = CreateDialogParamW(LoadLibraryW(u"dialogs.dll"), MAKEINTRESOURCE(IDD_FORM), nullptr,
                                 Local::Proc, 0);
        ShowWindow(dlg, SW_SHOW);
        UpdateWindow(dlg);
    });
    ASSERT_NE(dlg, nullptr);
    RECT d = RectOf(dlg);
    RECT label = RectOf(Item(dlg, IDC_NAME_LABEL));
    // Both points lie close to a corner, where the background is expected and not text or a
    // control.
    EXPECT_EQ(At(d.left + 3, d.bottom - 3), AsShown(RGB(255, 255, 0)));
    EXPECT_EQ(At(label.right - 2, label.bottom - 2), AsShown(RGB(0, 255, 255)));
}

class DialogScreenTest : public DialogTest, public ::testing::WithParamInterface<int> {
  protected:
    // WriteTestImage puts these lines after its own width, height and dpi, so the wide case relies
    // on the later of two equal keys being the one used. The narrow case adds nothing and keeps
    // 240 by 320 at 96 dpi.
    std::string ProfileExtra() override {
        return GetParam() == 480 ? "width=480\nheight=640\ndpi=192\n" : "";
    }
};

TEST_P(DialogScreenTest, TheFormAsAPersonSeesIt) {
    HWND dlg = nullptr;
    StartApp([&] {
        struct Local {
            static BOOL Proc(HWND d, UINT msg, WPARAM wp, LPARAM lp) {
                if (msg == WM_INITDIALOG) {
                    SHINITDLGINFO info{SHIDIM_FLAGS, d, 0x0D};
                    SHInitDialog(&info);
                    // The controls get their states before ShowWindow, so the first picture on the
                    // screen already has them.
                    CheckDlgButton(d, IDC_CHECK, BST_CHECKED);
                    CheckRadioButton(d, IDC_RADIO1, IDC_RADIO3, IDC_RADIO2);
                    SetDlgItemTextW(d, IDC_NAME, u"Pocket");
                    return TRUE;
                }
                return FormProc(d, msg, wp, lp);
            }
        };
        dlg = CreateDialogParamW(LoadLibraryW(u"dialogs.dll"), MAKEINTRESOURCE(IDD_FORM), nullptr,
                                 Local::Proc, 0);
        ShowWindow(dlg, SW_SHOW);
    });
    ASSERT_NE(dlg, nullptr);
    HWND apply = Item(dlg, IDC_APPLY);
    POINT p = CentreOf(apply);
    // The pen stays down until the screen is written, so the picture shows Apply pressed.
    user::InjectPen(Dev(), p.x, p.y, user::PenAction::Down);
    Idle();
    // The pressed button is drawn black.
    EXPECT_EQ(At(p.x, RectOf(apply).top + 3), AsShown(RGB(0, 0, 0)));
    WriteScreen("dialog_form_" + std::to_string(GetParam()) + ".png");
    user::InjectPen(Dev(), p.x, p.y, user::PenAction::Up);
    Idle();
    // The row scales with the screen: 3 pixels below the top at 240 and 3 * (480 / 240) = 6 at
    // 480. Apply does not end the dialog, so the released button is still there to be read.
    EXPECT_EQ(At(p.x, RectOf(apply).top + 3 * (GetParam() / 240)), AsShown(RGB(255, 255, 255)));
}

// The parameter is the screen width. It selects the profile, names the picture file and gives the
// test names w240 and w480.
INSTANTIATE_TEST_SUITE_P(Screens, DialogScreenTest, ::testing::Values(240, 480),
                         [](const auto& info) { return "w" + std::to_string(info.param); });

}  // namespace
