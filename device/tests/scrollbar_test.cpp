// Window scroll bars worked by the pen: taps on the arrows and the track, and the thumb dragged with
// SB_THUMBTRACK while the pen moves, SB_THUMBPOSITION where it is lifted and SB_ENDSCROLL; a list box
// scrolled by its thumb; a bar that leaves the window when there is nothing to scroll; the scroll bar
// control telling its parent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gdi/surface.h"
#include "lx/controls.h"
#include "lx/kernel.h"
#include "lx/user.h"
#include "tests/modules/user/user_helpers.h"

using namespace lx;
using namespace lx::test;

namespace {

// Drives scroll bars with injected pen input on a simulated device and checks the scroll messages,
// positions, layout and pixels that result. Window bars report through ScrolledProc, which records
// WM_VSCROLL in the shared Scrolls() list; scroll bar controls are judged by the message log of
// their parent window. A test first builds its window inside StartApp, then sends pen steps and
// lets the device go idle so the messages have arrived before it reads them. Queries on windows go
// through OnDeviceVoid, with results carried out by captured variables. Both records outlive a
// single step, so they are cleared before the part that is measured.
struct Scroll {
    WORD code;
    int pos;       // the position the message carries
    int trackPos;  // what GetScrollInfo's SIF_TRACKPOS said meanwhile
};

// A function-local static, because the window procedure is a plain function with no access to the
// fixture. It outlives a test, so SetUp empties it; otherwise records from one test would be
// counted in the next.
std::vector<Scroll>& Scrolls() {
    static std::vector<Scroll> s;
    return s;
}

// Follows the thumb as programs do: the position is set on every SB_THUMBTRACK.
LRESULT ScrolledProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_VSCROLL) {
        // Asks for SIF_TRACKPOS alone, and while the message is still being handled, since that
        // value describes the drag in progress. It is read before SetScrollPos below so that the
        // handler's own change cannot influence what is recorded.
        SCROLLINFO si{sizeof(SCROLLINFO), SIF_TRACKPOS, 0, 0, 0, 0, 0};
        GetScrollInfo(hwnd, SB_VERT, &si);
        // HIWORD gives an unsigned 16-bit value; the cast to short restores the sign, so a
        // position of -1 would be recorded as -1 and not 65535.
        Scrolls().push_back(Scroll{LOWORD(wp), short(HIWORD(wp)), si.nTrackPos});
        // Dragging only reports positions; the program has to store them. The tests that read
        // Pos() after a drag depend on this line, as SB_THUMBPOSITION is merely recorded.
        if (LOWORD(wp) == SB_THUMBTRACK) SetScrollPos(hwnd, SB_VERT, short(HIWORD(wp)), TRUE);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// The bar of a 240x320 window at 96 dpi: 13 pixels wide at the right, arrows 13 high, so a range of 0..100
// with a page of 10 gives a thumb of 29 pixels on a track from 13 to 307.
constexpr int kBarX = 233;
// The track is 307 - 13 = 294 pixels for 101 values, so a page of 10 takes 294 * 10 / 101 = 29.
// That leaves 294 - 29 = 265 pixels of travel, the figure the tests below use. A change to the
// window height, range or page in Make() must be carried into these constants and into the tap
// heights.
constexpr int kThumbTop = 13, kThumbLen = 29, kTrackEnd = 307;

class ScrollBarTest : public UserTest {
  protected:
    void SetUp() override {
        UserTest::SetUp();
        Scrolls().clear();
    }
    // Creates the window at the screen's origin, so window and screen coordinates agree and pen
    // positions can be written as plain constants. The bar starts at position 0 of 0..100 with a
    // page of 10, which puts the thumb at the top of the track, from 13 to 42.
    void Make() {
        StartApp([this] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = ScrolledProc;
            wc.lpszClassName = u"LxScrolled";
            wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
            RegisterClassW(&wc);
            window = CreateWindowExW(0, u"LxScrolled", u"scrolled", WS_VISIBLE | WS_VSCROLL, 0, 0, 240, 320,
                                     nullptr, nullptr, nullptr, nullptr);
            SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 10, 0, 0};
            SetScrollInfo(window, SB_VERT, &si, TRUE);
        });
        ASSERT_NE(window, nullptr);
    }
    // Waits for idle after each pen step, so the window has handled Down before Move arrives. A
    // drag needs this: Tap() sends a quick tap that is already over when the window sees it, and a
    // thumb touched that way is not dragged.
    void Pen(int x, int y, user::PenAction a) {
        user::InjectPen(Dev(), x, y, a);
        Idle();
    }
    // Reads the position stored in the bar, as opposed to the one a message carried. The initial
    // -1 lies outside the 0..100 range, so a query that did not run cannot look like a real
    // position.
    int Pos() {
        int p = -1;
        OnDeviceVoid([&] { p = GetScrollPos(window, SB_VERT); });
        return p;
    }
    std::vector<WORD> Codes() {
        std::vector<WORD> out;
        for (auto& s : Scrolls()) out.push_back(s.code);
        return out;
    }
    HWND window = nullptr;
};

