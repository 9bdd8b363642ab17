// Taskbar icons: Shell_NotifyIcon adds, changes and removes the icons of the notification area, which the
// taskbar draws beside its clock; a tap on one tells its window through the icon's callback message.
#include <gtest/gtest.h>

#include "lx/icons.h"
#include "lx/modules.h"
#include "lx/shell.h"
#include "lx/system.h"
#include "tests/modules/icons/icons.h"
#include "tests/modules/shell/shell_helpers.h"

using namespace lx;
using namespace lx::test;

namespace {

constexpr UINT kCallback = WM_APP + 5;

class TaskbarIconTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        Install("icons.dll", u"\\Windows\\icons.dll");
        // The clock is as wide as its text: a 24-hour one ("12:00") takes the slot Slot() counts from.
        Do([] { SetUserDefaultLCID(0x0407); });
        window_ =
            SolidWindow(RGB(255, 255, 255), RECT{0, Scaled(26), Width(), Height()}, u"LxTrayOwner", u"Tray");
    }
    int Width() { return GetScreen()->Width(); }
    int Height() { return GetScreen()->Height(); }
    std::shared_ptr<gdi::Surface> GetScreen() { return user::ScreenSurface(Dev()); }
    int Scaled(int v) { return v * Dpi() / 96; }
    virtual int Dpi() { return 96; }
    // The centre of the notification area's icon slot `i`, counted from the clock leftwards.
    POINT Slot(int i) {
        int right = Width() - Scaled(40) - Scaled(2);
        int slot = Scaled(16) + Scaled(4);
        return POINT{right - slot * i - slot / 2, Scaled(26) / 2};
    }
    BOOL Notify(DWORD message, UINT id, UINT flags, int iconId, UINT callback = kCallback) {
        BOOL ok = FALSE;
        Do([&] {
            HMODULE m = LoadLibraryW(u"icons.dll");
            NOTIFYICONDATAW data{};
            data.cbSize = sizeof data;
            data.hWnd = window_;
            data.uID = id;
            data.uFlags = flags;
            data.uCallbackMessage = callback;
            data.hIcon = iconId ? static_cast<HICON>(LoadImageW(m, MAKEINTRESOURCE(iconId), IMAGE_ICON,
                                                                iconId == IDI_SIZES ? 32 : 16,
                                                                iconId == IDI_SIZES ? 32 : 16, 0))
                                : nullptr;
            ok = Shell_NotifyIconW(message, &data);
            // The taskbar keeps its own copy.
            if (data.hIcon) DestroyIcon(data.hIcon);
            FreeLibrary(m);
        });
        return ok;
    }
    HWND window_ = nullptr;
};

TEST_F(TaskbarIconTest, IconsAreDrawnBesideTheClockAndTellTheirWindowOfATap) {
    POINT first = Slot(0), second = Slot(1);
    COLORREF bar = At(first.x, first.y);
    // A 32-pixel icon is drawn at the small icon size: its blue core, its clear border showing the bar.
    ASSERT_TRUE(Notify(NIM_ADD, 7, NIF_ICON | NIF_MESSAGE, IDI_SIZES));
    EXPECT_EQ(At(first.x, first.y), AsShown(RGB(0, 0, 255)));
    EXPECT_EQ(At(first.x - Scaled(8), first.y - Scaled(8)), bar) << "the icon's clear corner";
    ASSERT_TRUE(Notify(NIM_ADD, 8, NIF_ICON | NIF_MESSAGE, IDI_PNG));
    EXPECT_EQ(At(second.x, second.y), AsShown(RGB(0, 255, 255)));
    WriteScreen("taskbar_icons_" + std::to_string(Width()) + ".png");

    MessageLog().clear();
    Tap(first.x, first.y);
    Tap(second.x, second.y);
    EXPECT_TRUE(
        SequenceIs({window_}, {{0, kCallback, 7}, {0, kCallback, 7}, {0, kCallback, 8}, {0, kCallback, 8}}));
    auto log = LogOf({window_});
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].lParam, LPARAM(WM_LBUTTONDOWN));
    EXPECT_EQ(log[0].lParam, LPARAM(513));
    EXPECT_EQ(log[1].lParam, LPARAM(WM_LBUTTONUP));
    EXPECT_EQ(log[2].lParam, LPARAM(WM_LBUTTONDOWN));
}

