// Full-screen windows and shell dialogs: SHFullScreen hides and shows the taskbar, the input-panel button
// and the start icon for the window in front; SHInitDialog sizes a window for the screen; menu bars sit at
// the bottom; the wait cursor shows while it is set.
#include <gtest/gtest.h>

#include "lx/aygshell.h"
#include "shell/sip.h"
#include "tests/modules/shell/shell_helpers.h"

using namespace lx;
using namespace lx::test;

namespace {

// Drives windows and shell calls on a test device, then judges the outcome by window rectangles,
// visibility and screen pixels. The calls run inside lambdas given to Do, StartApp or
// OnDeviceVoid; these write to captured locals, which the checks read once the helper returns. On
// the 240 by 320 screen a 26-pixel taskbar lies at the top and a 26-pixel strip at the bottom, so
// y 13 and y 307 are the middles of the two. Two parameterised fixtures repeat one test body over
// screen sizes and over SHInitDialog flags.
constexpr COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255), kWhite = RGB(255, 255, 255);

class ShellFullScreenTest : public ShellTest {
  protected:
    HWND Taskbar() { return Find(shell::kTaskbarClass); }
    BOOL FullScreen(HWND hwnd, DWORD state) {
        BOOL ok = FALSE;
        Do([&] { ok = SHFullScreen(hwnd, state); });
        return ok;
    }
    bool SipButtonHidden() {
        bool hidden = false;
        // The qualified name is needed: a plain SipButtonHidden here would mean this method, which
        // takes no device.
        OnDeviceVoid([&] { hidden = shell::SipButtonHidden(Dev()); });
        return hidden;
    }
};

TEST_F(ShellFullScreenTest, HidingTheTaskbarShowsTheFullScreenWindowInItsPlace) {
    HWND taskbar = Taskbar();
    // Sampled before the test opens a window, at the middle of the taskbar. Later checks compare
    // with this sample, so they hold whatever colour the bar is drawn in.
    COLORREF bar = At(120, 13);
    HWND red = SolidWindow(kRed, RECT{0, 0, 240, 320});
    EXPECT_EQ(At(120, 13), bar) << "the taskbar stays above a window that covers it";
    EXPECT_EQ(At(120, 100), AsShown(kRed));

    ASSERT_TRUE(FullScreen(red, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON));
    EXPECT_FALSE(Visible(taskbar));
    EXPECT_EQ(At(120, 13), AsShown(kRed));
    EXPECT_TRUE(SipButtonHidden());
    EXPECT_RECT(RectOf(red), 0, 0, 240, 320);

    // Another window in front brings the taskbar back; the full-screen window's return hides it again.
    HWND blue = SolidWindow(kBlue, RECT{0, 26, 240, 320}, u"LxShellBlue");
    // The blue window starts at y 26, so the pixel at y 13 lies outside it and shows whether the
    // taskbar itself is back.
    EXPECT_TRUE(Visible(taskbar));
    EXPECT_EQ(At(120, 13), bar);
    EXPECT_FALSE(SipButtonHidden());
    // SHFullScreen is not called again here: the request has to be remembered for the red window
    // and applied when it returns to the front.
    Do([&] { SetForegroundWindow(red); });
    EXPECT_FALSE(Visible(taskbar));
    EXPECT_EQ(At(120, 13), AsShown(kRed));

    ASSERT_TRUE(FullScreen(red, SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON));
    EXPECT_TRUE(Visible(taskbar));
    EXPECT_EQ(At(120, 13), bar);
    (void)blue;
}

