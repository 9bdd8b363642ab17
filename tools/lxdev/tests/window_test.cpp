// End-to-end tests of `lxdev window`: on an Xvfb server the X screen, captured while the window is up, shows
// the device's screen at twice its size, pixel for pixel; under SDL's dummy video driver the window takes
// host input given to it as a person would (its own turn keys, clicks) and shows what it drew.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lxdev_fixture.h"

namespace {

namespace fs = std::filesystem;

pid_t Spawn(std::vector<std::string> args, const std::vector<std::string>& extraEnv, const fs::path& out,
            int displayFd = -1) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LEXORA_", 7) != 0 && std::strncmp(*e, "DISPLAY=", 8) != 0) env.push_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The display number comes back through fd 9, placed before the other files are opened.
    if (displayFd >= 0) posix_spawn_file_actions_adddup2(&actions, displayFd, 9);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (out.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : 0;
}

int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The colour of one pixel of a PNG as ImageMagick reads it, e.g. "#F8FCF8".
std::string PixelOf(const fs::path& png, int x, int y) {
    std::string cmd = "convert '" + png.string() + "' -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) +
                      " -depth 8 -format '%[hex:p{0,0}]' info:- 2>/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[64];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out.substr(0, 6);
}

using WindowCommandTest = lxdevtest::LxdevFixture;

TEST_F(WindowCommandTest, WithoutADisplayItFailsAtOnceSayingSo) {
    // Spawn leaves $DISPLAY out; the other ways to a display are left out too.
    const std::vector<std::string> env = {"LEXORA_DEVICE=" + image_.string(),
                                          std::string("LEXORA_FACTORY=") + LEXORA_FACTORY};
    // (A window that opened unseen would run until killed: timeout ends it with 124.)
    std::vector<std::string> args = {"timeout", "60", "env", "-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER",
                                     LXDEV_EXE};
    auto with = [&](std::vector<std::string> words) {
        std::vector<std::string> all = args;
        all.insert(all.end(), words.begin(), words.end());
        return all;
    };
    ASSERT_EQ(Wait(Spawn(with({"create"}), env, dir_ / "create.out")), 0);
    int code = Wait(Spawn(with({"window", "--mute"}), env, dir_ / "window.out"));
    EXPECT_EQ(code, 1);
    const std::string err = lxdevtest::ReadHostFile(dir_ / "window.out.err");
    EXPECT_TRUE(lxdevtest::Contains(err, "no display")) << err;
}

TEST_F(WindowCommandTest, XScreenShowsTheDeviceScreenScaledTwice) {
    if (std::system("command -v Xvfb >/dev/null 2>&1 && command -v import >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb or ImageMagick is not installed";

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t xvfb = Spawn({"Xvfb", "-displayfd", "9", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {},
                       dir_ / "xvfb.out", fds[1]);
    close(fds[1]);
    ASSERT_GT(xvfb, 0);
    char buf[16] = {};
    ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    ASSERT_GT(n, 0);
    std::string display = ":" + std::string(buf, size_t(n) - (buf[n - 1] == '\n' ? 1 : 0));

    const std::vector<std::string> env = {"LEXORA_DEVICE=" + image_.string(),
                                          std::string("LEXORA_FACTORY=") + LEXORA_FACTORY, "DISPLAY=" + display,
                                          "SDL_VIDEODRIVER=x11"};
    ASSERT_EQ(Wait(Spawn({LXDEV_EXE, "create"}, env, dir_ / "create.out")), 0);
    pid_t window = Spawn({LXDEV_EXE, "window", "--mute", "--close-after", "6000", "--screenshot",
                          (dir_ / "device.png").string()},
                         env, dir_ / "window.out");
    ASSERT_GT(window, 0);
    std::this_thread::sleep_for(std::chrono::seconds(4));
    int captured = Wait(Spawn({"import", "-display", display, "-window", "root", (dir_ / "root.png").string()}, env,
                              dir_ / "import.out"));
    int code = Wait(window);
    kill(xvfb, SIGTERM);
    Wait(xvfb);
    EXPECT_EQ(code, 0) << fs::path(dir_ / "window.out.err").string();
    ASSERT_EQ(captured, 0);

    // The window is centred on the 1024x768 X screen at 2x: the device's (x, y) is the X screen's
    // (272 + 2x, 64 + 2y) and its neighbours.
    struct Point {
        int x, y;
    } points[] = {{5, 5}, {120, 13}, {120, 160}, {3, 300}, {230, 310}};
    for (const Point& p : points) {
        std::string want = PixelOf(dir_ / "device.png", p.x, p.y);
        ASSERT_EQ(want.size(), 6u);
        EXPECT_EQ(PixelOf(dir_ / "root.png", 272 + 2 * p.x, 64 + 2 * p.y), want) << p.x << "," << p.y;
        EXPECT_EQ(PixelOf(dir_ / "root.png", 273 + 2 * p.x, 65 + 2 * p.y), want) << p.x << "," << p.y;
    }
}


// A PNG's pixels as ImageMagick decodes them, 3 bytes a pixel; empty when it cannot be read.
struct Rgb {
    int width = 0, height = 0;
    std::string bytes;
    std::string At(int x, int y) const { return bytes.substr((size_t(y) * width + x) * 3, 3); }
};

Rgb ReadRgb(const fs::path& png) {
    Rgb rgb;
    std::string cmd = "convert '" + png.string() + "' -depth 8 ppm:- 2>/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[65536];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    int max = 0, used = 0;
    if (std::sscanf(out.c_str(), "P6 %d %d %d%n", &rgb.width, &rgb.height, &max, &used) != 3) return {};
    rgb.bytes = out.substr(size_t(used) + 1);
    if (rgb.bytes.size() != size_t(rgb.width) * rgb.height * 3) return {};
    return rgb;
}

// Device pixels of `shown` (the window at shownScale, the view turned `quarters` clockwise) that differ
// from the device screen `screen` (a frame or a screenshot, at screenScale). The taskbar's top rows are
// left out: its clock may tick between the two pictures.
int Differences(const Rgb& shown, int shownScale, int quarters, const Rgb& screen, int screenScale) {
    const int w = screen.width / screenScale, h = screen.height / screenScale;
    int differ = 0;
    for (int vy = 0; vy < shown.height / shownScale; ++vy)
        for (int vx = 0; vx < shown.width / shownScale; ++vx) {
            int x = vx, y = vy;
            if (quarters == 1) x = vy, y = h - 1 - vx;
            if (quarters == 3) x = w - 1 - vy, y = vx;
            if (y < 26) continue;
            if (shown.At(shownScale * vx, shownScale * vy) != screen.At(screenScale * x, screenScale * y))
                ++differ;
        }
    return differ;
}

class WindowInputTest : public lxdevtest::LxdevFixture, public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is missing";
        typer_ = lxdevtest::BuildOutput() / "modules" / "typer.exe";
        if (!fs::exists(typer_)) GTEST_SKIP() << "typer.exe is not built";
        LxdevFixture::SetUp();
    }
    std::vector<std::string> Env(const fs::path& input) const {
        return {"LEXORA_DEVICE=" + image_.string(),
                std::string("LEXORA_FACTORY=") + LEXORA_FACTORY, "SDL_VIDEODRIVER=dummy",
                "LEXORA_WINDOW_INPUT=" + input.string()};
    }
    // Waits for a file the window writes.
    bool Appears(const fs::path& file) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline) usleep(50000);
        usleep(100000);  // written whole by now
        return fs::exists(file);
    }
    fs::path typer_;
};