TEST_F(ScrollBarTest, DraggingTheThumbTracksItThenSetsThePositionWhereThePenIsLifted) {
    Make();
    // The middle of the thumb at position 0: 13 + 14 = 27. Movement counts from this grab point,
    // so the thumb does not jump to centre itself under the pen.
    int grab = kThumbTop + kThumbLen / 2;
    Pen(kBarX, grab, user::PenAction::Down);
    EXPECT_TRUE(Scrolls().empty()) << "holding the thumb scrolls nothing yet";
    // One pixel is 1 * 91 / 265 = 0 positions, so no SB_THUMBTRACK is expected. The next move, 50
    // pixels from the grab point, comes to 50 * 91 / 265 = 17 and is the first one recorded.
    Pen(kBarX, grab + 1, user::PenAction::Move);  // less than one position's worth
    Pen(kBarX, grab + 50, user::PenAction::Move);
    Pen(kBarX + 30, grab + 100, user::PenAction::Move);  // off the bar sideways: the drag goes on
    // Lifted exactly where the last move ended, so SB_THUMBPOSITION must repeat that position and
    // no further SB_THUMBTRACK is due.
    Pen(kBarX + 30, grab + 100, user::PenAction::Up);
    ASSERT_EQ(Codes(), (std::vector<WORD>{SB_THUMBTRACK, SB_THUMBTRACK, SB_THUMBPOSITION, SB_ENDSCROLL}));
    const auto& s = Scrolls();
    EXPECT_GT(s[0].pos, 0);
    EXPECT_GT(s[1].pos, s[0].pos);
    EXPECT_EQ(s[2].pos, s[1].pos) << "the position is where the last track left it";
    // 100 pixels of the 265 the thumb can travel, of the 91 positions it can take.
    EXPECT_NEAR(s[1].pos, 100 * 91 / 265, 1);
    // Only the first two records are tracking messages; the other two belong to the end of the
    // drag and are left out of this check.
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(s[i].trackPos, s[i].pos) << "SIF_TRACKPOS follows the drag";
    EXPECT_EQ(Pos(), s[1].pos);
    // The pen is free again: the next tap on the window is its own.
    HWND capture = reinterpret_cast<HWND>(1);
    // The handle starts as a dummy non-null value, so the null expected below can only come from
    // GetCapture().
    OnDeviceVoid([&] { capture = GetCapture(); });
    EXPECT_EQ(capture, nullptr);
}

TEST_F(ScrollBarTest, TheThumbStopsAtBothEnds) {
    Make();
    int grab = kThumbTop + 5;
    Pen(kBarX, grab, user::PenAction::Down);
    // The pen is 400 - 18 = 382 pixels below the grab point but the thumb has only 265 to travel,
    // so the position is held at 100 - 10 + 1 = 91. The move to -50 is held at 0 in the same way.
    Pen(kBarX, 400, user::PenAction::Move);  // past the bottom of the screen
    EXPECT_EQ(Scrolls().back().pos, 91) << "the last page starts at max - page + 1";
    Pen(kBarX, -50, user::PenAction::Move);
    EXPECT_EQ(Scrolls().back().pos, 0);
    // Comes back from the top end in the same drag: 307 - 18 = 289 pixels still exceeds the 265 of
    // travel, so the position is 91 again. This shows that overshooting one end does not shift the
    // grab point.
    Pen(kBarX, kTrackEnd, user::PenAction::Move);
    Pen(kBarX, kTrackEnd, user::PenAction::Up);
    EXPECT_EQ(Codes().back(), WORD(SB_ENDSCROLL));
    EXPECT_EQ(Pos(), 91);
}

struct TapCase {
    const char* what;
    int y;
    std::vector<WORD> codes;
};

class ScrollBarTap : public ScrollBarTest, public ::testing::WithParamInterface<TapCase> {};