TEST_F(ShellFullScreenTest, TheStartIconHidesWithoutTheTaskbar) {
    HWND red = SolidWindow(kRed, RECT{0, 26, 240, 320}, u"LxShellSolid", u"");  // no title where the icon was
    COLORREF bar = At(120, 13);
    COLORREF icon = At(13, 13);
    // Guards the checks below: if the icon had the bar's colour at this pixel, hiding it would
    // change nothing that the test could see.
    EXPECT_NE(icon, bar);
    ASSERT_TRUE(FullScreen(red, SHFS_HIDESTARTICON));
    EXPECT_TRUE(Visible(Taskbar()));
    EXPECT_EQ(At(13, 13), bar);
    ASSERT_TRUE(FullScreen(red, SHFS_SHOWSTARTICON));
    EXPECT_EQ(At(13, 13), icon);
}

TEST_F(ShellFullScreenTest, ABadWindowIsRefused) {
    DWORD error = 0;
    BOOL ok = TRUE;
    Do([&] {
        ok = SHFullScreen(reinterpret_cast<HWND>(uintptr_t(0x7777)), SHFS_HIDETASKBAR);
        // Read in the same lambda as the call, because the last error belongs to the calling
        // thread.
        error = GetLastError();
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, DWORD(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_TRUE(Visible(Taskbar()));
}

// The input-panel button belongs to the menu bar: it hides when the window in front asks for that, and when
// that window is full screen with no menu bar to carry it; a menu bar, or a window that leaves the bottom
// strip to the shell, keeps it.
struct SipButtonCase {
    const char* name;
    DWORD initFlags;   // SHInitDialog, 0 for none
    bool menuBar;      // SHCreateMenuBar after it
    DWORD fullScreen;  // SHFullScreen, 0 for none
    bool shown;
};

// One screen to repeat the cases on. The scale multiplies the coordinates of a 240 by 320 screen:
// at scale 2 the taskbar's lower edge moves from 26 to 52 and the screen's from 320 to 640.
struct Screen {
    const char* name;
    std::string profile;
    int scale;
};

class SipButtonTest : public ShellTest, public ::testing::WithParamInterface<Screen> {
  protected:
    std::string ProfileExtra() override { return GetParam().profile; }
    bool SipButtonHidden() {
        bool hidden = false;
        OnDeviceVoid([&] { hidden = shell::SipButtonHidden(Dev()); });
        return hidden;
    }
};

TEST_P(SipButtonTest, ShowsOnlyWhereAMenuBarOrTheShellCarriesIt) {
    const int k = GetParam().scale;
    const SipButtonCase cases[] = {
        {"PlainWindow", 0, false, 0, true},
        {"FullScreenDialogWithoutMenuBar", SHIDIF_FULLSCREENNOMENUBAR, false, 0, false},
        {"FullScreenDialogWithMenuBar", SHIDIF_FULLSCREENNOMENUBAR, true, 0, true},
        {"TaskbarHiddenWithoutMenuBar", 0, false, SHFS_HIDETASKBAR, false},
        {"AskedHiddenOverItsMenuBar", SHIDIF_SIZEDLGFULLSCREEN, true, SHFS_HIDESIPBUTTON, false},
        {"SizedAboveTheStrip", SHIDIF_SIZEDLGFULLSCREEN, false, 0, true},
    };
    HWND button = shell::SipButtonWindow(Dev());
    ASSERT_NE(button, nullptr);
    // The middle of the bottom strip, midway between 294 and 320: (120, 307) at scale 1 and (240,
    // 614) at scale 2.
    const POINT middle{120 * k, 307 * k};
    int n = 0;
    for (const SipButtonCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case its own window class, LxSipCaseA to LxSipCaseF. The increment also makes
        // n count from 1 in the rest of the loop body.
        const std::u16string cls = u"LxSipCase" + std::u16string(1, char16_t(u'A' + n++));
        HWND window = nullptr;
        StartApp([&] {
            RegisterLogging(cls.c_str(), 0, CreateSolidBrush(kRed));
            // A top of 26 and a height of 294 end at 320, so the window starts out covering the
            // bottom strip. A case without init flags relies on that.
            window = CreateWindowExW(0, cls.c_str(), u"Case", WS_VISIBLE, 0, 26 * k, 240 * k, 294 * k,
                                     nullptr, nullptr, nullptr, nullptr);
            if (c.initFlags) {
                SHINITDLGINFO info{SHIDIM_FLAGS, window, c.initFlags};
                SHInitDialog(&info);
            }
            if (c.menuBar) {
                SHMENUBARINFO mb{};
                mb.cbSize = sizeof mb;
                mb.hwndParent = window;
                mb.dwFlags = SHCMBF_EMPTYBAR;
                SHCreateMenuBar(&mb);
            }
            if (c.fullScreen) SHFullScreen(window, c.fullScreen);
        });
        Idle();
        EXPECT_EQ(Visible(button), c.shown);
        EXPECT_EQ(SipButtonHidden(), !c.shown);
        // The pixel proves something only when the window reaches the bottom edge and no menu bar
        // covers it: then it is red exactly when the button is hidden. SizedAboveTheStrip ends at
        // 294 and is skipped.
        if (RectOf(window).bottom == 320 * k && !c.menuBar) {
            EXPECT_EQ(At(middle.x, middle.y) == AsShown(kRed), !c.shown)
                << "the window shows where the button was";
        }
        // Keeps a picture of the second and third cases, the full-screen dialog without and with
        // its menu bar.
        if (n == 2 || n == 3)
            WriteScreen(std::string("sipbutton_") + c.name + "_" + GetParam().name + ".png");
        Do([&] { PostMessageW(window, WM_CLOSE, 0, 0); });
    }
    EXPECT_TRUE(Visible(button)) << "back on the Today screen";
}

INSTANTIATE_TEST_SUITE_P(Screens, SipButtonTest,
                         ::testing::Values(Screen{"qvga", "", 1},
                                           Screen{"vga", "width=480\nheight=640\ndpi=192\n", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

struct InitCase {
    const char* name;
    DWORD flags;
    RECT want;
    bool menuBar;
};

class ShellInitDialogTest : public ShellTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(ShellInitDialogTest, SizesTheWindowForTheScreen) {
    const InitCase& c = GetParam();
    HWND dlg = nullptr, bar = nullptr;
    BOOL ok = FALSE;
    // The dialog's own thread sets it up, as a dialog procedure would; its menu bar lives on that thread.
    StartApp([&] {
        RegisterLogging(u"LxShellDialog", 0, CreateSolidBrush(kWhite));
        // Occupies 30, 40, 130, 140 before the call. DoneOnly expects that same rectangle
        // afterwards, so a flag that asks for no sizing must leave the window where it is.
        dlg = CreateWindowExW(0, u"LxShellDialog", u"Dialog", WS_VISIBLE, 30, 40, 100, 100, nullptr, nullptr,
                              nullptr, nullptr);
        SHINITDLGINFO info{SHIDIM_FLAGS, dlg, c.flags};
        ok = SHInitDialog(&info);
        bar = SHFindMenuBar(dlg);
    });
    ASSERT_TRUE(ok);
    EXPECT_RECT(RectOf(dlg), c.want.left, c.want.top, c.want.right, c.want.bottom);
    EXPECT_EQ(bar != nullptr, c.menuBar);
    if (bar) {
        // The bar begins at 294, where the dialog in the one case that expects a bar ends, so the
        // two meet without overlapping.
        EXPECT_RECT(RectOf(bar), 0, 294, 240, 320);
        EXPECT_TRUE(Visible(bar));
        // The bar's own colour over the desktop, beside the input-panel button in its middle.
        EXPECT_EQ(At(20, 310), AsShown(RGB(214, 227, 247)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Flags, ShellInitDialogTest,
    ::testing::Values(InitCase{"FullScreenNoMenuBar", SHIDIF_FULLSCREENNOMENUBAR, RECT{0, 26, 240, 320},
                               false},
                      InitCase{"SizeDlgFullScreen", SHIDIF_SIZEDLGFULLSCREEN, RECT{0, 26, 240, 294}, false},
                      InitCase{"DoneFullScreenEmptyMenu", 0x25, RECT{0, 26, 240, 294}, true},
                      InitCase{"SizeDlg", SHIDIF_SIZEDLG, RECT{0, 26, 240, 294}, false},
                      InitCase{"DoneOnly", SHIDIF_DONEBUTTON, RECT{30, 40, 130, 140}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellFullScreenTest, AChildIsSizedInItsParentsCoordinates) {
    HWND child = nullptr;
    StartApp([&] {
        RegisterLogging(u"LxShellParent", 0, CreateSolidBrush(kWhite));
        HWND parent = CreateWindowExW(0, u"LxShellParent", u"", WS_VISIBLE, 0, 26, 240, 294, nullptr, nullptr,
                                      nullptr, nullptr);
        child = CreateWindowExW(0, u"LxShellParent", u"", WS_CHILD | WS_VISIBLE, 5, 5, 10, 10, parent,
                                nullptr, nullptr, nullptr);
        SHINITDLGINFO info{SHIDIM_FLAGS, child, SHIDIF_FULLSCREENNOMENUBAR};
        SHInitDialog(&info);
    });
    // The parent sits at y 26, so in its coordinates the child must be placed at 0, 0 with a
    // height of 294. Using the screen's 26 unconverted would put the child's top at 52.
    EXPECT_RECT(RectOf(child), 0, 26, 240, 320);
}

TEST_F(ShellFullScreenTest, TheDoneButtonInTheTaskbarSendsOk) {
    HWND dlg = SolidWindow(kWhite, RECT{0, 26, 240, 320}, u"LxShellDone", u"Settings");
    Do([&] {
        SHINITDLGINFO info{SHIDIM_FLAGS, dlg, SHIDIF_DONEBUTTON | SHIDIF_FULLSCREENNOMENUBAR};
        SHInitDialog(&info);
    });
    // Cleared after the setup, so that the count of WM_COMMAND below covers the two taps and
    // nothing earlier.
    MessageLog().clear();
    Tap(120, 13);  // the title: nothing
    Tap(228, 13);  // ok
    std::vector<Logged> commands;
    for (auto& e : LogOf({dlg}))
        if (e.msg == WM_COMMAND) commands.push_back(e);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(LOWORD(commands[0].wParam), IDOK);
}

TEST_F(ShellFullScreenTest, TheWaitCursorShowsInTheMiddleWhileItIsSet) {
    SolidWindow(kRed, RECT{0, 26, 240, 320});
    EXPECT_EQ(At(120, 160), AsShown(kRed));
    HCURSOR before = nullptr;
    // SetCursor returns the cursor it replaces, which is kept so that the end of the test can put
    // it back.
    Do([&] { before = SetCursor(LoadCursorW(nullptr, IDC_WAIT)); });
    HWND cursor = Find(shell::kWaitCursorClass);
    EXPECT_TRUE(Visible(cursor));
    RECT r = RectOf(cursor);
    EXPECT_EQ((r.left + r.right) / 2, 120);
    // 160 is the middle of the whole 320-pixel screen; the middle of the red window, which starts
    // at 26, would be 173.
    EXPECT_EQ((r.top + r.bottom) / 2, 160);
    EXPECT_NE(At(120, 160), AsShown(kRed));
    // Two pixels left of the cursor window the red must be intact, so the cursor covers its own
    // rectangle and not the whole row.
    EXPECT_EQ(At(r.left - 2, 160), AsShown(kRed));
    // The earlier cursor can be null when none was set; the arrow stands in for it then.
    Do([&] { SetCursor(before ? before : LoadCursorW(nullptr, IDC_ARROW)); });
    EXPECT_FALSE(Visible(cursor));
    EXPECT_EQ(At(120, 160), AsShown(kRed));
}

}  // namespace
