// LXFullKbd.exe on the device: the host started as the loader starts it, for a notes-like application's
// edit field, with a stand-in keyboard module that records what the host does with it; a stand-in input
// panel that logs the host's notices; and second starts that hand over to the resident host.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host.h"
#include "kfull_standin.h"
#include "lx/edit.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/registry.h"
#include "lx/user.h"
#include "tests/modules/user/user_helpers.h"
#include "user/edit.h"

using namespace lx;
using namespace lx::test;
using namespace lx::fullkbd;

namespace {

constexpr const char16_t* kHostPath = u"\\Program Files\\Talvero\\Lexora\\LXFull\\LXFullKbd.exe";
constexpr const char16_t* kModulePath = u"\\Program Files\\Talvero\\Lexora\\LXFull\\lxkfull.dll";

// The host takes its target as a decimal number on the command line, so a handle of 0x1F4 is
// passed as "500". Digits are ASCII, so widening each char one by one is enough.
std::u16string Decimal(HWND hwnd) {
    std::string s = std::to_string(reinterpret_cast<uintptr_t>(hwnd));
    return std::u16string(s.begin(), s.end());
}

std::string Hex(uintptr_t value) {
    char buf[24];
    snprintf(buf, sizeof buf, "%zx", size_t(value));
    return buf;
}

// Cuts each unit to one byte, which loses nothing here because the record holds ASCII words and
// hex digits.
std::string Narrow(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

// Colours compared after the 16-bit screen has rounded them.
bool Near(COLORREF a, COLORREF b) {
    // Takes the three 8-bit channels one at a time. A 16-bit pixel keeps five or six bits of a
    // channel, and one step of a five-bit channel is about 8 out of 255, hence the tolerance.
    for (int shift : {0, 8, 16}) {
        int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d < -8 || d > 8) return false;
    }
    return true;
}

LRESULT PlainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// StartFirst fills target, host, hostWindow and editBox, and the tests work on these afterwards. A
// module has to be installed before StartFirst, because the host looks for it while it starts.
class HostTest : public UserTest {
  protected:
    void SetUp() override {
        UserTest::SetUp();
        user::RegisterEditClass(Dev());
        Install(LXFULLKBD_MODULE, kHostPath);
    }

    // Puts the module at the path under which the host looks for lxkfull.dll. A test that does not
    // call this runs the host with no module at all.
    void InstallStandIn(const char* module = KFULL_STANDIN_MODULE) { Install(module, kModulePath); }

    // A notes-like application whose Edit field holds `text` with [selStart, selEnd) selected, and a
    // stand-in input panel (a SipWndClass window whose first child logs what it is sent).
    HWND StartTarget(const std::u16string& text, int selStart, int selEnd) {
        // Set inside the lambda through a reference, so the lambda must have run by the time
        // StartApp returns.
        HWND edit = nullptr;
        StartApp([&] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = PlainProc;
            wc.lpszClassName = u"LxNotesLike";
            RegisterClassW(&wc);
            // The same structure is registered a second time under the panel's class name; the
            // name is all that differs.
            wc.lpszClassName = kPanelClass;
            RegisterClassW(&wc);
            RegisterLogging(u"LxPanelChild");
            HWND top = CreateWindowExW(0, u"LxNotesLike", u"Notes", WS_VISIBLE, 0, 0, 240, 320, nullptr,
                                       nullptr, nullptr, nullptr);
            edit = CreateWindowExW(0, u"Edit", text.c_str(), WS_CHILD | WS_VISIBLE, 0, 0, 200, 20, top,
                                   nullptr, nullptr, nullptr);
            // Positions count UTF-16 units and the end is exclusive: in "Dear John, hello" the
            // pair 11, 16 selects the five units of "hello".
            SendMessageW(edit, EM_SETSEL, WPARAM(selStart), LPARAM(selEnd));
            SetFocus(edit);
            // The panel is created without WS_VISIBLE, so it stays hidden and does not cover the
            // host window in the screen checks.
            HWND panelWindow =
                CreateWindowExW(0, kPanelClass, u"", 0, 0, 240, 240, 80, nullptr, nullptr, nullptr, nullptr);
            // Each call replaces panelChild, so after a second StartTarget the notices are looked
            // up for the newer panel.
            panelChild = CreateWindowExW(0, u"LxPanelChild", u"", WS_CHILD, 0, 0, 240, 80, panelWindow,
                                         nullptr, nullptr, nullptr);
        });
        return edit;
    }

