// The character map: its ANSI codes against ICU's code page 1250, the grid's cells and scroll limits, and
// the window run through the Charmap export in the device: touching, moving and releasing on cells, the
// date and time in the edit box, the clipboard at OK, a second call while it is open, and how it looks.
#include <gtest/gtest.h>
#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/ucnv.h>

#include <memory>

#include "charmap.h"
#include "cpl_fixture.h"
#include "lx/gdi.h"
#include "lx/system.h"

namespace lxcpl::test {
namespace {

// The byte code page 1250 has for `ch` by ICU's table (round-trip mappings only), or none.
std::optional<unsigned> IcuCp1250(UConverter* cnv, char16_t ch) {
    UErrorCode err = U_ZERO_ERROR;
    char out[8] = {};
    const UChar in[1] = {ch};
    ucnv_reset(cnv);
    // Characters the code page lacks come back as an error because the caller installs the STOP
    // callback; ICU's default would write a substitute byte, which would look like a real mapping.
    const int32_t n = ucnv_fromUChars(cnv, out, sizeof out, in, 1, &err);
    if (U_FAILURE(err) || n != 1) return std::nullopt;
    // Goes through unsigned char because plain char may be signed: the byte 0x8A would otherwise
    // turn into 0xFFFFFF8A.
    return unsigned(static_cast<unsigned char>(out[0]));
}

TEST(CharmapCodesTest, AnsiCodesFollowCodePage1250ButTheExcludedBytes) {
    UErrorCode err = U_ZERO_ERROR;
    // One converter serves the whole test, since opening one for each of the 65,408 codes checked
    // further down would be slow; the pointer closes it on each way out.
    std::unique_ptr<UConverter, void (*)(UConverter*)> cnv(ucnv_open("windows-1250", &err), ucnv_close);
    ASSERT_TRUE(U_SUCCESS(err)) << u_errorName(err);
    ucnv_setFromUCallBack(cnv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ASSERT_TRUE(U_SUCCESS(err));
    // Bytes for which AnsiCode() gives the character's own code instead of the byte, although ICU
    // may have a mapping for them.
    const unsigned excluded[] = {0x80, 0x81, 0x83, 0x88, 0x90, 0x98};
    // The rule AnsiCode() must follow. 0x41 stays 0x41; 0x160 has byte 0x8A and gives 0x8A; 0x20AC
    // has the excluded byte 0x80 and stays 0x20AC; 0x100 has no byte and stays 0x100.
    auto expected = [&](char16_t ch) -> unsigned {
        if (ch < 0x80) return ch;
        const auto byte = IcuCp1250(cnv.get(), ch);
        if (!byte || *byte < 0x80 || std::find(std::begin(excluded), std::end(excluded), *byte) != std::end(excluded))
            return ch;
        return *byte;
    };
    // Counts the codes that really change, so the comparison cannot pass on groups that hold
    // nothing to map.
    int mapped = 0;
    for (const CharGroup& g : CharGroups()) {
        for (unsigned c = g.first; c <= g.last; ++c) {
            ASSERT_EQ(AnsiCode(char16_t(c)), expected(char16_t(c))) << std::hex << "U+" << c << " in " << lx::ToUtf8(g.name);
            mapped += AnsiCode(char16_t(c)) != c;
        }
    }
    // Latin-extA, the spacing modifiers and the punctuation hold most of the code page's upper half.
    EXPECT_GE(mapped, 40);
    // Every byte of the upper half, groups or not: a character outside every group still has its byte.
    for (unsigned c = 0x80; c <= 0xFFFF; ++c) {
        // The counter is wider than char16_t on purpose: a 16-bit one would wrap from 0xFFFF to 0
        // and the loop would never end. Excluded bytes are checked here too, as expected() gives
        // the code itself for them.
        if (const auto byte = IcuCp1250(cnv.get(), char16_t(c)); byte && *byte >= 0x80) {
            ASSERT_EQ(AnsiCode(char16_t(c)), expected(char16_t(c))) << std::hex << "U+" << c;
        }
    }
    // Fixed values that do not depend on ICU's table. For 0xE9 the byte equals the code, so mapped
    // and unmapped look the same there.
    EXPECT_EQ(AnsiCode(0x0160), 0x8Au);
    EXPECT_EQ(AnsiCode(0x20AC), 0x20ACu) << "the euro's byte 0x80 is left out";
    EXPECT_EQ(AnsiCode(0x00E9), 0xE9u);
}

TEST(CharmapGridTest, GroupsScrollLimitsAndCells) {
    const auto& groups = CharGroups();
    struct Case {
        int group;
        const char16_t* name;
        int scrollMax;
    };
    // The limit is the group's rows of eight less the eight rows on view, and not below 0. Latin
    // runs from 0x20 to 0x7E, 95 codes in 12 rows, which gives 4. The names are checked as well
    // because the other tests pick groups by index.
    const Case cases[] = {{0, u"Latin", 4}, {1, u"Latin-extA", 8}, {3, u"Spacing Modifiers", 0},
                          {11, u"Arabic2", 109}, {19, u"Currency", 0}, {30, u"Misc Technical", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(std::u16string(groups[size_t(c.group)].name), c.name);
        EXPECT_EQ(GroupScrollMax(groups[size_t(c.group)]), c.scrollMax) << lx::ToUtf8(c.name);
    }
    // Latin at its last position: 0x40 first, 0x7E in the last row's seventh cell, nothing after it.
    EXPECT_EQ(CellCode(groups[0], 4, {0, 0}), u'\x40');
    // Cells are given as column, then row. Position 4 plus row 7 is row 11, so the index is 11 * 8
    // + 6 = 94 and the code 0x20 + 94 = 0x7E. The next cell would be 0x7F, past the group's last
    // code.
    EXPECT_EQ(CellCode(groups[0], 4, {6, 7}), u'\x7E');
    EXPECT_EQ(CellCode(groups[0], 4, {7, 7}), std::nullopt);
    // Currency fills the first row and two cells of the second.
    EXPECT_EQ(CellCode(groups[19], 0, {1, 1}), u'\x20AC');
    // Index 10, one past the group's last: cell {1, 1} is index 9 and holds 0x20AC, so the group
    // starts at 0x20A3.
    EXPECT_EQ(CellCode(groups[19], 0, {2, 1}), std::nullopt);
    // 0xE9 is in no group.
    for (const CharGroup& g : groups) EXPECT_FALSE(g.first <= 0xE9 && 0xE9 <= g.last) << lx::ToUtf8(g.name);

    const RECT grid{5, 85, 221, 293};  // cells of 27 x 26
    struct Hit {
        POINT pt;
        std::optional<GridCell> cell;
    };
    // The right and bottom edges still belong to the grid: at x = 221 the division gives 216 / 27
    // = 8, which is held to column 7. One point further out is no cell. The points 31 and 32 lie
    // on either side of the border between columns 0 and 1.
    const Hit hits[] = {
        {{5, 85}, GridCell{0, 0}},    {{221, 293}, GridCell{7, 7}}, {{220, 292}, GridCell{7, 7}},
        {{32, 111}, GridCell{1, 1}},  {{31, 110}, GridCell{0, 0}},  {{4, 100}, std::nullopt},
        {{222, 100}, std::nullopt},   {{100, 84}, std::nullopt},    {{100, 294}, std::nullopt},
    };
    for (const Hit& h : hits) EXPECT_EQ(CellAt(grid, h.pt), h.cell) << h.pt.x << "," << h.pt.y;

    // The preview stands half a cell up and left of its cell, pushed back inside at the grid's edges.
    struct Box {
        GridCell cell;
        RECT rect;
    };
    // The box is two cells wide and high, 54 x 52. For cell {3, 3} its left is 5 + 54 + 13 = 72,
    // while the cell starts at 86. For {0, 0} the same sum gives -9, which is held at 1, so the
    // box may pass the grid's edge by 4 points and no more. At {7, 7} it ends 4 points past the
    // right and bottom edges.
    const Box boxes[] = {
        {{3, 3}, {5 + 27 * 2 + 13, 85 + 26 * 2 + 13, 5 + 27 * 2 + 13 + 54, 85 + 26 * 2 + 13 + 52}},
        {{0, 0}, {1, 81, 55, 133}},
        {{7, 7}, {221 - 54 + 4, 293 - 52 + 4, 221 + 4, 293 + 4}},
    };
    for (const Box& b : boxes) {
        // The sides go into vectors so that one comparison covers the four of them and a failure
        // prints their values.
        const RECT r = PreviewRect(grid, b.cell);
        EXPECT_EQ(std::vector<LONG>({r.left, r.top, r.right, r.bottom}),
                  std::vector<LONG>({b.rect.left, b.rect.top, b.rect.right, b.rect.bottom}))
            << b.cell.column << "," << b.cell.row;
    }
}

// Runs the window in a process of its own. Open() has to come first in a test, because it sets
// runner_, which Close() waits for, and grid_, from which the cell helpers work out where the pen
// goes.
class CharmapTest : public CplTest {
  protected:
    void SetUp() override {
        CplTest::SetUp();
        // The runner exits with what the Charmap export returned, so Close() lets a test check the
        // export's result.
        Install(CHARMAP_RUNNER, u"\\Windows\\charmap.exe");
    }
    HWND Open() {
        runner_ = Dev().Start(u"\\Windows\\charmap.exe", u"");
        EXPECT_TRUE(runner_);
        Idle();
        HWND w = Find(kCharmapClass, nullptr);
        EXPECT_TRUE(w) << "no character map window";
        if (w) {
            int s = 1;
            OnDeviceVoid([&] {
                HDC screen = GetDC(nullptr);
                // Sizes double from 192 dots per inch on, so the margin m below is 5 or 10 points.
                s = GetDeviceCaps(screen, LOGPIXELSX) >= 192 ? 2 : 1;
                ReleaseDC(nullptr, screen);
                RECT edit{}, client{};
                GetWindowRect(GetDlgItem(w, kCharmapEdit), &edit);
                GetClientRect(w, &client);
                POINT origin{0, 0};
                ClientToScreen(w, &origin);
                // The grid in screen points, from the window's own layout: six margins below the edit box.
                const int m = 5 * s;
                // The sides and the bottom come from the client area, but the top is counted from
                // the edit box's upper edge: at single scale it is edit.top + 30. A change to the
                // window's layout has to be repeated here, or the pen lands on other cells.
                grid_ = RECT{origin.x + m, edit.top + 6 * m, origin.x + client.right - m, origin.y + client.bottom - m};
            });
        }
        return w;
    }
    // Waits until the runner ends, so the window must have been told to close before. Without a
    // runner the result is -1, which cannot be taken for the 0 or 1 the export returns. Afterwards
    // Open() can be used again.
    DWORD Close() {
        DWORD code = runner_ ? Dev().Wait(runner_) : DWORD(-1);
        runner_.reset();
        Idle();
        return code;
    }
    // The middle of a cell on view; the row is counted from the top of the grid, not from the
    // group's first row. Multiplying before dividing keeps rounding from adding up over the
    // columns. In a grid 216 wide, column 1 gives 27 + 13 = 40 points from the left.
    POINT CellPoint(int column, int row) {
        const int w = grid_.right - grid_.left, h = grid_.bottom - grid_.top;
        return {grid_.left + w * column / 8 + w / 16, grid_.top + h * row / 8 + h / 16};
    }
    void Pen(POINT p, lx::user::PenAction action) {
        // The pen event is handled by the window's own process, so Idle() has to follow before a
        // test reads the title or the edit box.
        lx::user::InjectPen(Dev(), p.x, p.y, action);
        Idle();
    }
    void TapCell(int column, int row) {
        Pen(CellPoint(column, row), lx::user::PenAction::Down);
        Pen(CellPoint(column, row), lx::user::PenAction::Up);
    }
    std::u16string Title(HWND w) {
        WCHAR text[128] = {};
        OnDeviceVoid([&] { GetWindowTextW(w, text, 128); });
        return text;
    }
    void Choose(HWND w, int list, int index) {
        OnDeviceVoid([&] {
            HWND box = GetDlgItem(w, list);
            // CB_SETCURSEL does not notify the parent, so the CBN_SELCHANGE a user's choice would
            // cause is sent by hand. Without it the list would change but the grid would not.
            SendMessageW(box, CB_SETCURSEL, WPARAM(index), 0);
            SendMessageW(w, WM_COMMAND, MAKEWPARAM(list, CBN_SELCHANGE), reinterpret_cast<LPARAM>(box));
        });
        Idle();
    }
    // Returns the position read back from the window, which may differ from the one asked for, as
    // the window stops at the group's limit. The position argument matters for the two thumb codes
    // alone.
    int ScrollTo(HWND w, int code, int pos = 0) {
        OnDeviceVoid([&] { SendMessageW(w, WM_VSCROLL, MAKEWPARAM(code, pos), 0); });
        Idle();
        return OnDevice([&]() -> DWORD { return DWORD(GetScrollPos(w, SB_VERT)); });
    }
    void SetEdit(HWND w, const std::u16string& text) {
        OnDeviceVoid([&] { SetDlgItemTextW(w, kCharmapEdit, text.c_str()); });
    }
    std::u16string Edit(HWND w) { return Text(w, kCharmapEdit); }
    // Gives no value both when the clipboard cannot be opened and when it holds no text. The text
    // is copied before CloseClipboard(), because the memory belongs to the clipboard and must not
    // be used after that.
    std::optional<std::u16string> Clipboard() {
        std::optional<std::u16string> out;
        OnDeviceVoid([&] {
            if (!OpenClipboard(nullptr)) return;
            if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) out = static_cast<const WCHAR*>(h);
            CloseClipboard();
        });
        return out;
    }
    SYSTEMTIME Now() {
        SYSTEMTIME now{};
        OnDeviceVoid([&] { GetLocalTime(&now); });
        return now;
    }
    // ICU's text of a device time by a pattern.
    static std::u16string IcuFormat(const SYSTEMTIME& t, const char* pattern) {
        UErrorCode err = U_ZERO_ERROR;
        icu::SimpleDateFormat fmt(icu::UnicodeString(pattern), icu::Locale("en_US"), err);
        // The calendar takes ownership of the zone it is given, so it gets a clone and not ICU's
        // shared GMT object.
        icu::GregorianCalendar cal(icu::TimeZone::getGMT()->clone(), err);
        cal.clear();
        // ICU counts months from 0, so January, wMonth 1, is passed as 0. The clear() before drops
        // the current time the calendar was made with.
        cal.set(t.wYear, t.wMonth - 1, t.wDay, t.wHour, t.wMinute, t.wSecond);
        // Calendar and formatter both use GMT, so the device's local time comes out as it went in,
        // whatever zone the host is in.
        fmt.setTimeZone(*icu::TimeZone::getGMT());
        icu::UnicodeString out;
        fmt.format(cal.getTime(err), out);
        EXPECT_TRUE(U_SUCCESS(err)) << u_errorName(err);
        return std::u16string(out.getBuffer(), size_t(out.length()));
    }

    std::shared_ptr<lx::Process> runner_;
    RECT grid_{};
};

// The same helpers on the vga screen; Open() measures the scale itself, so no coordinates change
// here.
class CharmapVgaTest : public CharmapTest {
  protected:
    std::string Profile() const override { return "vga"; }
};

TEST_F(CharmapTest, OpensWithGroupsFontsAndControlsInside) {
    HWND w = Open();
    ASSERT_TRUE(w);
    EXPECT_EQ(Title(w), u"Character map");
    std::vector<std::u16string> names;
    for (const CharGroup& g : CharGroups()) names.emplace_back(g.name);
    // The order is compared too: the tests choose a group by its index in CharGroups(), which must
    // be the index in the list.
    EXPECT_EQ(Entries(w, kCharmapGroupList), names);
    EXPECT_EQ(Selected(w, kCharmapGroupList), u"Latin");
    const auto fonts = Entries(w, kCharmapFontList);
    ASSERT_FALSE(fonts.empty());
    EXPECT_TRUE(std::is_sorted(fonts.begin(), fonts.end()));
    EXPECT_EQ(Text(w, kCharmapFontLabel), u"Font:");
    EXPECT_EQ(Text(w, kCharmapDate), u"Date");
    EXPECT_FALSE(Visible(w, kCharmapPreview));
    OnDeviceVoid([&] {
        RECT client{};
        GetClientRect(w, &client);
        // The preview is left out because it stays hidden until a cell is touched, and this loop
        // asks for visible controls.
        for (int id : {kCharmapFontLabel, kCharmapFontList, kCharmapGroupLabel, kCharmapGroupList, kCharmapEdit,
                       kCharmapDate, kCharmapTime}) {
            HWND c = GetDlgItem(w, id);
            ASSERT_TRUE(c) << id;
            RECT r{};
            GetWindowRect(c, &r);
            // The rectangle is converted as its two corner points, from screen to client
            // coordinates, so that it can be compared with the client area.
            MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&r), 2);
            EXPECT_TRUE(IsWindowVisible(c)) << id;
            EXPECT_GE(r.left, 0) << id;
            EXPECT_LE(r.right, client.right) << id << " passes the window's right edge";
        }
        int low = -1, high = -1;
        GetScrollRange(w, SB_VERT, &low, &high);
        // Latin's scroll limit, the same 4 that GroupScrollMax() gives for group 0.
        EXPECT_EQ(high, 4);
    });
}

TEST_F(CharmapTest, TouchShowsTheCodesAndReleaseInserts) {
    HWND w = Open();
    ASSERT_TRUE(w);
    Choose(w, kCharmapGroupList, 1);  // Latin-extA: 0x160 is row 12, shown at row 4 from position 8
    EXPECT_EQ(ScrollTo(w, SB_THUMBPOSITION, 8), 8);
    Pen(CellPoint(0, 4), lx::user::PenAction::Down);
    // The codes are in lower-case hexadecimal without leading zeros, and the second is what
    // AnsiCode() returns: 0x8A for this letter.
    EXPECT_EQ(Title(w), u"\u0160 Uni(160),Ans(8a)");
    EXPECT_TRUE(Visible(w, kCharmapPreview));
    EXPECT_EQ(Text(w, kCharmapPreview), u"\u0160");
    Pen(CellPoint(0, 4), lx::user::PenAction::Up);
    // The character goes in at the release, not at the touch, and the release also restores the
    // title and hides the preview.
    EXPECT_EQ(Edit(w), u"\u0160");
    EXPECT_EQ(Title(w), u"Character map");
    EXPECT_FALSE(Visible(w, kCharmapPreview));

    Choose(w, kCharmapGroupList, 19);  // Currency: the list change put the scroll back to 0
    EXPECT_EQ(ScrollTo(w, SB_LINEDOWN), 0) << "Currency does not scroll";
    Pen(CellPoint(1, 1), lx::user::PenAction::Down);
    // The euro's byte is one of the excluded ones, so both codes read the same.
    EXPECT_EQ(Title(w), u"\u20AC Uni(20ac),Ans(20ac)");
    Pen(CellPoint(1, 1), lx::user::PenAction::Up);
    TapCell(2, 1);  // past the group's last code
    EXPECT_EQ(Edit(w), u"\u0160\u20AC");
    EXPECT_EQ(Title(w), u"Character map");
}

// Title and preview follow the pen from cell to cell, but a character is inserted only when the
// pen is lifted on the cell it came down on.
TEST_F(CharmapTest, ReleaseOnAnotherCellInsertsNothing) {
    HWND w = Open();
    ASSERT_TRUE(w);
    Pen(CellPoint(1, 0), lx::user::PenAction::Down);
    EXPECT_EQ(Title(w), u"! Uni(21),Ans(21)");
    Pen(CellPoint(2, 0), lx::user::PenAction::Move);
    EXPECT_EQ(Title(w), u"\" Uni(22),Ans(22)");
    EXPECT_EQ(Text(w, kCharmapPreview), u"\"");
    Pen(CellPoint(2, 0), lx::user::PenAction::Up);
    EXPECT_EQ(Edit(w), u"");
    EXPECT_EQ(Title(w), u"Character map");
    EXPECT_FALSE(Visible(w, kCharmapPreview));
    // A plain tap on the same cell works right after, so the abandoned touch left nothing behind.
    TapCell(2, 0);
    EXPECT_EQ(Edit(w), u"\"");
}

TEST_F(CharmapTest, ScrollingStopsAtTheGroupsEndAndListsResetIt) {
    HWND w = Open();
    ASSERT_TRUE(w);
    // A page would go further than Latin's limit, so the position stops at 4; the line after it
    // stays there, and SB_ENDSCROLL does not move it.
    EXPECT_EQ(ScrollTo(w, SB_PAGEDOWN), 4);
    EXPECT_EQ(ScrollTo(w, SB_LINEDOWN), 4);
    EXPECT_EQ(ScrollTo(w, SB_ENDSCROLL), 4);
    // At position 4 the first cell is 0x20 + 4 * 8 = 0x40, the @ sign, and the seventh cell of the
    // last row is 0x7E, the tilde.
    TapCell(0, 0);
    TapCell(6, 7);
    TapCell(7, 7);  // after 0x7E: empty
    EXPECT_EQ(Edit(w), u"@~");
    EXPECT_EQ(ScrollTo(w, SB_LINEUP), 3);
    EXPECT_EQ(ScrollTo(w, SB_PAGEUP), 0);
    EXPECT_EQ(ScrollTo(w, SB_THUMBTRACK, 2), 2);
    const auto fonts = Entries(w, kCharmapFontList);
    // A device with one font has no second entry, so the first is chosen again; the notice is sent
    // either way, and the scroll must return to 0.
    Choose(w, kCharmapFontList, fonts.size() > 1 ? 1 : 0);
    EXPECT_EQ(OnDevice([&]() -> DWORD { return DWORD(GetScrollPos(w, SB_VERT)); }), 0u);
    // Back at position 0 the first cell is 0x20, so a space is added. This shows that the cells
    // follow the reset, not just the scroll bar.
    TapCell(0, 0);
    EXPECT_EQ(Edit(w), u"@~ ");
}

// A new group or font draws the grid afresh: nothing of the characters shown before stays under the new
// ones, so the grid reads as it does after a scroll, which repaints it whole.
TEST_F(CharmapTest, ChangingTheGroupOrFontLeavesNoOldCharacters) {
    HWND w = Open();
    ASSERT_TRUE(w);
    // Reads the grid's pixels from the screen itself, so that leftovers of earlier drawing are
    // seen as a user would see them.
    auto grid = [&] {
        auto screen = lx::user::ScreenSnapshot(Dev());
        std::vector<COLORREF> pixels;
        for (int y = grid_.top; y < grid_.bottom; ++y)
            for (int x = grid_.left; x < grid_.right; ++x) pixels.push_back(screen->GetPixel(x, y));
        return pixels;
    };
    const auto fonts = Entries(w, kCharmapFontList);
    struct Change {
        int list, index;
    };
    const Change changes[] = {{kCharmapGroupList, 1}, {kCharmapFontList, fonts.size() > 1 ? 1 : 0}};
    for (const Change& c : changes) {
        SCOPED_TRACE(c.list);
        Choose(w, c.list, c.index);
        const auto changed = grid();
        // One line down and up returns to the same position with a full repaint, which gives the
        // picture to compare with. This needs a group that scrolls: Latin-extA, chosen first and
        // kept for the font change, has a limit of 8.
        ScrollTo(w, SB_LINEDOWN);
        ScrollTo(w, SB_LINEUP);
        // Compared inside EXPECT_TRUE so that a failure does not print two whole lists of pixels.
        EXPECT_TRUE(changed == grid()) << "characters of the earlier choice show through";
    }
}

TEST_F(CharmapTest, DateAndTimeAreAppendedWhileThereIsRoom) {
    HWND w = Open();
    ASSERT_TRUE(w);
    // The clock is read before and after the taps. The second may change in between, so the time
    // in the box may match either reading; the minute must not change.
    const SYSTEMTIME before = Now();
    TapControl(w, kCharmapDate);
    TapControl(w, kCharmapTime);
    const SYSTEMTIME after = Now();
    ASSERT_EQ(before.wMinute, after.wMinute) << "the simulated clock ran on";
    const std::u16string date = IcuFormat(before, "d/M/yyyy");
    const std::u16string text = Edit(w);
    ASSERT_EQ(text.substr(0, date.size()), date);
    const std::u16string time = text.substr(date.size());
    EXPECT_TRUE(time == IcuFormat(before, "H:mm:ss") || time == IcuFormat(after, "H:mm:ss")) << lx::ToUtf8(text);

    // The limit is tested on both sides: with 53 units in the box nothing is added, with 52 the
    // whole date still is. A date has at most 10 units, so the longest result here is 62.
    SetEdit(w, std::u16string(53, u'x'));
    TapControl(w, kCharmapDate);
    TapControl(w, kCharmapTime);
    EXPECT_EQ(Edit(w), std::u16string(53, u'x'));
    SetEdit(w, std::u16string(52, u'x'));
    TapControl(w, kCharmapDate);
    EXPECT_EQ(Edit(w), std::u16string(52, u'x') + IcuFormat(Now(), "d/M/yyyy"));
}

TEST_F(CharmapTest, OkPutsTheTextOnTheClipboardAndEndsTheCall) {
    HWND w = Open();
    ASSERT_TRUE(w);
    TapCell(1, 4);  // 'A'
    TapCell(2, 4);  // 'B'
    ASSERT_EQ(Edit(w), u"AB");
    TapDone();
    // Waiting for the runner first means that the clipboard is read after its process has ended,
    // so the text must outlive the window that put it there.
    EXPECT_EQ(Close(), 1u) << "the class was unregistered";
    EXPECT_FALSE(Find(kCharmapClass, nullptr));
    EXPECT_EQ(Clipboard(), u"AB");
}

TEST_F(CharmapTest, LongTextIsCutAtTheClipboardsSixtyFourUnits) {
    HWND w = Open();
    ASSERT_TRUE(w);
    std::u16string text(70, u'a');
    // The running alphabet makes a cut at the wrong place or a shifted copy visible, which a
    // single repeated letter would not.
    for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(u'a' + i % 26);
    SetEdit(w, text);
    OnDeviceVoid([&] { SendMessageW(w, WM_COMMAND, IDOK, 0); });
    EXPECT_EQ(Close(), 1u);
    // The 64 units include the closing zero, so 63 of the 70 characters remain.
    EXPECT_EQ(Clipboard(), text.substr(0, 63));
}

TEST_F(CharmapTest, BusyClipboardAtOkLosesTheTextButCloses) {
    OnDeviceVoid([] {
        if (!OpenClipboard(nullptr)) return;
        EmptyClipboard();
        // LPTR gives zeroed, fixed memory that can be used as a pointer directly. Seven units are
        // copied, the six letters and the closing zero. After SetClipboardData() the block belongs
        // to the clipboard and must not be freed here.
        HLOCAL mem = LocalAlloc(LPTR, 8 * sizeof(WCHAR));
        std::char_traits<char16_t>::copy(static_cast<WCHAR*>(mem), u"before", 7);
        SetClipboardData(CF_UNICODETEXT, mem);
        CloseClipboard();
    });
    HWND w = Open();
    ASSERT_TRUE(w);
    TapCell(1, 4);
    ASSERT_EQ(Edit(w), u"A");
    // Another process has the clipboard open while the window takes OK.
    bool opened = false, closed = false;
    OnDeviceVoid([&] {
        opened = OpenClipboard(nullptr) != FALSE;
        // Posted, not sent, so that this side keeps the clipboard open while the window handles OK
        // in its own time during the sleep.
        PostMessageW(w, WM_COMMAND, IDOK, 0);
        Sleep(1000);
        // Looked up before CloseClipboard(), which proves that the window did not wait for the
        // clipboard to become free.
        closed = FindWindowW(kCharmapClass, nullptr) == nullptr;
        CloseClipboard();
    });
    ASSERT_TRUE(opened);
    EXPECT_TRUE(closed);
    EXPECT_EQ(Close(), 1u) << "the window closes without the clipboard";
    EXPECT_FALSE(Find(kCharmapClass, nullptr));
    // The earlier text is still there, so the window did not empty the clipboard it could not
    // open.
    EXPECT_EQ(Clipboard(), u"before");
}

TEST_F(CharmapTest, ASecondCallBringsTheOpenWindowForward) {
    HWND w = Open();
    ASSERT_TRUE(w);
    // Puts the desktop in front first; otherwise the map would still be the foreground window and
    // the check below would pass without the second call doing anything.
    OnDeviceVoid([&] { SetForegroundWindow(FindWindowW(u"DesktopExplorerWindow", nullptr)); });
    Idle();
    // Held apart from runner_, which must go on naming the first call for Close().
    auto second = Dev().Start(u"\\Windows\\charmap.exe", u"");
    ASSERT_TRUE(second);
    // The second call returns 0 at once, while the first goes on until OK and returns 1.
    EXPECT_EQ(Dev().Wait(second), 0u);
    Idle();
    EXPECT_EQ(Find(kCharmapClass, nullptr), w);
    EXPECT_EQ(OnDevice([&]() -> DWORD { return GetForegroundWindow() == w; }), 1u);
    OnDeviceVoid([&] { SendMessageW(w, WM_COMMAND, IDOK, 0); });
    EXPECT_EQ(Close(), 1u);
}

// The map opens on the face the device draws its own texts in, not on the sorted list's first name, and
// its preview shows the accents of capitals: an accented capital's ink rises above the bare capital's.
class CharmapScreenTest : public CharmapTest, public ::testing::WithParamInterface<const char*> {
  protected:
    std::string Profile() const override { return GetParam(); }
    // How many rows of the preview box's inside hold ink while the pen is down on a cell.
    int PreviewInk(HWND w, int group, int column, int row) {
        Choose(w, kCharmapGroupList, group);
        Pen(CellPoint(column, row), lx::user::PenAction::Down);
        RECT box{};
        OnDeviceVoid([&] {
            HWND preview = GetDlgItem(w, kCharmapPreview);
            GetClientRect(preview, &box);
            MapWindowPoints(preview, nullptr, reinterpret_cast<POINT*>(&box), 2);
        });
        auto screen = lx::user::ScreenSnapshot(Dev());
        // Takes the background colour from a point near the lower left corner, where no character
        // is expected to reach; ink there would turn the result around.
        const COLORREF ground = screen->GetPixel(box.left + 1, box.bottom - 2);
        int top = -1, bottom = -1;
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x)
                if (screen->GetPixel(x, y) != ground) {
                    if (top < 0) top = y;
                    bottom = y;
                }
        Pen(CellPoint(column, row), lx::user::PenAction::Up);
        // The height from the first row with ink to the last, both counted, so the gap between an
        // accent and its letter is included. Rows 10 to 29 give 20; a preview without ink gives 0.
        return top < 0 ? 0 : bottom - top + 1;
    }
};