TEST_P(WindowInputTest, TurnKeysTurnTheViewOrTheDevicesScreenAndThePenFollowsTheView) {
    const std::string profile = GetParam();
    const int w = profile == "vga" ? 480 : 240, h = profile == "vga" ? 640 : 320;
    // By default the window fits the host screen (the dummy driver's 1024x768): twice the size when there is
    // room, else once.
    const int s = profile == "vga" ? 1 : 2;
    ASSERT_EQ(Lxdev({"create", "--profile", profile}).code, 0);
    ASSERT_EQ(Lxdev({"fs", "put", typer_.string(), "\\Windows\\typer.exe"}).code, 0);
    lxdevtest::WriteHostFile(dir_ / "typer.lnk", "22#\"\\Windows\\typer.exe\"");
    ASSERT_EQ(Lxdev({"fs", "put", (dir_ / "typer.lnk").string(), "\\Windows\\StartUp\\typer.lnk"}).code, 0);
    // A click at the middle of the turned view's left half: view point (h/4, w/2).
    const int clickX = s * h / 4, clickY = s * w / 2;
    std::ofstream(dir_ / "input.txt") << "wait 1000\n"
                                          "frame " << (dir_ / "upright.png").string() << "\n"
                                          "key ctrl+F11\n"
                                          "frame " << (dir_ / "turned.png").string() << "\n"
                                          "click " << clickX << " " << clickY << "\n"
                                          "wait 300\n"
                                          "frame " << (dir_ / "clicked.png").string() << "\n"
                                          "key ctrl+shift+F11\n"
                                          "key ctrl+F12\n"
                                          "wait 1500\n"
                                          "frame " << (dir_ / "landscape.png").string() << "\n";
    pid_t window = Spawn({LXDEV_EXE, "window", "--mute"}, Env(dir_ / "input.txt"), dir_ / "window.out");
    ASSERT_GT(window, 0);
    ASSERT_TRUE(Appears(dir_ / "clicked.png")) << lxdevtest::ReadHostFile(dir_ / "window.out.err");

    // The view turned a quarter clockwise: the window is landscape, showing the same device screen.
    Rgb upright = ReadRgb(dir_ / "upright.png"), turned = ReadRgb(dir_ / "turned.png");
    ASSERT_EQ(std::make_pair(upright.width, upright.height), std::make_pair(s * w, s * h));
    ASSERT_EQ(std::make_pair(turned.width, turned.height), std::make_pair(s * h, s * w));
    EXPECT_EQ(Differences(turned, s, 1, upright, s), 0);
    EXPECT_GT(Differences(turned, s, 3, upright, s), 0);  // and not the other way round

    // The device took the click where the turned view showed that point: the same place as a tap at the
    // device point (vy, h - 1 - vx) of view point (h/4, w/2).
    auto typed = [&] { return Lxdev({"text", "LxTyper"}).out; };
    std::string afterClick = typed();
    ASSERT_TRUE(afterClick.starts_with("d(")) << afterClick;
    lxdevtest::LxdevResult tap = Lxdev({"tap", std::to_string(w / 2), std::to_string(h - 1 - h / 4)});
    ASSERT_EQ(tap.code, 0) << tap.err;
    std::string both;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((both = typed()).size() < 2 * afterClick.size() - 1 && std::chrono::steady_clock::now() < deadline)
        usleep(50000);
    const std::string once = afterClick.substr(0, afterClick.size() - 1);
    EXPECT_EQ(both, once + once + "\n");

    // Ctrl+F12 turned the device's own screen: programs see it landscape, and the window shows it so.
    ASSERT_TRUE(Appears(dir_ / "landscape.png"));
    lxdevtest::LxdevResult shot = Lxdev({"screenshot", (dir_ / "device.png").string()});
    ASSERT_EQ(shot.code, 0) << shot.err;
    Rgb device = ReadRgb(dir_ / "device.png"), landscape = ReadRgb(dir_ / "landscape.png");
    ASSERT_EQ(std::make_pair(device.width, device.height), std::make_pair(h, w));
    ASSERT_EQ(std::make_pair(landscape.width, landscape.height), std::make_pair(s * h, s * w));
    EXPECT_EQ(Differences(landscape, s, 0, device, 1), 0);

    kill(window, SIGINT);
    EXPECT_EQ(Wait(window), 0) << lxdevtest::ReadHostFile(dir_ / "window.out.err");
    EXPECT_EQ(lxdevtest::ReadHostFile(dir_ / "window.out"), "window closed\n");
    EXPECT_EQ(lxdevtest::ReadHostFile(dir_ / "window.out.err"), "");
    // The device's turn stays for the next boot, as the screen settings keep it.
    lxdevtest::LxdevResult angle = Lxdev({"reg", "query", "HKLM\\System\\GDI\\Rotation", "Angle"});
    EXPECT_NE(angle.out.find("\"Angle\"=dword:0000005a"), std::string::npos) << angle.out << angle.err;
}

