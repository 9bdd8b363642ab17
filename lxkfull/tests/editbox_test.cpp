// The keyboard's edit box: its text model (layout, wrapping, line breaks, capitals, caret moves) with fixed
// character widths, and the HVEditBox window in a device process (text messages, keys, clipboard,
// selection, pen, scrolling, margins, painting in every orientation).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "editbox.h"
#include "editbox_text.h"
#include "gdi/surface.h"
#include "lx/edit.h"
#include "lx/gdi.h"
#include "lx/kernel.h"
#include "lx/user.h"
#include "module_state.h"
#include "orientation.h"
#include "tests/device_fixture.h"
#include "user/user.h"

using namespace lxkfull;

namespace {

// ---- the text model, 10 pixels a character on a 100-pixel plane: 9 characters to a line ----

LayoutParams Plane(LONG width = 100) {
    LayoutParams p;
    p.width = width;
    p.leftMargin = 2;
    p.topMargin = 2;
    p.lineHeight = 12;
    p.tabWidth = 57;
    return p;
}

LONG TenPixels(WCHAR) {
    return 10;
}

EditText LaidOut(std::u16string_view text, LONG width = 100) {
    EditText t;
    t.SetText(text);
    t.Layout(Plane(width), TenPixels);
    return t;
}

// Every line as its characters, break cells shown as '|'.
std::vector<std::u16string> Lines(const EditText& t) {
    std::vector<std::u16string> out;
    for (int i = 0; i < t.LineCount(); ++i) {
        std::u16string line;
        for (int k = t.LineStart(i); k <= t.LineEnd(i); ++k) {
            WCHAR c = t.Cells()[size_t(k)].ch;
            line += c == 0 ? u'|' : c == kCharCr ? u'R' : c == kCharLf ? u'N' : c;
        }
        out.push_back(line);
    }
    return out;
}

struct WrapCase {
    const char* name;
    std::u16string text;
    std::vector<std::u16string> lines;
};

class EditTextWrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(EditTextWrap, LinesBreakWhereStated) {
    const WrapCase& c = GetParam();
    EditText t = LaidOut(c.text);
    EXPECT_EQ(Lines(t), c.lines);
    EXPECT_EQ(t.Text(), c.text);  // break cells are never text
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditTextWrap,
    ::testing::Values(
        WrapCase{"ShortTextIsOneLine", u"abc", {u"abc|"}},
        WrapCase{"LongWordBreaksInside", u"abcdefghijkl", {u"abcdefghi|", u"jkl|"}},
        WrapCase{"TwoWordsBreakAfterTheSpace", u"hello world", {u"hello |", u"world|"}},
        WrapCase{"LastSpaceOfTheLineWins", u"a b cd efgh", {u"a b cd |", u"efgh|"}},
        WrapCase{"CrLfEndsALine", u"ab\r\ncd", {u"abRN|", u"cd|"}},
        WrapCase{"TextEndingInALineBreakHasAnEmptyLine", u"ab\r\n", {u"abRN|", u"|"}},
        WrapCase{"LoneLfIsNoLineBreak", u"ab\ncd", {u"abNcd|"}},
        WrapCase{"ManyLines", u"abcdefghijabcdefghijabc", {u"abcdefghi|", u"jabcdefgh|", u"ijabc|"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EditTextLayout, CellsGetRectanglesTabsStopsAndZeroWidthBreaks) {
    EditText t = LaidOut(u"a\tb\r\nc");
    const auto& c = t.Cells();
    // a at the margin, the tab to the next multiple of 57 from the margin, b after it.
    EXPECT_EQ(c[0].rc.left, 2);
    EXPECT_EQ(c[0].rc.right, 12);
    EXPECT_EQ(c[1].rc.left, 12);
    EXPECT_EQ(c[1].rc.right, 59);
    EXPECT_EQ(c[2].rc.left, 59);
    EXPECT_EQ(c[2].rc.top, 2);
    EXPECT_EQ(c[2].rc.bottom, 14);
    // CR, LF and the break are zero-width at the end of line 1; c starts line 2 one line height lower.
    for (int i = 3; i <= 5; ++i) EXPECT_EQ(c[size_t(i)].rc.left, c[size_t(i)].rc.right) << i;
    EXPECT_EQ(c[6].ch, u'c');
    EXPECT_EQ(c[6].rc.left, 2);
    EXPECT_EQ(c[6].rc.top, 14);
    EXPECT_EQ(c.back().rc.left, 12);  // the end cell at the end point
}

TEST(EditTextLayout, RelayoutKeepsTheCaretWithItsCharacter) {
    EditText t = LaidOut(u"hello world");  // "hello |" "world|"
    t.SetCaret(7);                         // before w, the start of line 2
    t.Type(u'X', false);                   // "hello Xworld" still wraps before X
    t.Layout(Plane(), TenPixels);
    EXPECT_EQ(Lines(t), (std::vector<std::u16string>{u"hello |", u"Xworld|"}));
    t.Type(u'Y', false);
    EXPECT_EQ(t.Text(), u"hello XYworld");
    // Narrower plane: more breaks come before the caret, which stays before "world".
    t.Layout(Plane(50), TenPixels);
    t.Type(u'Z', false);
    EXPECT_EQ(t.Text(), u"hello XYZworld");
}

// ---- typing, capitals and line breaks ----

struct TypeCase {
    const char* name;
    std::u16string typed;
    bool capitalize;
    std::u16string want;
};

class EditTextTyping : public ::testing::TestWithParam<TypeCase> {};

TEST_P(EditTextTyping, GivesTheText) {
    const TypeCase& c = GetParam();
    EditText t;
    for (WCHAR ch : c.typed) t.Type(ch, c.capitalize);
    EXPECT_EQ(t.Text(), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditTextTyping,
    ::testing::Values(
        TypeCase{"FullStopCapitalisesTheFirstWord", u"hello. ", true, u"Hello. "},
        TypeCase{"EnterCapitalisesTheFirstWord", u"ok\r", true, u"Ok\r\n"},
        TypeCase{"NoChangeMidSentence", u"Hello world x", true, u"Hello world x"},
        TypeCase{"EverySentenceStart", u"one. two! three? four", true, u"One. Two! Three? four"},
        TypeCase{"WordAfterALineBreakAfterAFullStop", u"done.\rnext ", true, u"Done.\r\nNext "},
        TypeCase{"LineBreakAloneStartsNoSentence", u"Done\rnext ", true, u"Done\r\nnext "},
        TypeCase{"DigitsAndLettersAreNoSeparators", u"x 1.", true, u"X 1."},
        TypeCase{"LettersAbove128AreCapitalisedToo", u"\u00e9t\u00e9. ", true, u"\u00c9t\u00e9. "},
        TypeCase{"CapitalsOff", u"hello. ", false, u"hello. "},
        TypeCase{"BackspaceDeletesOneCharacter", u"abc\b", true, u"ab"},
        TypeCase{"BackspaceAfterEnterRemovesTheLineBreak", u"ab\r\b", false, u"ab"},
        TypeCase{"BackspaceAtTheStartDoesNothing", u"\b\ba", false, u"a"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EditTextEditing, SelectionIsReplacedAndBackspaceThenStops) {
    EditText t;
    t.SetText(u"abcdef");
    t.Select(1, 4);
    EXPECT_EQ(t.SelectedText(), u"bcd");
    t.Type(u'X', false);
    EXPECT_EQ(t.Text(), u"aXef");
    t.Select(3, 1);
    t.Type(kCharBackspace, false);  // deletes the selection only
    EXPECT_EQ(t.Text(), u"af");
    EXPECT_EQ(t.Caret(), 1);
}

TEST(EditTextEditing, DeleteTakesALineBreakAsOne) {
    EditText t = LaidOut(u"ab\r\ncd");
    t.SetCaret(2);  // before the CR: the end of line 1
    t.DeleteForward();
    EXPECT_EQ(t.Text(), u"abcd");
    t.Layout(Plane(), TenPixels);
    EXPECT_EQ(t.LineCount(), 1);
    t.DeleteForward();
    EXPECT_EQ(t.Text(), u"abd");
}

TEST(EditTextEditing, SelectionAcrossALineBreakCopiesCrLfWithoutBreakCells) {
    EditText t = LaidOut(u"hello world\r\nabc");
    t.SelectAll();
    EXPECT_EQ(t.SelectedText(), u"hello world\r\nabc");
    // A selection ending on the line break's cells ends at the end of the line.
    t.Select(0, 14);  // "hello |" "world" CR LF 0: 14 is the break cell
    EXPECT_EQ(t.SelectedText(), u"hello world");
    t.DeleteSelection();
    EXPECT_EQ(t.Text(), u"\r\nabc");
}

TEST(EditTextEditing, BothEndsOnOneLineBreakSelectNothing) {
    EditText t = LaidOut(u"ab\r\ncd");  // a b CR LF 0 c d
    t.Select(2, 4);                     // the CR and the break cell: one position, no text
    EXPECT_FALSE(t.HasSelection());
    EXPECT_EQ(t.SelectedText(), u"");
    EXPECT_FALSE(t.DeleteSelection());
    EXPECT_EQ(t.Text(), u"ab\r\ncd");
    // Backspace is then a Backspace: the character before the line break goes.
    t.Type(kCharBackspace, false);
    EXPECT_EQ(t.Text(), u"a\r\ncd");
}

// ---- layout after edits ----

// Capitals are wider than small letters, so that a capital made by typing moves the line's wrap.
LONG CapitalsWider(WCHAR c) {
    return c >= u'A' && c <= u'Z' ? 16 : c == u' ' ? 6 : 10;
}

// A text laid out again after edits must equal the same text laid out whole: cells, rectangles, line
// starts, caret and selection.
void ExpectSameAsWholeLayout(const EditText& t, const LayoutParams& p, const MeasureFn& measure) {
    EditText whole = t;
    whole.RequestLayout();
    whole.Layout(p, measure);
    ASSERT_EQ(Lines(t), Lines(whole));
    ASSERT_EQ(t.LineCount(), whole.LineCount());
    for (int line = 0; line < t.LineCount(); ++line) {
        ASSERT_EQ(t.LineStart(line), whole.LineStart(line)) << line;
        for (int k = t.LineStart(line); k <= t.LineEnd(line); ++k) {
            const RECT a = t.CellRect(k), b = whole.CellRect(k);
            ASSERT_TRUE(a.left == b.left && a.right == b.right && a.top == b.top && a.bottom == b.bottom)
                << "cell " << k << " of line " << line;
        }
    }
    EXPECT_EQ(t.Caret(), whole.Caret());
    EXPECT_EQ(t.Anchor(), whole.Anchor());
    EXPECT_EQ(t.SelectionEnd(), whole.SelectionEnd());
}

struct EditCase {
    const char* name;
    std::function<void(EditText&)> edit;
};

class EditTextRelayout : public ::testing::TestWithParam<EditCase> {};

// Forty lines of words, a line break in the middle, a word longer than a line near the end.
std::u16string LongText() {
    std::u16string text;
    for (int i = 0; i < 60; ++i) text += i == 30 ? u"end.\r\nnext " : u"ab cde fg hijk ";
    return text + u"abcdefghijklmnopqrstuvwxyz ab cd";
}

TEST_P(EditTextRelayout, EqualsAWholeLayout) {
    const LayoutParams p = Plane();
    CharWidths widths;
    EditText t;
    t.SetText(LongText());
    t.Layout(p, widths, CapitalsWider);
    GetParam().edit(t);
    ASSERT_TRUE(t.LayoutNeeded());
    t.Layout(p, widths, CapitalsWider);
    ExpectSameAsWholeLayout(t, p, CapitalsWider);
    // A second edit where the first one left the caret, as typing goes on.
    t.Type(u'q', false);
    t.Layout(p, widths, CapitalsWider);
    ExpectSameAsWholeLayout(t, p, CapitalsWider);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditTextRelayout,
    ::testing::Values(
        EditCase{"TypingAtTheStartPushesWordsDown", [](EditText& t) { t.Type(u'W', false); }},
        EditCase{"TypingAtTheEnd", [](EditText& t) { t.SetCaret(t.Last()), t.Type(u'z', false); }},
        EditCase{"BackspaceAtALineStartPullsAWordUp",
                 [](EditText& t) { t.SetCaret(t.LineStart(3)), t.Type(kCharBackspace, false); }},
        EditCase{"EnterInTheMiddleAddsALine", [](EditText& t) { t.SetCaret(200), t.Type(kCharCr, false); }},
        EditCase{"DeletingALineBreakJoinsTwoLines",
                 [](EditText& t) {
                     const int at = int(t.Text().find(u'\r'));
                     int k = 0, chars = 0;
                     for (; chars < at; ++k) chars += t.Char(k) != 0;
                     t.SetCaret(k), t.DeleteForward();
                 }},
        EditCase{"ACapitalWidensTheWordBeforeIt",
                 [](EditText& t) {
                     t.SetCaret(t.LineStart(5) + 2);
                     t.Type(u'.', false);
                     t.Type(u' ', true);  // capitalises the word after the sentence's end
                     t.Type(u'x', true);
                     t.Type(u' ', true);
                 }},
        EditCase{"PastingManyLines",
                 [](EditText& t) {
                     t.SetCaret(40);
                     t.Insert(u"one two\r\nthree four five six seven eight\r\n");
                 }},
        EditCase{"DeletingASelectionOverLines",
                 [](EditText& t) {
                     t.Select(t.LineStart(2) + 1, t.LineStart(9) + 3);
                     t.DeleteSelection();
                 }},
        EditCase{"ShorteningTheLongWord",
                 [](EditText& t) {
                     t.SetCaret(t.Last() - 12);
                     t.DeleteForward();
                     t.DeleteForward();
                 }},
        EditCase{"ACaretOnAWrapKeepsItsPlace",
                 [](EditText& t) {
                     t.SetCaret(t.LineEnd(20));  // the break cell ending line 20
                     t.Select(t.LineEnd(20), t.LineEnd(25));
                     t.SetCaret(t.LineStart(10));
                     t.Type(u'y', false);
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EditTextRelayout, LaysOutOnlyTheEditedLines) {
    // Y stands only near the start and Z only near the end; a layout with a table of its own measures
    // each character it lays out once, so the characters measured show what it covered.
    std::u16string measured;
    const MeasureFn recording = [&](WCHAR c) {
        measured.push_back(c);
        return LONG(10);
    };
    std::u16string text = u"Y " + LongText() + u" Z";
    EditText t;
    t.SetText(text);
    t.Layout(Plane(), recording);
    EXPECT_NE(measured.find(u'Y'), std::u16string::npos);
    EXPECT_NE(measured.find(u'Z'), std::u16string::npos);
    t.SetCaret(t.LineStart(20) + 1);
    t.Type(u'k', false);
    measured.clear();
    t.Layout(Plane(), recording);
    EXPECT_NE(measured.find(u'k'), std::u16string::npos);
    EXPECT_EQ(measured.find(u'Y'), std::u16string::npos);
    EXPECT_EQ(measured.find(u'Z'), std::u16string::npos);
    // Another width: the whole text again.
    measured.clear();
    t.Layout(Plane(90), recording);
    EXPECT_NE(measured.find(u'Y'), std::u16string::npos);
    EXPECT_NE(measured.find(u'Z'), std::u16string::npos);
}

TEST(EditTextRelayout, WidthsAreMeasuredOncePerCharacter) {
    int measured = 0;
    const MeasureFn counting = [&](WCHAR) {
        ++measured;
        return LONG(10);
    };
    CharWidths widths;
    EditText t;
    t.SetText(u"abba cab\u010d\u010d");
    t.Layout(Plane(), widths, counting);
    EXPECT_EQ(measured, 5);  // a, b, space, c and one beyond Latin
    t.RequestLayout();
    t.Layout(Plane(), widths, counting);
    EXPECT_EQ(measured, 5);
    widths.Reset();
    t.RequestLayout();
    t.Layout(Plane(), widths, counting);
    EXPECT_EQ(measured, 10);
}

// ---- caret moves ----

// Types 'X' where the caret stands after the moves and returns the text.
std::u16string MarkAfter(std::u16string_view text, int caret, const std::function<void(EditText&)>& moves) {
    EditText t = LaidOut(text);
    t.SetCaret(caret);
    moves(t);
    t.Type(u'X', false);
    return t.Text();
}

TEST(EditTextCaret, LeftAndRightStepOverALineBreakAsOnePosition) {
    // ab CR LF 0 cd: 5 is the start of line 2.
    auto left = [](int n) {
        return [n](EditText& t) {
            for (int i = 0; i < n; ++i) t.MoveLeft();
        };
    };
    auto right = [](int n) {
        return [n](EditText& t) {
            for (int i = 0; i < n; ++i) t.MoveRight();
        };
    };
    EXPECT_EQ(MarkAfter(u"ab\r\ncd", 5, left(1)), u"abX\r\ncd");
    EXPECT_EQ(MarkAfter(u"ab\r\ncd", 5, left(2)), u"aXb\r\ncd");
    EXPECT_EQ(MarkAfter(u"ab\r\ncd", 1, right(1)), u"abX\r\ncd");
    EXPECT_EQ(MarkAfter(u"ab\r\ncd", 1, right(2)), u"ab\r\nXcd");
    EXPECT_EQ(MarkAfter(u"ab", 0, left(3)), u"Xab");
    EXPECT_EQ(MarkAfter(u"ab", 0, right(5)), u"abX");
}

TEST(EditTextCaret, UpAndDownKeepTheColumnCutToTheLine) {
    auto up = [](EditText& t) { t.MoveUp(); };
    auto down = [](EditText& t) { t.MoveDown(); };
    const std::u16string text = u"abcd\r\nef\r\nghij";           // lines start at 0, 7 and 12
    EXPECT_EQ(MarkAfter(text, 15, up), u"abcd\r\nefX\r\nghij");  // column 3 cut to 2
    // The second move starts from the cut column.
    EXPECT_EQ(MarkAfter(text, 15,
                        [&](EditText& t) {
                            up(t);
                            up(t);
                        }),
              u"abXcd\r\nef\r\nghij");
    EXPECT_EQ(MarkAfter(text, 1, down), u"abcd\r\neXf\r\nghij");
    EXPECT_EQ(MarkAfter(text, 1,
                        [&](EditText& t) {
                            down(t);
                            down(t);
                            down(t);
                        }),
              u"abcd\r\nef\r\ngXhij");
    EXPECT_EQ(MarkAfter(text, 2, up), u"abXcd\r\nef\r\nghij");  // no line above: stays
}

TEST(EditTextCaret, HitTestFindsCharactersLineEndsAndTheEnd) {
    EditText t = LaidOut(u"hello world\r\nab");  // "hello |" "world" CR LF 0 "ab"
    const LayoutParams p = Plane();
    EXPECT_EQ(t.HitTest({0, 5}, p), 0);   // left of line 1
    EXPECT_EQ(t.HitTest({16, 5}, p), 1);  // right half of h
    EXPECT_EQ(t.HitTest({95, 5}, p), 6);  // beside line 1: its break cell
    EXPECT_EQ(t.HitTest({95, 17}, p), t.LineEnd(1));
    EXPECT_EQ(t.HitTest({3, 29}, p), t.LineStart(2));
    EXPECT_EQ(t.HitTest({3, 200}, p), t.Last());  // below the text
}

TEST(EditTextCaret, WordsEndWithOneTrailingDelimiter) {
    EditText t = LaidOut(u"abc def. ghi");
    auto word = [&](int i) {
        auto [s, e] = t.WordAt(i);
        t.Select(s, e);
        return t.SelectedText();
    };
    EXPECT_EQ(word(1), u"abc ");
    EXPECT_EQ(word(5), u"def.");
    EXPECT_EQ(word(t.Last() - 1), u"ghi");
}

// ---- the window ----

constexpr DWORD kPlainStyle = WS_CHILD | WS_VISIBLE | ES_MULTILINE;
const char16_t* const kHostClassName = u"EditBoxTestHost";

bool Near(COLORREF a, COLORREF b, int tolerance = 12) {
    auto d = [](int x, int y) { return std::abs(x - y); };
    return d(GetRValue(a), GetRValue(b)) <= tolerance && d(GetGValue(a), GetGValue(b)) <= tolerance &&
           d(GetBValue(a), GetBValue(b)) <= tolerance;
}

bool Dark(COLORREF c) {
    return GetRValue(c) + GetGValue(c) + GetBValue(c) < 240;
}

class EditBoxWindow : public lx::test::DeviceTest {
  protected:
    // Runs fn in a device process with a box of `style` and client-ish size at (10, 10) of a host window.
    void WithBox(DWORD style, SIZE size, const std::function<void(HWND)>& fn, const WCHAR* title = u"") {
        OnDeviceVoid([&] {
            ASSERT_TRUE(RegisterEditBoxClass(nullptr));
            WNDCLASSW wc{};
            wc.lpfnWndProc = DefWindowProcW;
            wc.lpszClassName = kHostClassName;
            wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
            RegisterClassW(&wc);
            host = CreateWindowExW(0, kHostClassName, u"host", WS_POPUP | WS_VISIBLE, 0, 0,
                                   GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr,
                                   nullptr, nullptr, nullptr);
            ASSERT_NE(host, nullptr);
            HWND box = CreateWindowExW(0, kEditBoxClass, title, style, 10, 10, size.cx, size.cy, host,
                                       reinterpret_cast<HMENU>(intptr_t(kEditBoxId)), nullptr, nullptr);
            ASSERT_NE(box, nullptr);
            LOGFONTW lf{};
            lf.lfHeight = -13;
            std::u16string face = u"Tahoma";
            face.copy(lf.lfFaceName, face.size());
            font = CreateFontIndirectW(&lf);
            SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
            UpdateWindow(host);  // so that no later pump paints the host over the box
            fn(box);
            DestroyWindow(host);
            DeleteObject(font);
            UnregisterEditBoxClass(nullptr);
        });
    }

    static std::u16string Text(HWND box) {
        std::u16string buffer(4096, u'\0');
        LRESULT n = SendMessageW(box, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
        buffer.resize(n > 0 ? size_t(n - 1) : 0);
        return buffer;
    }
    static void Type(HWND box, std::u16string_view s) {
        for (WCHAR c : s) SendMessageW(box, WM_CHAR, c, 0);
    }
    static void Key(HWND box, UINT vk, int times = 1) {
        for (int i = 0; i < times; ++i) SendMessageW(box, WM_KEYDOWN, vk, 0);
    }
    static std::u16string Clipboard() {
        std::u16string out;
        if (!OpenClipboard(nullptr)) return u"<not open>";
        if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) out = static_cast<const WCHAR*>(h);
        CloseClipboard();
        return out;
    }
    static void SetClipboard(std::u16string_view s) {
        HLOCAL mem = LocalAlloc(LMEM_FIXED, (s.size() + 1) * sizeof(WCHAR));
        auto* p = static_cast<WCHAR*>(mem);
        s.copy(p, s.size());
        p[s.size()] = 0;
        OpenClipboard(nullptr);
        EmptyClipboard();
        SetClipboardData(CF_UNICODETEXT, mem);
        CloseClipboard();
    }
    // A pen message at a client point.
    static void Pen(HWND box, UINT msg, int x, int y) { SendMessageW(box, msg, 0, MAKELPARAM(x, y)); }
    // The width of a text as the box lays it out: each character measured alone.
    LONG CharWidth(HWND box, std::u16string_view s) {
        HDC dc = GetDC(box);
        HGDIOBJ old = SelectObject(dc, font);
        LONG width = 0;
        for (WCHAR c : s) {
            SIZE size{};
            GetTextExtentPoint32W(dc, &c, 1, &size);
            width += size.cx;
        }
        SelectObject(dc, old);
        ReleaseDC(box, dc);
        return width;
    }
    LONG LineHeight(HWND box) {
        HDC dc = GetDC(box);
        HGDIOBJ old = SelectObject(dc, font);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        SelectObject(dc, old);
        ReleaseDC(box, dc);
        return tm.tmHeight;
    }
    // The box's client area as the screen shows it after a paint.
    struct Shot {
        std::shared_ptr<lx::gdi::Surface> screen;
        POINT origin;
        RECT client;
        COLORREF At(int x, int y) const { return screen->GetPixel(origin.x + x, origin.y + y); }
    };
    Shot Snap(HWND box) {
        UpdateWindow(box);
        Shot s;
        s.origin = {0, 0};
        ClientToScreen(box, &s.origin);
        GetClientRect(box, &s.client);
        lx::user::ComposeScreen(Dev());
        s.screen = lx::user::ScreenSurface(Dev());
        return s;
    }
    // The bounding box of dark pixels in the client area.
    static RECT Ink(const Shot& s) {
        RECT r{s.client.right, s.client.bottom, -1, -1};
        for (int y = 0; y < s.client.bottom; ++y)
            for (int x = 0; x < s.client.right; ++x)
                if (Dark(s.At(x, y))) {
                    r.left = std::min<LONG>(r.left, x);
                    r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x + 1);
                    r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
        return r;
    }

    HWND host = nullptr;
    HFONT font = nullptr;
};

TEST_F(EditBoxWindow, TitleIsTheInitialTextAndSetTextReplacesIt) {
    WithBox(
        kPlainStyle, {200, 60},
        [&](HWND box) {
            EXPECT_EQ(Text(box), u"first");
            EXPECT_EQ(SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"hello world")), 1);
            EXPECT_EQ(SendMessageW(box, WM_GETTEXTLENGTH, 0, 0), 12);
            Type(box, u"X");  // the caret went to 0
            EXPECT_EQ(Text(box), u"Xhello world");
        },
        u"first");
}

TEST_F(EditBoxWindow, GetTextCopiesAtMostTheBufferLessOne) {
    struct Case {
        WPARAM size;
        LRESULT result;
        std::u16string text;
    };
    const Case cases[] = {{0, 0, u"#####"}, {1, 1, u""}, {5, 5, u"abcd"}, {100, 12, u"abcdef ghij"}};
    WithBox(kPlainStyle, {60, 60}, [&](HWND box) {
        SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"abcdef ghij"));
        UpdateWindow(box);  // laid out on a narrow box: break cells are in the text now
        for (const Case& c : cases) {
            std::u16string buffer(128, u'#');
            EXPECT_EQ(SendMessageW(box, WM_GETTEXT, c.size, reinterpret_cast<LPARAM>(buffer.data())),
                      c.result)
                << c.size;
            const size_t n = c.size == 0 ? 5 : buffer.find(u'\0');
            EXPECT_EQ(buffer.substr(0, n), c.text) << c.size;
        }
        EXPECT_EQ(SendMessageW(box, WM_GETTEXTLENGTH, 0, 0), 12);
    });
}

TEST_F(EditBoxWindow, TypingCapitalisesSentencesUntilTurnedOff) {
    WithBox(kPlainStyle, {200, 60}, [&](HWND box) {
        EXPECT_EQ(SendMessageW(box, HVEM_GETCAPITALIZE, 0, 0), 1);
        Type(box, u"hello. ok\r");
        EXPECT_EQ(Text(box), u"Hello. Ok\r\n");
        SendMessageW(box, HVEM_SETCAPITALIZE, 0, 0);
        EXPECT_EQ(SendMessageW(box, HVEM_GETCAPITALIZE, 0, 0), 0);
        Type(box, u"more. ");
        EXPECT_EQ(Text(box), u"Hello. Ok\r\nmore. ");
    });
}

TEST_F(EditBoxWindow, LineBreaksThroughKeysAndTyping) {
    WithBox(kPlainStyle, {200, 60}, [&](HWND box) {
        SendMessageW(box, HVEM_SETCAPITALIZE, 0, 0);
        Type(box, u"ab\rcd");
        UpdateWindow(box);
        Key(box, VK_LEFT, 2);  // the start of line 2
        Type(box, u"\b");      // Backspace there joins the lines
        EXPECT_EQ(Text(box), u"abcd");
        Type(box, u"\r");
        Type(box, u"\b");  // right after Enter
        EXPECT_EQ(Text(box), u"abcd");
        Type(box, u"\r");
        UpdateWindow(box);
        Key(box, VK_LEFT);  // over the line break: the end of line 1
        Type(box, u"X");
        EXPECT_EQ(Text(box), u"abX\r\ncd");
        Key(box, VK_DELETE);  // at the end of the line: the line break as one
        EXPECT_EQ(Text(box), u"abXcd");
    });
}

TEST_F(EditBoxWindow, UpAndDownMoveByLines) {
    WithBox(kPlainStyle, {200, 80}, [&](HWND box) {
        SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"abcd\r\nef\r\nghij"));
        Key(box, VK_DOWN, 2);  // column 0 of line 3
        Key(box, VK_RIGHT, 3);
        Key(box, VK_UP);  // column 3 cut to the end of "ef"
        Type(box, u"X");
        EXPECT_EQ(Text(box), u"abcd\r\nefX\r\nghij");
    });
}

TEST_F(EditBoxWindow, ControlShortcutsSelectCopyCutAndPaste) {
    WithBox(kPlainStyle, {200, 60}, [&](HWND box) {
        SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"one two"));
        SetFocus(box);
        keybd_event(VK_CONTROL, 0, 0, 0);
        Sleep(1);  // the input thread records the key
        ASSERT_NE(GetKeyState(VK_CONTROL), 0);
        Type(box, u"z");  // no typing while Ctrl is down
        EXPECT_EQ(Text(box), u"one two");
        Key(box, 'A');
        Key(box, 'C');
        EXPECT_EQ(Clipboard(), u"one two");
        Key(box, 'X');
        EXPECT_EQ(Text(box), u"");
        Key(box, 'V');
        Key(box, 'V');
        EXPECT_EQ(Text(box), u"one twoone two");
        keybd_event(VK_CONTROL, 0, KEYEVENTF_KEYUP, 0);
        Sleep(1);
        // One press leaves the key's toggle bit set; typing comes back all the same once Ctrl is up.
        ASSERT_EQ(GetKeyState(VK_CONTROL) & 0x8000, 0);
        Type(box, u"!");
        EXPECT_EQ(Text(box), u"one twoone two!");
    });
}

TEST_F(EditBoxWindow, ShortcutCharactersOfTheOnScreenCtrlActAndNoControlCharacterIsTyped) {
    // The on-screen keyboard's Ctrl is let go before the box sees the character: Ctrl+A arrives as 0x01.
    WithBox(kPlainStyle, {200, 60}, [&](HWND box) {
        SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"one two"));
        SetFocus(box);
        ASSERT_EQ(GetKeyState(VK_CONTROL) & 0x8000, 0);
        Type(box, u"\x01\x03");
        EXPECT_EQ(Clipboard(), u"one two");
        Type(box, u"\x18");
        EXPECT_EQ(Text(box), u"");
        Type(box, u"\x16\x16");
        EXPECT_EQ(Text(box), u"one twoone two");
        // Every other control character (Alt+R's 0x12, Ctrl+B, escape, delete) stays out of the text,
        // while backspace, tab and a line break are typing.
        SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
        Type(box, u"a\x12\x02\x1b\x7f\x1f" u"b\tc\x08" u"d\r");
        EXPECT_EQ(Text(box), u"Ab\td\r\n");  // the first letter capitalised, as the box does
    });
}

