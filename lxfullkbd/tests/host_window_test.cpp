// The host window before its module is there, driven inside one device process: the start-up text drawn
// centred, the load posted at the first erase, and the commands that end the host while nothing is loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gdi/surface.h"
#include "host.h"
#include "lx/gdi.h"
#include "lx/modules.h"
#include "lx/resources.h"
#include "lx/user.h"
#include "tests/modules/user/user_helpers.h"
#include "user/user.h"

using namespace lx;
using namespace lx::test;
using namespace lx::fullkbd;

namespace {

constexpr const char16_t* kHostPath = u"\\LXFull\\LXFullKbd.exe";

// Creates the host window inside the test's own device process and runs no message loop. Posted
// messages therefore stay in the queue, where a test can look for them, and the state behind
// Host() can be read directly.
class HostWindowTest : public UserTest {
  protected:
    void SetUp() override {
        UserTest::SetUp();
        Install(LXFULLKBD_MODULE, kHostPath);
    }

    // Creates the host window in this process with the program's resources, without running its loop.
    HWND Create() {
        // Loaded as a data file, the program supplies its resources without its code being run.
        HMODULE program = LoadLibraryExW(kHostPath, nullptr, LOAD_LIBRARY_AS_DATAFILE);
        EXPECT_NE(program, nullptr);
        HWND hwnd = CreateHost(program, nullptr, u"saved");
        EXPECT_NE(hwnd, nullptr);
        return hwnd;
    }

    // PeekMessageW looks at the calling thread's queue, so this has to run on the thread that
    // created the window. PM_NOREMOVE leaves the message where it is, so asking does not change
    // the outcome.
    static bool QueueHolds(UINT message) {
        MSG msg;
        return PeekMessageW(&msg, nullptr, message, message, PM_NOREMOVE | PM_NOYIELD) != 0;
    }
};

TEST_F(HostWindowTest, TheProgramIsMarkedHighResolutionAware) {
    OnDeviceVoid([&] {
        HMODULE program = LoadLibraryExW(kHostPath, nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(program, nullptr);
        // Windows Mobile looks for this resource to decide whether a program handles
        // high-resolution screens itself.
        EXPECT_NE(FindResourceW(program, u"HI_RES_AWARE", u"CEUX"), nullptr);
        FreeLibrary(program);
    });
}

TEST_F(HostWindowTest, TheStartUpTextIsDrawnCentredUntilTheModuleLoads) {
    OnDeviceVoid([&] {
        HWND hwnd = Create();
        // Forces the erase and the paint at once. The load is posted but never dispatched here, so
        // the start-up text is still on the screen when the snapshot is taken.
        UpdateWindow(hwnd);
        ASSERT_TRUE(QueueHolds(FULLKBD_LOAD)) << "the first erase must post the load";
        auto screen = user::ScreenSnapshot(Dev());
        std::filesystem::create_directories(LXFULLKBD_SHOT_DIR);
        gdi::WritePng(*screen, std::string(LXFULLKBD_SHOT_DIR) + "/host_initializing.png");

        // The bounding box of everything that is not the window colour.
        COLORREF background = screen->GetPixel(2, 2);
        // The box starts inside out so that the first differing pixel sets all four sides; if
        // right is still -1 afterwards, nothing was drawn.
        int left = 240, right = -1, top = 320, bottom = -1;
        for (int y = 0; y < 320; ++y)
            for (int x = 0; x < 240; ++x)
                if (screen->GetPixel(x, y) != background) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GE(right, 0) << "nothing was drawn";
        // As wide as string 3 in the window's font, and centred both ways.
        HDC dc = GetDC(hwnd);
        const WCHAR* text = u"Talvero FullKeyboard Initializing...";
        SIZE extent{};
        GetTextExtentPoint32W(dc, text, int(std::char_traits<char16_t>::length(text)), &extent);
        ReleaseDC(hwnd, dc);
        EXPECT_NEAR(right - left + 1, extent.cx, 4);
        // Both edges are inclusive, hence the added 1: a box from 20 to 219 gives 240 / 2 = 120,
        // the middle of a 240 wide screen.
        EXPECT_NEAR((left + right + 1) / 2.0, 120.0, 2.5);
        // The measured height includes room above and below the letters that the ink need not
        // fill, so the vertical middle may be off by up to half a line.
        EXPECT_NEAR((top + bottom + 1) / 2.0, 160.0, extent.cy / 2.0);
        EXPECT_LE(bottom - top + 1, extent.cy);
        DestroyWindow(hwnd);
    });
}

struct CommandCase {
    const char* description;
    WPARAM wParam;
    LPARAM lParam;
    bool ends;
};

std::ostream& operator<<(std::ostream& os, const CommandCase& c) {
    return os << c.description;
}

class HostCommandTest : public HostWindowTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(HostCommandTest, BeforeTheModuleIsActiveOkEndsTheHost) {
    const CommandCase& c = GetParam();
    OnDeviceVoid([&] {
        HWND hwnd = Create();
        SendMessageW(hwnd, WM_COMMAND, c.wParam, c.lParam);
        EXPECT_EQ(IsWindow(hwnd) == 0, c.ends);
        // Ending the host has to leave WM_QUIT in the queue, which is what would stop a running
        // message loop.
        EXPECT_EQ(QueueHolds(WM_QUIT), c.ends);
        EXPECT_EQ(Host().binding == nullptr, c.ends);
        // A host that ignored the command is still there and is removed here.
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
    });
}

// IDOK counts whatever its lParam is, as the values 0 and 77 show, while the alias counts only
// with an lParam of 0.
const CommandCase kCommandCases[] = {
    {"IDOK", IDOK, 0, true},
    {"IDOK from a control", IDOK, 77, true},
    {"the alias of IDOK", kCommandOkAlias, 0, true},
    {"the alias with an lParam is no IDOK", kCommandOkAlias, 77, false},
    {"another command", 2, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Commands, HostCommandTest, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return CaseName(info.param.description); });

// Leading blanks and a sign are accepted and reading stops at the first character that is no
// digit, so "12ab" gives 12 and "abc" gives 0. A null command line gives a null target.
TEST(HostCommandLine, ReadsTheTargetAsAWideStringToLongConversion) {
    struct Case {
        const WCHAR* text;
        intptr_t value;
    } cases[] = {{u"1234", 1234}, {u"  42", 42}, {u"+17", 17}, {u"12ab", 12},
                 {u"abc", 0},     {u"", 0},      {u"-3", -3}};
    for (const Case& c : cases)
        EXPECT_EQ(reinterpret_cast<intptr_t>(TargetFromCommandLine(c.text)), c.value)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    EXPECT_EQ(TargetFromCommandLine(nullptr), nullptr);
}

}  // namespace
