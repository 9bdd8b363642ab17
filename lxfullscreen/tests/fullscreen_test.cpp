// The full-screen editor: started from its folder under the install directory, it starts the loader beside
// it while the program in front keeps the foreground, and it reports failure when there is no loader.
#include <gtest/gtest.h>

#include "device_fixture.h"
#include "fullscreen.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "tests/modules/user/user_helpers.h"

namespace {

constexpr const char16_t* kFolder = u"\\Program Files\\Talvero\\Lexora\\LXFull\\";

// The setup installs the editor but no loader, so a test that wants the start to succeed installs
// one itself.
class FullscreenTest : public lx::test::UserTest {
  protected:
    void SetUp() override {
        UserTest::SetUp();
        Install(FULLSCREEN_MODULE, std::u16string(kFolder) + u"Lexora Fullscreen.exe");
        ASSERT_NE(Dev().Boot().kind, lx::RunStatus::Deadlock);
    }
    DWORD RunEditor() {
        auto p = Dev().Start(std::u16string(kFolder) + u"Lexora Fullscreen.exe", u"");
        EXPECT_NE(p, nullptr);
        // When the start fails there is no exit code; DWORD(-1) then differs from both codes the
        // editor can return, 0 and 1.
        const DWORD code = p ? Dev().Wait(p) : DWORD(-1);
        // The editor closes its handles to the loader without waiting for it, so the loader can
        // outlive the editor; Idle comes before Log reads what it wrote.
        Idle();
        return code;
    }
    // Empty when the log does not exist, which is how a test sees that no loader ran.
    std::u16string Log() {
        std::u16string text;
        OnDeviceVoid([&] {
            HANDLE f = CreateFileW(u"\\loader.log", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
            if (f == INVALID_HANDLE_VALUE) return;
            char16_t buf[512] = {};
            DWORD got = 0;
            ReadFile(f, buf, sizeof buf - 2, &got, nullptr);
            CloseHandle(f);
            // ReadFile counts bytes and a UTF-16 unit takes two, hence the halving.
            text.assign(buf, got / 2);
        });
        return text;
    }
};

TEST(LoaderPathTest, TheLoaderSitsInTheEditorsFolder) {
    EXPECT_EQ(
        lx::fullscreen::LoaderBeside(u"\\Program Files\\Talvero\\Lexora\\LXFull\\Lexora Fullscreen.exe"),
        u"\\Program Files\\Talvero\\Lexora\\LXFull\\LXFullLoader.exe");
    // The only backslash is at index 0, so the folder kept is that one backslash.
    EXPECT_EQ(lx::fullscreen::LoaderBeside(u"\\x.exe"), u"\\LXFullLoader.exe");
    EXPECT_EQ(lx::fullscreen::LoaderBeside(u"x.exe"), u"");
}

TEST_F(FullscreenTest, StartsTheLoaderBesideItWhileTheNoteStaysInFront) {
    Install(LOADER_STANDIN, std::u16string(kFolder) + u"LXFullLoader.exe");
    StartApp([] {
        lx::test::RegisterLogging(u"LxNote", 0, GetSysColorBrush(COLOR_WINDOW));
        HWND note = CreateWindowExW(0, u"LxNote", u"Note", WS_VISIBLE, 0, 0, 240, 300, nullptr, nullptr,
                                    nullptr, nullptr);
        SetForegroundWindow(note);
    });
    EXPECT_EQ(RunEditor(), 0u);
    // The title after the bar was read by the loader itself, so it shows that neither start took
    // the foreground from the note.
    EXPECT_EQ(Log(), std::u16string(kFolder) + u"LXFullLoader.exe|Note\n");
}

TEST_F(FullscreenTest, FailsWithoutALoader) {
    EXPECT_EQ(RunEditor(), 1u);
    EXPECT_EQ(Log(), u"");
}

}  // namespace