TEST_P(ScrollBarTap, AQuickTapSendsItsPartsCode) {
    Make();
    // Position 40 moves the thumb 40 * 265 / 91 = 116 pixels down, to 129..158, which leaves track
    // on both sides of it. At position 0 there would be no track above the thumb to tap.
    OnDeviceVoid([&] { SetScrollPos(window, SB_VERT, 40, TRUE); });
    Tap(kBarX, GetParam().y);
    EXPECT_EQ(Codes(), GetParam().codes);
}

INSTANTIATE_TEST_SUITE_P(
    Bars, ScrollBarTap,
    ::testing::Values(TapCase{"up arrow", 5, {SB_LINEUP, SB_ENDSCROLL}},
                      TapCase{"down arrow", 315, {SB_LINEDOWN, SB_ENDSCROLL}},
                      TapCase{"track above the thumb", 20, {SB_PAGEUP, SB_ENDSCROLL}},
                      TapCase{"track below the thumb", 300, {SB_PAGEDOWN, SB_ENDSCROLL}},
                      // The pen is up again before the window sees the tap: nothing to drag.
                      TapCase{"thumb", 13 + 40 * 265 / 91 + 14, {SB_THUMBPOSITION, SB_ENDSCROLL}}),
    [](const auto& info) { return CaseName(info.param.what); });

TEST_F(ScrollBarTest, AListBoxFollowsItsThumb) {
    HWND list = nullptr;
    StartApp([&] {
        RegisterLogging(u"LxScrollParent", 0, GetSysColorBrush(COLOR_WINDOW));
        HWND parent = CreateWindowExW(0, u"LxScrollParent", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                      nullptr, nullptr);
        list = CreateWindowExW(0, WC_LISTBOX, u"", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL, 20, 40,
                               200, 160, parent, nullptr, nullptr, nullptr);
        for (int i = 0; i < 40; ++i) {
            std::u16string s = u"row " + FromUtf8(std::to_string(i));
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
        }
    });
    ASSERT_NE(list, nullptr);
    RECT wr{};
    LRESULT itemHeight = 0;
    OnDeviceVoid([&] {
        GetWindowRect(list, &wr);
        itemHeight = SendMessageW(list, LB_GETITEMHEIGHT, 0, 0);
    });
    // Whole rows that fit once the one-pixel border at top and bottom is taken off the height. A
    // row cut off at the bottom does not count, so integer division is what is wanted; with rows
    // of 14 pixels, 158 / 14 gives 11 and the last top row would be 29.
    int visible = int((wr.bottom - wr.top - 2) / itemHeight);
    // One pixel of border and then six more reach the middle of the 13-pixel bar. The height below
    // is built likewise: border, arrow, then three pixels into the thumb, which is at the top as
    // nothing has scrolled yet.
    int x = wr.right - 1 - 6;
    int thumbY = wr.top + 1 + 13 + 3;
    auto top = [&] {
        LRESULT t = 0;
        OnDeviceVoid([&] { t = SendMessageW(list, LB_GETTOPINDEX, 0, 0); });
        return t;
    };
    Pen(x, thumbY, user::PenAction::Down);
    Pen(x, thumbY + 40, user::PenAction::Move);
    LRESULT midway = top();
    EXPECT_GT(midway, 0) << "the list scrolls while the thumb moves";
    Pen(x, wr.bottom + 50, user::PenAction::Move);
    Pen(x, wr.bottom + 50, user::PenAction::Up);
    // At the end of the drag the last of the 40 rows is at the bottom, so the top index is 40 less
    // the rows that fit. The bar's own position, read below, has to agree with what the list
    // shows.
    EXPECT_EQ(top(), 40 - visible);
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
    OnDeviceVoid([&] { GetScrollInfo(list, SB_VERT, &si); });
    EXPECT_EQ(si.nPos, 40 - visible);
    auto screen = user::ScreenSnapshot(Dev());
    EXPECT_TRUE(gdi::WritePng(*screen, std::string(LX_TEST_BUILD_DIR) + "/scrollbar_listbox_240x320.png"));
}

// ---- a bar with nothing to scroll ----

struct RangeCase {
    const char* what;
    UINT mask;
    int min, max;
    UINT page;
    // Separate from the next field because a bar kept by SIF_DISABLENOSCROLL stays on the window
    // and still sends nothing when tapped.
    bool shown;     // the bar stays on the window
    bool scrolls;   // a tap on its arrow sends a scroll request
};