    // What the loader does before it starts the host: the target's selection on the clipboard.
    void CopySelection(HWND target) {
        OnDeviceVoid([&] {
            // Emptying comes first because WM_COPY with nothing selected copies nothing; older
            // text would otherwise stay and look like the new target's selection. The clipboard is
            // closed again before WM_COPY, since the edit field has to open it itself.
            if (OpenClipboard(target)) {
                EmptyClipboard();
                CloseClipboard();
            }
            SendMessageW(target, WM_COPY, 0, 0);
        });
    }

    void SetClipboard(const std::optional<std::u16string>& text) {
        OnDeviceVoid([&] {
            ASSERT_TRUE(OpenClipboard(nullptr));
            EmptyClipboard();
            if (text) {
                auto* mem = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, (text->size() + 1) * sizeof(WCHAR)));
                std::char_traits<char16_t>::copy(mem, text->c_str(), text->size() + 1);
                SetClipboardData(CF_UNICODETEXT, mem);
            }
            CloseClipboard();
        });
    }

    // Tells two cases apart: nullopt when the clipboard offers no text, and an empty string when
    // it holds a text of length zero. The start of a cycle leaves the first, pasting an empty
    // saved text leaves the second.
    std::optional<std::u16string> ClipboardText() {
        std::optional<std::u16string> out;
        OnDeviceVoid([&] {
            if (!OpenClipboard(nullptr)) return;
            // The assignment copies the characters while the clipboard is still open. The data
            // belongs to the clipboard, so the pointer must not be used after CloseClipboard.
            if (auto* text = static_cast<const WCHAR*>(GetClipboardData(CF_UNICODETEXT))) out = text;
            CloseClipboard();
        });
        return out;
    }

    // The command line is the target's handle and nothing else. The tests inspect windows and the
    // record straight after this call, so Idle has to let the start-up settle first.
    std::shared_ptr<Process> StartHost(HWND target) {
        auto process = Dev().Start(kHostPath, Decimal(target));
        EXPECT_NE(process, nullptr);
        Idle();
        return process;
    }

    // Starts the first host for a target showing `text` with `selected` selected, as the loader would.
    void StartFirst(const std::u16string& text, int selStart, int selEnd) {
        // The order matters: the target needs its selection before the copy, and the copy has to
        // be on the clipboard before the host starts, because the host takes its text from there.
        target = StartTarget(text, selStart, selEnd);
        CopySelection(target);
        host = StartHost(target);
        hostWindow = FindHost();
        // A failed assertion leaves this function but not the test that called it, so the test
        // goes on with a null hostWindow and editBox.
        ASSERT_NE(hostWindow, nullptr);
        // The first child of the host window is the edit box that the module creates in MOD_Init.
        // Without a usable module it stays null.
        editBox = ChildOf(hostWindow);
    }

    // Gives null when no host window exists. Comparing the result with hostWindow shows whether
    // the same window is still there or another has taken its place.
    HWND FindHost() {
        HWND found = nullptr;
        OnDeviceVoid([&] { found = FindWindowW(kHostClass, kHostTitle); });
        return found;
    }

    HWND ChildOf(HWND parent) {
        HWND child = nullptr;
        OnDeviceVoid([&] { child = GetWindow(parent, GW_CHILD); });
        return child;
    }

    // WM_GETTEXT returns the number of units without the terminator, so the resize drops the
    // terminator and the unused rest. Text longer than 1023 units would come back cut.
    std::u16string TextOf(HWND hwnd) {
        std::u16string buffer(1024, u'\0');
        LRESULT n = 0;
        OnDeviceVoid([&] {
            n = SendMessageW(hwnd, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
        });
        buffer.resize(size_t(n));
        return buffer;
    }

    // Used on the module's edit box it plays the part of the user's typing: the box changes while
    // the text that the host saved at the start does not.
    void SetText(HWND hwnd, const std::u16string& text) {
        OnDeviceVoid([&] { SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())); });
    }

    bool Visible(HWND hwnd) {
        bool visible = false;
        OnDeviceVoid([&] { visible = IsWindowVisible(hwnd) != 0; });
        return visible;
    }

    // The message goes through the queue to the host's own loop instead of being handled inside
    // the call, so Idle is needed before the result can be checked.
    void Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam = 0) {
        OnDeviceVoid([&] { PostMessageW(hwnd, message, wParam, lParam); });
        Idle();
    }

    // The stand-in module's record, one entry a line.
    std::vector<std::string> StandInLog() {
        std::u16string raw;
        OnDeviceVoid([&] {
            HANDLE file = CreateFileW(KFULL_STANDIN_LOG, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            // A missing file gives an empty record, which is what a module that was never called
            // leaves behind.
            if (file == INVALID_HANDLE_VALUE) return;
            // The size is in bytes and the record is in UTF-16, hence the division.
            raw.assign(GetFileSize(file, nullptr) / sizeof(WCHAR), u'\0');
            DWORD got = 0;
            ReadFile(file, raw.data(), DWORD(raw.size() * sizeof(WCHAR)), &got, nullptr);
            CloseHandle(file);
        });
        std::vector<std::string> lines;
        size_t start = 0;
        // Every entry ends in a newline, so the text up to each newline is one line: "a\nb\n"
        // gives two entries and no empty third. A tail without a newline would be dropped.
        for (size_t end; (end = raw.find(u'\n', start)) != std::u16string::npos; start = end + 1)
            lines.push_back(Narrow(raw.substr(start, end - start)));
        return lines;
    }

    // The lines of the record that begin with `prefix`.
    std::vector<std::string> Logged(const std::string& prefix) {
        // The search is held to position 0, so the prefix "init" does not pick up a "deinit" line.
        std::vector<std::string> out;
        for (auto& line : StandInLog())
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        return out;
    }

    // The notices the input panel got, in order.
    std::vector<WPARAM> PanelNotices() {
        std::vector<WPARAM> out;
        // The log can hold other messages and the children of other panels, so both window and
        // message are compared. The wParam that is kept says whether the keyboard was shown or
        // closed.
        for (auto& e : MessageLog())
            if (e.hwnd == panelChild && e.msg == FULLKBD_DONE) out.push_back(e.wParam);
        return out;
    }

    // Child of the panel made by the latest StartTarget, not necessarily the one that belongs to
    // target.
    HWND panelChild = nullptr;
    // The first target. Tests that start a second one keep its handle in a local variable, so both
    // fields can be checked.
    HWND target = nullptr;
    HWND hostWindow = nullptr;
    HWND editBox = nullptr;
    // Kept after the process is over, so that ended and exitCode can still be read.
    std::shared_ptr<Process> host;
};