TEST_F(EditBoxWindow, SetSelFormsChooseWhatCopyTakes) {
    struct Case {
        WPARAM from;
        LPARAM to;
        std::u16string copied;
    };
    const Case cases[] = {
        {WPARAM(-1), 0, u"<before>"}, {0, -1, u"abcdef"}, {2, 5, u"cde"}, {5, 2, u"cde"}, {4, 100, u"ef"}};
    WithBox(kPlainStyle, {200, 60}, [&](HWND box) {
        SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"abcdef"));
        for (const Case& c : cases) {
            SetClipboard(u"<before>");
            SendMessageW(box, EM_SETSEL, c.from, c.to);
            SendMessageW(box, WM_COPY, 0, 0);
            EXPECT_EQ(Clipboard(), c.copied) << int(c.from) << "," << c.to;
        }
    });
}

TEST_F(EditBoxWindow, CutPasteAndClearRoundTrip) {
    WithBox(kPlainStyle, {200, 60}, [&](HWND box) {
        SendMessageW(box, HVEM_SETCAPITALIZE, 0, 0);
        SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"one\r\ntwo three"));
        SendMessageW(box, EM_SETSEL, 0, 5);  // "one" and the line break
        SendMessageW(box, WM_CUT, 0, 0);
        EXPECT_EQ(Clipboard(), u"one\r\n");
        EXPECT_EQ(Text(box), u"two three");
        SendMessageW(box, EM_SETSEL, 3, 4);
        SendMessageW(box, WM_PASTE, 0, 0);  // replaces the space
        EXPECT_EQ(Text(box), u"twoone\r\nthree");
        SendMessageW(box, EM_SETSEL, 0, 3);
        SendMessageW(box, WM_CLEAR, 0, 0);
        EXPECT_EQ(Text(box), u"one\r\nthree");
        EXPECT_EQ(Clipboard(), u"one\r\n");
        // An empty clipboard pastes nothing but still takes the selection away.
        OpenClipboard(nullptr);
        EmptyClipboard();
        CloseClipboard();
        SendMessageW(box, EM_SETSEL, 0, 3);
        SendMessageW(box, WM_PASTE, 0, 0);
        EXPECT_EQ(Text(box), u"\r\nthree");
        EXPECT_EQ(GetOpenClipboardWindow(), nullptr);
    });
}

