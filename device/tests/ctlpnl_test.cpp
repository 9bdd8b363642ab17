// ctlpnl.exe on a booted device, driving copies of the test applet library testcpl.cpl, which writes every
// message it gets to \testcpl.log: the protocol's order and arguments when an applet is opened from the
// command line, command lines that are refused, the list of applets with a tap opening one, the .cpl
// association of the factory image, and `dialog` of a session printing an applet's page.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "display/session.h"
#include "gdi/surface.h"
#include "kernel/regutil.h"
#include "lx/commctrl.h"
#include "lx/cpl.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/registry.h"
#include "lx/shell.h"
#include "lx/user.h"
#include "tests/device_fixture.h"
#include "tests/factory_fixture.h"
#include "user/user.h"

using namespace lx;
using namespace lx::test;

namespace {

using Settings = std::vector<std::pair<std::u16string, DWORD>>;
using Lines = std::vector<std::string>;

constexpr char16_t kLog[] = u"\\testcpl.log";

// The log's lines as the device holds them.
Lines ReadLog(Device& device) {
    std::string bytes;
    // The log is a file of the device, so a process there reads it and the bytes are split into
    // lines on the host.
    device.RunInProcess(u"probe.exe", [&]() -> DWORD {
        HANDLE f = CreateFileW(kLog, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        // No file means that nothing was logged since ClearLog, so the result is an empty list and
        // not a failure.
        if (f == INVALID_HANDLE_VALUE) return 0;
        char buf[4096];
        DWORD got = 0;
        while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got) bytes.append(buf, got);
        CloseHandle(f);
        return 0;
    });
    Lines lines;
    std::istringstream in(bytes);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Boots a device with ctlpnl.exe on it. A test adds applet libraries, clears the log, runs or
// drives the program and compares the log. Window calls go through OnDeviceVoid because they need
// a process of the device; their results come back through captured variables.
class CtlPnlTest : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // Installed before the boot, so the program is there from the device's first run.
        Install("ctlpnl.exe", u"\\Windows\\ctlpnl.exe", true);
        ASSERT_NE(Dev().Boot().kind, RunStatus::Deadlock);
    }

    // A copy of the test applet library at \Windows\<name>, answering as settings say.
    void AddApplet(const std::u16string& name, const Settings& settings = {}) {
        // The file's name is what tells the copies apart: it is the first word of their log lines
        // and the name of their registry key.
        Install("testcpl.cpl", u"\\Windows\\" + name);
        Configure(name, settings);
    }
    void Configure(const std::u16string& name, const Settings& settings) {
        OnDeviceVoid([&] {
            std::u16string key = u"Software\\LexoraTest\\" + name;
            // Drops what an earlier call set, so a setting that is not listed goes back to the
            // library's default.
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
            for (auto& [value, data] : settings) RegWriteDword(HKEY_LOCAL_MACHINE, key, value, data);
        });
    }
    void ClearLog() {
        OnDeviceVoid([] { DeleteFileW(kLog); });
    }
    // Runs ctlpnl.exe with the command line to its end; its exit code.
    DWORD RunCtlPnl(const std::u16string& commandLine) {
        auto process = Dev().Start(u"\\Windows\\ctlpnl.exe", commandLine);
        EXPECT_TRUE(process);
        // Stands for a start that failed; none of the tests expects this exit code.
        return process ? Dev().Wait(process) : DWORD(-1);
    }
    HWND Find(const char16_t* cls, const char16_t* title) {
        HWND w = nullptr;
        OnDeviceVoid([&] { w = FindWindowW(cls, title); });
        return w;
    }
    // The list view of the control panel's window.
    HWND ListOf(HWND panel) {
        HWND view = nullptr;
        // The list view is the panel's first child. Without a panel the result is null, which the
        // callers assert on.
        if (panel) OnDeviceVoid([&] { view = GetWindow(panel, GW_CHILD); });
        return view;
    }
    // A list view row's bounds on the screen.
    RECT ItemRect(HWND view, int item) {
        RECT r{};
        OnDeviceVoid([&] {
            // The message reads from the left field which part of the row is wanted, and then
            // overwrites the whole rectangle.
            r.left = LVIR_BOUNDS;
            ListView_GetItemRect(view, item, &r, LVIR_BOUNDS);
            // The row comes in the view's own coordinates, while Tap needs those of the screen.
            // Two points are mapped, the rectangle's two corners.
            MapWindowPoints(view, nullptr, reinterpret_cast<POINT*>(&r), 2);
        });
        return r;
    }
    // Takes screen coordinates. The device runs until idle after the pen goes down and again after
    // it goes up, so the log and the windows are settled when this returns.
    void Tap(int x, int y) {
        user::InjectPen(Dev(), x, y, user::PenAction::Down);
        Dev().RunUntilIdle();
        user::InjectPen(Dev(), x, y, user::PenAction::Up);
        Dev().RunUntilIdle();
    }
};