class ScrollBarRange : public ScrollBarTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(ScrollBarRange, TheBarLeavesWhenThePageCoversTheRangeUnlessKept) {
    const RangeCase& c = GetParam();
    Make();
    auto clientWidth = [&] {
        RECT r{};
        OnDeviceVoid([&] { GetClientRect(window, &r); });
        return int(r.right);
    };
    // kBarX is the middle of the 13-pixel bar, so kBarX - 6 = 227 is its left edge and also the
    // client width while the bar is there: 240 - 13.
    ASSERT_EQ(clientWidth(), kBarX - 6);
    // Only the fields named in the mask count. The "position alone" case passes a range and page
    // of zero under SIF_POS, so the 0..100 range from Make() stays and the bar still scrolls. For
    // ranges, the limit is page against max - min + 1: 0..9 with a page of 10 is covered, 0..10
    // has one position to spare.
    SCROLLINFO si{sizeof(SCROLLINFO), c.mask, c.min, c.max, c.page, 0, 0};
    OnDeviceVoid([&] { SetScrollInfo(window, SB_VERT, &si, TRUE); });
    Idle();
    LONG style = 0;
    OnDeviceVoid([&] { style = GetWindowLongW(window, GWL_STYLE); });
    EXPECT_EQ((style & WS_VSCROLL) != 0, c.shown);
    EXPECT_EQ(clientWidth(), c.shown ? kBarX - 6 : 240) << "the client area takes the bar's place";
    bool sized = false;
    for (auto& e : LogOf({window})) sized = sized || e.msg == WM_SIZE;
    // Where the bar has gone, this point belongs to the client area, so the tap must produce no
    // WM_VSCROLL.
    Tap(kBarX, 5);
    EXPECT_EQ(!Scrolls().empty(), c.scrolls);
    // A range that scrolls again brings the bar back.
    Scrolls().clear();
    SCROLLINFO again{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE, 0, 100, 10, 0, 0};
    OnDeviceVoid([&] { SetScrollInfo(window, SB_VERT, &again, TRUE); });
    EXPECT_EQ(clientWidth(), kBarX - 6);
    Tap(kBarX, 315);
    EXPECT_EQ(Codes(), (std::vector<WORD>{SB_LINEDOWN, SB_ENDSCROLL}));
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, ScrollBarRange,
    ::testing::Values(RangeCase{"page covers the range", SIF_RANGE | SIF_PAGE, 0, 9, 10, false, false},
                      RangeCase{"page beyond the range", SIF_RANGE | SIF_PAGE, 0, 4, 10, false, false},
                      RangeCase{"empty range", SIF_RANGE | SIF_PAGE, 0, 0, 0, false, false},
                      RangeCase{"one more than a page", SIF_RANGE | SIF_PAGE, 0, 10, 10, true, true},
                      RangeCase{"kept greyed", SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL, 0, 9, 10, true, false},
                      RangeCase{"position alone", SIF_POS, 0, 0, 0, true, true}),
    [](const auto& info) { return CaseName(info.param.what); });

TEST_F(ScrollBarTest, AGreyedBarShowsNoThumb) {
    Make();
    // Samples one pixel in the middle of the thumb as it stands at position 0, at height 27. Once
    // the bar is greyed, that spot must show something other than the thumb's face.
    auto thumbFace = [&] { return user::ScreenSurface(Dev())->GetPixel(kBarX, kThumbTop + kThumbLen / 2); };
    Idle();
    COLORREF withThumb = thumbFace();
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL, 0, 5, 10, 0, 0};
    OnDeviceVoid([&] { SetScrollInfo(window, SB_VERT, &si, TRUE); });
    Idle();
    EXPECT_NE(thumbFace(), withThumb);
}

// ---- the scroll bar control ----

struct ControlCase {
    const char* what;
    DWORD style;
    double fx, fy;  // where on the control the tap falls, as fractions of its size
    UINT msg;
    std::vector<WORD> codes;
};