// ---- Start ----

TEST_F(HostTest, FirstStartShowsTheSelectionInTheModulesEditBoxAndTakesItFromTheTarget) {
    InstallStandIn();
    StartFirst(u"Dear John, hello", 11, 16);

    EXPECT_EQ(TextOf(target), std::u16string(u"Dear John, "));  // the selection went with WM_CLEAR
    // The fields are the reserved argument, whether a word pointer was passed, and the value found
    // in the binding slot on entry, here 1, before the module puts its edit box there.
    EXPECT_EQ(Logged("init"), std::vector<std::string>{"init 0 1 1"});
    ASSERT_NE(editBox, nullptr);
    EXPECT_EQ(TextOf(editBox), std::u16string(u"hello"));
    DWORD selection = 0;
    OnDeviceVoid([&] { selection = DWORD(SendMessageW(editBox, EM_GETSEL, 0, 0)); });
    // EM_GETSEL packs the start into the low word and the end into the high word, so 0 and 5 mean
    // that all of "hello" is selected.
    EXPECT_EQ(selection, DWORD(MAKELONG(0, 5)));
    // The clipboard was handed back to the target empty.
    EXPECT_EQ(ClipboardText(), std::nullopt);
    OnDeviceVoid([&] {
        EXPECT_EQ(GetClipboardOwner(), target);
        EXPECT_EQ(GetForegroundWindow(), hostWindow);
        // The window has to cover the whole 240 by 320 screen.
        RECT rect{};
        GetWindowRect(hostWindow, &rect);
        EXPECT_EQ(rect.left, 0);
        EXPECT_EQ(rect.top, 0);
        EXPECT_EQ(rect.right, 240);
        EXPECT_EQ(rect.bottom, 320);
        WCHAR cls[32] = {};
        GetClassNameW(hostWindow, cls, 32);
        EXPECT_EQ(std::u16string(cls), std::u16string(kHostClass));
        EXPECT_EQ(GetClassLongW(hostWindow, GCL_STYLE), DWORD(CS_DBLCLKS));
    });
    EXPECT_TRUE(Visible(hostWindow));
    EXPECT_EQ(PanelNotices(), std::vector<WPARAM>{kPanelShown});
    EXPECT_FALSE(host->ended);
}