TEST_F(EditBoxWindow, LosingTheFocusDropsTheSelection) {
    WithBox(kPlainStyle, {200, 60}, [&](HWND box) {
        SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"abc"));
        SetFocus(box);
        SendMessageW(box, EM_SETSEL, 0, -1);
        SetFocus(host);
        SetClipboard(u"kept");
        SendMessageW(box, WM_COPY, 0, 0);
        EXPECT_EQ(Clipboard(), u"kept");
    });
}

TEST_F(EditBoxWindow, PenPlacesTheCaretSelectsAndDoubleTapTakesWords) {
    WithBox(kPlainStyle, {200, 60}, [&](HWND box) {
        SendMessageW(box, HVEM_SETCAPITALIZE, 0, 0);
        SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"abc def ghi"));
        const LONG lh = LineHeight(box);
        const int y = 2 + int(lh) / 2;
        const int afterD = 2 + int(CharWidth(box, u"abc d")) - 1;  // right half of d
        // A tap beside the line puts the caret at its end, below the text at the end, left of it at 0.
        Pen(box, WM_LBUTTONDOWN, 190, y);
        Pen(box, WM_LBUTTONUP, 190, y);
        Type(box, u"1");
        Pen(box, WM_LBUTTONDOWN, 0, y);
        Pen(box, WM_LBUTTONUP, 0, y);
        Type(box, u"2");
        Pen(box, WM_LBUTTONDOWN, 30, 58);
        Pen(box, WM_LBUTTONUP, 30, 58);
        Type(box, u"3");
        EXPECT_EQ(Text(box), u"2abc def ghi13");
        SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"abc def ghi"));
        Pen(box, WM_LBUTTONDOWN, afterD, y);
        Pen(box, WM_LBUTTONUP, afterD, y);
        Type(box, u"|");
        EXPECT_EQ(Text(box), u"abc d|ef ghi");
        // A drag selects from the pen-down point to the pen.
        SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"abc def ghi"));
        Pen(box, WM_LBUTTONDOWN, 0, y);
        EXPECT_EQ(GetCapture(), box);
        Pen(box, WM_MOUSEMOVE, afterD, y);
        Pen(box, WM_LBUTTONUP, afterD, y);
        EXPECT_EQ(GetCapture(), nullptr);
        SendMessageW(box, WM_COPY, 0, 0);
        EXPECT_EQ(Clipboard(), u"abc d");
        // A double tap takes the word with its space; dragging on grows it by words.
        Pen(box, WM_LBUTTONDOWN, afterD, y);
        Pen(box, WM_LBUTTONUP, afterD, y);
        Pen(box, WM_LBUTTONDBLCLK, afterD, y);
        SendMessageW(box, WM_COPY, 0, 0);
        EXPECT_EQ(Clipboard(), u"def ");
        Pen(box, WM_MOUSEMOVE, 2 + int(CharWidth(box, u"abc def g")), y);
        Pen(box, WM_LBUTTONUP, 2 + int(CharWidth(box, u"abc def g")), y);
        SendMessageW(box, WM_COPY, 0, 0);
        EXPECT_EQ(Clipboard(), u"def ghi");
    });
}