// What the library logs for one message, given to the control panel's own window.
std::string Got(const std::string& library, const std::string& message, const std::string& first,
                const std::string& second) {
    // For example "beta.cpl CPL_DBLCLK 0 200 CtlPnl/own".
    return library + " " + message + " " + first + " " + second + " CtlPnl/own";
}

struct ProtocolCase {
    const char* description;
    std::u16string commandLine;
    // Registry values for the library's key, which choose how the applet answers in this case.
    Settings settings;
    DWORD exitCode;
    Lines log;
};

TEST_F(CtlPnlTest, OpensTheAppletOfItsCommandLineThroughTheProtocolInOrder) {
    AddApplet(u"testcpl.cpl");
    const std::string lib = "testcpl.cpl";
    auto init = Got(lib, "CPL_INIT", "0", "0"), count = Got(lib, "CPL_GETCOUNT", "0", "0"),
         exit = Got(lib, "CPL_EXIT", "0", "0"), detach = lib + " DETACH";
    // The second argument of an inquiry is an address, which differs from run to run; the log has
    // the word record in its place.
    auto inquire = [&](const char* n) { return Got(lib, "CPL_NEWINQUIRE", n, "record"); };
    // CPL_DBLCLK carries the start page and the applet's data, not its number, so the data is what
    // shows which applet was opened.
    auto open = [&](const char* page, const char* data) { return Got(lib, "CPL_DBLCLK", page, data); };
    // The data of an applet is the Data setting, 1000 if not set, plus its number: with Data 500,
    // applet 1 gives 501. In the cases that fall back to CPL_INQUIRE it is 1100 instead of 1000,
    // which proves that the second record was used. The exit codes are 0 for an applet that
    // opened, 3 for a library that refused CPL_INIT, 4 for a number not below the count and 5 for
    // an applet that failed to open. After a refused CPL_INIT even CPL_EXIT is left out.
    const std::vector<ProtocolCase> cases = {
        {"a library alone opens its first applet on page 0",
         u"testcpl.cpl",
         {},
         0,
         {init, count, inquire("0"), open("0", "1000"), exit, detach}},
        {"the applet number and the start page",
         u"testcpl.cpl,1,2",
         {{u"Count", 2}, {u"Data", 500}},
         0,
         {init, count, inquire("1"), open("2", "501"), exit, detach}},
        {"a quoted path with blanks around the fields",
         u" \"\\Windows\\testcpl.cpl\" , 0 , 4 ",
         {},
         0,
         {init, count, inquire("0"), open("4", "1000"), exit, detach}},
        {"a record of our own size is taken as well as the platform's",
         u"testcpl.cpl,0",
         {{u"Size", DWORD(sizeof(NEWCPLINFOW))}},
         0,
         {init, count, inquire("0"), open("0", "1000"), exit, detach}},
        {"a record of another size falls back to CPL_INQUIRE",
         u"testcpl.cpl,0",
         {{u"Size", 100}},
         0,
         {init, count, inquire("0"), Got(lib, "CPL_INQUIRE", "0", "record"), open("0", "1100"), exit,
          detach}},
        {"a record left unfilled falls back to CPL_INQUIRE",
         u"testcpl.cpl,0",
         {{u"Size", 0}},
         0,
         {init, count, inquire("0"), Got(lib, "CPL_INQUIRE", "0", "record"), open("0", "1100"), exit,
          detach}},
        {"a refused start gets no other message", u"testcpl.cpl,0", {{u"Init", 0}}, 3, {init, detach}},
        {"an applet number past the count is not opened",
         u"testcpl.cpl,2",
         {{u"Count", 2}},
         4,
         {init, count, exit, detach}},
        {"an applet that fails to open still gets CPL_EXIT",
         u"testcpl.cpl",
         {{u"Open", 1}},
         5,
         {init, count, inquire("0"), open("0", "1000"), exit, detach}},
    };
    for (const ProtocolCase& c : cases) {
        SCOPED_TRACE(c.description);
        // All cases share one installed library, so both its settings and its log have to be
        // renewed each time.
        Configure(u"testcpl.cpl", c.settings);
        ClearLog();
        // Waits for the process to end, so the lines for CPL_EXIT and DETACH are in the log before
        // it is read.
        EXPECT_EQ(RunCtlPnl(c.commandLine), c.exitCode);
        EXPECT_EQ(ReadLog(Dev()), c.log);
    }
}