TEST_F(HostTest, TheModuleSeesTheWindowsMessagesAndItsPaintingShowsAfterTheLoad) {
    InstallStandIn();
    StartFirst(u"text", 0, 4);
    // The first activation reached the module, after MOD_Init.
    auto log = StandInLog();
    ASSERT_FALSE(log.empty());
    // The record is written in call order, so a first line of "init" shows that no recorded
    // message was passed to the module before MOD_Init ran.
    EXPECT_EQ(log.front().rfind("init", 0), 0u);
    // The stand-in paints the whole window: no trace of the start-up text may be left.
    auto screen = user::ScreenSnapshot(Dev());
    // The folder has to exist before the picture is written. The picture itself decides nothing;
    // the pixel loop below does.
    std::filesystem::create_directories(LXFULLKBD_SHOT_DIR);
    gdi::WritePng(*screen, std::string(LXFULLKBD_SHOT_DIR) + "/host_standin.png");
    // Rows start at 40 to stay clear of the edit box, which is placed at y 8 with a height of 24
    // and so ends at 32. Steps of 7 and 5 sample the area instead of reading every pixel.
    for (int y = 40; y < 320; y += 7)
        for (int x = 0; x < 240; x += 5)
            ASSERT_TRUE(Near(screen->GetPixel(x, y), KFULL_STANDIN_COLOR)) << x << "," << y;
}

// Forwarded messages: WM_TIMER without its lParam, WM_INITMENUPOPUP with the low word only, WM_COMMAND
// kept from the host's own handling once the module is active.
TEST_F(HostTest, ForwardsCommandsTimersAndMenuNoticesInTheirOwnShape) {
    InstallStandIn();
    StartFirst(u"text", 0, 4);
    OnDeviceVoid([&] {
        EXPECT_EQ(SendMessageW(hostWindow, WM_COMMAND, IDOK, 0), 0);
        EXPECT_EQ(SendMessageW(hostWindow, WM_COMMAND, kCommandOkAlias, 0), 0);
        // The lParam is a marker that must not arrive: the record below has to show 0 in its
        // place.
        EXPECT_EQ(SendMessageW(hostWindow, WM_TIMER, 2, 0x1234), 0);
        // The low word of 0x50006 is 6 and the high word is 5; the module should see 6 alone.
        EXPECT_EQ(SendMessageW(hostWindow, WM_INITMENUPOPUP, 7, 0x50006), 0);
    });
    Idle();
    auto log = StandInLog();
    // Looks for a whole line anywhere in the record, because start-up has already written other
    // entries whose number does not matter here.
    auto has = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); };
    // The record is in hex: 111 is WM_COMMAND, 113 is WM_TIMER and 117 is WM_INITMENUPOPUP.
    EXPECT_TRUE(has("msg 111 1 0"));
    EXPECT_TRUE(has("msg 111 10000001 0"));
    EXPECT_TRUE(has("msg 113 2 0"));
    EXPECT_TRUE(has("msg 117 7 6"));
    // IDOK ends the host while no module is active, so a living, visible host shows that the
    // command went to the module instead.
    EXPECT_FALSE(host->ended);
    EXPECT_TRUE(Visible(hostWindow));
}

// ---- End of the edit cycle ----

struct DoneCase {
    const char* description;
    // Sent as the wParam of FULLKBD_DONE, and expected unchanged in the module's record.
    WPARAM flags;
    std::u16string targetText;  // after the cycle; the target held "Dear John, " + selection "hello"
    std::optional<std::u16string> clipboard;
    // Checked only in cases where the host lives on; an ended host has no window to ask.
    bool visible;
    bool ended;
    std::vector<WPARAM> notices;  // after the one that the start posted
};

// Lets googletest print the description of a failing case rather than its raw bytes.
std::ostream& operator<<(std::ostream& os, const DoneCase& c) {
    return os << c.description;
}

class HostDoneTest : public HostTest, public ::testing::WithParamInterface<DoneCase> {};