TEST_F(EditBoxWindow, MarginsFollowTheBorderAndCanBeSet) {
    struct Case {
        DWORD style;
        LONG margin;
    };
    for (const Case& c : {Case{kPlainStyle, 2}, Case{kPlainStyle | WS_BORDER, 1}}) {
        WithBox(c.style, {100, 40}, [&](HWND box) {
            LONG left = -1, top = -1;
            SendMessageW(box, HVEM_GETMARGINS, reinterpret_cast<WPARAM>(&left),
                         reinterpret_cast<LPARAM>(&top));
            EXPECT_EQ(left, c.margin);
            EXPECT_EQ(top, c.margin);
            SendMessageW(box, HVEM_SETMARGINS, 7, 9);
            SendMessageW(box, HVEM_GETMARGINS, reinterpret_cast<WPARAM>(&left), 0);
            SendMessageW(box, HVEM_GETMARGINS, 0, reinterpret_cast<LPARAM>(&top));
            EXPECT_EQ(left, 7);
            EXPECT_EQ(top, 9);
            // The text moves with the margins.
            SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"W"));
            RECT ink = Ink(Snap(box));
            EXPECT_GE(ink.left, 7);
            EXPECT_GE(ink.top, 9);
            EXPECT_LE(ink.left, 9);
        });
    }
}

