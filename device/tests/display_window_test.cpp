// The SDL2 window: placement of the device screen, the host key mapping, and a real X window (on an Xvfb
// server the test starts) that shows the device screen pixel for pixel at twice its size and follows it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "device_fixture.h"
#include "display/window.h"
#include "gdi/surface.h"
#include "lx/user.h"
#include "shell/buttons.h"
#include "user/user.h"

extern char** environ;

namespace lx::test {
namespace {

TEST(FitScreenTest, IntegerScaleCentredElseScaledDownKeepingTheAspect) {
    struct Case {
        int windowW, windowH;
        RECT expected;
    } cases[] = {
        {480, 640, {0, 0, 480, 640}},         // exactly 2x
        {500, 700, {10, 30, 490, 670}},       // 2x with borders
        {1000, 1000, {140, 20, 860, 980}},    // 3x
        {240, 320, {0, 0, 240, 320}},         // 1x
        {200, 400, {0, 67, 200, 333}},        // narrower than the device: down to the width
        {300, 160, {90, 0, 210, 160}},        // lower than the device: down to the height
    };
    for (const Case& c : cases) {
        RECT r = display::FitScreen(240, 320, c.windowW, c.windowH);
        EXPECT_EQ(r.left, c.expected.left) << c.windowW << "x" << c.windowH;
        EXPECT_EQ(r.top, c.expected.top) << c.windowW << "x" << c.windowH;
        EXPECT_EQ(r.right, c.expected.right) << c.windowW << "x" << c.windowH;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.windowW << "x" << c.windowH;
    }
}

// SDL2's keycodes and scancodes are part of its stable interface; the values are written out here.
TEST(HostKeyTest, KeysMapToVirtualKeysWithScanCodes) {
    constexpr int kScancodeMask = 1 << 30;
    struct Case {
        int keycode, scancode;
        BYTE vk, scan;
        bool extended;
    } cases[] = {
        {'a', 4, 'A', 0x1E, false},
        {'7', 36, '7', 0x08, false},
        {'\r', 40, VK_RETURN, 0x1C, false},
        {'\b', 42, VK_BACK, 0x0E, false},
        {0x50 | kScancodeMask, 80, VK_LEFT, 0x4B, true},    // left arrow
        {0xE6 | kScancodeMask, 230, VK_RMENU, 0x38, true},  // right Alt, AltGr
        {0xE1 | kScancodeMask, 225, VK_LSHIFT, 0x2A, false},
        {0xE9, 51, VK_OEM_1, 0x27, false},  // a layout's letter on the US semicolon key: by position
    };
    for (const Case& c : cases) {
        display::HostKey k = display::MapSdlKey(c.keycode, c.scancode);
        EXPECT_EQ(k.vk, c.vk) << c.keycode;
        EXPECT_EQ(k.scan, c.scan) << c.keycode;
        EXPECT_EQ(k.extended, c.extended) << c.keycode;
    }
    EXPECT_EQ(display::ButtonOfSdlKey(0x3A | kScancodeMask), 1);  // F1
    EXPECT_EQ(display::ButtonOfSdlKey(0x3E | kScancodeMask), 5);  // F5
    EXPECT_EQ(display::ButtonOfSdlKey(0x3F | kScancodeMask), 0);  // F6 is a key
    EXPECT_EQ(display::MapSdlKey(0x3F | kScancodeMask, 63).vk, VK_F6);
}

// An Xvfb server on a display number it picks itself, ended with the object.
class Xvfb {
public:
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char arg0[] = "Xvfb", a1[] = "-displayfd", a2[] = "3", a3[] = "-screen", a4[] = "0", a5[] = "1024x768x24",
             a6[] = "-nolisten", a7[] = "tcp";
        char* argv[] = {arg0, a1, a2, a3, a4, a5, a6, a7, nullptr};
        int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            pid_ = 0;
            close(fds[0]);
            return;
        }
        char buf[16] = {};
        ssize_t n = read(fds[0], buf, sizeof buf - 1);
        close(fds[0]);
        if (n > 0) display_ = ":" + std::string(buf, size_t(n) - (buf[n - 1] == '\n' ? 1 : 0));
    }
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = 0;
    std::string display_;
};

bool XvfbInstalled() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

TEST(SdlWindowTest, RealWindowShowsTheDeviceScreenAndFollowsIt) {
    if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    Xvfb server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", server.Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);  // a real X window, never a dummy driver

    TempDir temp;
    auto image = temp.Path() / "device";
    WriteTestImage(image, "",
                   "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Shell\\Keys\\40C1]\n"
                   "@=\"\\\\Windows\\\\typer.exe 0000FF\"\n\n");
    Device device(DeviceOptions{image, ClockMode::Real});
    ASSERT_TRUE(device.Files().PutFile(std::filesystem::path(LX_TEST_MODULE_DIR) / "typer.exe",
                                       u"\\Windows\\typer.exe", true).Ok());
    display::BootForWindow(device);
    ASSERT_NE(device.Start(u"\\Windows\\typer.exe", u"FF0000"), nullptr);

    enum class Phase { Red, Blue, Done } phase = Phase::Red;
    int mismatches = -1;
    display::WindowOptions options;
    options.sound = false;
    options.closeAfterMs = 20000;  // a failure must not hang the test
    options.onFrame = [&](const display::WindowFrame& f) {
        int cx = (f.screen.left + f.screen.right) / 2, cy = (f.screen.top + f.screen.bottom) / 2;
        COLORREF centre = f.At(cx, cy);
        if (phase == Phase::Red && centre == RGB(0xFF, 0, 0)) {
            // Every device pixel covers a 2x2 block of the same colour as the device's screen holds.
            auto screen = user::ScreenSnapshot(device);
            mismatches = 0;
            for (int y = 0; y < screen->Height(); y += 3)
                for (int x = 0; x < screen->Width(); x += 3) {
                    COLORREF want = screen->GetPixel(x, y);
                    for (int d = 0; d < 4; ++d)
                        if (f.At(f.screen.left + 2 * x + d % 2, f.screen.top + 2 * y + d / 2) != want) ++mismatches;
                }
            EXPECT_EQ(f.screen.right - f.screen.left, 480);
            EXPECT_EQ(f.screen.bottom - f.screen.top, 640);
            phase = Phase::Blue;
            shell::PressButton(device, 1);  // as F1 does: a blue typer comes up in front
        } else if (phase == Phase::Blue && centre == RGB(0, 0, 0xFF)) {
            phase = Phase::Done;
            return false;
        }
        return true;
    };
    display::WindowResult result = display::RunWindow(device, options);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(phase, Phase::Done);
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(result.frames, 1u);
}

TEST(SdlWindowTest, RefusesADeviceOnTheSimulatedClock) {
    TempDir temp;
    WriteTestImage(temp.Path() / "device");
    Device device(DeviceOptions{temp.Path() / "device", ClockMode::Simulated});
    auto result = display::RunWindow(device, {});
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("real clock"), std::string::npos);
}

}  // namespace
}  // namespace lx::test