TEST_P(HostDoneTest, EndsTheCycleAsTheFlagsSay) {
    const DoneCase& c = GetParam();
    InstallStandIn();
    StartFirst(u"Dear John, hello", 11, 16);
    ASSERT_NE(editBox, nullptr);
    // The edit box now differs from the saved text, so the pasted word tells which of the two the
    // host used: "howdy" from the box or "hello" as saved.
    SetText(editBox, u"howdy");
    Post(hostWindow, FULLKBD_DONE, c.flags);

    EXPECT_EQ(Logged("msg 429"), std::vector<std::string>{"msg 429 " + Hex(c.flags) + " 0"});
    EXPECT_EQ(TextOf(target), c.targetText);
    EXPECT_EQ(ClipboardText(), c.clipboard);
    EXPECT_EQ(host->ended, c.ended);
    // An ending host must release the module exactly once and take its window with it. A host that
    // stays resident must not release it, since the next hand-over uses the same module.
    if (c.ended) {
        EXPECT_EQ(host->exitCode, 0u);
        EXPECT_EQ(FindHost(), nullptr);
        EXPECT_EQ(Logged("deinit").size(), 1u);
    } else {
        EXPECT_EQ(Visible(hostWindow), c.visible);
        EXPECT_TRUE(Logged("deinit").empty());
    }
    // The start has already posted kPanelShown, so the expected list begins with it and the case
    // adds what follows.
    std::vector<WPARAM> notices{kPanelShown};
    notices.insert(notices.end(), c.notices.begin(), c.notices.end());
    EXPECT_EQ(PanelNotices(), notices);
}

// The start has already cut "hello" out of the target and emptied the clipboard, so cases that
// paste nothing expect "Dear John, " and no clipboard text. Cases with DONE_FINISH paste through
// the clipboard, which therefore still holds the pasted word afterwards.
const DoneCase kDoneCases[] = {
    {"flags 0 change nothing", 0, u"Dear John, ", std::nullopt, true, false, {}},
    {"discard alone changes nothing", DONE_DISCARD, u"Dear John, ", std::nullopt, true, false, {}},
    {"finish pastes the edited text and hides",
     DONE_FINISH,
     u"Dear John, howdy",
     u"howdy",
     false,
     false,
     {kPanelClosed}},
    {"finish and discard paste the saved text",
     DONE_FINISH | DONE_DISCARD,
     u"Dear John, hello",
     u"hello",
     false,
     false,
     {kPanelClosed}},
    {"quiet sends no panel notice",
     DONE_FINISH | DONE_DISCARD | DONE_QUIET,
     u"Dear John, hello",
     u"hello",
     false,
     false,
     {}},
    {"finish and exit paste the edited text and end",
     DONE_FINISH | DONE_EXIT,
     u"Dear John, howdy",
     u"howdy",
     false,
     true,
     {kPanelClosed}},
    {"the applet's 7 pastes the saved text and ends",
     DONE_FINISH | DONE_DISCARD | DONE_EXIT,
     u"Dear John, hello",
     u"hello",
     false,
     true,
     {kPanelClosed}},
};

// Test names in googletest cannot contain spaces or punctuation, so the descriptions are passed
// through CaseName. They must stay distinct, as duplicate names are refused.
INSTANTIATE_TEST_SUITE_P(Flags, HostDoneTest, ::testing::ValuesIn(kDoneCases),
                         [](const auto& info) { return CaseName(info.param.description); });

// ---- Hand-over ----