class EditBoxLargeScreen : public EditBoxWindow {
  protected:
    std::string ProfileExtra() override { return "width=480\nheight=640\ndpi=192\n"; }
};

TEST_F(EditBoxLargeScreen, MarginsAndTabsAreDoubled) {
    WithBox(kPlainStyle, {300, 60}, [&](HWND box) {
        LONG left = 0, top = 0;
        SendMessageW(box, HVEM_GETMARGINS, reinterpret_cast<WPARAM>(&left), reinterpret_cast<LPARAM>(&top));
        EXPECT_EQ(left, 4);
        EXPECT_EQ(top, 4);
        SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"\tW"));
        RECT ink = Ink(Snap(box));
        EXPECT_GE(ink.left, 4 + 114);
        EXPECT_LE(ink.left, 4 + 114 + 3);
    });
}

TEST_F(EditBoxWindow, ScrollMessagesMoveTheTopLineWithinBounds) {
    struct Step {
        WPARAM code;
        int pos;  // the scroll bar's position afterwards
    };
    struct Case {
        const char* name;
        DWORD style;
        std::vector<Step> steps;
    };
    // Ten lines, three visible: the top line runs 0 to 7.
    const Case cases[] = {
        {"Plain",
         WS_VSCROLL,
         {{SB_LINEDOWN, 1},
          {SB_PAGEDOWN, 4},
          {SB_BOTTOM, 7},
          {SB_LINEDOWN, 7},
          {SB_LINEUP, 6},
          {SB_PAGEUP, 3},
          {SB_TOP, 0},
          {SB_LINEUP, 0},
          {MAKEWPARAM(SB_THUMBPOSITION, 5), 5},
          {MAKEWPARAM(SB_THUMBTRACK, 90), 7}}},
        // Turned the other way the codes are reversed and the position counts from the end.
        {"Reversed",
         WS_VSCROLL | kEditTurnedOther,
         {{SB_LINEDOWN, 7},
          {SB_LINEUP, 6},
          {SB_PAGEUP, 3},
          {SB_TOP, 0},
          {SB_BOTTOM, 7},
          {SB_PAGEDOWN, 7},
          {MAKEWPARAM(SB_THUMBPOSITION, 2), 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WithBox(kPlainStyle | c.style, {120, 10}, [&](HWND box) {
            const LONG lh = LineHeight(box);
            RECT client{};
            GetClientRect(box, &client);
            SetWindowPos(box, nullptr, 0, 0, 120, 10 + (4 + 3 * lh + lh / 2) - client.bottom,
                         SWP_NOMOVE | SWP_NOZORDER);
            SendMessageW(box, WM_SETTEXT, 0,
                         reinterpret_cast<LPARAM>(u"1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10"));
            UpdateWindow(box);
            SCROLLINFO si{};
            si.cbSize = sizeof si;
            si.fMask = SIF_ALL;
            ASSERT_TRUE(GetScrollInfo(box, SB_VERT, &si));
            EXPECT_EQ(si.nMin, 0);
            EXPECT_EQ(si.nMax, 9);
            EXPECT_EQ(si.nPage, 3u);
            EXPECT_EQ(si.nPos, (c.style & kEditTurnedOther) ? 7 : 0);
            for (const Step& s : c.steps) {
                SendMessageW(box, WM_VSCROLL, s.code, 0);
                EXPECT_EQ(GetScrollPos(box, SB_VERT), s.pos) << "code " << LOWORD(s.code);
            }
        });
    }
}

TEST_F(EditBoxWindow, AQuarterTurnUsesTheHorizontalBar) {
    WithBox(kPlainStyle | WS_HSCROLL | kEditTurned, {60, 120}, [&](HWND box) {
        SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8"));
        UpdateWindow(box);
        int lo = -1, hi = -1;
        ASSERT_TRUE(GetScrollRange(box, SB_HORZ, &lo, &hi));
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(hi, 7);
        SendMessageW(box, WM_HSCROLL, SB_LINEDOWN, 0);
        EXPECT_EQ(GetScrollPos(box, SB_HORZ), 1);
    });
}

// Where the first character's ink lies in each orientation: the text plane turned with the box.
TEST_F(EditBoxWindow, FirstCharacterLiesWhereTheOrientationPutsTheTextStart) {
    struct Case {
        DWORD style;
        SIZE size;
        bool left, top;
    };
    const Case cases[] = {{0, {120, 60}, true, true},
                          {kEditTurned, {60, 120}, true, false},  // reads bottom to top
                          {kEditTurnedOther, {120, 60}, false, false},
                          {kEditTurned | kEditTurnedOther, {60, 120}, false, true}};
    for (const Case& c : cases) {
        WithBox(kPlainStyle | c.style, c.size, [&](HWND box) {
            SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"W"));
            Shot s = Snap(box);
            RECT ink = Ink(s);
            ASSERT_GT(ink.right, ink.left) << std::hex << c.style;
            const LONG cx = (ink.left + ink.right) / 2, cy = (ink.top + ink.bottom) / 2;
            EXPECT_EQ(cx < s.client.right / 4, c.left) << std::hex << c.style;
            EXPECT_EQ(cx > s.client.right * 3 / 4, !c.left) << std::hex << c.style;
            EXPECT_EQ(cy < s.client.bottom / 4, c.top) << std::hex << c.style;
            EXPECT_EQ(cy > s.client.bottom * 3 / 4, !c.top) << std::hex << c.style;
            // The glyph is turned too: a W is wider than high upright, higher than wide on its side.
            const bool turned = (c.style & kEditTurned) != 0;
            EXPECT_EQ(ink.bottom - ink.top > ink.right - ink.left, turned) << std::hex << c.style;
            // LXKFULL_SHOTS=FOLDER keeps the screens, to look at the turned text.
            if (const char* folder = std::getenv("LXKFULL_SHOTS"))
                lx::gdi::WritePng(*s.screen, std::string(folder) + "/editbox_" + std::to_string(c.style) + ".png");
        });
    }
}

TEST_F(EditBoxWindow, TurnedTextIsTheUprightPictureTurnedPixelForPixel) {
    // The same text and selection on the same plane, upright and in each turn: every pixel of the upright
    // box must reappear where the orientation maps it.
    const LONG pw = 120, ph = 60;
    auto paint = [](HWND box) {
        SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"Wq ab\r\nxy"));
        SendMessageW(box, EM_SETSEL, 1, 4);
        SendMessageW(box, WM_KILLFOCUS, 0, 0);  // no caret, which blinks
        SendMessageW(box, EM_SETSEL, 1, 4);
    };
    std::vector<COLORREF> upright;
    WithBox(kPlainStyle, {pw, ph}, [&](HWND box) {
        paint(box);
        Shot s = Snap(box);
        for (LONG y = 0; y < ph; ++y)
            for (LONG x = 0; x < pw; ++x) upright.push_back(s.At(x, y));
    });
    ASSERT_EQ(upright.size(), size_t(pw * ph));
    const auto inked = std::count_if(upright.begin(), upright.end(), [](COLORREF c) { return Dark(c); });
    ASSERT_GT(inked, 20);  // text and selection were drawn
    for (const DWORD turn : {kEditTurned, kEditTurnedOther, kEditTurned | kEditTurnedOther}) {
        const int orientation = ((turn & kEditTurned) ? 1 : 0) + ((turn & kEditTurnedOther) ? 2 : 0);
        const SIZE size = (turn & kEditTurned) ? SIZE{ph, pw} : SIZE{pw, ph};
        WithBox(kPlainStyle | turn, size, [&](HWND box) {
            paint(box);
            Shot s = Snap(box);
            int wrong = 0;
            for (LONG y = 0; y < ph; ++y)
                for (LONG x = 0; x < pw; ++x) {
                    const RECT at = MapPixelRect(orientation, RECT{x, y, x + 1, y + 1}, size.cx, size.cy);
                    wrong += s.At(at.left, at.top) != upright[size_t(y * pw + x)];
                }
            EXPECT_EQ(wrong, 0) << "orientation " << orientation;
        });
    }
}

