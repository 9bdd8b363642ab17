// The track bar in an application process: what its parent is told for a tap on the channel, a drag of the
// thumb and the keys, how range and position bound each other, tick marks, and how it looks on the small and
// the large screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gdi/surface.h"
#include "lx/commctrl.h"
#include "lx/gdi.h"
#include "tests/modules/user/user_helpers.h"

using namespace lx;
using namespace lx::test;

namespace {

// Drives a track bar with messages, pen and keys and checks what its parent window hears, what the
// bar reports and what it draws. Make starts an application with a new parent and bar; Send, Pen
// and Press then act on that bar and let the device go idle before they return. Meanwhile
// ParentProc logs scroll messages in a list shared by the whole file, which the tests compare with
// the notices they expect. The list only grows between clears, so a test empties it before a step
// it wants to judge alone.
constexpr int kBarId = 31;
constexpr int kBarX = 10, kBarY = 60, kBarW = 200, kBarH = 32;

// One scroll notice the parent got: the message, the code, the position in the high word, and the position
// the bar reported while the parent handled it.
struct Notice {
    UINT msg;
    WORD code;
    WORD pos = 0;
    LONG barPos = -1;
    // Compares all four fields, so a right code with a wrong bar position still fails.
    bool operator==(const Notice&) const = default;
};

// A window procedure is a plain function and can't reach the fixture, so the log lives outside it.
std::vector<Notice>& Notices() {
    static std::vector<Notice> list;
    return list;
}
// Tells ParentProc which bar to expect and to ask. Make sets it after the window exists, so a
// scroll message sent during creation would fail the handle check.
HWND gBar = nullptr;

LRESULT ParentProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_HSCROLL || msg == WM_VSCROLL) {
        EXPECT_EQ(reinterpret_cast<HWND>(lp), gBar) << "the notice names the track bar";
        // The bar is asked from inside the handler, so barPos shows whether it had already moved
        // when the notice came. Reading it after the input would give only the final position.
        Notices().push_back(Notice{msg, LOWORD(wp), HIWORD(wp), LONG(SendMessageW(gBar, TBM_GETPOS, 0, 0))});
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

std::string Describe(const std::vector<Notice>& list) {
    std::string s;
    for (auto& n : list)
        s += std::string("  ") + (n.msg == WM_HSCROLL ? "WM_HSCROLL" : "WM_VSCROLL") +
             " code=" + std::to_string(n.code) + " pos=" + std::to_string(n.pos) +
             " bar=" + std::to_string(n.barPos) + "\n";
    return s;
}

// Variadic because the commas in a braced list of notices would otherwise split it into several
// macro arguments. The do-while makes the macro one statement.
#define EXPECT_NOTICES(...)                                                                 \
    do {                                                                                    \
        std::vector<Notice> want_ = __VA_ARGS__;                                            \
        auto got_ = Notices();                                                              \
        EXPECT_EQ(got_, want_) << "got\n" << Describe(got_) << "want\n" << Describe(want_); \
    } while (0)

constexpr UINT H = WM_HSCROLL, V = WM_VSCROLL;

class TrackBarTest : public UserTest {
  protected:
    void SetUp() override {
        // The log and gBar outlive a test, so what the one before left in them is dropped here.
        UserTest::SetUp();
        Notices().clear();
        gBar = nullptr;
    }

    // May be called several times in one test; parent and bar then refer to the newest windows.
    // The lambda copies the arguments but stores the handles through this.
    void Make(DWORD style, int width = kBarW, int height = kBarH, bool focus = false) {
        bar = nullptr;
        StartApp([=, this] {
            INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_BAR_CLASSES};
            ASSERT_TRUE(InitCommonControlsEx(&icc));
            WNDCLASSW wc{};
            wc.lpfnWndProc = ParentProc;
            wc.lpszClassName = u"LxBarParent";
            wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
            RegisterClassW(&wc);
            parent = CreateWindowExW(0, u"LxBarParent", u"parent", WS_VISIBLE, 0, 0, Screen().x, Screen().y,
                                     nullptr, nullptr, nullptr, nullptr);
            bar =
                CreateWindowExW(0, TRACKBAR_CLASS, u"", WS_CHILD | WS_VISIBLE | style, kBarX, kBarY, width,
                                height, parent, reinterpret_cast<HMENU>(UINT_PTR(kBarId)), nullptr, nullptr);
            ASSERT_NE(bar, nullptr);
            gBar = bar;
            // Injected keys go to the window with the focus, so tests that use Press ask for it.
            if (focus) SetFocus(bar);
        });
        // An ASSERT inside the lambda leaves only the lambda. The handle was set to null at the
        // start, so a bar that was not made shows up here.
        ASSERT_NE(bar, nullptr);
        Notices().clear();
    }
    virtual POINT Screen() { return POINT{240, 320}; }

    // Runs the call on the device and hands the result back through a captured reference. An lp
    // that points to a variable of the test, as in Thumb, has to stay valid until the call is
    // done.
    LRESULT Send(UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
        LRESULT r = 0;
        OnDeviceVoid([&] { r = SendMessageW(bar, msg, wp, lp); });
        Idle();
        return r;
    }
    LONG Pos() { return LONG(Send(TBM_GETPOS)); }
    // A point of the bar's client area in screen coordinates.
    POINT OnScreen(int x, int y) {
        POINT pt{x, y};
        OnDeviceVoid([&] { ClientToScreen(bar, &pt); });
        return pt;
    }
    RECT Thumb() {
        RECT r{};
        Send(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&r));
        return r;
    }
    // Takes client coordinates, which may lie outside the bar: ClientToScreen only shifts them, so
    // a drag off the control is still given from the bar's corner.
    void Pen(POINT client, user::PenAction action) {
        POINT s = OnScreen(client.x, client.y);
        user::InjectPen(Dev(), s.x, s.y, action);
        Idle();
    }
    void Press(BYTE vk) {
        user::InjectKey(Dev(), vk, 0, true);
        // The key's step is handled before the release is injected, which keeps the step and the
        // end of the track apart.
        Idle();
        user::InjectKey(Dev(), vk, 0, false);
        Idle();
    }

    HWND parent = nullptr;
    HWND bar = nullptr;
};

