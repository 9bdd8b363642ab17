// peghelp.exe, the help viewer: a page opened at its topic (the topic's heading at the top of the view),
// links to topics and to other pages, Done, a page that is missing, ShellExecuteEx of help targets, and
// screenshots on the 240x320 and 480x640 screens.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lx/htmlview.h"
#include "lx/shell.h"
#include "tests/modules/shell/shell_helpers.h"

using namespace lx;
using namespace lx::test;

namespace {

// Drives the help viewer on the test device and judges it by the pixels it draws: the fixture
// pages give their headings distinct colours, so a test can tell which topic is in view without
// reading text. The fixture installs the program and the pages, then StartHelp or ShellExecuteEx
// brings the viewer up. FindViewer records its window, its view and the view's place on the
// screen, and the title, scroll, pixel and link helpers work from that record, so it must run
// before them. Following a link does not refresh the record: the tests count on the viewer keeping
// its window.
const std::filesystem::path kHelp = std::filesystem::path(__FILE__).parent_path() / "data" / "help";

// The headings of the fixture pages, told apart by colour: the contents (green), lxtest.htm's topic
// "Version info" (red) and other.htm's "Second topic" (teal).
bool Green(COLORREF c) {
    // The colour tests use ranges, so a slightly shifted shade still counts, and no pixel passes
    // two of Green, Red, Teal and Blue. RGB(0, 128, 128), for one, is Teal but not Green, since
    // its blue is not below 70.
    return GetGValue(c) > 90 && GetRValue(c) < 70 && GetBValue(c) < 70;
}
bool Red(COLORREF c) {
    return GetRValue(c) > 120 && GetGValue(c) < 90 && GetBValue(c) < 90;
}
bool Teal(COLORREF c) {
    return GetGValue(c) > 80 && GetBValue(c) > 80 && GetRValue(c) < 60;
}
bool Blue(COLORREF c) {
    return GetBValue(c) > 150 && GetRValue(c) < 80 && GetGValue(c) < 80;
}
// Picks ink of whatever colour. Given to ExpectAtTop as the heading, it makes the two row lists
// equal, so the check is only that something is drawn near the top.
bool NotWhite(COLORREF c) {
    return c != RGB(255, 255, 255);
}

class PegHelpTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        Install("peghelp.exe", u"\\Windows\\peghelp.exe", true);
        for (const char* page : {"lxtest.htm", "other.htm"}) {
            auto r = Dev().Files().PutFile(kHelp / page, u"\\Windows\\" + FromUtf8(page), false);
            // A fatal failure in SetUp keeps the test body from running, so no test starts without
            // its pages.
            ASSERT_TRUE(r.Ok()) << page;
        }
    }

    void StartHelp(const std::u16string& commandLine) {
        process = Dev().Start(u"\\Windows\\peghelp.exe", commandLine);
        ASSERT_TRUE(process);
        Idle();
        FindViewer();
    }
    // The handles are checked outside Do because a fatal assertion inside the lambda would leave
    // only the lambda. A search that finds nothing sets both to null, so no stale handle stays
    // behind.
    void FindViewer() {
        Do([&] {
            window = FindWindowW(u"PegHelp", nullptr);
            view = window ? GetWindow(window, GW_CHILD) : nullptr;
            if (view) {
                GetClientRect(view, &client);
                origin = POINT{0, 0};
                ClientToScreen(view, &origin);
            }
        });
        ASSERT_NE(window, nullptr);
        ASSERT_NE(view, nullptr);
    }
    std::u16string Title() {
        WCHAR text[64] = {};
        Do([&] { GetWindowTextW(window, text, 64); });
        return text;
    }
    int ScrollPos() {
        int pos = -1;
        Do([&] { pos = GetScrollPos(view, SB_VERT); });
        return pos;
    }
    // The view's rows, top to bottom, holding a pixel that `match` picks (the rows the input panel's
    // button covers left out).
    std::vector<int> RowsWith(bool (*match)(COLORREF)) {
        user::ComposeScreen(Dev());
        // The width picks the scale: 240 gives 1 and leaves out the lowest 28 rows, 480 gives 2
        // and leaves out 56.
        int scale = client.right >= 400 ? 2 : 1;
        std::vector<int> rows;
        for (int y = 0; y < client.bottom - 28 * scale; ++y)
            for (int x = 0; x < client.right; ++x)
                if (match(At(origin.x + x, origin.y + y))) {
                    rows.push_back(y);
                    // One match is enough for a row, so the list is ascending and free of
                    // duplicates, as the callers' front() and the grouping in TapLink need.
                    break;
                }
        return rows;
    }
    // The heading that `match` picks is the first thing in the view.
    void ExpectAtTop(bool (*match)(COLORREF), const char* what) {
        auto heading = RowsWith(match), ink = RowsWith(NotWhite);
        ASSERT_FALSE(heading.empty()) << what << " is not in view";
        ASSERT_FALSE(ink.empty());
        // The heading is itself ink, so the first ink row can't lie below the first heading row;
        // equal rows mean nothing is drawn above it.
        EXPECT_EQ(ink.front(), heading.front()) << what << " has something above it";
        // The limit grows with the screen: in a view 240 wide, row 29 passes and row 30 fails.
        EXPECT_LT(heading.front(), client.right / 8) << what << " is not at the top";
    }
    // Taps the n-th link from the top of the view (links are blue with a blue underline).
    void TapLink(size_t n) {
        auto rows = RowsWith(Blue);
        std::vector<std::pair<int, int>> runs;
        for (int y : rows) {
            // Joins rows at most two apart, which bridges a single row without blue, such as one
            // between text and underline. After a run ending at 18, row 20 extends it (19 >= 19)
            // and row 21 starts a new one (19 < 20). Links side by side on one line merge into one
            // run, of which the leftmost is tapped.
            if (!runs.empty() && runs.back().second + 1 >= y - 1)
                runs.back().second = y;
            else
                runs.push_back({y, y});
        }
        ASSERT_GT(runs.size(), n);
        int y = (runs[n].first + runs[n].second) / 2;
        int x = 0;
        user::ComposeScreen(Dev());
        for (int i = 0; i < client.right; ++i)
            if (Blue(At(origin.x + i, origin.y + y))) {
                x = i;
                break;
            }
        Tap(origin.x + x + 1, origin.y + y);
    }
    // The taskbar's ok button, at its right end.
    void TapDone() {
        RECT bar = RectOf(Find(shell::kTaskbarClass));
        // The button is taken as a square as high as the bar: on a bar 240 wide and 26 high at the
        // screen's corner, the tap lands at 227, 13.
        int h = bar.bottom - bar.top;
        Tap(bar.right - h / 2, bar.top + h / 2);
    }

    std::shared_ptr<Process> process;
    HWND window = nullptr, view = nullptr;
    RECT client{};
    POINT origin{};
};