TEST_F(EditBoxWindow, SelectionAndBackgroundArePainted) {
    WithBox(kPlainStyle, {120, 40}, [&](HWND box) {
        SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"MMMM"));
        SendMessageW(box, EM_SETSEL, 0, -1);
        Shot s = Snap(box);
        const LONG lh = LineHeight(box);
        int selected = 0;
        for (int x = 2; x < 2 + CharWidth(box, u"MMMM"); ++x)
            for (int y = 2; y < 2 + lh; ++y) selected += Near(s.At(x, y), RGB(49, 148, 214)) ? 1 : 0;
        EXPECT_GT(selected, 0);
        EXPECT_TRUE(Near(s.At(110, 30), RGB(255, 255, 255)));  // white without a background

        BITMAPINFO bi{};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, -4, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HBITMAP back = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, back);
        RECT all{0, 0, 4, 4};
        HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
        FillRect(dc, &all, green);
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(green);
        SendMessageW(box, HVEM_SETBACKGROUND, reinterpret_cast<WPARAM>(back), 0);
        EXPECT_EQ(SendMessageW(box, HVEM_GETBACKGROUND, 0, 0), reinterpret_cast<LRESULT>(back));
        s = Snap(box);
        EXPECT_TRUE(Near(s.At(110, 30), RGB(0, 160, 0)));
        SendMessageW(box, HVEM_SETBACKGROUND, 0, 0);
        s = Snap(box);
        EXPECT_TRUE(Near(s.At(110, 30), RGB(255, 255, 255)));
        DeleteObject(back);
    });
}

