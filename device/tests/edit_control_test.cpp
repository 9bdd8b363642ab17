// The standard edit control in an application process: typing through the hardware key path, selection,
// the clipboard with other windows and processes, EM_* messages, the text limit, read-only fields, word wrap,
// pen taps and the caret.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lx/edit.h"
#include "lx/gdi.h"
#include "lx/kernel.h"
#include "lx/user.h"
#include "tests/modules/user/user_helpers.h"
#include "user/edit.h"

using namespace lx;
using namespace lx::test;

namespace {

// Runs the edit control in an application process and checks its text, selection, notices,
// clipboard, layout and pixels from outside. A test first calls Make, or its own StartApp, which
// creates a logging parent with one or two fields and fills in the shared handles. It then acts
// through injected keys and pen strokes, or through messages that Send delivers from another
// process. Results are read back with Text, Sel, Notices, FormatRect, user::ThreadCaret or the
// screen surface. Key and Send let the device go idle before they return, so the next step sees a
// settled control.
constexpr int kEditId = 7;
// Where the edit control lies in its parent, which fills the screen from (0,0).
constexpr int kEditX = 20, kEditY = 40, kEditW = 200, kEditH = 24;
// The second field shares the x position and size of the first but covers y 100 to 124, clear of
// the first field's 40 to 64, so a tap can hit only one of them.
constexpr int kSecondId = 8, kSecondY = 100;

// Fixture for all tests here. The handles are written by the lambda given to StartApp, so helpers
// that use edit or parent are valid only after that has run.
class EditTest : public UserTest {
  protected:
    void SetUp() override {
        UserTest::SetUp();
        // The class must exist before an application creates a window by its name. A fatal failure
        // in SetUp makes gtest skip the test body.
        ASSERT_TRUE(user::RegisterEditClass(Dev()));
    }