TEST_F(TaskbarIconTest, ChangingAndRemovingIcons) {
    POINT first = Slot(0), second = Slot(1);
    COLORREF bar = At(first.x, first.y);
    ASSERT_TRUE(Notify(NIM_ADD, 1, NIF_ICON | NIF_MESSAGE, IDI_SIZES));
    ASSERT_TRUE(Notify(NIM_ADD, 2, NIF_ICON, IDI_PNG));
    EXPECT_FALSE(Notify(NIM_ADD, 1, NIF_ICON, IDI_PNG)) << "the same window and id twice";
    EXPECT_FALSE(Notify(NIM_MODIFY, 9, NIF_ICON, IDI_PNG)) << "no such icon";
    EXPECT_FALSE(Notify(NIM_DELETE, 9, 0, 0));

    // A new picture, and a new callback message: only what the flags name changes.
    ASSERT_TRUE(Notify(NIM_MODIFY, 1, NIF_ICON, IDI_PNG));
    EXPECT_EQ(At(first.x, first.y), AsShown(RGB(0, 255, 255)));
    ASSERT_TRUE(Notify(NIM_MODIFY, 1, NIF_MESSAGE, 0, kCallback + 1));
    EXPECT_EQ(At(first.x, first.y), AsShown(RGB(0, 255, 255)));
    MessageLog().clear();
    Tap(first.x, first.y);
    EXPECT_TRUE(SequenceIs({window_}, {{0, kCallback + 1, 1}, {0, kCallback + 1, 1}}));
    // An icon without a callback message says nothing when tapped.
    MessageLog().clear();
    Tap(second.x, second.y);
    EXPECT_TRUE(SequenceIs({window_}, {}));

    // Removing the first moves the second next to the clock.
    ASSERT_TRUE(Notify(NIM_DELETE, 1, 0, 0));
    EXPECT_EQ(At(first.x, first.y), AsShown(RGB(0, 255, 255)));
    EXPECT_EQ(At(second.x, second.y), bar);
    // The icons of a window that is gone go with it.
    Do([&] { PostMessageW(window_, WM_CLOSE, 0, 0); });
    Idle();
    Do([&] { InvalidateRect(FindWindowW(shell::kTaskbarClass, nullptr), nullptr, FALSE); });
    EXPECT_EQ(At(first.x, first.y), bar);
}

TEST_F(TaskbarIconTest, BadRecordsAreRefused) {
    BOOL ok = TRUE;
    DWORD error = 0;
    Do([&] {
        SetLastError(0xdeadbeef);
        ok = Shell_NotifyIconW(NIM_ADD, nullptr);
        error = GetLastError();
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, DWORD(ERROR_INVALID_PARAMETER));
    Do([&] {
        NOTIFYICONDATAW data{};
        data.cbSize = 4;  // shorter than any form of the record
        ok = Shell_NotifyIconW(NIM_ADD, &data);
    });
    EXPECT_FALSE(ok);
    Do([&] {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = reinterpret_cast<HWND>(uintptr_t(0x7777));
        ok = Shell_NotifyIconW(NIM_ADD, &data);
    });
    EXPECT_FALSE(ok) << "no such window";
}

// The same on the high-resolution screen, where the icons and their slots double.
class TaskbarIconVgaTest : public TaskbarIconTest {
  protected:
    std::string ProfileExtra() override { return "width=480\nheight=640\ndpi=192\n"; }
    int Dpi() override { return 192; }
};

TEST_F(TaskbarIconVgaTest, IconsAreDrawnAtTheSmallIconSizeOfTheScreen) {
    POINT first = Slot(0), second = Slot(1);
    COLORREF bar = At(first.x, first.y);
    ASSERT_TRUE(Notify(NIM_ADD, 7, NIF_ICON | NIF_MESSAGE, IDI_SIZES));
    ASSERT_TRUE(Notify(NIM_ADD, 8, NIF_ICON | NIF_MESSAGE, IDI_ALPHA));
    EXPECT_EQ(At(first.x, first.y), AsShown(RGB(0, 0, 255)));
    // Drawn 32 pixels wide from first.x - 16, with its clear border of 4.
    EXPECT_EQ(At(first.x - 12, first.y), AsShown(RGB(0, 0, 255)));
    EXPECT_EQ(At(first.x - 13, first.y), bar);
    EXPECT_NE(At(second.x, second.y), bar);
    WriteScreen("taskbar_icons_" + std::to_string(Width()) + ".png");
    MessageLog().clear();
    Tap(second.x, second.y);
    EXPECT_TRUE(SequenceIs({window_}, {{0, kCallback, 8}, {0, kCallback, 8}}));
}

}  // namespace
