// Hardware buttons: a press does what the button's registry key says, including after the full-screen
// editor's settings page rewrote it.
#include <sstream>

#include "device_fixture.h"
#include "display/session.h"
#include "factory_fixture.h"
#include "kernel/regutil.h"
#include "lx/registry.h"
#include "lx/user.h"
#include "shell/buttons.h"

namespace lx::test {
namespace {

constexpr char16_t kKey1[] = u"Software\\Microsoft\\Shell\\Keys\\40C1";
constexpr char16_t kKey2[] = u"Software\\Microsoft\\Shell\\Keys\\40C2";

class ButtonsTest : public DeviceTest {
protected:
    // The backslashes are escaped twice, once for C++ and once for the registry text. Button 1 has
    // a command with an argument, button 2 an empty command, and button 3 no key here, so the
    // tests can tell an empty command from an absent key.
    std::string FactoryReg() override {
        return "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Shell\\Keys\\40C1]\n"
               "@=\"\\\\Windows\\\\typer.exe 0000FF\"\n\"Name\"=\"Button 1\"\n\"Flags\"=dword:00000000\n\n"
               "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Shell\\Keys\\40C2]\n@=\"\"\n\"Name\"=\"Button 2\"\n\n";
    }
    // The program is installed before the boot, so it is in place when a test presses its first
    // button.
    void SetUp() override {
        DeviceTest::SetUp();
        Install("typer.exe", u"\\Windows\\typer.exe", true);
        Dev().Boot();
    }
    // Runs a script and returns what it printed. A failing script is reported with its line, and
    // the output still goes back to the caller's own comparison.
    std::string Session(const std::string& script) {
        std::ostringstream out;
        auto r = display::RunSession(Dev(), script, out);
        EXPECT_TRUE(r.ok) << r.line << ": " << r.error;
        return out.str();
    }
    // Looks for the program's window by its class, so it proves that the program got as far as
    // showing itself.
    bool TyperRuns() {
        return OnDevice([] { return DWORD(FindWindowW(u"LxTyper", nullptr) != nullptr); }) != 0;
    }
    // An empty name stands for the key's default value, which is where a button's command is kept.
    void Write(const char16_t* key, const char16_t* name, const std::u16string& value) {
        OnDeviceVoid([&] { ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, key, name, value)); });
    }
};

TEST_F(ButtonsTest, KeyPathsUseUpperCaseHexCodes) {
    EXPECT_EQ(shell::ButtonKeyPath(1), kKey1);
    EXPECT_EQ(shell::ButtonKeyPath(5), u"Software\\Microsoft\\Shell\\Keys\\40C5");
}

TEST_F(ButtonsTest, PressStartsTheButtonsCommandWithItsArguments) {
    EXPECT_EQ(Session("button 1\n"), "button 1: started \\Windows\\typer.exe 0000FF\n");
    EXPECT_TRUE(TyperRuns());
}

TEST_F(ButtonsTest, UnassignedAndBrokenButtonsStartNothing) {
    // Two different causes with one answer: button 2 has an empty command, button 3 has no key in
    // FactoryReg.
    EXPECT_EQ(Session("button 2\nbutton 3\n"), "button 2: nothing assigned\nbutton 3: nothing assigned\n");
    Write(kKey2, u"", u"\\Windows\\gone.exe");
    // Error 2 is the system's code for a file that was not found; the command is there, but its
    // program is not.
    EXPECT_EQ(Session("button 2\n"), "button 2: cannot start \\Windows\\gone.exe (error 2)\n");
    EXPECT_FALSE(TyperRuns());
}