    // An application with a parent window that logs its messages and an edit control with the focus.
    void Make(DWORD style, const std::u16string& text = u"", int width = kEditW, int height = kEditH,
              bool withSecond = false) {
        // The style, text and sizes are captured by value, so the lambda owns its copies and does
        // not depend on the lifetime of Make's arguments.
        StartApp([this, style, text, width, height, withSecond] {
            RegisterLogging(u"LxEditParent");
            parent = CreateWindowExW(0, u"LxEditParent", u"parent", WS_VISIBLE, 0, 0, 240, 320, nullptr,
                                     nullptr, nullptr, nullptr);
            // For a child window the menu parameter carries the control id. It comes back in the
            // low word of WM_COMMAND's wParam, which is what Notices filters on.
            edit = CreateWindowExW(0, u"edit", text.c_str(), WS_CHILD | WS_VISIBLE | style, kEditX, kEditY,
                                   width, height, parent,
                                   reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kEditId)), nullptr, nullptr);
            if (withSecond)
                second = CreateWindowExW(
                    0, u"Edit", u"", WS_CHILD | WS_VISIBLE, kEditX, kSecondY, kEditW, kEditH, parent,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kSecondId)), nullptr, nullptr);
            // Keys go to the window with the focus, so this is what lets Type reach the first
            // field without a tap. It also creates the caret that the focus tests look for.
            SetFocus(edit);
        });
        ASSERT_NE(edit, nullptr);
        // Drops the messages logged during creation and focusing, so that Notices starts out empty
        // and tests can compare whole lists.
        MessageLog().clear();
    }

    // Sends a message to the edit control from another process, as other programs do.
    LRESULT Send(UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
        LRESULT r = 0;
        // SendMessageW returns only after the control has handled the message, so r and any
        // buffers that lp or wp point to are filled in when the lambda ends.
        OnDeviceVoid([&] { r = SendMessageW(edit, msg, wp, lp); });
        Idle();
        return r;
    }
    std::u16string Text() {
        // Room for 4095 units and the terminator; a longer text would come back cut. WM_GETTEXT
        // returns the count without the terminator, and resizing to it strips the unused zeros.
        std::u16string buffer(4096, u'\0');
        LRESULT n = Send(WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
        buffer.resize(size_t(n));
        return buffer;
    }
    std::pair<DWORD, DWORD> Sel() {
        // Starts from 99, a position no test expects, so a control that leaves the outputs
        // unwritten fails the comparison instead of passing as 0.
        DWORD a = 99, b = 99;
        Send(EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
        return {a, b};
    }
    void Key(BYTE vk, bool down) {
        // Each key transition is handled before the next is injected, so a Shift or Ctrl that goes
        // down first is already in effect when the key itself arrives.
        user::InjectKey(Dev(), vk, 0, down);
        Idle();
    }
    void Press(BYTE vk) {
        Key(vk, true);
        Key(vk, false);
    }
    // Types a key script: letters, digits and spaces as keys (capitals with Shift), and <Name> for other
    // keys, with S- for Shift and C- for Ctrl: <L> <R> <U> <D> <Home> <End> <Del> <BS> <Ret> <Tab>, <C-c> ...
    void Type(const std::string& script) {
        for (size_t i = 0; i < script.size(); ++i) {
            char c = script[i];
            if (c != '<') {
                bool upper = c >= 'A' && c <= 'Z';
                // Virtual key codes of letters are the capital ASCII codes and those of digits are
                // the digit characters: 'b' becomes 'B' and '1' stays '1'. Capitals differ only by
                // the Shift held around the press.
                BYTE vk = c == ' ' ? VK_SPACE : BYTE(upper ? c : (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c);
                if (upper) Key(VK_SHIFT, true);
                Press(vk);
                if (upper) Key(VK_SHIFT, false);
                continue;
            }
            size_t close = script.find('>', i);
            // For "<S-L>" at i = 0, close is 4 and the name is the 3 units "S-L". Setting i to
            // close lets the loop's increment step past the '>'.
            std::string name = script.substr(i + 1, close - i - 1);
            i = close;
            bool shift = false, ctrl = false;
            // Strips modifier prefixes one at a time, so they can be combined. "S-L" sets shift
            // and leaves "L"; a prefix letter other than S counts as Ctrl.
            while (name.size() > 2 && name[1] == '-') {
                (name[0] == 'S' ? shift : ctrl) = true;
                name = name.substr(2);
            }
            static const std::vector<std::pair<std::string, BYTE>> keys = {
                {"L", VK_LEFT},  {"R", VK_RIGHT},    {"U", VK_UP},    {"D", VK_DOWN},     {"Home", VK_HOME},
                {"End", VK_END}, {"Del", VK_DELETE}, {"BS", VK_BACK}, {"Ret", VK_RETURN}, {"Tab", VK_TAB}};
            BYTE vk = 0;
            for (auto& [n, v] : keys)
                if (n == name) vk = v;
            // Named keys are looked up first, so <L> is the left arrow, while a lower-case letter
            // as in <C-c> matches no name and becomes the letter key 'C'.
            if (!vk && name.size() == 1) vk = BYTE(toupper(name[0]));
            ASSERT_NE(vk, 0) << "unknown key " << name;
            // Modifiers go down before the key and come up after it in reverse order, so none
            // stays held for the rest of the script.
            if (shift) Key(VK_SHIFT, true);
            if (ctrl) Key(VK_CONTROL, true);
            Press(vk);
            if (ctrl) Key(VK_CONTROL, false);
            if (shift) Key(VK_SHIFT, false);
        }
    }
    // The notices the parent got from the edit control, in order.
    std::vector<WORD> Notices() { return Notices(edit, kEditId); }
    // Keeps only WM_COMMAND messages to the parent that match both the control's id and its
    // handle, which separates the two fields. The notice code is in the high word of wParam. The
    // log is not cleared here, so repeated calls return a growing list.
    std::vector<WORD> Notices(HWND from, int id) {
        std::vector<WORD> out;
        for (auto& m : MessageLog())
            if (m.hwnd == parent && m.msg == WM_COMMAND && LOWORD(m.wParam) == id &&
                m.lParam == reinterpret_cast<LPARAM>(from))
                out.push_back(HIWORD(m.wParam));
        return out;
    }
    void SetClipboardText(const std::u16string& text) {
        OnDeviceVoid([&] {
            ASSERT_TRUE(OpenClipboard(nullptr));
            // The clipboard has to be open and emptied before new data is set, so that no data of
            // an earlier owner remains beside it.
            EmptyClipboard();
            // Two bytes per unit plus the terminator: "1234" takes 10 bytes. The clipboard owns
            // the block once SetClipboardData succeeds, so it is not freed here.
            HANDLE mem = LocalAlloc(LMEM_FIXED, (text.size() + 1) * 2);
            std::copy(text.c_str(), text.c_str() + text.size() + 1, static_cast<WCHAR*>(mem));
            SetClipboardData(CF_UNICODETEXT, mem);
            CloseClipboard();
        });
    }
    // The clipboard's text as another process sees it.
    std::u16string ClipboardText() {
        // The marker tells "could not open or no text there" apart from an empty string on the
        // clipboard.
        std::u16string out = u"<none>";
        OnDeviceVoid([&] {
            if (!OpenClipboard(nullptr)) return;
            // The text is copied into out while the clipboard is still open, because the handle
            // belongs to the clipboard and not to the caller.
            if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) out = static_cast<const WCHAR*>(h);
            CloseClipboard();
        });
        return out;
    }
    // Width of a text in the system font, as GetTextExtentPoint32 measures it.
    int Width(const std::u16string& s) {
        // Tests derive expected positions from this measurement instead of fixed pixel numbers, so
        // they hold whatever the font's metrics are. It matches the control only while no other
        // font has been set with WM_SETFONT.
        SIZE size{};
        OnDeviceVoid([&] {
            HDC dc = CreateCompatibleDC(nullptr);
            SelectObject(dc, GetStockObject(SYSTEM_FONT));
            GetTextExtentPoint32W(dc, s.data(), int(s.size()), &size);
            DeleteDC(dc);
        });
        return size.cx;
    }
    // The rectangle is in the control's client coordinates. Tests that tap add kEditX or kEditY to
    // get from there to the screen.
    RECT FormatRect() {
        RECT r{};
        Send(EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
        return r;
    }
    // Carets belong to threads, so tests need the id of the thread that owns the control to ask
    // user::ThreadCaret about it.
    uint32_t EditThread() {
        DWORD tid = 0;
        OnDeviceVoid([&] { tid = GetWindowThreadProcessId(edit, nullptr); });
        return tid;
    }

    HWND parent = nullptr;
    HWND edit = nullptr;
    HWND second = nullptr;
};

// ---- typing ----

struct KeyCase {
    // Becomes part of the gtest name, so it may hold only letters, digits and underscores and must
    // be unique within the suite.
    const char* name;
    DWORD style;
    std::string keys;
    std::u16string text;
    // Positions count UTF-16 units, and a line break counts as two: after "ab<Ret>cd" the caret is
    // at 6.
    DWORD selStart, selEnd;
};

class EditKeys : public EditTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(EditKeys, TextAndSelectionAfterKeys) {
    const KeyCase& c = GetParam();
    // The field starts empty, so the expected text comes from the key script alone.
    Make(c.style);
    Type(c.keys);
    EXPECT_EQ(Text(), c.text);
    EXPECT_EQ(Sel(), std::make_pair(c.selStart, c.selEnd));
}

// Lets a single line scroll sideways, so typed text is not held to what fits in the field's width.
constexpr DWORD kSingle = ES_AUTOHSCROLL;
// Without ES_AUTOHSCROLL a multi-line field wraps at its width; the wrapping test relies on that
// and the no-wrap test adds the style.
constexpr DWORD kMulti = ES_MULTILINE | ES_AUTOVSCROLL;

// Some cases need tracing. In down_to_a_shorter_line, U from the end of "abcd" at 8 stops at 2,
// the end of "ab"; D goes to column 2 of the lower line and U returns to 2. In
// right_steps_over_a_line_break, Home is 4, L jumps back over both break units to 2 and R returns
// to 4. In shift_down, column 0 of the second line is index 4. In ctrl_x_and_ctrl_v, cutting "c"
// leaves "ab", and pasting it at 0 puts the caret at 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditKeys,
    ::testing::Values(
        KeyCase{"characters", kSingle, "Ab 12", u"Ab 12", 5, 5},
        KeyCase{"insert_in_the_middle", kSingle, "abc<L><L>X", u"aXbc", 2, 2},
        KeyCase{"backspace", kSingle, "abc<BS>", u"ab", 2, 2},
        KeyCase{"backspace_at_the_start_does_nothing", kSingle, "ab<Home><BS>", u"ab", 0, 0},
        KeyCase{"delete", kSingle, "abc<Home><Del>", u"bc", 0, 0},
        KeyCase{"delete_at_the_end_does_nothing", kSingle, "abc<Del>", u"abc", 3, 3},
        KeyCase{"shift_arrows_select", kSingle, "abc<S-L><S-L>", u"abc", 1, 3},
        KeyCase{"typing_replaces_the_selection", kSingle, "abc<S-L><S-L>Z", u"aZ", 2, 2},
        KeyCase{"arrow_collapses_the_selection", kSingle, "abcd<S-Home><R>", u"abcd", 4, 4},
        KeyCase{"left_collapses_to_the_start", kSingle, "abcd<S-Home><L>", u"abcd", 0, 0},
        KeyCase{"shift_end", kSingle, "abcd<L><L><L><S-End>", u"abcd", 1, 4},
        KeyCase{"backspace_deletes_the_selection", kSingle, "abcd<S-L><S-L><BS>", u"ab", 2, 2},
        KeyCase{"ctrl_left_jumps_words", kSingle, "one two<C-L>", u"one two", 4, 4},
        KeyCase{"ctrl_right_jumps_words", kSingle, "one two<Home><C-R>", u"one two", 4, 4},
        KeyCase{"enter_ignored_in_a_single_line", kSingle, "ab<Ret>c", u"abc", 3, 3},
        KeyCase{"tab_ignored_in_a_single_line", kSingle, "ab<Tab>c", u"abc", 3, 3},
        KeyCase{"enter_is_cr_lf_in_multi_line", kMulti, "ab<Ret>cd", u"ab\r\ncd", 6, 6},
        KeyCase{"tab_in_multi_line", kMulti, "a<Tab>b", u"a\tb", 3, 3},
        KeyCase{"backspace_removes_a_whole_line_break", kMulti, "ab<Ret>cd<Home><BS>", u"abcd", 2, 2},
        KeyCase{"right_steps_over_a_line_break", kMulti, "ab<Ret>cd<Home><L><R>", u"ab\r\ncd", 4, 4},
        KeyCase{"up_keeps_the_column", kMulti, "abcd<Ret>ab<U>", u"abcd\r\nab", 2, 2},
        KeyCase{"down_to_a_shorter_line_stops_at_its_end", kMulti, "ab<Ret>abcd<U><End><D><U>", u"ab\r\nabcd",
                2, 2},
        KeyCase{"shift_down_selects_to_the_next_line", kMulti, "ab<Ret>ab<C-Home><S-D>", u"ab\r\nab", 0, 4},
        KeyCase{"ctrl_end_goes_to_the_end", kMulti, "ab<Ret>cd<C-Home><C-End>", u"ab\r\ncd", 6, 6},
        KeyCase{"number_field_takes_digits_only", ES_NUMBER, "1a2 3", u"123", 3, 3},
        KeyCase{"upper_case_field", ES_UPPERCASE, "aBc", u"ABC", 3, 3},
        KeyCase{"lower_case_field", ES_LOWERCASE, "aBc", u"abc", 3, 3},
        KeyCase{"ctrl_a_selects_all", kMulti, "ab<Ret>c<C-a>", u"ab\r\nc", 0, 5},
        KeyCase{"ctrl_x_and_ctrl_v_move_text", kSingle, "abc<S-L><C-x><Home><C-v>", u"cab", 1, 1},
        KeyCase{"ctrl_z_undoes_the_last_change", kSingle, "abc<S-Home>x<C-z>", u"abc", 0, 3},
        KeyCase{"password_field_keeps_the_real_text", ES_PASSWORD, "pw1", u"pw1", 3, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditTest, SurrogatePairTypedInTwoHalvesActsAsOneCharacter) {
    Make(kSingle, u"a");
    Send(EM_SETSEL, 1, 1);
    // The two halves of U+1F600 arrive as separate WM_CHAR messages. The text then holds three
    // units: the letter at 0 and the pair at 1 and 2.
    Send(WM_CHAR, 0xD83D);
    Send(WM_CHAR, 0xDE00);
    EXPECT_EQ(Text(), u"a\U0001F600");
    // Positions 1 and 3 lie on either side of the pair, so their distance must be the width of the
    // single glyph. The casts to short keep the sign of packed coordinates.
    int from = short(LOWORD(Send(EM_POSFROMCHAR, 1))), to = short(LOWORD(Send(EM_POSFROMCHAR, 3)));
    EXPECT_EQ(to - from, Width(u"\U0001F600"));
    // From 3 one step left must land on 1, not between the halves at 2, and Del must then remove
    // both units.
    Type("<L>");
    EXPECT_EQ(Sel(), std::make_pair(DWORD(1), DWORD(1)));
    Type("<Del>");
    EXPECT_EQ(Text(), u"a");
}

TEST_F(EditTest, TypingNotifiesTheParentOfEachChange) {
    Make(kSingle);
    Type("ab");
    Send(EM_SETSEL, 0, 0);  // a selection alone is no change
    Type("<Home>");
    // Each letter gives one EN_UPDATE followed by one EN_CHANGE. Neither the EM_SETSEL nor the
    // Home key adds anything.
    EXPECT_EQ(Notices(), (std::vector<WORD>{EN_UPDATE, EN_CHANGE, EN_UPDATE, EN_CHANGE}));
}

TEST_F(EditTest, FocusNoticesAndTheCaretFollowTheFocus) {
    Make(kSingle, u"abc", kEditW, kEditH, true);
    uint32_t tid = EditThread();
    auto caret = user::ThreadCaret(Dev(), tid);
    ASSERT_TRUE(caret);
    EXPECT_EQ(caret->owner, edit);
    EXPECT_TRUE(caret->visible);
    // Lands at (25, 105) on the screen, inside the second field, so the focus moves by the pen and
    // not by a SetFocus call.
    Tap(kEditX + 5, kSecondY + 5);
    caret = user::ThreadCaret(Dev(), tid);
    ASSERT_TRUE(caret);
    EXPECT_EQ(caret->owner, second);
    EXPECT_EQ(Notices(), std::vector<WORD>{EN_KILLFOCUS});
    EXPECT_EQ(Notices(second, kSecondId), std::vector<WORD>{EN_SETFOCUS});
    Tap(kEditX + 5, kEditY + 5);
    // The log was not cleared in between, so the first field's list still begins with the earlier
    // EN_KILLFOCUS.
    EXPECT_EQ(Notices(), (std::vector<WORD>{EN_KILLFOCUS, EN_SETFOCUS}));
    EXPECT_EQ(user::ThreadCaret(Dev(), tid)->owner, edit);
}

TEST_F(EditTest, SetTextNotifiesOnlyForASingleLine) {
    Make(kSingle);
    Send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"one"));
    EXPECT_EQ(Notices(), (std::vector<WORD>{EN_UPDATE, EN_CHANGE}));
    EXPECT_EQ(Send(WM_GETTEXTLENGTH), 3);
    EXPECT_EQ(Sel(), std::make_pair(DWORD(0), DWORD(0)));
    // Text set by a program does not count as modified; the typed letter afterwards does.
    EXPECT_FALSE(Send(EM_GETMODIFY));
    Type("x");
    EXPECT_TRUE(Send(EM_GETMODIFY));

    MessageLog().clear();
    // Starts another application and overwrites parent and edit, so everything from here on
    // concerns the multi-line field.
    Make(kMulti);
    Send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"one\r\ntwo"));
    EXPECT_TRUE(Notices().empty());
    EXPECT_EQ(Text(), u"one\r\ntwo");
}