TEST_F(EditBoxWindow, CaretBlinksEveryHalfSecondWhileFocused) {
    WithBox(kPlainStyle, {120, 40}, [&](HWND box) {
        auto caretInk = [&] {
            Shot s = Snap(box);
            if (std::getenv("EB_DEBUG")) {
                for (int y = 0; y < 22; ++y) {
                    std::string row;
                    for (int x = 0; x < 8; ++x) row += Dark(s.At(x, y)) ? '#' : '.';
                    printf("%s\n", row.c_str());
                }
                printf("\n");
            }
            int n = 0;
            for (int y = 2; y < 2 + LineHeight(box); ++y)
                for (int x = 0; x < 5; ++x) n += Dark(s.At(x, y)) ? 1 : 0;
            return n;
        };
        EXPECT_EQ(caretInk(), 0);
        SetFocus(box);
        const int shown = caretInk();
        EXPECT_GT(shown, 0);
        auto pump = [](DWORD ms) {
            DWORD end = GetTickCount() + ms;
            MSG msg;
            while (GetTickCount() < end) {
                MsgWaitForMultipleObjectsEx(0, nullptr, end - GetTickCount(), QS_ALLINPUT, 0);
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            }
        };
        pump(520);
        EXPECT_EQ(caretInk(), 0);
        pump(500);
        EXPECT_EQ(caretInk(), shown);
        SetFocus(host);
        EXPECT_EQ(caretInk(), 0);
    });
}

}  // namespace