TEST_P(CharmapScreenTest, OpensOnTheDevicesOwnFaceShowingAccents) {
    HWND w = Open();
    ASSERT_TRUE(w);
    std::u16string ui;
    OnDeviceVoid([&] {
        HDC dc = GetDC(nullptr);
        // The system font stands for the face the device draws its own texts in. The old font is
        // selected back before the context is released.
        HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
        WCHAR face[LF_FACESIZE] = {};
        GetTextFaceW(dc, LF_FACESIZE, face);
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
        ui = face;
    });
    EXPECT_EQ(Selected(w, kCharmapFontList), ui);
    // Capitals of Latin (0x40 + column, from its fifth row on) and the same with an accent in Latin-extA.
    struct Pair {
        const char* name;
        int column, extColumn, extRow;
    };
    // The cells follow from the codes: C with dot above is 0x10A, index 10 of Latin-extA, so
    // column 2 of row 1; its capital C is 0x43, column 3 of Latin's row 4.
    const Pair pairs[] = {{"A with macron", 1, 0, 0},
                          {"C with dot above", 3, 2, 1},
                          {"E with caron", 5, 2, 3},
                          {"G with circumflex", 7, 4, 3}};
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.name);
        const auto capital = PreviewInk(w, 0, p.column % 8, 4 + p.column / 8);
        const auto accented = PreviewInk(w, 1, p.extColumn, p.extRow);
        // An accent cut off at the top of the box would leave both heights about the same, so at
        // least two more rows are asked for.
        EXPECT_GE(accented, capital + 2) << "the accent is lost above the capital";
    }
    Choose(w, kCharmapGroupList, 1);
    Pen(CellPoint(2, 1), lx::user::PenAction::Down);
    CplTest::Screenshot("charmap_accent");
    Pen(CellPoint(2, 1), lx::user::PenAction::Up);
    OnDeviceVoid([&] { SendMessageW(w, WM_COMMAND, IDOK, 0); });
    EXPECT_EQ(Close(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Screens, CharmapScreenTest, ::testing::Values("qvga", "vga"),
                         [](const auto& info) { return std::string(info.param); });

// The window with a character touched, as a user sees it, on both screens.
TEST_F(CharmapTest, Screenshot) {
    HWND w = Open();
    ASSERT_TRUE(w);
    Choose(w, kCharmapGroupList, 1);
    TapCell(0, 0);
    TapCell(3, 2);
    // The pen stays down while the picture is taken, as the preview and the codes in the title
    // vanish at the release. The three cells are indexes 0, 19 and 10, hence 0x100, 0x113 and
    // 0x10A in the edit box.
    Pen(CellPoint(2, 1), lx::user::PenAction::Down);
    CplTest::Screenshot("charmap");
    Pen(CellPoint(2, 1), lx::user::PenAction::Up);
    EXPECT_EQ(Edit(w), u"\u0100\u0113\u010A");
}

TEST_F(CharmapVgaTest, Screenshot) {
    HWND w = Open();
    ASSERT_TRUE(w);
    OnDeviceVoid([&] {
        RECT client{};
        GetClientRect(w, &client);
        // Checks the right edge again at this screen's size, where a width that was not scaled
        // along with the rest would show.
        for (int id : {kCharmapFontList, kCharmapGroupList, kCharmapTime}) {
            RECT r{};
            GetWindowRect(GetDlgItem(w, id), &r);
            MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&r), 2);
            EXPECT_LE(r.right, client.right) << id << " passes the window's right edge";
        }
    });
    Choose(w, kCharmapGroupList, 1);
    EXPECT_EQ(ScrollTo(w, SB_THUMBPOSITION, 8), 8);
    Pen(CellPoint(0, 4), lx::user::PenAction::Down);
    EXPECT_EQ(Title(w), u"\u0160 Uni(160),Ans(8a)");
    CplTest::Screenshot("charmap");
    Pen(CellPoint(0, 4), lx::user::PenAction::Up);
    EXPECT_EQ(Edit(w), u"\u0160");
}