// ---- selection messages ----

struct SelCase {
    const char* name;
    // Raw EM_SETSEL arguments. An end of -1 means the end of the text, and a start of -1 drops the
    // selection.
    int start, end;
    DWORD selStart, selEnd;
    std::u16string afterReplace;  // after EM_REPLACESEL "#"
};

// Runs each case on "abcdef", once to check the resulting selection and once more by replacing it.
class EditSetSel : public EditTest, public ::testing::WithParamInterface<SelCase> {};

TEST_P(EditSetSel, SelectsAndReplaces) {
    const SelCase& c = GetParam();
    Make(kSingle, u"abcdef");
    // Puts the caret at a known place first. The minus_one_deselects case depends on it: the
    // selection stays empty at 1, and the replacement goes in there.
    Send(EM_SETSEL, 1, 1);
    Send(EM_SETSEL, WPARAM(c.start), LPARAM(c.end));
    EXPECT_EQ(Sel(), std::make_pair(c.selStart, c.selEnd));
    DWORD start = 0, end = 0;
    LRESULT packed = Send(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // EM_GETSEL also returns the range packed in its result, start in the low word and end in the
    // high word, which must agree with the two outputs.
    EXPECT_EQ(packed, MAKELRESULT(c.selStart, c.selEnd));
    Send(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"#"));
    EXPECT_EQ(Text(), c.afterReplace);
    // "#" is one unit, so the caret ends one past the start of the replaced range.
    EXPECT_EQ(Sel(), std::make_pair(c.selStart + 1, c.selStart + 1));
}

