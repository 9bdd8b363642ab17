// End-to-end test of `lxdev window` on an Xvfb server: the X screen, captured while the window is up, shows
// the device's screen at twice its size, pixel for pixel.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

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

TEST(WindowCommandTest, WithoutADisplayItFailsAtOnceSayingSo) {
    char tmpl[] = "/tmp/lxdev-window-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    fs::path dir = tmpl;
    // Spawn leaves $DISPLAY out; the other ways to a display are left out too.
    const std::vector<std::string> env = {"LEXORA_DEVICE=" + (dir / "device").string(),
                                          std::string("LEXORA_FACTORY=") + LEXORA_FACTORY};
    // (A window that opened unseen would run until killed: timeout ends it with 124.)
    std::vector<std::string> args = {"timeout", "60", "env", "-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER",
                                     LXDEV_EXE};
    auto with = [&](std::vector<std::string> words) {
        std::vector<std::string> all = args;
        all.insert(all.end(), words.begin(), words.end());
        return all;
    };
    ASSERT_EQ(Wait(Spawn(with({"create"}), env, dir / "create.out")), 0);
    int code = Wait(Spawn(with({"window", "--mute"}), env, dir / "window.out"));
    EXPECT_EQ(code, 1);
    FILE* f = fopen((dir / "window.out.err").c_str(), "r");
    std::string err;
    if (f) {
        char buf[512];
        for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) err.append(buf, n);
        fclose(f);
    }
    EXPECT_NE(err.find("no display"), std::string::npos) << err;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

TEST(WindowCommandTest, XScreenShowsTheDeviceScreenScaledTwice) {
    if (std::system("command -v Xvfb >/dev/null 2>&1 && command -v import >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb or ImageMagick is not installed";
    char tmpl[] = "/tmp/lxdev-window-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    fs::path dir = tmpl;

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t xvfb = Spawn({"Xvfb", "-displayfd", "9", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {},
                       dir / "xvfb.out", fds[1]);
    close(fds[1]);
    ASSERT_GT(xvfb, 0);
    char buf[16] = {};
    ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    ASSERT_GT(n, 0);
    std::string display = ":" + std::string(buf, size_t(n) - (buf[n - 1] == '\n' ? 1 : 0));

    const std::vector<std::string> env = {"LEXORA_DEVICE=" + (dir / "device").string(),
                                          std::string("LEXORA_FACTORY=") + LEXORA_FACTORY, "DISPLAY=" + display,
                                          "SDL_VIDEODRIVER=x11"};
    ASSERT_EQ(Wait(Spawn({LXDEV_EXE, "create"}, env, dir / "create.out")), 0);
    pid_t window = Spawn({LXDEV_EXE, "window", "--mute", "--close-after", "6000", "--screenshot",
                          (dir / "device.png").string()},
                         env, dir / "window.out");
    ASSERT_GT(window, 0);
    std::this_thread::sleep_for(std::chrono::seconds(4));
    int captured = Wait(Spawn({"import", "-display", display, "-window", "root", (dir / "root.png").string()}, env,
                              dir / "import.out"));
    int code = Wait(window);
    kill(xvfb, SIGTERM);
    Wait(xvfb);
    EXPECT_EQ(code, 0) << fs::path(dir / "window.out.err").string();
    ASSERT_EQ(captured, 0);

    // The window is centred on the 1024x768 X screen at 2x: the device's (x, y) is the X screen's
    // (272 + 2x, 64 + 2y) and its neighbours.
    struct Point {
        int x, y;
    } points[] = {{5, 5}, {120, 13}, {120, 160}, {3, 300}, {230, 310}};
    for (const Point& p : points) {
        std::string want = PixelOf(dir / "device.png", p.x, p.y);
        ASSERT_EQ(want.size(), 6u);
        EXPECT_EQ(PixelOf(dir / "root.png", 272 + 2 * p.x, 64 + 2 * p.y), want) << p.x << "," << p.y;
        EXPECT_EQ(PixelOf(dir / "root.png", 273 + 2 * p.x, 65 + 2 * p.y), want) << p.x << "," << p.y;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