TEST_F(HostTest, ASecondStartHandsItsTargetAndTextToTheResidentHost) {
    InstallStandIn();
    StartFirst(u"one two", 4, 7);
    // Finishing without DONE_EXIT pastes "two" back and hides the window while the process stays,
    // which is the state in which a second start finds it.
    Post(hostWindow, FULLKBD_DONE, DONE_FINISH);
    ASSERT_FALSE(Visible(hostWindow));
    EXPECT_EQ(TextOf(target), std::u16string(u"one two"));

    HWND second = StartTarget(u"alpha beta", 6, 10);
    CopySelection(second);
    // Remembers how long the record is now, so that the loop below looks at entries written by the
    // second start alone.
    size_t logged = StandInLog().size();
    auto starter = StartHost(second);
    // The second process ends by itself once it has passed its target and text on; the first one
    // goes on as the only host.
    ASSERT_TRUE(starter->ended);
    EXPECT_EQ(starter->exitCode, 0u);

    auto log = StandInLog();
    std::vector<std::string> handOver;
    // Seven characters keep "msg 592" or "msg 591" and drop the parameters, whose handles and
    // addresses differ from run to run.
    for (size_t i = logged; i < log.size(); ++i)
        if (log[i].rfind("msg 592", 0) == 0 || log[i].rfind("msg 591", 0) == 0)
            handOver.push_back(log[i].substr(0, 7));
    // The order is part of the protocol: the first message says where the text lies, the second
    // brings the target and the length, with which the text can be read.
    EXPECT_EQ(handOver, (std::vector<std::string>{"msg 592", "msg 591"}));
    EXPECT_EQ(Logged("init").size(), 1u) << "the module must not be loaded again";
    EXPECT_EQ(FindHost(), hostWindow);
    EXPECT_TRUE(Visible(hostWindow));
    // The edit box made for the first target is used again, now with the new selection.
    EXPECT_EQ(TextOf(editBox), std::u16string(u"beta"));
    EXPECT_EQ(TextOf(second), std::u16string(u"alpha "));

    // The saved text is what the second start read from the clipboard.
    Post(hostWindow, FULLKBD_DONE, DONE_FINISH | DONE_DISCARD);
    EXPECT_EQ(TextOf(second), std::u16string(u"alpha beta"));
    // The earlier target must not receive the text of the second cycle.
    EXPECT_EQ(TextOf(target), std::u16string(u"one two"));
    EXPECT_EQ(ClipboardText(), std::optional<std::u16string>(u"beta"));
}

TEST_F(HostTest, AnEmptyHandOverLeavesTheSavedTextEmpty) {
    InstallStandIn();
    StartFirst(u"one two", 4, 7);
    Post(hostWindow, FULLKBD_DONE, DONE_FINISH);

    // A selection from 0 to 0 is just a caret, so there is nothing to copy and nothing to cut.
    HWND second = StartTarget(u"alpha", 0, 0);
    CopySelection(second);  // nothing selected: nothing copied
    auto starter = StartHost(second);
    ASSERT_TRUE(starter->ended);
    EXPECT_TRUE(Visible(hostWindow));
    EXPECT_EQ(TextOf(editBox), std::u16string());
    // The wParam is the new target and the lParam the length of the text, here 0.
    EXPECT_EQ(Logged("msg 591").back(), "msg 591 " + Hex(reinterpret_cast<uintptr_t>(second)) + " 0");

    // Pasting the saved text shows what the hand-over left in it. Anything kept from the first
    // cycle, such as "two", would appear in "alpha".
    Post(hostWindow, FULLKBD_DONE, DONE_FINISH | DONE_DISCARD);
    EXPECT_EQ(TextOf(second), std::u16string(u"alpha"));
    // Text of length zero is on the clipboard, which is not the same as having no text there.
    EXPECT_EQ(ClipboardText(), std::optional<std::u16string>(u""));
}

// Hand-overs whose messages come from some other program: the host reads at most kMaxTextUnits units and
// survives a read that fails. The resident host's saved text ("hello") must not outlive the hand-over.
struct ForgedCase {
    const char* description;
    size_t textUnits;   // the sender's real text
    LPARAM length;      // what FULLKBD_TARGET claims
    bool badAddress;    // FULLKBD_SOURCE names an address that cannot be read
    size_t savedUnits;  // the saved text's length afterwards
};

std::ostream& operator<<(std::ostream& os, const ForgedCase& c) {
    return os << c.description;
}

class HostForgedTest : public HostTest, public ::testing::WithParamInterface<ForgedCase> {};

TEST_P(HostForgedTest, BoundsTheReadAndSurvivesItsFailure) {
    const ForgedCase& c = GetParam();
    InstallStandIn();
    StartFirst(u"Dear John, hello", 11, 16);
    OnDeviceVoid([&] {
        std::u16string text(c.textUnits, u'x');
        // The letters repeat every 26 units, so unit 27 is "b". A wrong offset or a damaged read
        // shows up as a wrong letter, not just as a wrong length.
        for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(u'a' + i % 26);
        // The test plays the sender, so the process that the host is told to read from is the
        // test's own.
        HANDLE self = OpenProcess(0, FALSE, GetCurrentProcessId());
        ASSERT_NE(self, nullptr);
        LPARAM address = c.badAddress ? LPARAM(16) : reinterpret_cast<LPARAM>(text.c_str());
        // SendMessageW returns after the host has handled the message. Both the text and the
        // process handle therefore live long enough, and the handle may be closed after the second
        // call.
        SendMessageW(hostWindow, FULLKBD_SOURCE, reinterpret_cast<WPARAM>(self), address);
        SendMessageW(hostWindow, FULLKBD_TARGET, reinterpret_cast<WPARAM>(target), c.length);
        CloseHandle(self);
    });
    Idle();
    ASSERT_EQ(FindHost(), hostWindow);
    // The saved text cannot be read directly. Finishing with DONE_DISCARD puts it on the
    // clipboard, where its length and letters can be checked.
    Post(hostWindow, FULLKBD_DONE, DONE_FINISH | DONE_DISCARD);
    auto clip = ClipboardText();
    ASSERT_TRUE(clip.has_value());
    ASSERT_EQ(clip->size(), c.savedUnits);
    for (size_t i = 0; i < clip->size(); ++i) ASSERT_EQ((*clip)[i], char16_t(u'a' + i % 26)) << i;
    EXPECT_FALSE(host->ended);
}