// The reversed case passes 4 and 2, which must be put in order as 2 to 4, so "cd" is replaced. In
// past_the_end, 100 is cut back to the text's length of 6.
INSTANTIATE_TEST_SUITE_P(Cases, EditSetSel,
                         ::testing::Values(SelCase{"range", 1, 3, 1, 3, u"a#def"},
                                           SelCase{"reversed", 4, 2, 2, 4, u"ab#ef"},
                                           SelCase{"all", 0, -1, 0, 6, u"#"},
                                           SelCase{"past_the_end", 2, 100, 2, 6, u"ab#"},
                                           SelCase{"minus_one_deselects", -1, 0, 1, 1, u"a#bcdef"},
                                           SelCase{"empty_inserts", 6, 6, 6, 6, u"abcdef#"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditTest, ReplaceSelIsUndoable) {
    Make(kSingle, u"abc");
    Send(EM_SETSEL, 0, 1);
    // The TRUE in wParam asks for the replacement to be undoable. Undo brings back the selection 0
    // to 1 as well as the text.
    Send(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"XY"));
    EXPECT_EQ(Text(), u"XYbc");
    EXPECT_TRUE(Send(EM_CANUNDO));
    EXPECT_TRUE(Send(EM_UNDO));
    EXPECT_EQ(Text(), u"abc");
    EXPECT_EQ(Sel(), std::make_pair(DWORD(0), DWORD(1)));
}

// ---- clipboard ----

TEST_F(EditTest, CopyAndCutPutTheSelectionOnTheClipboardForOtherProcesses) {
    Make(kSingle, u"hello world");
    Send(EM_SETSEL, 6, 11);
    Send(WM_COPY);
    EXPECT_EQ(ClipboardText(), u"world");
    EXPECT_EQ(Text(), u"hello world");
    Send(EM_SETSEL, 0, 5);
    Send(WM_CUT);
    EXPECT_EQ(ClipboardText(), u"hello");
    EXPECT_EQ(Text(), u" world");
    // Only the cut changed the text, so there is one pair of notices and none for the copy.
    EXPECT_EQ(Notices(), (std::vector<WORD>{EN_UPDATE, EN_CHANGE}));
}

TEST_F(EditTest, PasteTakesWhatAnotherWindowPutOnTheClipboard) {
    Make(kSingle, u"hello world");
    // Another window sets the data and goes away; the data stays.
    OnDeviceVoid([] {
        RegisterLogging(u"LxOther");
        HWND other =
            CreateWindowExW(0, u"LxOther", u"other", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        // Opening with a window and then emptying makes that window the clipboard's owner. The
        // data is handed over as a real block, not promised for later, so it can outlive the
        // window.
        ASSERT_TRUE(OpenClipboard(other));
        EmptyClipboard();
        // Eight bytes hold the three letters and their terminator at two bytes each.
        HANDLE mem = LocalAlloc(LMEM_FIXED, 8);
        const char16_t text[] = u"XYZ";
        std::copy(text, text + 4, static_cast<WCHAR*>(mem));
        SetClipboardData(CF_UNICODETEXT, mem);
        CloseClipboard();
        DestroyWindow(other);
    });
    Send(EM_SETSEL, 0, 5);
    Send(WM_PASTE);
    EXPECT_EQ(Text(), u"XYZ world");
    EXPECT_EQ(Sel(), std::make_pair(DWORD(3), DWORD(3)));
    // Selects " world", from 3 to the end, and WM_CLEAR deletes it without copying it.
    Send(EM_SETSEL, 3, -1);
    Send(WM_CLEAR);
    EXPECT_EQ(Text(), u"XYZ");
    EXPECT_EQ(ClipboardText(), u"XYZ");  // clearing leaves the clipboard alone
}

TEST_F(EditTest, SingleLinePasteStopsAtTheFirstLineBreak) {
    Make(kSingle);
    SetClipboardText(u"first\r\nsecond");
    Send(WM_PASTE);
    // The rest of the pasted text is dropped, not joined on, and the break itself is not inserted
    // either.
    EXPECT_EQ(Text(), u"first");
}

TEST_F(EditTest, PasswordFieldRefusesToCopy) {
    Make(ES_PASSWORD, u"secret");
    // Gives the clipboard known contents, so that finding them unchanged shows that neither the
    // copy nor the cut wrote to it.
    SetClipboardText(u"before");
    Send(EM_SETSEL, 0, -1);
    Send(WM_COPY);
    Send(WM_CUT);
    EXPECT_EQ(ClipboardText(), u"before");
    EXPECT_EQ(Text(), u"secret");
    EXPECT_EQ(Send(EM_GETPASSWORDCHAR), LRESULT(u'*'));
}

// ---- limit and read-only ----

TEST_F(EditTest, LimitTextCutsTypingPasteAndReplaceButNotSetText) {
    Make(kSingle);
    Send(EM_LIMITTEXT, 5);
    EXPECT_EQ(Send(EM_GETLIMITTEXT), 5);
    // The first five letters fill the field. Each of the other two is refused with its own
    // EN_MAXTEXT.
    Type("abcdefg");
    EXPECT_EQ(Text(), u"abcde");
    std::vector<WORD> notices = Notices();
    EXPECT_EQ(std::count(notices.begin(), notices.end(), WORD(EN_MAXTEXT)), 2);  // f and g

    Send(EM_SETSEL, 1, 2);
    SetClipboardText(u"1234");
    Send(WM_PASTE);
    EXPECT_EQ(Text(), u"a1cde");  // one unit of room: the selection's
    Send(EM_SETSEL, 5, 5);
    // The field is full and nothing is selected, so there is no room and the whole replacement is
    // dropped.
    Send(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"zz"));
    EXPECT_EQ(Text(), u"a1cde");

    // The limit binds user input, pastes and replacements, not WM_SETTEXT: all 16 units are stored
    // although the limit is 5.
    Send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"longer than five"));
    EXPECT_EQ(Text(), u"longer than five");
    // A limit of 0 stands for the largest one, which for a single-line field reads back as
    // 0x7FFFFFFE.
    Send(EM_LIMITTEXT, 0);
    EXPECT_EQ(Send(EM_GETLIMITTEXT), 0x7FFFFFFE);
}

