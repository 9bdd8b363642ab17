// The boot starts the shell: the desktop and the taskbar exist, laid out for the profile's screen, before
// the programs of \Windows\StartUp run; the booted device still goes idle.
#include <gtest/gtest.h>

#include "kernel/regutil.h"
#include "lx/registry.h"
#include "lx/shell.h"
#include "tests/modules/shell/shell_helpers.h"

using namespace lx;
using namespace lx::test;

namespace {

class ShellBootTest : public ShellTest {
  protected:
    // Boots again with shellprog.exe in the start-up folder; what it found is in the registry.
    void BootWithStartUpProgram() {
        Install("shellprog.exe", u"\\Windows\\shellprog.exe");
        Do([] {
            WCHAR link[] = u"\\Windows\\StartUp\\shellprog.lnk";
            WCHAR target[] = u"\"\\Windows\\shellprog.exe\"";
            CreateDirectoryW(u"\\Windows\\StartUp", nullptr);
            ASSERT_TRUE(SHCreateShortcutW(link, target));
        });
        ASSERT_EQ(Dev().SoftReset().kind, RunStatus::Idle);
    }
    DWORD Found(const char16_t* name) {
        DWORD v = 0xFFFF;
        Do([&] { v = RegReadDword(HKEY_LOCAL_MACHINE, u"Software\\LxShellTest", name).value_or(0xFFFF); });
        return v;
    }
};

TEST_F(ShellBootTest, DesktopAndTaskbarAreUpBeforeStartUpProgramsRun) {
    BootWithStartUpProgram();
    EXPECT_EQ(Found(u"Desktop"), 1u);
    EXPECT_EQ(Found(u"Taskbar"), 1u);
    EXPECT_EQ(Found(u"WorkTop"), 26u);  // a default window starts below the taskbar
}

TEST_F(ShellBootTest, ShellWindowsFillTheirStripsOfTheScreen) {
    HWND desktop = Find(shell::kDesktopClass), taskbar = Find(shell::kTaskbarClass);
    ASSERT_TRUE(desktop && taskbar) << user::DumpWindows(Dev());
    EXPECT_RECT(RectOf(taskbar), 0, 0, 240, 26);
    EXPECT_RECT(RectOf(desktop), 0, 26, 240, 320);
    EXPECT_RECT(user::WorkArea(Dev()), 0, 26, 240, 320);
    // The shell's windows run in the system process.
    std::string dump = user::DumpWindows(Dev());
    auto system = user::SystemProcess(Dev());
    EXPECT_NE(dump.find("DesktopExplorerWindow \"Desktop\" (0,26,240,320) visible pid=" +
                        std::to_string(system->pid)),
              std::string::npos)
        << dump;
    // The taskbar shows its own colour at the top, the desktop its white below (beside the input-panel
    // button in the middle of the bottom strip).
    EXPECT_NE(At(120, 2), AsShown(RGB(255, 255, 255)));
    EXPECT_EQ(At(10, 300), AsShown(RGB(255, 255, 255)));
    WriteScreen("shell_desktop.png");
}

TEST_F(ShellBootTest, SoftResetStartsOneShellAgain) {
    ASSERT_EQ(Dev().SoftReset().kind, RunStatus::Idle);
    std::string dump = user::DumpWindows(Dev());
    size_t first = dump.find("DesktopExplorerWindow");
    ASSERT_NE(first, std::string::npos) << dump;
    EXPECT_EQ(dump.find("DesktopExplorerWindow", first + 1), std::string::npos) << dump;
    EXPECT_NE(Find(shell::kTaskbarClass), nullptr);
}

class ShellVgaBootTest : public ShellTest {
  protected:
    std::string ProfileExtra() override { return "width=480\nheight=640\ndpi=192\n"; }
};

TEST_F(ShellVgaBootTest, TheTaskbarScalesWithTheDpi) {
    EXPECT_RECT(RectOf(Find(shell::kTaskbarClass)), 0, 0, 480, 52);
    EXPECT_RECT(user::WorkArea(Dev()), 0, 52, 480, 640);
}

}  // namespace