// In the third case the claim of 0x12345 is 74565 units while the sender has 0x9000, or 36864. In
// the fourth, -5 would become a huge count if it were taken as unsigned, so it has to count as
// nothing to read.
const ForgedCase kForgedCases[] = {
    {"a length within the bound reads the whole text", 40, 40, false, 40},
    {"a 0xFFFF length is cut to the bound", 0xFFFF, 0xFFFF, false, kMaxTextUnits},
    {"a length beyond 16 bits is cut to the bound", 0x9000, 0x12345, false, kMaxTextUnits},
    {"a negative length reads nothing", 40, -5, false, 0},
    {"a failed read leaves the saved text empty", 40, 40, true, 0},
};

INSTANTIATE_TEST_SUITE_P(Messages, HostForgedTest, ::testing::ValuesIn(kForgedCases),
                         [](const auto& info) { return CaseName(info.param.description); });

// ---- Modules that cannot serve ----

struct MissingCase {
    const char* description;
    const char* module;  // nothing: no lxkfull.dll at all
};

std::ostream& operator<<(std::ostream& os, const MissingCase& c) {
    return os << c.description;
}

class HostWithoutModuleTest : public HostTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(HostWithoutModuleTest, ATapEndsTheHostAndGivesTheTargetItsTextBack) {
    const MissingCase& c = GetParam();
    // With a null name nothing is installed, so the host finds no file at the module's path.
    if (c.module) InstallStandIn(c.module);
    StartFirst(u"Dear John, hello", 11, 16);
    EXPECT_TRUE(Logged("init").empty()) << "a module without all its entry points must not be called";
    EXPECT_EQ(editBox, nullptr);
    EXPECT_FALSE(host->ended);
    // The selection has already left the target although no keyboard came up, so the host has to
    // give it back when it ends.
    EXPECT_EQ(TextOf(target), std::u16string(u"Dear John, "));

    // The middle of the 240 by 320 screen, which the host window covers.
    Tap(120, 160);
    EXPECT_TRUE(host->ended);
    EXPECT_EQ(host->exitCode, 0u);
    EXPECT_EQ(TextOf(target), std::u16string(u"Dear John, hello"));
    EXPECT_EQ(PanelNotices(), (std::vector<WPARAM>{kPanelShown, kPanelClosed}));
}

// The second module can be loaded and has a MOD_Init that would write "init" to the record, so an
// empty record proves that the host checked the entry points before calling one.
const MissingCase kMissingCases[] = {
    {"no module", nullptr},
    {"a module without MOD_Deinit", KFULL_PARTIAL_MODULE},
};

INSTANTIATE_TEST_SUITE_P(Modules, HostWithoutModuleTest, ::testing::ValuesIn(kMissingCases),
                         [](const auto& info) { return CaseName(info.param.description); });

TEST_F(HostTest, WithoutAModuleTheAppletsExitRequestStillEndsTheHost) {
    StartFirst(u"Dear John, hello", 11, 16);
    // With DONE_DISCARD the saved text is pasted, so no edit box is needed to get "hello" back.
    Post(hostWindow, FULLKBD_DONE, DONE_FINISH | DONE_DISCARD | DONE_EXIT);
    EXPECT_TRUE(host->ended);
    EXPECT_EQ(TextOf(target), std::u16string(u"Dear John, hello"));
}

// ---- T9 modes ----