TEST_F(EditTest, ReadOnlyRefusesChangesButCopies) {
    Make(kMulti, u"fixed text");
    EXPECT_TRUE(Send(EM_SETREADONLY, TRUE));
    LONG_PTR style = 0;
    OnDeviceVoid([&] { style = GetWindowLongW(edit, GWL_STYLE); });
    EXPECT_TRUE(style & ES_READONLY);
    SetClipboardText(u"pasted");
    // Tries the key path; the messages below try paste, cut and clear on a selection, since each
    // route could change the text by itself.
    Type("x<BS><Ret>");
    Send(EM_SETSEL, 0, 5);
    Send(WM_PASTE);
    Send(WM_CUT);
    Send(WM_CLEAR);
    Type("<Del>");
    EXPECT_EQ(Text(), u"fixed text");
    EXPECT_TRUE(Notices().empty());
    // The refused edits left the selection 0 to 5 in place, so the copy yields "fixed".
    Send(WM_COPY);
    EXPECT_EQ(ClipboardText(), u"fixed");
    // Moving and selecting still work.
    Type("<End><S-L>");
    EXPECT_EQ(Sel(), std::make_pair(DWORD(9), DWORD(10)));

    Send(EM_SETREADONLY, FALSE);
    Type("<End>s");
    EXPECT_EQ(Text(), u"fixed texts");
}

// ---- multi-line layout ----

