// A booted device for the shell's tests: the desktop and the taskbar are up, programs run with message
// loops, and the screen can be read and written out.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "gdi/surface.h"
#include "lx/aygshell.h"
#include "lx/gdi.h"
#include "shell/shell.h"
#include "tests/modules/user/user_helpers.h"
#include "user/user.h"

namespace lx::test {

class ShellTest : public UserTest {
  protected:
    void SetUp() override {
        UserTest::SetUp();
        ASSERT_EQ(device_->Boot().kind, RunStatus::Idle);
    }
    // Runs f on a device thread of a passing process, then lets the device settle.
    void Do(const std::function<void()>& f) {
        OnDeviceVoid(f);
        Idle();
    }
    RECT RectOf(HWND hwnd) {
        RECT r{};
        Do([&] { GetWindowRect(hwnd, &r); });
        return r;
    }
    bool Visible(HWND hwnd) {
        bool v = false;
        Do([&] { v = IsWindowVisible(hwnd) != FALSE; });
        return v;
    }
    HWND Find(const WCHAR* cls) {
        HWND h = nullptr;
        Do([&] { h = FindWindowW(cls, nullptr); });
        return h;
    }
    // The colour the screen shows at (x, y), and a colour as the screen's pixel format shows it.
    COLORREF At(int x, int y) { return user::ScreenSurface(Dev())->GetPixel(x, y); }
    COLORREF AsShown(COLORREF c) {
        auto s = user::ScreenSurface(Dev());
        return s->Unpack(s->Pack(c));
    }
    // A top-level window of a solid colour in an app process; CW_USEDEFAULT fills the work area.
    HWND SolidWindow(COLORREF color, RECT r, const WCHAR* cls = u"LxShellSolid",
                     const WCHAR* title = u"Solid") {
        HWND h = nullptr;
        StartApp([&] {
            RegisterLogging(cls, 0, CreateSolidBrush(color));
            h = CreateWindowExW(0, cls, title, WS_VISIBLE, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                nullptr, nullptr, nullptr, nullptr);
        });
        return h;
    }
    void WriteScreen(const std::string& name) {
        std::string path = std::string(LX_TEST_BUILD_DIR) + "/" + name;
        ASSERT_TRUE(gdi::WritePng(*user::ScreenSurface(Dev()), path)) << path;
    }
};

inline bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline std::string Show(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

#define EXPECT_RECT(actual, l, t, r, b) \
    EXPECT_TRUE(::lx::test::SameRect((actual), RECT{l, t, r, b})) << ::lx::test::Show(actual)

}  // namespace lx::test