TEST_F(CtlPnlTest, RefusesCommandLinesItCannotReadAndLibrariesWithoutAnEntry) {
    AddApplet(u"testcpl.cpl");
    Install("resmod.dll", u"\\Windows\\noentry.cpl");  // a library without CPlApplet
    // Code 1 means that the command line could not be read: an empty name or field, a number with
    // a sign, a hex prefix or too many digits, a fourth field, a quote left open or followed by
    // more text, or a name that is too long. Code 2 means that the line was fine but the library
    // is missing or has no entry point.
    const std::pair<std::u16string, DWORD> cases[] = {
        {u",0", 1},
        {u"testcpl.cpl,", 1},
        {u"testcpl.cpl,x", 1},
        {u"testcpl.cpl,-1", 1},
        {u"testcpl.cpl,0x1", 1},
        {u"testcpl.cpl,1234567", 1},
        {u"testcpl.cpl,0,1,2", 1},
        {u"\"testcpl.cpl", 1},
        {u"\"testcpl.cpl\"x,0", 1},
        {u"\"\",0", 1},
        {std::u16string(300, u'a') + u".cpl,0", 1},
        {u"missing.cpl,0", 2},
        {u"noentry.cpl,0", 2},
    };
    for (const auto& [commandLine, code] : cases) {
        SCOPED_TRACE(ToUtf8(commandLine));
        ClearLog();
        EXPECT_EQ(RunCtlPnl(commandLine), code);
        // Most rows name the installed library, so an empty log shows that the line is refused
        // before the library hears anything.
        EXPECT_EQ(ReadLog(Dev()), Lines{});
    }
}

// The list on the 240x320 screen at 96 dpi and on the 480x640 one at 192.
class CtlPnlListTest : public CtlPnlTest, public ::testing::WithParamInterface<int> {
  protected:
    // The parameter is the scale. For 1 nothing is added, which leaves the default screen.
    std::string ProfileExtra() override { return GetParam() == 2 ? "width=480\nheight=640\ndpi=192\n" : ""; }
};