TEST_F(EditTest, WordWrapLineCountFollowsTheWidth) {
    // Words of the same letters, so that any three of them are as wide as any other three.
    const std::u16string text = u"abc abc abc abc abc abc abc";
    Make(kMulti, text, 120, 200);
    RECT client{0, 0, 120, 200};
    RECT f = FormatRect();
    // The part of the width not used for text. Adding it to a measured text width gives a control
    // whose lines are exactly that wide.
    int margins = (f.left - client.left) + (client.right - f.right);
    // Three words fit exactly; the space after them hangs past the edge.
    int three = Width(u"abc abc abc");
    OnDeviceVoid([&] { MoveWindow(edit, kEditX, kEditY, margins + three, 200, TRUE); });
    Idle();
    // Seven words at three to a line give lines of 3, 3 and 1 words. Each full line takes 12 units
    // with its trailing space, so they start at 0, 12 and 24.
    EXPECT_EQ(Send(EM_GETLINECOUNT), 3);
    EXPECT_EQ(Send(EM_LINEINDEX, 1), 12);
    EXPECT_EQ(Send(EM_LINEINDEX, 2), 24);
    EXPECT_EQ(Send(EM_LINEINDEX, 3), -1);
    // EM_LINELENGTH takes a character index, not a line number. Index 13 lies on the second line,
    // whose 12 units include the space that hangs past the edge.
    EXPECT_EQ(Send(EM_LINELENGTH, 13), 12);
    EXPECT_EQ(Send(EM_LINEFROMCHAR, 25), 2);
    // One pixel less and the third word moves down.
    OnDeviceVoid([&] { MoveWindow(edit, kEditX, kEditY, margins + three - 1, 200, TRUE); });
    Idle();
    RECT f2 = FormatRect();
    EXPECT_EQ(f2.right - f2.left, three - 1);
    // Now two words fit, giving lines of 2, 2, 2 and 1 words, and the second line starts at 8.
    EXPECT_EQ(Send(EM_GETLINECOUNT), 4);
    EXPECT_EQ(Send(EM_LINEINDEX, 1), 8);

    WCHAR line[16] = {};
    // EM_GETLINE reads the buffer's capacity from its first unit. It does not add a terminator, so
    // the returned count sets the string's length.
    line[0] = 15;
    LRESULT n = Send(EM_GETLINE, 1, reinterpret_cast<LPARAM>(line));
    EXPECT_EQ(std::u16string(line, size_t(n)), u"abc abc ");
    EXPECT_EQ(Text(), text);  // wrapping never changes the text
}

TEST_F(EditTest, AutoHScrollMultiLineDoesNotWrap) {
    Make(kMulti | ES_AUTOHSCROLL, u"aaa bbb ccc ddd eee fff ggg\r\nsecond", 40, 100);
    // With ES_AUTOHSCROLL only the real line break splits the text, even though the field is just
    // 40 pixels wide.
    EXPECT_EQ(Send(EM_GETLINECOUNT), 2);
}

TEST_F(EditTest, ScrollCaretBringsTheCaretLineIntoView) {
    std::u16string text;
    // Thirty line breaks give 31 lines, numbered 0 to 30, the last one empty. That is why the
    // scroll range below ends at 30.
    for (int i = 0; i < 30; ++i) text += u"line\r\n";
    Make(kMulti | WS_VSCROLL, text, 150, 60);
    Send(EM_SETSEL, WPARAM(text.size()), LPARAM(text.size()));
    EXPECT_EQ(Send(EM_GETFIRSTVISIBLELINE), 0);  // selecting alone does not scroll
    Send(EM_SCROLLCARET);
    LRESULT first = Send(EM_GETFIRSTVISIBLELINE);
    EXPECT_GT(first, 20);
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    OnDeviceVoid([&] { GetScrollInfo(edit, SB_VERT, &si); });
    EXPECT_EQ(si.nMax, 30);
    EXPECT_EQ(si.nPos, first);
    // The caret line is the last one shown.
    EXPECT_EQ(LRESULT(si.nPage) + first - 1, 30);
    Send(EM_LINESCROLL, 0, -100);
    EXPECT_EQ(Send(EM_GETFIRSTVISIBLELINE), 0);
    Send(WM_VSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0));
    EXPECT_EQ(Send(EM_GETFIRSTVISIBLELINE), LRESULT(si.nPage));
    // Typing at the end scrolls by itself.
    Send(EM_SETSEL, WPARAM(text.size()), LPARAM(text.size()));
    Type("x");
    EXPECT_EQ(Send(EM_GETFIRSTVISIBLELINE), first);
}

TEST_F(EditTest, SingleLineScrollsSidewaysToKeepTheCaretInView) {
    Make(kSingle, u"", 60, kEditH);
    Type("the quick brown fox jumps");
    RECT f = FormatRect();
    // The cast to short matters here: characters scrolled out on the left have negative
    // coordinates, which would otherwise read as large positive ones.
    auto x = [&](size_t i) { return int(short(LOWORD(Send(EM_POSFROMCHAR, i)))); };
    EXPECT_LT(x(0), f.left);  // the start scrolled out on the left
    // The typed text is 25 units long, so x(25) below is where the caret stands. It must lie
    // within the format rectangle while the start is pushed out of it.
    EXPECT_GE(x(25), f.left);
    EXPECT_LE(x(25), f.right);
    Type("<Home>");
    EXPECT_EQ(x(0), f.left);
}

// ---- pen ----

TEST_F(EditTest, TapPlacesTheCaretBetweenTheNearestCharacters) {
    Make(kSingle, u"abcdef");
    RECT f = FormatRect();
    int abc = Width(u"abc"), abcd = Width(u"abcd");
    int y = kEditY + kEditH / 2;
    // Just right of the c|d boundary, then just right of the middle of the d.
    Tap(kEditX + f.left + abc + 1, y);
    EXPECT_EQ(Sel(), std::make_pair(DWORD(3), DWORD(3)));
    auto caret = user::ThreadCaret(Dev(), EditThread());
    ASSERT_TRUE(caret);
    // The caret snaps to the character boundary, not to the tap, which was one pixel further
    // right. Its rectangle is in client coordinates.
    EXPECT_EQ(caret->rect.left, f.left + abc);
    Tap(kEditX + f.left + (abc + abcd) / 2 + 1, y);
    EXPECT_EQ(Sel(), std::make_pair(DWORD(4), DWORD(4)));
    // Left of the text and right of it.
    Tap(kEditX + 1, y);
    EXPECT_EQ(Sel(), std::make_pair(DWORD(0), DWORD(0)));
    Tap(kEditX + kEditW - 2, y);
    EXPECT_EQ(Sel(), std::make_pair(DWORD(6), DWORD(6)));
}

