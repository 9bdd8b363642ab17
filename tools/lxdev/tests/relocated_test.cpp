// An installed lxdev works on its own: `cmake --install` into a fresh prefix, then the installed lxdev runs the
// demo from there with no LEXORA_ setting, from another folder, and (where the host lets a test make a
// mount namespace) with the build tree covered by an empty folder, so nothing can be read from it.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lxdev_fixture.h"

namespace fs = std::filesystem;

namespace {

// The build folder: lxdev is <build>/out/bin/lxdev.
fs::path BuildDir() { return lxdevtest::BuildOutput().parent_path(); }

std::string Quote(const fs::path& p) {
    std::string s = "'";
    for (char c : p.string()) s += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return s + "'";
}

// Runs a shell script with only HOME and PATH set; stdout and stderr go to log.
int RunScript(const std::string& script, const fs::path& home, const fs::path& log) {
    std::string homeVar = "HOME=" + home.string(), pathVar = "PATH=/usr/local/bin:/usr/bin:/bin";
    std::vector<char*> envp{homeVar.data(), pathVar.data(), nullptr};
    std::string sh = "/bin/sh", dashC = "-c", body = script + " >" + Quote(log) + " 2>&1";
    std::vector<char*> argv{sh.data(), dashC.data(), body.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, sh.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The installed tree and the HOME the installed lxdev runs with are in the fixture's folder.
class RelocatedTest : public lxdevtest::LxdevFixture {
  protected:
    void SetUp() override {
        LxdevFixture::SetUp();
        fs::create_directories(dir_ / "home");
    }
};

TEST_F(RelocatedTest, InstalledLxdevRunsTheDemoWithoutTheBuildTree) {
    const fs::path prefix = dir_ / "prefix", home = dir_ / "home", log = dir_ / "log";
    ASSERT_EQ(RunScript("cmake --install " + Quote(BuildDir()) + " --prefix " + Quote(prefix), home, log), 0)
        << lxdevtest::ReadHostFile(log);
    for (const char* file : {"bin/lxdev", "lib/liblxdevice.so", "factory/qvga/profile.ini", "factory/vga/profile.ini",
                             "package/Lexora.cab", "modules/lxkfull.dll"})
        EXPECT_TRUE(fs::exists(prefix / file)) << file << " is not installed";

    // Cover the build tree where a mount namespace can be made; otherwise the run still has no LEXORA_
    // setting and another working folder.
    const std::string demo = "cd " + Quote(home) + " && " + Quote(prefix / "bin/lxdev") +
                             " demo --headless --out demo && " + Quote(prefix / "bin/lxdev") + " info";
    const bool canHide = RunScript("unshare -m true", home, log) == 0;
    const std::string script =
        canHide ? "unshare -m sh -c " + Quote("mount -t tmpfs none " + Quote(BuildDir()) + " && " + demo)
                : demo;
    int code = RunScript(script, home, log);
    std::string out = lxdevtest::ReadHostFile(log);
    ASSERT_EQ(code, 0) << out;
    // The device went to the default folder under HOME, made from the installed factory profile.
    EXPECT_TRUE(fs::exists(home / ".local/share/lexora/device/profile.ini")) << out;
    EXPECT_NE(out.find("keyboard typed: yes"), std::string::npos) << out;
    EXPECT_NE(out.find("Lexora says hello."), std::string::npos) << out;
    EXPECT_NE(out.find("240x320"), std::string::npos) << "info shows the qvga screen\n" << out;
    for (const char* file : {"report.txt", "index.html"}) EXPECT_TRUE(fs::exists(home / "demo" / file)) << file;
    int pictures = 0;
    for (const auto& entry : fs::directory_iterator(home / "demo")) pictures += entry.path().extension() == ".png";
    EXPECT_GE(pictures, 4) << "the demo's screenshots";
    std::string report = lxdevtest::ReadHostFile(home / "demo" / "report.txt");
    EXPECT_NE(report.find("\\Windows\\lxloc.dll"), std::string::npos) << "the package's files are listed";
}

}  // namespace