TEST_F(TrackBarTest, RangeAndPositionBoundEachOther) {
    struct Case {
        const char* what;
        std::vector<std::pair<UINT, std::pair<WPARAM, LPARAM>>> sends;
        LONG min, max, pos, page;
    };
    // The expected page is a fifth of the range in whole numbers, but at least 1: 0 to 100 gives
    // 20, 50 to 1050 gives 200, and 1 to 5 gives 4 / 5 = 0, raised to 1. A page set by the program
    // is left alone.
    const std::vector<Case> cases = {
        {"defaults", {}, 0, 100, 0, 20},
        {"a position past the end stops at it", {{TBM_SETPOS, {TRUE, 250}}}, 0, 100, 100, 20},
        {"a position before the start stops at it", {{TBM_SETPOS, {TRUE, -7}}}, 0, 100, 0, 20},
        {"a new range pulls the position in and sets the page to a fifth",
         {{TBM_SETPOS, {TRUE, 90}}, {TBM_SETRANGE, {TRUE, MAKELONG(1, 5)}}},
         1,
         5,
         5,
         1},
        {"the range's ends set one by one",
         {{TBM_SETPOS, {TRUE, 40}}, {TBM_SETRANGEMIN, {TRUE, 50}}, {TBM_SETRANGEMAX, {TRUE, 1050}}},
         50,
         1050,
         50,
         200},
        {"a page size the program chose stays over a new range",
         {{TBM_SETPAGESIZE, {0, 7}}, {TBM_SETRANGE, {TRUE, MAKELONG(0, 1000)}}},
         0,
         1000,
         0,
         7},
        {"negative ends in the 16-bit range message",
         {{TBM_SETRANGE, {TRUE, MAKELONG(WORD(-20), WORD(-10))}}, {TBM_SETPOS, {TRUE, 0}}},
         -20,
         -10,
         -10,
         2},
        {"a reversed range pins the position to its maximum",
         {{TBM_SETRANGEMIN, {TRUE, 80}}, {TBM_SETRANGEMAX, {TRUE, 20}}, {TBM_SETPOS, {TRUE, 50}}},
         80,
         20,
         20,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(TBS_AUTOTICKS);
        // Order matters: with the position at 40, a minimum of 50 lifts it to 50, and the later
        // maximum of 1050 leaves it there.
        for (auto& [msg, args] : c.sends) Send(msg, args.first, args.second);
        EXPECT_EQ(Send(TBM_GETRANGEMIN), c.min);
        EXPECT_EQ(Send(TBM_GETRANGEMAX), c.max);
        EXPECT_EQ(Pos(), c.pos);
        EXPECT_EQ(Send(TBM_GETPAGESIZE), c.page);
        EXPECT_TRUE(Notices().empty()) << "a program's own changes are not notices";
        // Whatever the range, the thumb stays on the control.
        RECT t = Thumb();
        EXPECT_GE(t.left, 0);
        EXPECT_LE(t.right, kBarW);
    }
}

// The default page is 20, so a tap near the right end takes 50 to 70 and one near the left end
// brings it back to 50. Page notices carry 0 in the position word; the bar itself has to be asked
// where it is.
TEST_F(TrackBarTest, TapsOnTheChannelPageTowardThePen) {
    Make(TBS_AUTOTICKS);
    Send(TBM_SETPOS, TRUE, 50);
    RECT t = Thumb();
    int y = (t.top + t.bottom) / 2;
    Tap(OnScreen(kBarW - 8, y).x, OnScreen(kBarW - 8, y).y);
    EXPECT_NOTICES({{H, TB_PAGEDOWN, 0, 70}, {H, TB_ENDTRACK, 0, 70}});
    Notices().clear();
    Advance(1000);
    Tap(OnScreen(6, y).x, OnScreen(6, y).y);
    EXPECT_NOTICES({{H, TB_PAGEUP, 0, 50}, {H, TB_ENDTRACK, 0, 50}});
    Notices().clear();
    // Held on the channel, the thumb pages again and again until it reaches the pen, then stops.
    Pen(POINT{kBarW - 8, y}, user::PenAction::Down);
    // Long enough for all the repeats: 50 goes to 70, 90 and then 100, where the range cuts the
    // last page short.
    Advance(3000);
    Pen(POINT{kBarW - 8, y}, user::PenAction::Up);
    ASSERT_GE(Notices().size(), 3u);
    // The bound leaves out the last notice, which is the end of the track and is checked
    // separately.
    for (size_t i = 0; i + 1 < Notices().size(); ++i) EXPECT_EQ(Notices()[i].code, TB_PAGEDOWN) << i;
    EXPECT_EQ(Notices().back().code, TB_ENDTRACK);
    EXPECT_EQ(Pos(), 100) << Describe(Notices());
    EXPECT_EQ(Notices().size(), 4u) << "50 to 100 is three pages of 20, then the end of the track";
}

TEST_F(TrackBarTest, DraggingTheThumbTracksAndEndsWithItsPosition) {
    Make(TBS_AUTOTICKS);
    // A new bar stands at 0, so this is the thumb at its first place; the travel worked out below
    // relies on that.
    RECT t = Thumb();
    POINT start{(t.left + t.right) / 2, (t.top + t.bottom) / 2};
    Pen(start, user::PenAction::Down);
    EXPECT_TRUE(Notices().empty()) << "putting the pen on the thumb moves nothing yet";
    RECT channel{};
    Send(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
    // The last centre lies as far from the right edge as the first does from the left, so twice
    // the first centre comes off the width. With a centre at 10, for example, the travel would be
    // 199 - 20 = 179.
    int travel = (kBarW - 1 - 2 * (t.left + (t.right - t.left) / 2));  // from the first centre to the last
    Pen(POINT{start.x + travel / 2, start.y}, user::PenAction::Move);
    Pen(POINT{start.x + travel / 2, start.y + 40}, user::PenAction::Move);  // off the bar, same place along
    Pen(POINT{start.x + travel * 3 / 4, start.y}, user::PenAction::Move);
    Pen(POINT{start.x + travel * 3 / 4, start.y}, user::PenAction::Up);
    // Five pen events give four notices: none for the pen going down or for the move that changes
    // only y, one for each of the other two moves, and two for lifting the pen.
    ASSERT_EQ(Notices().size(), 4u) << Describe(Notices());
    EXPECT_EQ(Notices()[0].code, TB_THUMBTRACK);
    // Half the travel over 0 to 100 is 50, and three quarters is 75 below; the margin of 2 takes
    // up rounding to whole pixels.
    EXPECT_NEAR(Notices()[0].pos, 50, 2);
    EXPECT_EQ(LONG(Notices()[0].pos), Notices()[0].barPos) << "the bar has moved when the parent hears";
    EXPECT_EQ(Notices()[1].code, TB_THUMBTRACK);
    EXPECT_NEAR(Notices()[1].pos, 75, 2);
    // Lifting the pen repeats the last tracked position; it does not work out a new one.
    EXPECT_EQ(Notices()[2], (Notice{H, TB_THUMBPOSITION, Notices()[1].pos, Notices()[1].barPos}));
    EXPECT_EQ(Notices()[3].code, TB_ENDTRACK);
    EXPECT_EQ(Pos(), LONG(Notices()[1].pos));
    // Dragged past the end, the thumb stops at the maximum.
    Notices().clear();
    Advance(1000);
    t = Thumb();
    start = POINT{(t.left + t.right) / 2, (t.top + t.bottom) / 2};
    Pen(start, user::PenAction::Down);
    Pen(POINT{start.x + 500, start.y}, user::PenAction::Move);
    Pen(POINT{start.x + 500, start.y}, user::PenAction::Up);
    // Only the two thumb codes carry the position in the message. TB_ENDTRACK has 0 there although
    // the bar stands at 100.
    EXPECT_NOTICES({{H, TB_THUMBTRACK, 100, 100}, {H, TB_THUMBPOSITION, 100, 100}, {H, TB_ENDTRACK, 0, 100}});
}

TEST_F(TrackBarTest, KeysStepByLineAndPageAndEndTheTrackOnRelease) {
    struct Case {
        const char* what;
        LONG from;
        BYTE vk;
        std::vector<Notice> want;
    };
    // A line is 1 and a page 20. A key that can't move the thumb sends no step notice, but its
    // release still ends the track, so those cases expect TB_ENDTRACK alone.
    const std::vector<Case> cases = {
        {"right is a line down", 10, VK_RIGHT, {{H, TB_LINEDOWN, 0, 11}, {H, TB_ENDTRACK, 0, 11}}},
        {"down is a line down", 10, VK_DOWN, {{H, TB_LINEDOWN, 0, 11}, {H, TB_ENDTRACK, 0, 11}}},
        {"left is a line up", 10, VK_LEFT, {{H, TB_LINEUP, 0, 9}, {H, TB_ENDTRACK, 0, 9}}},
        {"page down", 10, VK_NEXT, {{H, TB_PAGEDOWN, 0, 30}, {H, TB_ENDTRACK, 0, 30}}},
        {"page up stops at the start", 10, VK_PRIOR, {{H, TB_PAGEUP, 0, 0}, {H, TB_ENDTRACK, 0, 0}}},
        {"home", 10, VK_HOME, {{H, TB_TOP, 0, 0}, {H, TB_ENDTRACK, 0, 0}}},
        {"end", 10, VK_END, {{H, TB_BOTTOM, 0, 100}, {H, TB_ENDTRACK, 0, 100}}},
        {"left at the start moves nothing", 0, VK_LEFT, {{H, TB_ENDTRACK, 0, 0}}},
        {"end at the end moves nothing", 100, VK_END, {{H, TB_ENDTRACK, 0, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(TBS_AUTOTICKS, kBarW, kBarH, true);
        Send(TBM_SETPOS, TRUE, c.from);
        Notices().clear();
        Press(c.vk);
        EXPECT_NOTICES(c.want);
    }
}

// Positions grow downwards: the down key takes 0 to 1, and a tap near the lower end adds a page of
// 20 to make 21.
TEST_F(TrackBarTest, AVerticalBarTellsThroughWmVscroll) {
    Make(TBS_VERT | TBS_AUTOTICKS, 32, 200, true);
    Press(VK_DOWN);
    EXPECT_NOTICES({{V, TB_LINEDOWN, 0, 1}, {V, TB_ENDTRACK, 0, 1}});
    Notices().clear();
    RECT t = Thumb();
    EXPECT_GT(t.bottom - t.top, 0);
    EXPECT_LT(t.bottom - t.top, t.right - t.left) << "the thumb lies across a vertical channel";
    int x = (t.left + t.right) / 2;
    Tap(OnScreen(x, 200 - 8).x, OnScreen(x, 200 - 8).y);
    EXPECT_NOTICES({{V, TB_PAGEDOWN, 0, 21}, {V, TB_ENDTRACK, 0, 21}});
}

TEST_F(TrackBarTest, TickMarks) {
    Make(TBS_AUTOTICKS);
    // The starting frequency is 1 over 0 to 100. With 10 it leaves 0, 10 and so on up to 100,
    // which makes 11.
    EXPECT_EQ(Send(TBM_GETNUMTICS), 101) << "every position between the ends, and the ends";
    Send(TBM_SETTICFREQ, 10);
    EXPECT_EQ(Send(TBM_GETNUMTICS), 11);
    // TBM_GETTIC counts only the ticks between the ends: index 0 is 10, index 8 is 90, and index 9
    // would be the end itself, so it gives -1.
    EXPECT_EQ(Send(TBM_GETTIC, 0), 10);
    EXPECT_EQ(Send(TBM_GETTIC, 8), 90);
    EXPECT_EQ(Send(TBM_GETTIC, 9), -1);
    EXPECT_LT(Send(TBM_GETTICPOS, 0), Send(TBM_GETTICPOS, 1));
    // A new range puts the automatic ticks where the frequency says.
    Send(TBM_SETRANGE, TRUE, MAKELONG(1, 5));
    // The frequency is still 10, so no tick fits between 1 and 5 and only the ends are left. At 1,
    // the ticks 2, 3 and 4 join them.
    EXPECT_EQ(Send(TBM_GETNUMTICS), 2);
    Send(TBM_SETTICFREQ, 1);
    EXPECT_EQ(Send(TBM_GETNUMTICS), 5);
    // Ticks set one by one must lie in the range.
    Make(0);
    EXPECT_EQ(Send(TBM_GETNUMTICS), 2) << "the ends only";
    EXPECT_TRUE(Send(TBM_SETTIC, 0, 30));
    EXPECT_FALSE(Send(TBM_SETTIC, 0, 101));
    EXPECT_FALSE(Send(TBM_SETTIC, 0, -1));
    EXPECT_EQ(Send(TBM_GETNUMTICS), 3);
    auto* tics = reinterpret_cast<const LONG*>(Send(TBM_GETPTICS));
    ASSERT_NE(tics, nullptr);
    // The array leaves out the ends too, so its first entry is the tick set at 30 and not the
    // minimum.
    EXPECT_EQ(tics[0], 30);
    Send(TBM_CLEARTICS, TRUE);
    // Clearing takes away the tick at 30, but the two ends still count.
    EXPECT_EQ(Send(TBM_GETNUMTICS), 2);
    Make(TBS_NOTICKS | TBS_AUTOTICKS);
    // TBS_NOTICKS wins over TBS_AUTOTICKS and drops even the ends.
    EXPECT_EQ(Send(TBM_GETNUMTICS), 0);
}

// ---- how it looks ----

class TrackBarLookTest : public TrackBarTest, public ::testing::WithParamInterface<bool> {
  protected:
    // Has to agree with Screen below, which sizes the parent window: the profile sets the device's
    // display, Screen the window that fills it.
    std::string ProfileExtra() override { return GetParam() ? "width=480\nheight=640\ndpi=192\n" : ""; }
    POINT Screen() override { return GetParam() ? POINT{480, 640} : POINT{240, 320}; }
};

TEST_P(TrackBarLookTest, ChannelTicksBelowAndAThumb) {
    bool large = GetParam();
    // The large screen doubles both size and dpi, so each pixel measure below is multiplied by
    // this.
    int s = large ? 2 : 1;
    Make(TBS_AUTOTICKS, kBarW * s, kBarH * s, true);
    Send(TBM_SETRANGE, TRUE, MAKELONG(1, 5));
    Send(TBM_SETTICFREQ, 1);
    Send(TBM_SETPOS, TRUE, 2);
    auto screen = user::ScreenSurface(Dev());
    std::string path = std::string(LX_TEST_BUILD_DIR) + (large ? "/trackbar_480.png" : "/trackbar_240.png");
    ASSERT_TRUE(gdi::WritePng(*screen, path));
    // All three channels must be below 100, so the thumb's grey of about 192 does not pass for a
    // tick or an edge.
    auto dark = [](COLORREF c) { return GetRValue(c) < 100 && GetGValue(c) < 100 && GetBValue(c) < 100; };
    RECT t = Thumb();
    // The rectangle's right and bottom lie just outside it, so the thumb's last column is br.x - 1
    // and the ticks are looked for from row br.y on.
    POINT tl = OnScreen(t.left, t.top), br = OnScreen(t.right, t.bottom);
    EXPECT_GE(t.right - t.left, 10 * s) << "the thumb is wide enough to take a pen";
    EXPECT_GE(t.bottom - t.top, 12 * s);
    // The thumb's face is grey, its right edge dark, and it points down at the ticks below it.
    COLORREF face = screen->GetPixel((tl.x + br.x) / 2, tl.y + 3 * s);
    EXPECT_NEAR(GetRValue(face), 192, 8);
    EXPECT_NEAR(GetGValue(face), 192, 8);
    EXPECT_NEAR(GetBValue(face), 192, 8);
    EXPECT_TRUE(dark(screen->GetPixel(br.x - 1, tl.y + 3 * s)));
    // Looks just inside the lower left corner, which the thumb leaves empty as it narrows to its
    // point.
    EXPECT_FALSE(dark(screen->GetPixel(tl.x + 1, br.y - 2))) << "the point's corner is left off";
    // Each of the five positions has a tick below the thumb.
    int found = 0;
    for (int x = OnScreen(2 * s, 0).x; x < OnScreen(kBarW * s - 2 * s, 0).x; ++x) {
        bool tick = false;
        for (int y = br.y; y < br.y + 6 * s; ++y) tick = tick || dark(screen->GetPixel(x, y));
        // A tick is counted only at its first dark column, so a wide one counts once: with columns
        // 40 and 41 dark, 40 adds one and 41 is skipped. The x > 0 test keeps the lookup from
        // reading column -1.
        bool before = x > 0 && [&] {
            for (int y = br.y; y < br.y + 6 * s; ++y)
                if (dark(screen->GetPixel(x - 1, y))) return true;
            return false;
        }();
        if (tick && !before) ++found;
    }
    EXPECT_EQ(found, 5);
}

INSTANTIATE_TEST_SUITE_P(Screens, TrackBarLookTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Large" : "Small"; });

}  // namespace