TEST_F(PegHelpTest, OpensThePageWithItsTopicAtTheTop) {
    StartHelp(u"file:lxtest.htm#Version info");
    EXPECT_EQ(Title(), u"Test Help");
    // A position above zero shows that the view scrolled to the topic, not that the topic merely
    // starts the page.
    EXPECT_GT(ScrollPos(), 0);
    ExpectAtTop(Red, "the topic");
    // The viewer fills the work area, its view the viewer.
    RECT w = RectOf(window), work = user::WorkArea(Dev());
    EXPECT_EQ(w.top, work.top);
    EXPECT_EQ(w.right - w.left, work.right - work.left);
    WriteScreen("peghelp_240x320.png");
}

struct CommandCase {
    const char* name;
    std::u16string commandLine;
    bool (*top)(COLORREF);  // the heading at the top of the view
    std::u16string title;
};
class PegHelpCommandTest : public PegHelpTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(PegHelpCommandTest, TheCommandLineNamesThePageAndTopic) {
    StartHelp(GetParam().commandLine);
    EXPECT_EQ(Title(), GetParam().title);
    ExpectAtTop(GetParam().top, GetParam().name);
}

// An unknown topic still opens its page, and a missing page still opens the viewer, titled "Help".
// Through ShellExecuteEx a missing page fails instead, with no viewer.
INSTANTIATE_TEST_SUITE_P(
    Lines, PegHelpCommandTest,
    ::testing::Values(CommandCase{"FileScheme", u"file:lxtest.htm#Version info", Red, u"Test Help"},
                      CommandCase{"Quoted", u"\"file:lxtest.htm#Version info\"", Red, u"Test Help"},
                      CommandCase{"OtherLetterCase", u"FILE:LXTEST.HTM#version info", Red, u"Test Help"},
                      CommandCase{"NoTopic", u"file:lxtest.htm", Green, u"Test Help"},
                      CommandCase{"DevicePath", u"\\Windows\\other.htm#Second topic", Teal, u"Other Page"},
                      CommandCase{"UnknownTopic", u"file:other.htm#No such topic", NotWhite, u"Other Page"},
                      CommandCase{"MissingPage", u"file:missing.htm#Version info", NotWhite, u"Help"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PegHelpTest, LinksOpenTopicsAndOtherPages) {
    StartHelp(u"file:lxtest.htm");
    ExpectAtTop(Green, "the contents");
    // Links are counted among those in view, not from the start of the page, so the index depends
    // on the scroll position.
    TapLink(1);  // "Another page": other.htm at its topic
    EXPECT_EQ(Title(), u"Other Page");
    ExpectAtTop(Teal, "the other page's topic");
    TapLink(0);  // "Back to version info"
    EXPECT_EQ(Title(), u"Test Help");
    ExpectAtTop(Red, "the topic");

    // A link within the page: the view scrolls there on its own.
    Do([&] { SendMessageW(view, WM_KEYDOWN, VK_HOME, 0); });
    ExpectAtTop(Green, "the contents");
    TapLink(0);  // "Version info"
    EXPECT_EQ(Title(), u"Test Help");
    ExpectAtTop(Red, "the topic");
}

TEST_F(PegHelpTest, DoneClosesTheViewer) {
    StartHelp(u"file:lxtest.htm#Version info");
    TapDone();
    EXPECT_EQ(Dev().Wait(process), 0u);
    EXPECT_EQ(Find(u"PegHelp"), nullptr);
}

// The error and instApp fields are compared only when top is null; the cases that succeed leave
// them 0.
struct ExecCase {
    const char* name;
    std::u16string file;
    std::u16string directory;
    bool (*top)(COLORREF);  // null: the call fails
    DWORD error;
    uintptr_t instApp;
};
class PegHelpShellTest : public PegHelpTest, public ::testing::WithParamInterface<ExecCase> {};

TEST_P(PegHelpShellTest, ShellExecuteOpensHelpTargetsInTheViewer) {
    const ExecCase& c = GetParam();
    BOOL ok = FALSE;
    DWORD error = 0;
    uintptr_t instApp = 0;
    Do([&] {
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.lpFile = c.file.c_str();
        info.lpDirectory = c.directory.empty() ? nullptr : c.directory.c_str();
        info.nShow = SW_SHOW;
        // A marker value: a failing call that set no error would leave it in place and so miss the
        // expected code.
        SetLastError(0xDEADBEEF);
        ok = ShellExecuteExW(&info);
        error = GetLastError();
        instApp = reinterpret_cast<uintptr_t>(info.hInstApp);
    });
    // Lets the device settle before either outcome is judged, so that a viewer started despite a
    // failed call would be found.
    Idle();
    if (!c.top) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(instApp, c.instApp);
        EXPECT_EQ(Find(u"PegHelp"), nullptr);
        return;
    }
    ASSERT_TRUE(ok);
    // ShellExecuteEx reports success by an hInstApp above 32; lower values are the SE_ERR codes.
    EXPECT_GT(instApp, 32u);
    FindViewer();
    ExpectAtTop(c.top, c.name);
}

// The web address ends in .htm and carries a topic, yet it is refused for want of an association,
// not as a missing file.
INSTANTIATE_TEST_SUITE_P(
    Targets, PegHelpShellTest,
    ::testing::Values(ExecCase{"FileScheme", u"file:lxtest.htm#Version info", u"", Red, 0, 0},
                      ExecCase{"PageWithTopic", u"\\Windows\\other.htm#Second topic", u"", Teal, 0, 0},
                      ExecCase{"PageInTheDirectory", u"lxtest.htm", u"\\Windows", Green, 0, 0},
                      ExecCase{"MissingHelpFile", u"file:missing.htm#Version info", u"", nullptr,
                               ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
                      ExecCase{"MissingPage", u"\\Windows\\missing.htm", u"", nullptr, ERROR_FILE_NOT_FOUND,
                               SE_ERR_FNF},
                      ExecCase{"WebAddress", u"http://example.com/help.htm#Version info", u"", nullptr,
                               ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
                      ExecCase{"MailAddress", u"mailto:help@example.com", u"", nullptr, ERROR_NO_ASSOCIATION,
                               SE_ERR_NOASSOC}),
    [](const auto& info) { return std::string(info.param.name); });

class PegHelpVgaTest : public PegHelpTest {
  protected:
    std::string ProfileExtra() override { return "width=480\nheight=640\ndpi=192\n"; }
};

TEST_F(PegHelpVgaTest, OpensThePageWithItsTopicAtTheTop) {
    StartHelp(u"file:lxtest.htm#Version info");
    EXPECT_EQ(Title(), u"Test Help");
    ExpectAtTop(Red, "the topic");
    WriteScreen("peghelp_480x640.png");
}

}  // namespace