class ScrollBarControl : public UserTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ScrollBarControl, ATapTellsTheParentWithTheControlAsLParam) {
    const ControlCase& c = GetParam();
    HWND parent = nullptr, bar = nullptr;
    constexpr int kX = 20, kY = 40, kW = 200, kH = 200;
    // The bar is 16 pixels thick and 200 long in either direction, so the cases can give tap
    // points as fractions and share one test body.
    int w = c.style & SBS_VERT ? 16 : kW, h = c.style & SBS_VERT ? kH : 16;
    StartApp([&] {
        RegisterLogging(u"LxBarParent", 0, GetSysColorBrush(COLOR_WINDOW));
        parent = CreateWindowExW(0, u"LxBarParent", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                                 nullptr);
        bar = CreateWindowExW(0, u"ScrollBar", u"", WS_CHILD | WS_VISIBLE | c.style, kX, kY, w, h, parent,
                              reinterpret_cast<HMENU>(7), nullptr, nullptr);
        // Position 50 puts the thumb near the middle: on a track of 174 pixels it is 174 * 10 /
        // 101 = 17 long and starts 50 * 157 / 91 = 86 along, so it covers 99..116 from the
        // control's edge. The track taps at 0.15 and 0.85 fall at 30 and 170, clear of the thumb
        // and of the 13-pixel arrows.
        SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 10, 50, 0};
        SetScrollInfo(bar, SB_CTL, &si, TRUE);
    });
    ASSERT_NE(bar, nullptr);
    LRESULT pos = 0;
    OnDeviceVoid([&] { pos = SendMessageW(bar, SBM_GETPOS, 0, 0); });
    EXPECT_EQ(pos, 50);
    // Drops what the parent received during creation and set-up, so only the tap's messages are
    // examined.
    MessageLog().clear();
    Tap(kX + int(w * c.fx), kY + int(h * c.fy));
    std::vector<WORD> codes;
    for (auto& e : LogOf({parent}))
        if (e.msg == WM_HSCROLL || e.msg == WM_VSCROLL) {
            // The message has to be checked as well as the code: the horizontal and vertical names
            // share values, SB_LINELEFT being equal to SB_LINEUP, so the code alone does not tell
            // the direction.
            EXPECT_EQ(e.msg, c.msg);
            EXPECT_EQ(e.lParam, reinterpret_cast<LPARAM>(bar));
            codes.push_back(LOWORD(e.wParam));
        }
    EXPECT_EQ(codes, c.codes);
    EXPECT_TRUE(LogOf({bar}).empty()) << "the control does not hear of itself";
}

INSTANTIATE_TEST_SUITE_P(
    Controls, ScrollBarControl,
    ::testing::Values(
        ControlCase{"left arrow", SBS_HORZ, 0.02, 0.5, WM_HSCROLL, {SB_LINELEFT, SB_ENDSCROLL}},
        ControlCase{"right arrow", SBS_HORZ, 0.98, 0.5, WM_HSCROLL, {SB_LINERIGHT, SB_ENDSCROLL}},
        ControlCase{"track left of the thumb", SBS_HORZ, 0.15, 0.5, WM_HSCROLL, {SB_PAGELEFT, SB_ENDSCROLL}},
        ControlCase{"track right of the thumb", SBS_HORZ, 0.85, 0.5, WM_HSCROLL, {SB_PAGERIGHT, SB_ENDSCROLL}},
        ControlCase{"down arrow", SBS_VERT, 0.5, 0.98, WM_VSCROLL, {SB_LINEDOWN, SB_ENDSCROLL}},
        ControlCase{"track above the thumb", SBS_VERT, 0.5, 0.15, WM_VSCROLL, {SB_PAGEUP, SB_ENDSCROLL}}),
    [](const auto& info) { return CaseName(info.param.what); });

class ScrollBarControlTest : public UserTest {
  protected:
    void Make(int min, int max, UINT page, DWORD style = 0) {
        StartApp([&] {
            RegisterLogging(u"LxBarParent", 0, GetSysColorBrush(COLOR_WINDOW));
            parent = CreateWindowExW(0, u"LxBarParent", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                     nullptr, nullptr);
            bar = CreateWindowExW(0, u"SCROLLBAR", u"", WS_CHILD | WS_VISIBLE | SBS_HORZ | style, 20, 40, 200, 16, parent,
                                  nullptr, nullptr, nullptr);
            SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE, min, max, page, 0, 0};
            // Sets the bar up by message, where the test above calls SetScrollInfo with SB_CTL, so
            // both ways in are exercised. Window class names ignore case, which is why SCROLLBAR
            // here and ScrollBar above find the same control.
            SendMessageW(bar, SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&si));
        });
        ASSERT_NE(bar, nullptr);
        MessageLog().clear();
    }
    // Pairs of code and signed position, in order of arrival, taken from the parent's log. The
    // filter on lParam keeps only requests that name this bar as their sender.
    std::vector<std::pair<WORD, int>> Requests() {
        std::vector<std::pair<WORD, int>> out;
        for (auto& e : LogOf({parent}))
            if (e.msg == WM_HSCROLL && e.lParam == reinterpret_cast<LPARAM>(bar))
                out.push_back({LOWORD(e.wParam), short(HIWORD(e.wParam))});
        return out;
    }
    HWND parent = nullptr, bar = nullptr;
};