struct T9Case {
    const char* description;
    // When false, nothing is written beforehand and the host meets a registry without the key.
    bool key;                            // the key exists before the host starts
    std::optional<DWORD> textInputMode;  // values before the host starts
    std::optional<DWORD> contextAware;
    // Values while the host is active, and after activations of 2, then 0.
    std::optional<DWORD> activeMode, activeContext;
    std::optional<DWORD> restoredMode, restoredContext;
};

std::ostream& operator<<(std::ostream& os, const T9Case& c) {
    return os << c.description;
}

// Runs the host against different registry contents and compares the complete state after each
// activation.
class HostT9Test : public HostTest, public ::testing::WithParamInterface<T9Case> {
  protected:
    struct Values {
        bool key = false;
        std::optional<DWORD> mode, context;
        // Compares the presence of the key together with both values, so one check also catches a
        // value that was created or removed by mistake.
        bool operator==(const Values&) const = default;
    };
    // An absent key gives false and two empty values. An absent value stays nullopt and is not
    // read as 0, a difference that the cases depend on.
    Values Read() {
        Values v;
        OnDeviceVoid([&] {
            HKEY key = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kT9Key, 0, 0, &key) != ERROR_SUCCESS) return;
            v.key = true;
            auto read = [key](const WCHAR* name) -> std::optional<DWORD> {
                DWORD value = 0, size = sizeof value, type = 0;
                if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
                    ERROR_SUCCESS)
                    return std::nullopt;
                EXPECT_EQ(type, DWORD(REG_DWORD));
                return value;
            };
            v.mode = read(kT9TextInputMode);
            v.context = read(kT9ContextAware);
            RegCloseKey(key);
        });
        return v;
    }
};

TEST_P(HostT9Test, ActivationZeroesTheModesAndEveryOtherStateRestoresThem) {
    const T9Case& c = GetParam();
    InstallStandIn();
    if (c.key) {
        OnDeviceVoid([&] {
            HKEY key = nullptr;
            DWORD disp = 0;
            // The values have to be in place before StartFirst, since the host's first activation
            // already reads and changes them.
            ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kT9Key, 0, nullptr, 0, 0, nullptr, &key, &disp),
                      ERROR_SUCCESS);
            if (c.textInputMode)
                RegSetValueExW(key, kT9TextInputMode, 0, REG_DWORD,
                               reinterpret_cast<const BYTE*>(&*c.textInputMode), 4);
            if (c.contextAware)
                RegSetValueExW(key, kT9ContextAware, 0, REG_DWORD,
                               reinterpret_cast<const BYTE*>(&*c.contextAware), 4);
            RegCloseKey(key);
        });
    }
    // An absent key is created empty by the first activation.
    Values restored{true, c.restoredMode, c.restoredContext};
    StartFirst(u"text", 0, 4);
    Values active{true, c.activeMode, c.activeContext};
    // Starting the host activates its window, so the modes are expected to be zeroed without a
    // further message.
    EXPECT_TRUE(Read() == active);

    // WA_CLICKACTIVE is 2 and WA_INACTIVE is 0. The second restore follows the first with no
    // activation between them, so restoring twice must give the same values.
    for (WPARAM state : {WPARAM(WA_CLICKACTIVE), WPARAM(WA_INACTIVE)}) {
        OnDeviceVoid([&] { SendMessageW(hostWindow, WM_ACTIVATE, state, 0); });
        EXPECT_TRUE(Read() == restored) << "after WM_ACTIVATE " << state;
    }
    // A new WA_ACTIVE has to zero the modes again, so the restore must not be a one-time step.
    OnDeviceVoid([&] { SendMessageW(hostWindow, WM_ACTIVATE, WA_ACTIVE, 0); });
    EXPECT_TRUE(Read() == active);
}

// In the first case 3 and 5 become 0 and 0 while the host is active, then 3 and 5 again. In the
// third the missing TextInputMode keeps the host from touching the other value, so 5 stays
// throughout.
const T9Case kT9Cases[] = {
    {"both values present", true, 3, 5, 0, 0, 3, 5},
    // The missing value reads as 0 and is written as such from then on.
    {"only the mode present", true, 7, std::nullopt, 0, 0, 7, 0},
    {"key without TextInputMode is left alone", true, std::nullopt, 5, std::nullopt, 5, std::nullopt, 5},
    {"an absent key is created empty", false, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
     std::nullopt, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Registry, HostT9Test, ::testing::ValuesIn(kT9Cases),
                         [](const auto& info) { return CaseName(info.param.description); });

}  // namespace
