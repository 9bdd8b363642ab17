// The screen: top-level windows paint into their own surfaces and are composed in z-order; children draw
// into their top-level window's surface, clipped by their ancestors.
#include <gtest/gtest.h>

#include "lx/gdi.h"
#include "lx/kernel.h"
#include "lx/user.h"
#include "tests/modules/user/user_helpers.h"

using namespace lx;
using namespace lx::test;

namespace {

// The channels are 0 or 255, so the tests compare pixels with these directly, while Background()
// has to convert its colour first.
constexpr COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255), kGreen = RGB(0, 255, 0),
                   kWhite = RGB(255, 255, 255);

class UserScreenTest : public UserTest {
  protected:
    COLORREF At(int x, int y) { return user::ScreenSurface(Dev())->GetPixel(x, y); }
    COLORREF Background() {
        auto s = user::ScreenSurface(Dev());
        // Packing and unpacking rounds the system colour to what the surface can store; the
        // unrounded colour might not equal a pixel read back.
        return s->Unpack(s->Pack(GetSysColor(COLOR_BACKGROUND)));
    }
    // Runs f on a device thread of a passing process (the windows belong to the app process).
    void Do(std::function<void()> f) {
        OnDevice([&]() -> DWORD {
            f();
            return 0;
        });
        // The windows belong to another process, which has to run before its repainting shows on
        // the screen.
        Idle();
    }
};

TEST_F(UserScreenTest, OverlappingWindowsComposeInZOrder) {
    HWND red = nullptr, blue = nullptr;
    StartApp([&] {
        RegisterLogging(u"LxRed", 0, CreateSolidBrush(kRed));
        RegisterLogging(u"LxBlue", 0, CreateSolidBrush(kBlue));
        red = CreateWindowExW(0, u"LxRed", u"red", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                              nullptr);
        blue = CreateWindowExW(0, u"LxBlue", u"blue", WS_VISIBLE, 50, 50, 100, 100, nullptr, nullptr, nullptr,
                               nullptr);
    });
    // Kept to show later that changes to the screen raise the counter.
    uint64_t generation = user::ScreenGeneration(Dev());
    // Red covers 0 to 99 and blue 50 to 149 in both directions, so (25,25) is red alone, (75,75)
    // is the overlap and (140,140) is blue alone.
    EXPECT_EQ(At(25, 25), kRed);
    EXPECT_EQ(At(75, 75), kBlue);  // the newer window is on top
    EXPECT_EQ(At(140, 140), kBlue);
    EXPECT_EQ(At(200, 200), Background());

    // A snapshot keeps what the screen showed.
    auto snapshot = user::ScreenSnapshot(Dev());
    Do([&] { SetForegroundWindow(red); });
    // The snapshot still has blue in the overlap although the live screen now shows red there.
    EXPECT_EQ(snapshot->GetPixel(75, 75), kBlue);
    EXPECT_EQ(At(75, 75), kRed);
    EXPECT_EQ(At(140, 140), kBlue);
    EXPECT_GT(user::ScreenGeneration(Dev()), generation);

    Do([&] { ShowWindow(red, SW_HIDE); });
    EXPECT_EQ(At(25, 25), Background());
    EXPECT_EQ(At(75, 75), kBlue);

    // Red is still hidden, so what blue uncovers at (140,140) is the background.
    Do([&] { MoveWindow(blue, 0, 0, 100, 100, TRUE); });
    EXPECT_EQ(At(25, 25), kBlue);
    EXPECT_EQ(At(140, 140), Background());

    std::string dump = user::DumpWindows(Dev());
    EXPECT_NE(dump.find("LxBlue \"blue\" (0,0,100,100) visible"), std::string::npos) << dump;
    // The dump lists a hidden window too, with the rectangle it had.
    EXPECT_NE(dump.find("LxRed \"red\" (0,0,100,100) hidden"), std::string::npos) << dump;
}