TEST_F(ScrollBarControlTest, ItsThumbIsDraggedAndItsMessagesSetAndReadTheBar) {
    Make(0, 100, 0);
    LRESULT old = -1, pos = -1;
    int min = -1, max = -1;
    OnDeviceVoid([&] {
        old = SendMessageW(bar, SBM_SETPOS, 250, TRUE);
        pos = SendMessageW(bar, SBM_GETPOS, 0, 0);
        SendMessageW(bar, SBM_GETRANGE, reinterpret_cast<WPARAM>(&min), reinterpret_cast<LPARAM>(&max));
    });
    EXPECT_EQ(old, 0);
    EXPECT_EQ(pos, 100) << "a position beyond the range is held at its end";
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 100);
    // Puts the thumb back at the start of the track, because the pen coordinates below assume it
    // begins right after the left arrow.
    OnDeviceVoid([&] { SetScrollPos(bar, SB_CTL, 0, TRUE); });
    // The thumb sits right after the left arrow (13 pixels); dragged by 60 pixels along a track of 174.
    user::InjectPen(Dev(), 20 + 13 + 3, 48, user::PenAction::Down);
    Idle();
    // The height of 60 lies below the bar, which ends at 56, so this also checks that the drag
    // survives leaving the control.
    user::InjectPen(Dev(), 20 + 13 + 63, 60, user::PenAction::Move);
    Idle();
    user::InjectPen(Dev(), 20 + 13 + 63, 60, user::PenAction::Up);
    Idle();
    auto got = Requests();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].first, SB_THUMBTRACK);
    // A loose lower bound, as the thumb's length with a page of 0 is not fixed here. Even if the
    // thumb had no length, 60 pixels of 174 would be 34 positions of 100, and a longer thumb gives
    // more.
    EXPECT_GT(got[0].second, 20);
    EXPECT_EQ(got[1], std::make_pair(WORD(SB_THUMBPOSITION), got[0].second));
    EXPECT_EQ(got[2].first, SB_ENDSCROLL);
}

TEST_F(ScrollBarControlTest, WithNothingToScrollItIsGreyAndDeaf) {
    Make(0, 9, 10);
    // One tap on the left arrow and one in the middle of the track; neither may reach the parent
    // as a request.
    Tap(20 + 3, 48);
    Tap(20 + 100, 48);
    EXPECT_TRUE(Requests().empty());
    // The arrows are drawn grey, not black.
    auto screen = user::ScreenSurface(Dev());
    bool black = false;
    for (int x = 20; x < 20 + 13; ++x)
        for (int y = 40; y < 56; ++y) black = black || screen->GetPixel(x, y) == RGB(0, 0, 0);
    EXPECT_FALSE(black);
}

TEST_F(ScrollBarControlTest, ATappedBarTakesTheFocusAndShowsItOnItsThumb) {
    // A page of 50 in 101 values gives a thumb of 174 * 50 / 101 = 86 pixels, the width used in
    // the rectangle below. Unlike the other tests of this fixture, this one passes WS_TABSTOP,
    // marking the bar as a control that can hold the focus.
    Make(0, 100, 50, WS_TABSTOP);
    // The thumb covers the left half of the track, from the end of the left arrow (13 pixels).
    RECT thumb{20 + 13, 40, 20 + 13 + 86, 40 + 16};
    auto marks = [&] {
        Idle();
        auto screen = user::ScreenSnapshot(Dev());
        // Packing and unpacking turns the system colour into what the screen's pixel format can
        // hold. Without it, a format with fewer bits could make plain face pixels differ from the
        // expected colour and be counted as marks.
        COLORREF face = screen->Unpack(screen->Pack(GetSysColor(COLOR_BTNFACE)));
        int n = 0;
        for (int y = thumb.top; y < thumb.bottom; ++y)
            for (int x = thumb.left; x < thumb.right; ++x) n += screen->GetPixel(x, y) != face;
        return n;
    };
    // The thumb's edges also differ from the face colour, so the count is compared with this
    // baseline and not with zero. The frame runs round an area of about 86 by 16 pixels, so even
    // with gaps between its dots it adds far more than the 20 asked for.
    int before = marks();
    Tap(20 + 190, 48);  // the track right of the thumb: a page on, the thumb stays put
    EXPECT_GT(marks(), before + 20) << "a dotted frame on the thumb";
}

}  // namespace