TEST_F(EditTest, DragSelectsAndDoubleTapSelectsAWord) {
    Make(kSingle, u"one two three");
    RECT f = FormatRect();
    int y = kEditY + kEditH / 2;
    // The pen goes down just after the "o" and comes up just after "one tw", so the selection runs
    // from 1 to 6.
    user::InjectPen(Dev(), kEditX + f.left + Width(u"o") + 1, y, user::PenAction::Down);
    user::InjectPen(Dev(), kEditX + f.left + Width(u"one t") + 1, y, user::PenAction::Move);
    user::InjectPen(Dev(), kEditX + f.left + Width(u"one tw") + 1, y, user::PenAction::Up);
    Idle();
    EXPECT_EQ(Sel(), std::make_pair(DWORD(1), DWORD(6)));

    Advance(2000);  // no double tap with the stroke before
    int x = kEditX + f.left + Width(u"one tw");
    // Both taps hit the same point with no time advanced between them, so they form a double tap.
    // It selects the word around x, "two" at 4 to 7.
    user::InjectPen(Dev(), x, y, user::PenAction::Down);
    user::InjectPen(Dev(), x, y, user::PenAction::Up);
    user::InjectPen(Dev(), x, y, user::PenAction::Down);
    user::InjectPen(Dev(), x, y, user::PenAction::Up);
    Idle();
    EXPECT_EQ(Sel(), std::make_pair(DWORD(4), DWORD(7)));
}

TEST_F(EditTest, TapOnALowerLineOfAMultiLineEdit) {
    Make(kMulti, u"first\r\nsecond", 150, 80);
    RECT f = FormatRect();
    LRESULT pos = Send(EM_POSFROMCHAR, 7);  // the s of "second"
    int lineY = short(HIWORD(pos));
    EXPECT_EQ(short(LOWORD(pos)), f.left);
    EXPECT_GT(lineY, f.top);
    // Aims two pixels below the top of the second line and just past "sec", which is index 7 + 3 =
    // 10.
    Tap(kEditX + f.left + Width(u"sec") + 1, kEditY + lineY + 2);
    EXPECT_EQ(Sel(), std::make_pair(DWORD(10), DWORD(10)));
    LRESULT hit = Send(EM_CHARFROMPOS, 0, MAKELPARAM(f.left + Width(u"sec") + 1, lineY + 2));
    // EM_CHARFROMPOS packs the character index in the low word and the line number in the high
    // word, and must agree with the tap.
    EXPECT_EQ(LOWORD(hit), 10);
    EXPECT_EQ(HIWORD(hit), 1);
}

TEST_F(EditTest, ProgramSentTapPlacesTheCaretWithoutHoldingThePen) {
    // What the input method's loader does to a field before it selects all and copies.
    Make(kSingle, u"some text", kEditW, kEditH, true);
    // Takes the focus away from the first field, so the caret found later in the second one must
    // come from the sent message.
    OnDeviceVoid([&] { SetFocus(nullptr); });
    OnDeviceVoid([&] {
        // The lParam packs the client point (1, 1). No pen is down, so no pen-up will follow to
        // end a capture.
        SendMessageW(second, WM_LBUTTONDOWN, 0, 0x10001);
        SendMessageW(second, EM_SETSEL, 0, -1);
    });
    Idle();
    // Starts as a non-null value, so the check below passes only if GetCapture really returned
    // null.
    HWND capture = reinterpret_cast<HWND>(1);
    OnDeviceVoid([&] { capture = GetCapture(); });
    EXPECT_EQ(capture, nullptr);
    EXPECT_EQ(user::ThreadCaret(Dev(), EditThread())->owner, second);
    // Later pen taps still reach the window under the pen.
    Tap(kEditX + 2, kEditY + 5);
    EXPECT_EQ(user::ThreadCaret(Dev(), EditThread())->owner, edit);
}

// expectedLeft is a selector, not a pixel count: 0 is the left edge, 1 the middle and 2 the right
// edge. The test turns it into pixels from the measured slack.
struct AlignCase {
    const char* name;
    DWORD style;
    int expectedLeft;  // of the text, from the format rectangle's left edge: 0, slack / 2 or slack
};

class EditAlign : public EditTest, public ::testing::WithParamInterface<AlignCase> {};