TEST_P(CtlPnlListTest, ListsTheAppletsOfWindowsAndATapOpensOne) {
    const int scale = GetParam();
    AddApplet(u"alpha.cpl", {{u"Data", 100}});
    AddApplet(u"beta.cpl", {{u"Data", 200}});
    // Three entries that must not become rows: this library refuses to start, the next has no
    // entry point and the last is a folder with a library's name.
    AddApplet(u"refused.cpl", {{u"Init", 0}});
    Install("resmod.dll", u"\\Windows\\noentry.cpl");
    OnDeviceVoid([] { CreateDirectoryW(u"\\Windows\\folder.cpl", nullptr); });
    ClearLog();

    auto process = Dev().Start(u"\\Windows\\ctlpnl.exe", u"");
    ASSERT_TRUE(process);
    // With an empty command line the program shows its list and stays open, so the test waits for
    // idle and not for the end.
    Dev().RunUntilIdle();
    // Libraries are asked in the order of their names. The one that refused is unloaded at once;
    // the other two get no CPL_EXIT yet because they stay loaded while the list is shown.
    EXPECT_EQ(ReadLog(Dev()), (Lines{
                                  Got("alpha.cpl", "CPL_INIT", "0", "0"),
                                  Got("alpha.cpl", "CPL_GETCOUNT", "0", "0"),
                                  Got("alpha.cpl", "CPL_NEWINQUIRE", "0", "record"),
                                  Got("beta.cpl", "CPL_INIT", "0", "0"),
                                  Got("beta.cpl", "CPL_GETCOUNT", "0", "0"),
                                  Got("beta.cpl", "CPL_NEWINQUIRE", "0", "record"),
                                  Got("refused.cpl", "CPL_INIT", "0", "0"),
                                  "refused.cpl DETACH",
                              }));
    HWND list = Find(u"CtlPnl", u"Control Panel");
    HWND view = ListOf(list);
    ASSERT_NE(view, nullptr);
    BOOL visible = FALSE;
    HWND front = nullptr;
    std::vector<std::u16string> names;
    OnDeviceVoid([&] {
        visible = IsWindowVisible(list);
        front = GetForegroundWindow();
        for (int i = 0; i < ListView_GetItemCount(view); ++i) {
            WCHAR text[64] = {};
            LVITEMW item{};
            item.iSubItem = 0;
            item.pszText = text;
            item.cchTextMax = 64;
            // The text is written to the buffer that item points to, at most 64 units with the
            // terminator.
            SendMessageW(view, LVM_GETITEMTEXTW, WPARAM(i), reinterpret_cast<LPARAM>(&item));
            names.push_back(text);
        }
    });
    EXPECT_TRUE(visible);
    EXPECT_EQ(front, list);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"alpha applet 0", u"beta applet 0"}));

    RECT first = ItemRect(view, 0), second = ItemRect(view, 1);
    const int rowHeight = second.bottom - second.top;
    ASSERT_GT(rowHeight, 0);
    // The place where a third row would be, used below to check that nothing is drawn or opened
    // there.
    RECT below{second.left, second.bottom, second.right, second.bottom + rowHeight};
    ClearLog();
    Tap((second.left + second.right) / 2, (second.top + second.bottom) / 2);
    // Just the one message: the library was started and asked when the list was filled, and its
    // data, 200, was kept from then.
    EXPECT_EQ(ReadLog(Dev()), Lines{Got("beta.cpl", "CPL_DBLCLK", "0", "200")});
    // The windows have to be composed onto the screen surface before its pixels are read.
    user::ComposeScreen(Dev());
    auto screen = user::ScreenSurface(Dev());
    // The width in the name keeps the pictures of the two screens apart.
    ASSERT_TRUE(gdi::WritePng(*screen, std::string(LX_TEST_BUILD_DIR) + "/ctlpnl_list_" +
                                           std::to_string(screen->Width()) + ".png"));
    COLORREF highlight = 0, window = 0;
    OnDeviceVoid([&] {
        highlight = GetSysColor(COLOR_HIGHLIGHT);
        window = GetSysColor(COLOR_WINDOW);
    });
    // Sends a colour through the surface's pixel format and back, so it is rounded just as the
    // pixels were and can be compared exactly. The mask drops the top byte.
    auto shown = [&](COLORREF c) { return screen->Unpack(screen->Pack(c)) & 0xFFFFFF; };
    auto at = [&](int x, int y) { return screen->GetPixel(x, y) & 0xFFFFFF; };
    // The tapped row is the selected one, across the whole row; the others stand on the window's colour.
    EXPECT_EQ(at(second.right - 2, (second.top + second.bottom) / 2), shown(highlight));
    // Two pixels from the right edge the name no longer reaches, so this is the row's background.
    EXPECT_EQ(at(first.right - 2, (first.top + first.bottom) / 2), shown(window));
    EXPECT_EQ(at(below.right - 2, (below.top + below.bottom) / 2), shown(window));
    // Each listed row has its name drawn; below them nothing is.
    auto inked = [&](const RECT& r, COLORREF background) {
        // Counts the pixels that differ from the background, which in a listed row are those of
        // its name.
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += at(x, y) != shown(background);
        return n;
    };
    // The least amount of ink grows with the scale: more than 20 pixels at 96 dpi, more than 40 at
    // 192.
    EXPECT_GT(inked(first, window), 20 * scale);
    EXPECT_GT(inked(second, highlight), 20 * scale);
    // Exactly none, so a stray row or a leftover of drawing would show.
    EXPECT_EQ(inked(below, window), 0);
    // A tap below the rows opens nothing.
    ClearLog();
    Tap((below.left + below.right) / 2, (below.top + below.bottom) / 2);
    EXPECT_EQ(ReadLog(Dev()), Lines{});

    ClearLog();
    // Posted, not sent, so the panel handles it in its own message loop while the test goes on to
    // wait for its end.
    OnDeviceVoid([&] { PostMessageW(list, WM_CLOSE, 0, 0); });
    EXPECT_EQ(Dev().Wait(process), 0u);
    // Closing the list ends the libraries one by one: each gets CPL_EXIT and is unloaded before
    // the next has its turn. The one that refused to start does not appear again.
    EXPECT_EQ(ReadLog(Dev()), (Lines{
                                  Got("alpha.cpl", "CPL_EXIT", "0", "0"),
                                  "alpha.cpl DETACH",
                                  Got("beta.cpl", "CPL_EXIT", "0", "0"),
                                  "beta.cpl DETACH",
                              }));
}