// In the applet's translations the window's texts follow the user's language; the touched character's
// title keeps its codes.
struct CharmapTranslation {
    // Serves as the test's name and as the end of the screenshot's name, so each language gets its
    // own picture.
    const char* name;
    DWORD lcid;
    std::u16string title, date, group;
};

class TranslatedCharmapTest : public CharmapTest, public ::testing::WithParamInterface<CharmapTranslation> {};

TEST_P(TranslatedCharmapTest, ShowsTheTranslatedTexts) {
    // Both values are written before Open(), so they are in place when the applet is loaded and
    // the window makes its texts.
    SetDword(HKEY_LOCAL_MACHINE, u"MUI", u"Enable", 1);
    SetDword(HKEY_CURRENT_USER, u"MUI", u"CurLang", GetParam().lcid);
    HWND w = Open();
    ASSERT_TRUE(w);
    EXPECT_EQ(Title(w), GetParam().title);
    EXPECT_EQ(Text(w, kCharmapDate), GetParam().date);
    EXPECT_EQ(Text(w, kCharmapGroupLabel), GetParam().group);
    Pen(CellPoint(1, 0), lx::user::PenAction::Down);
    EXPECT_EQ(Title(w), u"! Uni(21),Ans(21)");
    CplTest::Screenshot(std::string("charmap_") + GetParam().name);
    Pen(CellPoint(1, 0), lx::user::PenAction::Up);
    // The release must bring back the translated title, not the English one.
    EXPECT_EQ(Title(w), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, TranslatedCharmapTest,
    ::testing::Values(CharmapTranslation{"Czech", 0x0405, u"Mapa znak\u016F", u"Datum", u"Skupina:"},
                      CharmapTranslation{"German", 0x0407, u"Zeichentabelle", u"Datum", u"Gruppe:"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lxcpl::test