TEST_P(EditAlign, TextLiesWhereTheStyleSays) {
    Make(GetParam().style, u"abc");
    RECT f = FormatRect();
    // The room the text leaves free. With a rectangle 190 wide and text 30 wide it would be 160,
    // so centred text starts at 80 and right-aligned text at 160.
    int slack = (f.right - f.left) - Width(u"abc");
    int x = short(LOWORD(Send(EM_POSFROMCHAR, 0))) - f.left;
    int want = GetParam().expectedLeft == 0 ? 0 : GetParam().expectedLeft == 1 ? slack / 2 : slack;
    // A right-aligned line leaves room for the caret after it.
    EXPECT_NEAR(x, want, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, EditAlign,
                         ::testing::Values(AlignCase{"left", ES_LEFT, 0}, AlignCase{"center", ES_CENTER, 1},
                                           AlignCase{"right", ES_RIGHT, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditTest, PasswordFieldDrawsStarsInPlaceOfItsText) {
    // Two fields, one above the other: the password "abc" and the plain text "***" must look the same.
    StartApp([this] {
        RegisterLogging(u"LxEditParent");
        parent = CreateWindowExW(0, u"LxEditParent", u"parent", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                 nullptr, nullptr);
        // The fields differ only in text, password style and y position. Neither is given the
        // focus here, because a caret in one of them would make the pixels differ.
        edit = CreateWindowExW(0, u"Edit", u"abc", WS_CHILD | WS_VISIBLE | ES_PASSWORD, 10, 10, 100, 20,
                               parent, nullptr, nullptr, nullptr);
        second = CreateWindowExW(0, u"Edit", u"***", WS_CHILD | WS_VISIBLE, 10, 40, 100, 20, parent, nullptr,
                                 nullptr, nullptr);
    });
    auto screen = user::ScreenSurface(Dev());
    int differing = 0, inked = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 100; ++x) {
            // Compares the same point in both fields, whose tops are 30 rows apart.
            COLORREF a = screen->GetPixel(10 + x, 10 + y), b = screen->GetPixel(10 + x, 40 + y);
            if (a != b) ++differing;
            // Counts pixels that are not white, looking only at the 24 colour bits. Without this
            // count two blank fields would also pass.
            if ((a & 0xFFFFFF) != 0xFFFFFF) ++inked;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(inked, 5);  // the stars are drawn at all
}

// ---- caret and drawing ----

TEST_F(EditTest, CaretIsDrawnInvertedAndStopsBlinkingShown) {
    Make(kSingle, u"");
    uint32_t tid = EditThread();
    auto caret = user::ThreadCaret(Dev(), tid);
    ASSERT_TRUE(caret);
    // The device went idle, so the blinking ended with the caret shown.
    EXPECT_TRUE(caret->drawn);
    RECT r = caret->rect;
    EXPECT_GT(r.bottom - r.top, 5);
    auto screen = user::ScreenSurface(Dev());
    COLORREF window = 0;
    OnDeviceVoid([&] { window = GetSysColor(COLOR_WINDOW); });
    COLORREF onCaret = screen->GetPixel(kEditX + r.left, kEditY + (r.top + r.bottom) / 2);
    // The field is empty, so three pixels right of the caret's left edge there is only background
    // to compare with.
    COLORREF beside = screen->GetPixel(kEditX + r.left + 3, kEditY + (r.top + r.bottom) / 2);
    // The system colour goes through Pack and Unpack first, so it has the same rounding as a
    // colour read back from the screen format.
    EXPECT_EQ(beside & 0xFFFFFF, screen->Unpack(screen->Pack(window)) & 0xFFFFFF);
    EXPECT_EQ(onCaret & 0xFFFFFF, (~beside) & 0xFFFFFF);
}

TEST_F(EditTest, CaretCallsBelongToTheOwnerThread) {
    Make(kSingle, u"abc");
    // Another process's thread has no caret and may not move this one.
    OnDeviceVoid([&] {
        POINT p{};
        EXPECT_FALSE(GetCaretPos(&p));
        EXPECT_FALSE(SetCaretPos(1, 1));
        EXPECT_FALSE(ShowCaret(edit));
        // Even creating a caret is refused when the window belongs to another process, and the
        // error code says why.
        EXPECT_FALSE(CreateCaret(edit, nullptr, 1, 10));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    });
    // On its own thread a caret hides and shows by count.
    OnDeviceVoid([] {
        RegisterLogging(u"LxCaret");
        HWND w = CreateWindowExW(0, u"LxCaret", u"c", WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                                 nullptr);
        ASSERT_TRUE(CreateCaret(w, nullptr, 2, 10));
        // Takes a fresh snapshot at each call. It dereferences the result, so it may be used only
        // while this thread has a caret.
        auto snap = [] { return *user::ThreadCaret(lx::Dev(), GetCurrentThreadId()); };
        EXPECT_FALSE(snap().visible);  // new carets start hidden
        ASSERT_TRUE(ShowCaret(w));
        EXPECT_TRUE(snap().drawn);
        ASSERT_TRUE(HideCaret(w));
        ASSERT_TRUE(HideCaret(w));
        // A new caret has been hidden once. The first ShowCaret brings the count to 0, two hides
        // raise it to 2, and this show lowers it to 1, so the caret stays hidden until the next
        // one.
        ShowCaret(w);
        EXPECT_FALSE(snap().visible);
        ShowCaret(w);
        EXPECT_TRUE(snap().visible);
        ASSERT_TRUE(SetCaretPos(5, 6));
        POINT p{};
        ASSERT_TRUE(GetCaretPos(&p));
        EXPECT_EQ(p.x, 5);
        EXPECT_EQ(p.y, 6);
        EXPECT_EQ(snap().rect.right - snap().rect.left, 2);
        ASSERT_TRUE(DestroyCaret());
        // The thread has no caret any more, so a second destroy must report failure.
        EXPECT_FALSE(DestroyCaret());
    });
}

TEST_F(EditTest, SetFontChangesTheLineHeight) {
    Make(kMulti, u"one\r\ntwo", 150, 100);
    // Index 5 is the "t" of "two" on the second line, so its y contains one full line height and
    // grows with the font.
    LRESULT before = Send(EM_POSFROMCHAR, 5);
    EXPECT_EQ(Send(WM_GETFONT), 0);  // the system font
    HFONT big = nullptr;
    OnDeviceVoid([&] {
        LOGFONTW lf{};
        // A negative height asks for the character height rather than the cell height, here 30
        // pixels.
        lf.lfHeight = -30;
        big = CreateFontIndirectW(&lf);
    });
    Send(WM_SETFONT, reinterpret_cast<WPARAM>(big), TRUE);
    EXPECT_EQ(Send(WM_GETFONT), reinterpret_cast<LRESULT>(big));
    LRESULT after = Send(EM_POSFROMCHAR, 5);
    EXPECT_GT(short(HIWORD(after)) - short(HIWORD(before)), 10);
}

TEST_F(EditTest, EditClassIsSharedByEveryProcessAndCaseInsensitive) {
    OnDeviceVoid([] {
        WNDCLASSW wc{};
        // Looks the class up without an instance and in capitals; the window below uses yet
        // another spelling.
        ASSERT_TRUE(GetClassInfoW(nullptr, u"EDIT", &wc));
        EXPECT_EQ(wc.lpfnWndProc, &user::EditWindowProc);
        HWND e = CreateWindowExW(0, u"eDiT", u"x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(e, nullptr);
        WCHAR name[16] = {};
        GetClassNameW(e, name, 16);
        // The name comes back as it was registered, not as the caller spelled it.
        EXPECT_EQ(std::u16string(name), u"Edit");
        EXPECT_EQ(SendMessageW(e, WM_GETDLGCODE, 0, 0), DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS);
        DestroyWindow(e);
    });
    EXPECT_TRUE(user::RegisterEditClass(Dev()));  // again: nothing changes
}

}  // namespace
