// Display rotation: ChangeDisplaySettingsEx reports the orientation with CDS_TEST and turns the screen with
// CDS_RESET: the metrics swap, full-screen windows follow, top-level windows hear WM_SETTINGCHANGE 0x3002.
#include <gtest/gtest.h>

#include "kernel/regutil.h"
#include "lx/display.h"
#include "lx/registry.h"
#include "tests/modules/shell/shell_helpers.h"

using namespace lx;
using namespace lx::test;

namespace {

// Turns the test device's screen through ChangeDisplaySettingsExW and checks what follows:
// metrics, screen surface, window rectangles, notices and the stored angle. Change is the common
// path; it fills a DEVMODEW, makes the call on the device and can hand the structure back. Current
// builds on it with CDS_TEST, which reads the orientation without turning anything, and Metrics
// reads the size that programs see. The last test also reopens the device, so it depends on the
// registry outliving it.
class ShellRotationTest : public ShellTest {
  protected:
    LONG Change(DWORD fields, DWORD orientation, DWORD flags, DEVMODEW* out = nullptr) {
        LONG r = 0;
        Do([&] {
            DEVMODEW mode{};
            mode.dmSize = sizeof mode;
            mode.dmFields = fields;
            mode.dmDisplayOrientation = orientation;
            r = ChangeDisplaySettingsExW(nullptr, &mode, nullptr, flags, nullptr);
            // The call answers queries by writing into the same structure, so it is copied out
            // afterwards, whatever the result was.
            if (out) *out = mode;
        });
        return r;
    }
    DWORD Current() {
        DEVMODEW mode{};
        // Seeded with 0xFF because DMDO_0 is itself zero: a call that wrote nothing would
        // otherwise pass for an upright screen.
        EXPECT_EQ(Change(DM_DISPLAYORIENTATION, 0xFF, CDS_TEST, &mode), DISP_CHANGE_SUCCESSFUL);
        return mode.dmDisplayOrientation;
    }
    SIZE Metrics() {
        SIZE s{};
        Do([&] { s = SIZE{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; });
        return s;
    }
};

TEST_F(ShellRotationTest, TestModeReportsTheOrientationAndWhatTheDisplaySupports) {
    EXPECT_EQ(Current(), DWORD(DMDO_0));
    DEVMODEW mode{};
    ASSERT_EQ(Change(DM_DISPLAYQUERYORIENTATION, 0, CDS_TEST, &mode), DISP_CHANGE_SUCCESSFUL);
    // For this query the field holds the possible turns combined with OR, not a single
    // orientation.
    EXPECT_EQ(mode.dmDisplayOrientation, DWORD(DMDO_90 | DMDO_180 | DMDO_270));
    ASSERT_EQ(Change(DM_PELSWIDTH | DM_PELSHEIGHT, 0, CDS_TEST, &mode), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(mode.dmPelsWidth, 240u);
    EXPECT_EQ(mode.dmPelsHeight, 320u);
}

TEST_F(ShellRotationTest, TurningTheScreenSwapsItsSizeAndResizesFullScreenWindows) {
    HWND full = SolidWindow(RGB(255, 0, 0), RECT{0, 0, 240, 320}, u"LxRotFull");
    HWND work = SolidWindow(RGB(0, 255, 0), RECT{0, 26, 240, 320}, u"LxRotWork");
    HWND small = SolidWindow(RGB(0, 0, 255), RECT{10, 40, 110, 140}, u"LxRotSmall");
    // Drops the messages from creating the windows, so that the count of notices below belongs to
    // the turn alone.
    MessageLog().clear();

    ASSERT_EQ(Change(DM_DISPLAYORIENTATION, DMDO_90, CDS_RESET), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(Current(), DWORD(DMDO_90));
    SIZE s = Metrics();
    EXPECT_EQ(s.cx, 320);
    EXPECT_EQ(s.cy, 240);
    EXPECT_EQ(user::ScreenSurface(Dev())->Width(), 320);
    EXPECT_RECT(RectOf(full), 0, 0, 320, 240);
    // The top stays at 26 while the other edges follow the screen: 0, 26, 240, 320 becomes 0, 26,
    // 320, 240. The small window, which matched neither the screen nor the area below the taskbar,
    // is left alone.
    EXPECT_RECT(RectOf(work), 0, 26, 320, 240);
    EXPECT_RECT(RectOf(small), 10, 40, 110, 140);
    EXPECT_RECT(RectOf(Find(shell::kTaskbarClass)), 0, 0, 320, 26);
    EXPECT_RECT(RectOf(Find(shell::kDesktopClass)), 0, 26, 320, 240);
    EXPECT_RECT(user::WorkArea(Dev()), 0, 26, 320, 240);
    for (HWND w : {full, work, small}) {
        int notices = 0;
        for (auto& e : LogOf({w}))
            if (e.msg == WM_SETTINGCHANGE && e.wParam == SETTINGCHANGE_RESET) ++notices;
        EXPECT_EQ(notices, 1) << Describe(LogOf({w}), {w});
    }

    // What the product does to turn back: 90 becomes 270, a portrait screen again only at 0.
    ASSERT_EQ(Change(DM_DISPLAYORIENTATION, DMDO_270, CDS_RESET), DISP_CHANGE_SUCCESSFUL);
    // Going from 90 to 270 degrees keeps the screen on its side, so the width stays 320.
    EXPECT_EQ(Metrics().cx, 320);
    ASSERT_EQ(Change(DM_DISPLAYORIENTATION, DMDO_0, CDS_RESET), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(Metrics().cx, 240);
    EXPECT_RECT(RectOf(full), 0, 0, 240, 320);
}

TEST_F(ShellRotationTest, RefusesWhatItCannotDo) {
    EXPECT_EQ(Change(DM_DISPLAYORIENTATION, 3, CDS_RESET), DISP_CHANGE_BADMODE);
    EXPECT_EQ(Current(), DWORD(DMDO_0));
    LONG r = 0;
    Do([&] {
        r = ChangeDisplaySettingsExW(nullptr, nullptr, nullptr, CDS_TEST, nullptr);
        // Checked inside the lambda because r is reused for the second call.
        EXPECT_EQ(r, DISP_CHANGE_BADPARAM);
        DEVMODEW small{};
        small.dmSize = 40;  // too short to hold the orientation
        small.dmFields = DM_DISPLAYORIENTATION;
        r = ChangeDisplaySettingsExW(nullptr, &small, nullptr, CDS_TEST, nullptr);
    });
    EXPECT_EQ(r, DISP_CHANGE_BADPARAM);
}

TEST_F(ShellRotationTest, AnOrientationKeptInTheRegistryAppliesAtTheNextBoot) {
    ASSERT_EQ(Change(DM_DISPLAYORIENTATION, DMDO_270, CDS_RESET | CDS_UPDATEREGISTRY),
              DISP_CHANGE_SUCCESSFUL);
    DWORD angle = 0;
    // The registry holds degrees and not the DMDO constant. A missing value reads as 0, which
    // fails the check for 270.
    Do([&] { angle = RegReadDword(HKEY_LOCAL_MACHINE, u"System\\GDI\\Rotation", u"Angle").value_or(0); });
    EXPECT_EQ(angle, 270u);
    Reopen();
    ASSERT_EQ(Dev().Boot().kind, RunStatus::Idle);
    EXPECT_EQ(Current(), DWORD(DMDO_270));
    EXPECT_EQ(Metrics().cx, 320);
    EXPECT_RECT(RectOf(Find(shell::kTaskbarClass)), 0, 0, 320, 26);
}

}  // namespace