TEST_F(UserScreenTest, ChildrenDrawIntoTheirTopLevelSurfaceClippedByAncestors) {
    HWND top = nullptr;
    StartApp([&] {
        RegisterLogging(u"LxWhite", 0, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
        RegisterLogging(u"LxGreen", 0, CreateSolidBrush(kGreen));
        top = CreateWindowExW(0, u"LxWhite", u"", WS_VISIBLE, 20, 20, 100, 100, nullptr, nullptr, nullptr,
                              nullptr);
        HWND middle = CreateWindowExW(0, u"LxWhite", u"", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, top, nullptr,
                                      nullptr, nullptr);
        // Reaches from (30,30) to (80,80) in the middle window, beyond its right and bottom edges.
        CreateWindowExW(0, u"LxGreen", u"", WS_CHILD | WS_VISIBLE, 30, 30, 50, 50, middle, nullptr, nullptr,
                        nullptr);
    });
    // The middle window covers 30 to 79 on the screen and green starts at 60, so green shows from
    // 60 to 79. The point at 65 is inside that part; the one at 85 is past the middle window,
    // where the top window's white shows.
    EXPECT_EQ(At(20 + 10 + 35, 20 + 10 + 35), kGreen);
    EXPECT_EQ(At(20 + 10 + 55, 20 + 10 + 55), kWhite);  // outside the middle window: clipped
    EXPECT_EQ(At(20 + 5, 20 + 5), kWhite);

    // Drawing through GetDC shows once the DC is released.
    Do([&] {
        // The DC belongs to the drawing, not the thread, so a helper process may draw for the test.
        HDC dc = GetDC(top);
        // The DC starts at the window's client origin, (20,20) on the screen, so this fills 20 to
        // 29: (25,25) turns blue and (35,35) stays white.
        RECT r{0, 0, 10, 10};
        FillRect(dc, &r, CreateSolidBrush(kBlue));
        ReleaseDC(top, dc);
    });
    EXPECT_EQ(At(25, 25), kBlue);
    EXPECT_EQ(At(35, 35), kWhite);
}

TEST_F(UserScreenTest, MetricsFollowTheProfileScreen) {
    OnDevice([]() -> DWORD {
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 240);
        EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 320);
        EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 13);
        RECT clip;
        EXPECT_TRUE(GetClipCursor(&clip));
        // With no clip set, the cursor may go anywhere on the 240 by 320 screen.
        EXPECT_EQ(clip.right, 240);
        EXPECT_EQ(clip.bottom, 320);
        HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
        HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
        EXPECT_NE(wait, nullptr);
        EXPECT_NE(wait, arrow);
        HCURSOR before = SetCursor(wait);
        // SetCursor returns the cursor it replaces, so putting the old one back must give the wait
        // cursor.
        EXPECT_EQ(SetCursor(before), wait);
        return 0;
    });
}

TEST_F(UserScreenTest, TheShellsWorkAreaAndRotationReachNewWindowsAndMetrics) {
    // Leaves out 26 pixels at the top and 26 at the bottom of the 320 pixel high screen.
    user::SetWorkArea(Dev(), RECT{0, 26, 240, 294});
    OnDevice([this]() -> DWORD {
        RegisterLogging(u"LxArea");
        // CW_USEDEFAULT for position and size makes the window fill the work area, not the screen.
        HWND h = CreateWindowExW(0, u"LxArea", u"", 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        RECT r;
        GetWindowRect(h, &r);
        EXPECT_EQ(r.top, 26);
        EXPECT_EQ(r.bottom, 294);
        // Swaps width and height while the process is running; the metrics and the desktop window
        // must follow at once.
        user::ResizeScreen(Dev(), 320, 240);
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 320);
        EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 240);
        GetClientRect(GetDesktopWindow(), &r);
        EXPECT_EQ(r.right, 320);
        return 0;
    });
    EXPECT_EQ(user::ScreenSurface(Dev())->Width(), 320);
}

class UserVgaScreenTest : public UserScreenTest {
  protected:
    // Added to the device profile, so the same fixture starts with a larger screen at twice the 96
    // dpi.
    std::string ProfileExtra() override { return "width=480\nheight=640\ndpi=192\n"; }
};

TEST_F(UserVgaScreenTest, MetricsScaleWithTheDpi) {
    OnDevice([]() -> DWORD {
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 480);
        // 13 pixels at 96 dpi become 13 * 192 / 96 = 26.
        EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 26);
        EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 52);
        return 0;
    });
    EXPECT_EQ(user::ScreenSurface(Dev())->Width(), 480);
    EXPECT_EQ(user::ScreenSurface(Dev())->BitsPerPixel(), 16);
}

}  // namespace