// The parameter becomes a readable suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Screens, CtlPnlListTest, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "Qvga" : "Vga"; });

TEST_F(CtlPnlTest, ALongListScrollsWithTheKeysAndHoldsAtMostSixtyFourAppletsOfALibrary) {
    AddApplet(u"many.cpl", {{u"Count", 1000}});
    ClearLog();
    auto process = Dev().Start(u"\\Windows\\ctlpnl.exe", u"");
    ASSERT_TRUE(process);
    Dev().RunUntilIdle();
    int inquiries = 0;
    for (const std::string& line : ReadLog(Dev()))
        inquiries += line.find("CPL_NEWINQUIRE") != std::string::npos;
    // The library claims 1000 applets, but no more than 64 are even asked about.
    EXPECT_EQ(inquiries, 64);
    HWND view = ListOf(Find(u"CtlPnl", u"Control Panel"));
    ASSERT_NE(view, nullptr);
    int count = 0;
    OnDeviceVoid([&] { count = ListView_GetItemCount(view); });
    EXPECT_EQ(count, 64);
    // 70 presses are more than the 63 steps from the first row to the last.
    for (int i = 0; i < 70; ++i) {  // past the end: the focus stops at the last row
        user::InjectKey(Dev(), VK_DOWN, 0, true);
        user::InjectKey(Dev(), VK_DOWN, 0, false);
    }
    ClearLog();
    user::InjectKey(Dev(), VK_RETURN, 0, true);
    user::InjectKey(Dev(), VK_RETURN, 0, false);
    Dev().RunUntilIdle();
    // Rows count from 0, so the last is applet 63 and its data is 1000 + 63.
    EXPECT_EQ(ReadLog(Dev()), Lines{Got("many.cpl", "CPL_DBLCLK", "0", "1063")});
    // The list scrolled to keep the last row in view; a tap on its top row opens that row's applet.
    int top = 0, perPage = 0;
    OnDeviceVoid([&] {
        top = ListView_GetTopIndex(view);
        perPage = ListView_GetCountPerPage(view);
    });
    EXPECT_GT(top, 0);
    // The rows from the top one on must reach index 63, or the focused row would be out of sight.
    EXPECT_GE(top + perPage, 64);
    RECT r = ItemRect(view, top);
    ClearLog();
    Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    // The data names the applet, so this shows that a tap is matched to the scrolled rows: a list
    // that ignored the scrolling would open applet 0 with 1000.
    EXPECT_EQ(ReadLog(Dev()), Lines{Got("many.cpl", "CPL_DBLCLK", "0", std::to_string(1000 + top))});
    OnDeviceVoid([&] { PostMessageW(GetParent(view), WM_CLOSE, 0, 0); });
    EXPECT_EQ(Dev().Wait(process), 0u);
}

