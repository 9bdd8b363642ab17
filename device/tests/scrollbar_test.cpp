// Window scroll bars worked by the pen: taps on the arrows and the track, and the thumb dragged with
// SB_THUMBTRACK while the pen moves, SB_THUMBPOSITION where it is lifted and SB_ENDSCROLL; a list box
// scrolled by its thumb.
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

struct Scroll {
    WORD code;
    int pos;       // the position the message carries
    int trackPos;  // what GetScrollInfo's SIF_TRACKPOS said meanwhile
};

std::vector<Scroll>& Scrolls() {
    static std::vector<Scroll> s;
    return s;
}

// Follows the thumb as programs do: the position is set on every SB_THUMBTRACK.
LRESULT ScrolledProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_VSCROLL) {
        SCROLLINFO si{sizeof(SCROLLINFO), SIF_TRACKPOS, 0, 0, 0, 0, 0};
        GetScrollInfo(hwnd, SB_VERT, &si);
        Scrolls().push_back(Scroll{LOWORD(wp), short(HIWORD(wp)), si.nTrackPos});
        if (LOWORD(wp) == SB_THUMBTRACK) SetScrollPos(hwnd, SB_VERT, short(HIWORD(wp)), TRUE);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// The bar of a 240x320 window at 96 dpi: 13 pixels wide at the right, arrows 13 high, so a range of 0..100
// with a page of 10 gives a thumb of 29 pixels on a track from 13 to 307.
constexpr int kBarX = 233;
constexpr int kThumbTop = 13, kThumbLen = 29, kTrackEnd = 307;

class ScrollBarTest : public UserTest {
  protected:
    void SetUp() override {
        UserTest::SetUp();
        Scrolls().clear();
    }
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
    void Pen(int x, int y, user::PenAction a) {
        user::InjectPen(Dev(), x, y, a);
        Idle();
    }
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
    int grab = kThumbTop + kThumbLen / 2;
    Pen(kBarX, grab, user::PenAction::Down);
    EXPECT_TRUE(Scrolls().empty()) << "holding the thumb scrolls nothing yet";
    Pen(kBarX, grab + 1, user::PenAction::Move);  // less than one position's worth
    Pen(kBarX, grab + 50, user::PenAction::Move);
    Pen(kBarX + 30, grab + 100, user::PenAction::Move);  // off the bar sideways: the drag goes on
    Pen(kBarX + 30, grab + 100, user::PenAction::Up);
    ASSERT_EQ(Codes(), (std::vector<WORD>{SB_THUMBTRACK, SB_THUMBTRACK, SB_THUMBPOSITION, SB_ENDSCROLL}));
    const auto& s = Scrolls();
    EXPECT_GT(s[0].pos, 0);
    EXPECT_GT(s[1].pos, s[0].pos);
    EXPECT_EQ(s[2].pos, s[1].pos) << "the position is where the last track left it";
    // 100 pixels of the 265 the thumb can travel, of the 91 positions it can take.
    EXPECT_NEAR(s[1].pos, 100 * 91 / 265, 1);
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(s[i].trackPos, s[i].pos) << "SIF_TRACKPOS follows the drag";
    EXPECT_EQ(Pos(), s[1].pos);
    // The pen is free again: the next tap on the window is its own.
    HWND capture = reinterpret_cast<HWND>(1);
    OnDeviceVoid([&] { capture = GetCapture(); });
    EXPECT_EQ(capture, nullptr);
}

TEST_F(ScrollBarTest, TheThumbStopsAtBothEnds) {
    Make();
    int grab = kThumbTop + 5;
    Pen(kBarX, grab, user::PenAction::Down);
    Pen(kBarX, 400, user::PenAction::Move);  // past the bottom of the screen
    EXPECT_EQ(Scrolls().back().pos, 91) << "the last page starts at max - page + 1";
    Pen(kBarX, -50, user::PenAction::Move);
    EXPECT_EQ(Scrolls().back().pos, 0);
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
    int visible = int((wr.bottom - wr.top - 2) / itemHeight);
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
    EXPECT_EQ(top(), 40 - visible);
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
    OnDeviceVoid([&] { GetScrollInfo(list, SB_VERT, &si); });
    EXPECT_EQ(si.nPos, 40 - visible);
    auto screen = user::ScreenSnapshot(Dev());
    EXPECT_TRUE(gdi::WritePng(*screen, std::string(LX_TEST_BUILD_DIR) + "/scrollbar_listbox_240x320.png"));
}

}  // namespace