INSTANTIATE_TEST_SUITE_P(Profiles, WindowInputTest, ::testing::Values("qvga", "vga"));

TEST_F(WindowCommandTest, NonsenseOptionsAreRefusedBeforeTheDeviceStarts) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--scale", "0"}, "--scale takes a whole number from 1 to 16 (times the device's size), not '0'"},
        {{"--scale", "17"}, "not '17'"},
        {{"--scale", "-2"}, "not '-2'"},
        {{"--scale", "2x"}, "not '2x'"},
        {{"--scale", "1.5"}, "not '1.5'"},
        {{"--scale="}, "not ''"},
        {{"--close-after", "soon"}, "--close-after takes a number of milliseconds (1 or more), not 'soon'"},
        {{"--close-after", "0"}, "not '0'"},
        {{"--screenshot", "-"}, "--screenshot needs a file"},
        {{"--screenshot", (dir_ / "no" / "shot.png").string()}, "no host folder"},
    };
    // No image is there: an option is refused before anything boots.
    for (const Case& c : cases) {
        std::vector<std::string> args = {"window"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        lxdevtest::LxdevResult r = Lxdev(args, {"SDL_VIDEODRIVER=dummy"});
        EXPECT_EQ(r.code, 1) << args[1];
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("no device image"), std::string::npos) << r.err;
    }
}

TEST_F(WindowCommandTest, HostWithoutSoundSaysSoInOneLineUnlessMuted) {
    ASSERT_EQ(Lxdev({"create"}).code, 0);
    // An audio driver the host does not have stands for a host without sound.
    const std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=nosuchdriver"};
    lxdevtest::LxdevResult r = Lxdev({"window", "--close-after", "500"}, env);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "window closed\n");
    EXPECT_TRUE(r.err.starts_with("lxdev: note: no sound (")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    r = Lxdev({"window", "--mute", "--close-after", "500"}, env);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

}  // namespace