TEST_F(CtlPnlTest, WaitsForTheAppletsPageWhichASessionCanRead) {
    // With this setting the applet shows a window and keeps it open, so CPL_DBLCLK does not return
    // until that is closed.
    AddApplet(u"testcpl.cpl", {{u"Page", 1}});
    ClearLog();
    auto process = Dev().Start(u"\\Windows\\ctlpnl.exe", u"testcpl.cpl,0,2");
    ASSERT_TRUE(process);
    // The process can't be waited for here, as it ends only after the page is closed.
    Dev().RunUntilIdle();
    std::ostringstream out;
    auto result = display::RunSession(Dev(), "dialog\n", out);
    ASSERT_TRUE(result.ok) << result.error;
    // The edit control shows page 2, the last field of the command line, so the start page got as
    // far as the applet's window.
    EXPECT_EQ(out.str(), "TestCplPage \"Test page\"\n  100 Edit \"page 2\"\n");
    // The page is still open, so the library has not been ended.
    const std::string lib = "testcpl.cpl";
    EXPECT_EQ(ReadLog(Dev()),
              (Lines{Got(lib, "CPL_INIT", "0", "0"), Got(lib, "CPL_GETCOUNT", "0", "0"),
                     Got(lib, "CPL_NEWINQUIRE", "0", "record"), Got(lib, "CPL_DBLCLK", "2", "1000")}));

    HWND page = Find(u"TestCplPage", u"Test page");
    ASSERT_NE(page, nullptr);
    OnDeviceVoid([&] { PostMessageW(page, WM_CLOSE, 0, 0); });
    EXPECT_EQ(Dev().Wait(process), 0u);
    Lines log = ReadLog(Dev());
    // An ASSERT, because the next lines index the list. The log was not cleared, so the four lines
    // from before come first and the two of the ending follow.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[4], Got(lib, "CPL_EXIT", "0", "0"));
    EXPECT_EQ(log[5], lib + " DETACH");
}

// The factory image has ctlpnl.exe in ROM, and opening a .cpl file starts it on that library, the path kept
// whole although a comma in it would otherwise end the library's name.
using CtlPnlFactoryImage = FactoryImageTest;

TEST_F(CtlPnlFactoryImage, OpeningACplFileRunsItsFirstApplet) {
    Device& device = Dev();
    // The comma is the point of this path: unquoted, it would end the library's name at "\Program
    // Files\Test".
    const std::u16string folder = u"\\Program Files\\Test, Applets", path = folder + u"\\testcpl.cpl";
    DWORD attributes = 0;
    device.RunInProcess(u"probe.exe", [&]() -> DWORD {
        attributes = GetFileAttributesW(u"\\Windows\\ctlpnl.exe");
        CreateDirectoryW(u"\\Program Files", nullptr);
        CreateDirectoryW(folder.c_str(), nullptr);
        return 0;
    });
    // This is the value for a file that is not there. It has every bit set, so the test for the
    // ROM attribute alone would pass for a missing file.
    EXPECT_NE(attributes, 0xFFFFFFFFu);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_INROM);
    auto put = device.Files().PutFile(std::filesystem::path(LX_TEST_MODULE_DIR) / "testcpl.cpl", path, false);
    ASSERT_TRUE(put.Ok()) << put.Error();

    BOOL started = FALSE;
    device.RunInProcess(u"probe.exe", [&]() -> DWORD {
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.lpVerb = u"open";
        info.lpFile = path.c_str();
        started = ShellExecuteExW(&info);
        return 0;
    });
    ASSERT_TRUE(started);
    // Opening the file just starts the program; the device has to run on before the log holds the
    // messages up to DETACH.
    device.RunUntilIdle();
    const std::string lib = "testcpl.cpl";
    EXPECT_EQ(ReadLog(device),
              (Lines{Got(lib, "CPL_INIT", "0", "0"), Got(lib, "CPL_GETCOUNT", "0", "0"),
                     Got(lib, "CPL_NEWINQUIRE", "0", "record"), Got(lib, "CPL_DBLCLK", "0", "1000"),
                     Got(lib, "CPL_EXIT", "0", "0"), lib + " DETACH"}));
}

}  // namespace
