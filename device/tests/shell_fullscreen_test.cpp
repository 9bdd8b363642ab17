// Full-screen windows and shell dialogs: SHFullScreen hides and shows the taskbar, the input-panel button
// and the start icon for the window in front; SHInitDialog sizes a window for the screen; menu bars sit at
// the bottom; the wait cursor shows while it is set.
#include <gtest/gtest.h>

#include "lx/aygshell.h"
#include "tests/modules/shell/shell_helpers.h"

using namespace lx;
using namespace lx::test;

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255), kWhite = RGB(255, 255, 255);

class ShellFullScreenTest : public ShellTest {
  protected:
    HWND Taskbar() { return Find(shell::kTaskbarClass); }
    BOOL FullScreen(HWND hwnd, DWORD state) {
        BOOL ok = FALSE;
        Do([&] { ok = SHFullScreen(hwnd, state); });
        return ok;
    }
};

TEST_F(ShellFullScreenTest, HidingTheTaskbarShowsTheFullScreenWindowInItsPlace) {
    HWND taskbar = Taskbar();
    COLORREF bar = At(120, 13);
    HWND red = SolidWindow(kRed, RECT{0, 0, 240, 320});
    EXPECT_EQ(At(120, 13), bar) << "the taskbar stays above a window that covers it";
    EXPECT_EQ(At(120, 100), AsShown(kRed));

    ASSERT_TRUE(FullScreen(red, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON));
    EXPECT_FALSE(Visible(taskbar));
    EXPECT_EQ(At(120, 13), AsShown(kRed));
    EXPECT_TRUE(shell::SipButtonHidden(Dev()));
    EXPECT_RECT(RectOf(red), 0, 0, 240, 320);

    // Another window in front brings the taskbar back; the full-screen window's return hides it again.
    HWND blue = SolidWindow(kBlue, RECT{0, 26, 240, 320}, u"LxShellBlue");
    EXPECT_TRUE(Visible(taskbar));
    EXPECT_EQ(At(120, 13), bar);
    EXPECT_FALSE(shell::SipButtonHidden(Dev()));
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
        error = GetLastError();
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, DWORD(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_TRUE(Visible(Taskbar()));
}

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
    EXPECT_RECT(RectOf(child), 0, 26, 240, 320);
}

TEST_F(ShellFullScreenTest, TheDoneButtonInTheTaskbarSendsOk) {
    HWND dlg = SolidWindow(kWhite, RECT{0, 26, 240, 320}, u"LxShellDone", u"Settings");
    Do([&] {
        SHINITDLGINFO info{SHIDIM_FLAGS, dlg, SHIDIF_DONEBUTTON | SHIDIF_FULLSCREENNOMENUBAR};
        SHInitDialog(&info);
    });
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
    Do([&] { before = SetCursor(LoadCursorW(nullptr, IDC_WAIT)); });
    HWND cursor = Find(shell::kWaitCursorClass);
    EXPECT_TRUE(Visible(cursor));
    RECT r = RectOf(cursor);
    EXPECT_EQ((r.left + r.right) / 2, 120);
    EXPECT_EQ((r.top + r.bottom) / 2, 160);
    EXPECT_NE(At(120, 160), AsShown(kRed));
    EXPECT_EQ(At(r.left - 2, 160), AsShown(kRed));
    Do([&] { SetCursor(before ? before : LoadCursorW(nullptr, IDC_ARROW)); });
    EXPECT_FALSE(Visible(cursor));
    EXPECT_EQ(At(120, 160), AsShown(kRed));
}

}  // namespace