// The settings page stores the quoted editor path and clears WndCls and BtnWnd (DWORD 0); the press must
// then start the quoted program, spaces and all.
TEST_F(ButtonsTest, QuotedCommandWithSpacesAsTheSettingsPageWritesIt) {
    Install("typer.exe", u"\\Program Files\\Talvero\\Lexora\\LXFull\\Lexora Fullscreen.exe");
    OnDeviceVoid([&] {
        const std::u16string cmd = u"\"\\Program Files\\Talvero\\Lexora\\LXFull\\Lexora Fullscreen.exe\"";
        ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, kKey2, u"", cmd));
        ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, kKey2, u"ResetCmd", cmd));
        ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, kKey2, u"WndCls", u""));
        ASSERT_TRUE(RegWriteDword(HKEY_LOCAL_MACHINE, kKey2, u"BtnWnd", 0));
        ASSERT_TRUE(RegWriteDword(HKEY_LOCAL_MACHINE, kKey2, u"Flags", 0));
    });
    // The reported path has lost its quotes and kept its spaces. Had the command been split at the
    // first space, it would have read \Program.
    EXPECT_EQ(Session("button 2\n"),
              "button 2: started \\Program Files\\Talvero\\Lexora\\LXFull\\Lexora Fullscreen.exe\n");
    EXPECT_TRUE(TyperRuns());
}

TEST_F(ButtonsTest, ButtonWithAWindowClassSendsTheHotKeyThere) {
    // The window must exist before the press, since the hot key goes to a window of that class.
    Session("start \\Windows\\typer.exe\n");
    Write(kKey2, u"WndCls", u"LxTyper");
    // Button 2 has no command in this test, so the window class alone brings the press to the
    // program. The window's text then shows the code 40C2 from the button's key.
    EXPECT_EQ(Session("button 2\ntext LxTyper\n"), "button 2: sent to LxTyper\nh(40C2)\n");
}

TEST_F(ButtonsTest, ButtonWindowHandleWinsOverTheCommand) {
    Session("start \\Windows\\typer.exe\n");
    OnDeviceVoid([] {
        HWND w = FindWindowW(u"LxTyper", nullptr);
        // The registry value is 32 bits wide, so the handle is narrowed by way of an integer type.
        ASSERT_TRUE(RegWriteDword(HKEY_LOCAL_MACHINE, kKey1, u"BtnWnd", DWORD(reinterpret_cast<uintptr_t>(w))));
    });
    EXPECT_EQ(Session("button 1\ntext LxTyper\n"), "button 1: sent to LxTyper\nh(40C1)\n");
    // A handle of a window that is gone falls back to the command.
    OnDeviceVoid([] { RegWriteDword(HKEY_LOCAL_MACHINE, kKey1, u"BtnWnd", 0x7FFF0); });
    // The earlier program still has its window, yet the command is started: button 1 has no window
    // class set, and the stale handle leads nowhere.
    EXPECT_EQ(Session("button 1\n"), "button 1: started \\Windows\\typer.exe 0000FF\n");
}

TEST_F(ButtonsTest, HostPressRunsOnTheDevice) {
    // 0 and 6 lie just outside the range of 1 to 5, so both ends are checked.
    EXPECT_FALSE(shell::PressButton(Dev(), 0));
    EXPECT_FALSE(shell::PressButton(Dev(), 6));
    EXPECT_TRUE(shell::PressButton(Dev(), 1));
    // The device has to run before the window can be expected; the true result alone does not show
    // that the program is up.
    Dev().RunUntilIdle(1000);
    EXPECT_TRUE(TyperRuns());
}

using FactoryButtonsTest = FactoryImageTest;

// The factory registry's buttons: button 1 starts notes, the others are free, all five have names.
TEST_F(FactoryButtonsTest, FactoryKeysNameFiveButtons) {
    OnDeviceVoid([] {
        for (int b = 1; b <= shell::kHardwareButtons; ++b) {
            auto key = shell::ButtonKeyPath(b);
            EXPECT_TRUE(RegReadString(HKEY_LOCAL_MACHINE, key, u"Name").has_value()) << b;
            EXPECT_EQ(RegReadDword(HKEY_LOCAL_MACHINE, key, u"Flags"), DWORD(0)) << b;
        }
        EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, kKey1, u""), u"\\Windows\\notes.exe");
        EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, kKey1, u"ResetCmd"), u"\\Windows\\notes.exe");
        // The loop shows that the keys up to the last button exist; this shows that the image has
        // none beyond it.
        EXPECT_FALSE(RegReadString(HKEY_LOCAL_MACHINE, shell::ButtonKeyPath(6), u"Name").has_value());
    });
}

}  // namespace
}  // namespace lx::test
