// Windows and messages: the messages a window receives for each action, the window tree, window longs,
// bad handles, and sends across threads and processes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "gdi/surface.h"
#include "lx/errors.h"
#include "lx/kernel.h"
#include "lx/user.h"
#include "tests/modules/user/user_helpers.h"

using namespace lx;
using namespace lx::test;

namespace {

// Without a frame or scroll bar in the style, the client area is as large as the window. Pass 0 as
// the style for a window that starts hidden.
HWND Top(const WCHAR* cls, DWORD style = WS_VISIBLE, int x = 0, int y = 0, int w = 100, int h = 100) {
    return CreateWindowExW(0, cls, u"top", style, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
}
// For a child window the menu argument carries the control id, which GetDlgItem and GetDlgCtrlID
// use later.
HWND Child(HWND parent, const WCHAR* cls, int id, DWORD style = WS_CHILD | WS_VISIBLE) {
    return CreateWindowExW(0, cls, u"child", style, 10, 10, 30, 30, parent,
                           reinterpret_cast<HMENU>(intptr_t(id)), nullptr, nullptr);
}

// Writes timer calls into the same log as window messages, so both kinds can be compared the same
// way. The time argument is dropped, as it would differ from call to call.
void TimerLog(HWND hwnd, UINT msg, UINT_PTR id, DWORD) {
    MessageLog().push_back(Logged{hwnd, msg, id, 0});
}

// One action together with the messages it must cause, in order.
struct SequenceCase {
    const char* name;
    // Makes the windows, clears the log where the sequence starts, and acts; windows are indexed in
    // `Expect`s by their place in the vector.
    std::function<void(std::vector<HWND>&)> run;
    // Each entry starts with an index into the windows vector and a message; wParam is given where
    // it matters.
    std::vector<Expect> expected;
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class UserSequenceTest : public UserTest, public ::testing::WithParamInterface<SequenceCase> {};

// Runs the action and the comparison in one device process, while its windows still exist. The
// failure text is carried out in a string, so that the test body can report it together with the
// case name.
TEST_P(UserSequenceTest, MessagesArriveInOrder) {
    const SequenceCase& c = GetParam();
    std::vector<HWND> windows;
    std::string failure;
    OnDevice([&]() -> DWORD {
        // Registered anew for each case, which works because a class goes away with the process
        // that registered it.
        RegisterLogging(u"LxSeq");
        c.run(windows);
        auto r = SequenceIs(windows, c.expected);
        if (!r) failure = r.message();
        return 0;
    });
    EXPECT_TRUE(failure.empty()) << c.name << "\n" << failure;
}

// The style messages carry the index in wParam. GWL_STYLE is negative while WPARAM is unsigned, so
// the conversion is made once here.
const WPARAM kStyleIndex = WPARAM(GWL_STYLE);

INSTANTIATE_TEST_SUITE_P(
    Actions, UserSequenceTest,
    ::testing::Values(
        SequenceCase{"create a visible top-level window",
                     [](auto& w) {
                         // The log is not cleared in this case, because the messages of the
                         // creation itself are what is checked. WM_ERASEBKGND follows WM_PAINT
                         // because the background is erased from within the painting.
                         w.push_back(Top(u"LxSeq"));
                         Pump();
                     },
                     {{0, WM_CREATE},
                      {0, WM_SIZE},
                      {0, WM_MOVE},
                      {0, WM_SHOWWINDOW, TRUE},
                      {0, WM_ACTIVATE, WA_ACTIVE},
                      {0, WM_SETFOCUS},
                      {0, WM_PAINT},
                      {0, WM_ERASEBKGND}}},
        SequenceCase{"show a hidden window",
                     [](auto& w) {
                         w.push_back(Top(u"LxSeq", 0));
                         Pump();
                         // Drops the creation messages, so a WM_SIZE or WM_MOVE sent again by the
                         // showing would stand out as unexpected.
                         MessageLog().clear();
                         ShowWindow(w[0], SW_SHOW);
                         Pump();
                     },
                     {{0, WM_SHOWWINDOW, TRUE},
                      {0, WM_ACTIVATE, WA_ACTIVE},
                      {0, WM_SETFOCUS},
                      {0, WM_PAINT},
                      {0, WM_ERASEBKGND}}},
        SequenceCase{"activate the window below",
                     [](auto& w) {
                         w.push_back(Top(u"LxSeq"));
                         w.push_back(Top(u"LxSeq"));
                         Pump();
                         MessageLog().clear();
                         // The window made last is active, so this switches from w[1] to w[0].
                         // Both activation messages come before the focus moves. No paint is
                         // expected for the window that was covered, as each top-level window
                         // keeps its own surface.
                         SetForegroundWindow(w[0]);
                         Pump();
                     },
                     {{1, WM_ACTIVATE, WA_INACTIVE},
                      {0, WM_ACTIVATE, WA_ACTIVE},
                      {1, WM_KILLFOCUS},
                      {0, WM_SETFOCUS}}},
        SequenceCase{"hide the active window",
                     [](auto& w) {
                         w.push_back(Top(u"LxSeq"));
                         w.push_back(Top(u"LxSeq"));
                         Pump();
                         MessageLog().clear();
                         // The hidden window hears of the hiding first; after that, activation and
                         // focus pass to the window below it.
                         ShowWindow(w[1], SW_HIDE);
                         Pump();
                     },
                     {{1, WM_SHOWWINDOW, FALSE},
                      {1, WM_ACTIVATE, WA_INACTIVE},
                      {0, WM_ACTIVATE, WA_ACTIVE},
                      {1, WM_KILLFOCUS},
                      {0, WM_SETFOCUS}}},
        SequenceCase{"destroy the active window with a child",
                     [](auto& w) {
                         w.push_back(Top(u"LxSeq"));
                         w.push_back(Top(u"LxSeq"));
                         w.push_back(Child(w[1], u"LxSeq", 5));
                         Pump();
                         MessageLog().clear();
                         // Activation and focus leave the window while it still exists. WM_DESTROY
                         // then goes to the parent before its child.
                         DestroyWindow(w[1]);
                         Pump();
                     },
                     {{1, WM_ACTIVATE, WA_INACTIVE},
                      {0, WM_ACTIVATE, WA_ACTIVE},
                      {1, WM_KILLFOCUS},
                      {0, WM_SETFOCUS},
                      {1, WM_DESTROY},
                      {2, WM_DESTROY}}},
        SequenceCase{"timer fires on the device clock until killed",
                     [](auto& w) {
                         w.push_back(Top(u"LxSeq"));
                         Pump();
                         MessageLog().clear();
                         SetTimer(w[0], 7, 100, nullptr);
                         // A 100 ms timer is due at 100 and 200 within these 250 ms, which gives
                         // two messages. The 300 ms after KillTimer must add none.
                         PumpFor(250);
                         KillTimer(w[0], 7);
                         PumpFor(300);
                     },
                     {{0, WM_TIMER, 7}, {0, WM_TIMER, 7}}},
        SequenceCase{"capture moves and is released",
                     [](auto& w) {
                         w.push_back(Top(u"LxSeq"));
                         w.push_back(Top(u"LxSeq"));
                         Pump();
                         MessageLog().clear();
                         SetCapture(w[0]);
                         // Taking the capture over notifies the window that loses it, here w[0].
                         // The first release notifies w[1], and the second finds no holder and
                         // sends nothing.
                         SetCapture(w[1]);
                         ReleaseCapture();
                         ReleaseCapture();
                     },
                     {{0, WM_CAPTURECHANGED}, {1, WM_CAPTURECHANGED}}},
        SequenceCase{"style change",
                     [](auto& w) {
                         w.push_back(Top(u"LxSeq"));
                         Pump();
                         MessageLog().clear();
                         // Adds one bit to the current style, since writing WS_BORDER alone would
                         // clear the others, WS_VISIBLE among them.
                         SetWindowLongW(w[0], GWL_STYLE, GetWindowLongW(w[0], GWL_STYLE) | WS_BORDER);
                     },
                     {{0, WM_STYLECHANGING, kStyleIndex}, {0, WM_STYLECHANGED, kStyleIndex}}},
        SequenceCase{"invalidate without and with erase",
                     [](auto& w) {
                         w.push_back(Top(u"LxSeq"));
                         Pump();
                         MessageLog().clear();
                         // Without the erase flag only WM_PAINT arrives; the second round asks for
                         // erasing and so gets WM_ERASEBKGND as well.
                         InvalidateRect(w[0], nullptr, FALSE);
                         Pump();
                         RECT r{0, 0, 5, 5};
                         InvalidateRect(w[0], &r, TRUE);
                         Pump();
                     },
                     {{0, WM_PAINT}, {0, WM_PAINT}, {0, WM_ERASEBKGND}}},
        SequenceCase{"move and resize",
                     [](auto& w) {
                         w.push_back(Top(u"LxSeq"));
                         Pump();
                         MessageLog().clear();
                         // Position and size both differ from the initial 100 by 100 at (0,0), so
                         // one call gives both WM_MOVE and WM_SIZE.
                         MoveWindow(w[0], 10, 20, 50, 60, TRUE);
                         MoveWindow(w[0], 10, 20, 50, 60, TRUE);  // no change, no message
                         Pump();
                     },
                     {{0, WM_MOVE}, {0, WM_SIZE}, {0, WM_PAINT}, {0, WM_ERASEBKGND}}},
        SequenceCase{"UpdateWindow paints at once, ValidateRect cancels the paint",
                     [](auto& w) {
                         w.push_back(Top(u"LxSeq"));
                         Pump();
                         MessageLog().clear();
                         InvalidateRect(w[0], nullptr, TRUE);
                         UpdateWindow(w[0]);  // no pumping: the paint happened inside the call
                         InvalidateRect(w[0], nullptr, TRUE);
                         // Cancels only the second invalidation. Had UpdateWindow not painted
                         // already, this would have cancelled the first one too and the log would
                         // be empty.
                         ValidateRect(w[0], nullptr);
                         Pump();
                     },
                     {{0, WM_PAINT}, {0, WM_ERASEBKGND}}},
        SequenceCase{"thread timer calls its procedure",
                     [](auto& w) {
                         w.push_back(nullptr);  // thread timers log against no window
                         // A timer without a window gets its id from the system, so the returned
                         // value is the one to kill. At 50 ms it fires at 50 and 100 within the
                         // 120 ms pumped.
                         UINT_PTR id = SetTimer(nullptr, 0, 50, TimerLog);
                         PumpFor(120);
                         KillTimer(nullptr, id);
                         PumpFor(120);
                     },
                     {{0, WM_TIMER}, {0, WM_TIMER}}},
        SequenceCase{"disabling the focus window takes the focus",
                     [](auto& w) {
                         w.push_back(Top(u"LxSeq"));
                         Pump();
                         MessageLog().clear();
                         // WM_ENABLE comes before the loss of focus, and no window receives
                         // WM_SETFOCUS in its place.
                         EnableWindow(w[0], FALSE);
                         EnableWindow(w[0], FALSE);  // no change, no message
                     },
                     {{0, WM_ENABLE, FALSE}, {0, WM_KILLFOCUS}}},
        SequenceCase{"close through DefWindowProc",
                     [](auto& w) {
                         w.push_back(Top(u"LxSeq"));
                         Pump();
                         MessageLog().clear();
                         // The default handling of WM_CLOSE destroys the window. No other window
                         // is left to activate, so the log holds only the losing side.
                         PostMessageW(w[0], WM_CLOSE, 0, 0);
                         Pump();
                     },
                     {{0, WM_CLOSE}, {0, WM_ACTIVATE, WA_INACTIVE}, {0, WM_KILLFOCUS}, {0, WM_DESTROY}}}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return CaseName(info.param.name); });

using UserWindowTest = UserTest;

TEST_F(UserWindowTest, BadHandlesFailWithInvalidWindowHandle) {
    OnDevice([]() -> DWORD {
        RegisterLogging(u"LxBad");
        HWND h = Top(u"LxBad");
        // Leaves a handle that was valid once, so the calls below meet a stale value and not a
        // null one.
        DestroyWindow(h);
        RECT r;
        WCHAR buf[8];
        struct Call {
            const char* name;
            // Each call has its own failure value, 0, FALSE or null, so each entry makes the
            // comparison itself.
            std::function<bool()> fails;  // true when the call returned its failure value
        };
        std::vector<Call> calls = {
            {"SendMessage", [&] { return SendMessageW(h, WM_USER, 0, 0) == 0; }},
            {"PostMessage", [&] { return !PostMessageW(h, WM_USER, 0, 0); }},
            {"GetWindowRect", [&] { return !GetWindowRect(h, &r); }},
            {"GetClientRect", [&] { return !GetClientRect(h, &r); }},
            {"SetWindowText", [&] { return !SetWindowTextW(h, u"x"); }},
            {"ShowWindow", [&] { return !ShowWindow(h, SW_SHOW); }},
            {"DestroyWindow", [&] { return !DestroyWindow(h); }},
            {"GetWindowLong", [&] { return GetWindowLongW(h, GWL_STYLE) == 0; }},
            {"SetTimer", [&] { return SetTimer(h, 1, 10, nullptr) == 0; }},
            {"InvalidateRect", [&] { return !InvalidateRect(h, nullptr, TRUE); }},
            {"GetClassName", [&] { return GetClassNameW(h, buf, 8) == 0; }},
            {"GetDC", [&] { return GetDC(h) == nullptr; }},
            {"PostKeybdMessage",
             [&] {
                 UINT f = KeyStateDownFlag, ch = 'a';
                 return !PostKeybdMessage(h, 0, 0, 1, &f, &ch);
             }},
        };
        for (auto& c : calls) {
            // A marker no call is expected to set, so an error left by the previous entry cannot
            // pass for this one's. It matters most for SendMessage, whose 0 could also be an
            // ordinary answer.
            SetLastError(0xdeadbeef);
            EXPECT_TRUE(c.fails()) << c.name;
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE)) << c.name;
        }
        EXPECT_FALSE(IsWindow(h));
        EXPECT_FALSE(IsWindow(nullptr));
        return 0;
    });
}

TEST_F(UserWindowTest, TreeOrderParentsOwnersAndLookups) {
    OnDevice([]() -> DWORD {
        RegisterLogging(u"LxTreeParent");
        RegisterLogging(u"BOOKWINDOW1");
        HWND parent = CreateWindowExW(0, u"LxTreeParent", u"Parent Title", WS_VISIBLE, 0, 0, 200, 200,
                                      nullptr, nullptr, nullptr, nullptr);
        // Three children of one class, told apart by their ids 1 to 3.
        HWND c1 = Child(parent, u"BOOKWINDOW1", 1), c2 = Child(parent, u"BOOKWINDOW1", 2),
             c3 = Child(parent, u"BOOKWINDOW1", 3);
        // Children keep their creation order in the child chain.
        EXPECT_EQ(GetWindow(parent, GW_CHILD), c1);
        EXPECT_EQ(GetWindow(c1, GW_HWNDNEXT), c2);
        EXPECT_EQ(GetWindow(c2, GW_HWNDNEXT), c3);
        EXPECT_EQ(GetWindow(c3, GW_HWNDNEXT), nullptr);
        EXPECT_EQ(GetWindow(c3, GW_HWNDPREV), c2);
        EXPECT_EQ(GetParent(c2), parent);
        EXPECT_TRUE(IsChild(parent, c2));
        EXPECT_FALSE(IsChild(c2, parent));
        EXPECT_EQ(GetDlgItem(parent, 3), c3);
        EXPECT_TRUE(IsWindowVisible(c2));
        ShowWindow(parent, SW_HIDE);
        EXPECT_FALSE(IsWindowVisible(c2));  // a visible child of a hidden window is not visible
        // Hiding the parent leaves the child's own style bit set; visibility is worked out from
        // the window and its ancestors together.
        EXPECT_TRUE(GetWindowLongW(c2, GWL_STYLE) & WS_VISIBLE);
        ShowWindow(parent, SW_SHOW);
        EXPECT_EQ(GetDlgCtrlID(c2), 2);

        // A window made with a parent but without WS_CHILD is owned: a pop-up reports its owner as parent.
        HWND popup =
            CreateWindowExW(0, u"LxTreeParent", u"p", WS_POPUP, 0, 0, 10, 10, c1, nullptr, nullptr, nullptr);
        HWND owned =
            CreateWindowExW(0, u"LxTreeParent", u"o", 0, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
        // The pop-up was given the child c1 as its owner, but the owner on record is the top-level
        // window that c1 belongs to.
        EXPECT_EQ(GetParent(popup), parent);
        EXPECT_EQ(GetWindow(popup, GW_OWNER), parent);
        // Neither WS_CHILD nor WS_POPUP is set, so GetParent gives null, although GW_OWNER still
        // finds the owner.
        EXPECT_EQ(GetParent(owned), nullptr);
        EXPECT_EQ(GetWindow(owned, GW_OWNER), parent);

        // The class was registered as "LxTreeParent", so the lookup also shows that letter case is
        // ignored.
        EXPECT_EQ(FindWindowW(u"lxtreeparent", nullptr), owned);  // the newest top-level window of the class
        EXPECT_EQ(FindWindowW(nullptr, u"Parent Title"), parent);
        EXPECT_EQ(FindWindowW(u"BOOKWINDOW1", nullptr), nullptr);  // children are not searched

        // Class names are cut to the buffer, as the loader's 10-unit buffer relies on.
        WCHAR name[10];
        // Ten units hold nine characters and the terminator, so the eleven of "BOOKWINDOW1" lose
        // their last two. The result counts the characters without the terminator.
        EXPECT_EQ(GetClassNameW(c1, name, 10), 9);
        EXPECT_EQ(std::u16string(name), u"BOOKWINDO");

        // Destroying the owner takes the owned windows and the children with it.
        DestroyWindow(parent);
        for (HWND h : {parent, c1, c2, c3, popup, owned}) EXPECT_FALSE(IsWindow(h));
        return 0;
    });
}

TEST_F(UserWindowTest, ZOrderFollowsActivationPositionAndTopmost) {
    OnDevice([]() -> DWORD {
        RegisterLogging(u"LxZ");
        // Each new window goes on top of the earlier ones, so the starting order is c, b, a.
        HWND a = Top(u"LxZ"), b = Top(u"LxZ"), c = Top(u"LxZ");
        auto order = [] {
            std::vector<HWND> v;
            // The desktop's first child is the topmost window, and following GW_HWNDNEXT leads
            // downwards.
            for (HWND h = GetWindow(GetDesktopWindow(), GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
                v.push_back(h);
            return v;
        };
        EXPECT_EQ(order(), (std::vector<HWND>{c, b, a}));
        SetForegroundWindow(a);
        // Activation lifts a to the top and leaves c and b in their order.
        EXPECT_EQ(order(), (std::vector<HWND>{a, c, b}));
        // The flags make the call ignore the zero position and size and leave activation alone, so
        // only the z-order changes.
        SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        EXPECT_EQ(order(), (std::vector<HWND>{c, b, a}));
        // A topmost window stays above the others when they are activated.
        SetWindowPos(b, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        SetForegroundWindow(a);
        // Before this b was raised out of c, b, a as topmost; activating a then puts it above c
        // but still below b. So the active window need not be the first in the order.
        EXPECT_EQ(order(), (std::vector<HWND>{b, a, c}));
        EXPECT_EQ(GetForegroundWindow(), a);
        EXPECT_EQ(GetActiveWindow(), a);
        return 0;
    });
}

TEST_F(UserWindowTest, ClassesRegisterOncePerProcess) {
    OnDevice([]() -> DWORD {
        EXPECT_NE(RegisterLogging(u"LxOnce"), 0);
        SetLastError(0);
        // Differs from the first name only in letter case, which counts as the same class.
        EXPECT_EQ(RegisterLogging(u"lxonce"), 0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_ALREADY_EXISTS));
        HWND h = Top(u"LxOnce", 0);
        // A class cannot be removed while a window of it exists; once the window is destroyed the
        // same call succeeds.
        EXPECT_FALSE(UnregisterClassW(u"LxOnce", nullptr));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_HAS_WINDOWS));
        DestroyWindow(h);
        EXPECT_TRUE(UnregisterClassW(u"LxOnce", nullptr));
        SetLastError(0);
        // With the class gone, creation fails with null and says that the class cannot be found.
        EXPECT_EQ(Top(u"LxOnce"), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_CANNOT_FIND_WND_CLASS));
        SetLastError(0);
        EXPECT_EQ(
            CreateWindowExW(0, u"LxOnce", u"", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
        return 0;
    });
}

TEST_F(UserWindowTest, SystemClassesServeEveryProcessAndOutliveThem) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = LoggingProc;
    wc.lpszClassName = u"LxSystemClass";
    // Called from the test body and not from a device process, so no device process owns this
    // class. Registering the same name again gives 0.
    EXPECT_NE(user::RegisterSystemClass(Dev(), wc), 0);
    EXPECT_EQ(user::RegisterSystemClass(Dev(), wc), 0);
    // Each round is a new process: the second shows that the end of the first did not take the
    // class away.
    for (int round = 0; round < 2; ++round)
        OnDevice([]() -> DWORD {
            // The lower-case name must find the class, as it does for classes of a process.
            HWND h =
                CreateWindowExW(0, u"lxsystemclass", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
            EXPECT_NE(h, nullptr);
            EXPECT_FALSE(UnregisterClassW(u"LxSystemClass", nullptr));  // not the process's own class
            return 0;
        });
}

TEST_F(UserWindowTest, SendToAThreadThatNeverPumpsIsReportedAsADeadlock) {
    StartApp([] {
        RegisterLogging(u"LxStuck");
        CreateWindowExW(0, u"LxStuck", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        // A manual-reset event that nothing ever sets. The thread owning the window blocks on it
        // instead of reading messages, so a send to that window can never be answered.
        HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        WaitForSingleObject(never, INFINITE);
    });
    RunStatus status;
    Dev().RunInProcess(
        u"sender.exe",
        []() -> DWORD {
            // The window belongs to another process, so the sender has to wait for that process's
            // thread.
            SendMessageW(FindWindowW(u"LxStuck", nullptr), WM_USER, 0, 0);
            return 0;
        },
        3600000, &status);
    // The limit given above is an hour in milliseconds. The run must end as a deadlock and not by
    // using up that time, and the detail must name the call that was stuck.
    EXPECT_EQ(status.kind, RunStatus::Deadlock);
    EXPECT_NE(status.detail.find("SendMessage"), std::string::npos) << status.detail;
}

// The procedure that Subclass replaced; it has to be set before Subclass passes a message on.
WNDPROC gPrevious = nullptr;
// Answers WM_USER itself and hands everything else to the earlier procedure, so the two can be
// told apart by the result of a WM_USER send: 5 here, 0 from the logging procedure.
LRESULT Subclass(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_USER) return 5;
    return CallWindowProcW(gPrevious, hwnd, msg, wp, lp);
}

TEST_F(UserWindowTest, WindowLongsHoldPointersAndSubclass) {
    OnDevice([]() -> DWORD {
        // The last argument asks for four extra bytes per window, addressed by the index 0 below.
        RegisterLogging(u"LxLongs", 0, nullptr, 4);
        HWND h = Top(u"LxLongs", 0);
        // Four extra bytes hold a whole pointer on this host.
        int object = 0;
        // SetWindowLongW returns the value it replaces, and extra bytes start out as zero.
        EXPECT_EQ(SetWindowLongW(h, 0, reinterpret_cast<LONG_PTR>(&object)), 0);
        EXPECT_EQ(GetWindowLongW(h, 0), reinterpret_cast<LONG_PTR>(&object));
        SetLastError(0);
        // Index 4 is just past the four extra bytes. The result 0 could be a stored value, so the
        // error code is what shows the failure.
        EXPECT_EQ(GetWindowLongW(h, 4), 0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_INDEX));
        SetWindowLongW(h, GWL_USERDATA, 1234);
        EXPECT_EQ(GetWindowLongW(h, GWL_USERDATA), 1234);

        gPrevious =
            reinterpret_cast<WNDPROC>(SetWindowLongW(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(Subclass)));
        // The replaced value is the real address of the class's procedure, so it can be compared
        // and called.
        EXPECT_EQ(gPrevious, &LoggingProc);
        EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 5);
        // Setting the text is also a message, so it passes through Subclass to the earlier
        // procedure, and the window must still end up with its text.
        EXPECT_TRUE(SetWindowTextW(h, u"through the old procedure"));
        WCHAR text[64];
        EXPECT_EQ(GetWindowTextW(h, text, 64), 25);
        EXPECT_EQ(std::u16string(text), u"through the old procedure");
        // A buffer of 8 units leaves room for 7 characters and the terminator.
        EXPECT_EQ(GetWindowTextW(h, text, 8), 7);  // cut to the buffer
        SetWindowLongW(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(gPrevious));
        // With the old procedure back in place, WM_USER is no longer answered with 5.
        EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 0);
        return 0;
    });
}

// A child with a client edge shows a sunken frame around its client area, so an empty edit box is seen.
TEST_F(UserWindowTest, AClientEdgeIsDrawnAsASunkenFrame) {
    RECT wr{};
    int clientWidth = 0, edge = 0;
    StartApp([&] {
        WNDCLASSW wc{};
        // The host needs no behaviour of its own; the default procedure fills its background from
        // the class brush.
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"LxEdgeHost";
        wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
        RegisterClassW(&wc);
        HWND host = CreateWindowExW(0, u"LxEdgeHost", u"", WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr, nullptr,
                                    nullptr);
        HWND edit = CreateWindowExW(WS_EX_CLIENTEDGE, u"EDIT", u"", WS_CHILD | WS_VISIBLE, 20, 30, 100, 24, host,
                                    nullptr, nullptr, nullptr);
        RECT c;
        GetClientRect(edit, &c);
        clientWidth = c.right;
        edge = GetSystemMetrics(SM_CXEDGE);
        // The rectangle is taken in screen coordinates because the pixels are read from the screen
        // later.
        GetWindowRect(edit, &wr);
    });
    Idle();
    // The edge takes its width from the client area on the left and again on the right.
    EXPECT_EQ(clientWidth, 100 - 2 * edge);
    auto screen = user::ScreenSnapshot(Dev());
    COLORREF inside = screen->GetPixel(wr.left + 10, wr.top + 10);
    // The right and bottom of a window rectangle lie just outside it, so the last row is bottom -
    // 1. The edit box spans rows 30 to 53, so these samples read rows 30 and 31 for the upper edge
    // and row 53 for the lower one, while row 40 above is the inside.
    COLORREF shadow = screen->GetPixel(wr.left + 10, wr.top), dark = screen->GetPixel(wr.left + 10, wr.top + 1);
    COLORREF light = screen->GetPixel(wr.left + 10, wr.bottom - 1);
    EXPECT_NE(shadow, inside);
    EXPECT_NE(dark, inside);
    EXPECT_NE(light, shadow) << "the lower edge is lit, the upper in shadow";
    // The left edge must match the upper one and the right edge the lower one, which together give
    // the sunken look.
    EXPECT_EQ(screen->GetPixel(wr.left, wr.top + 10), shadow);
    EXPECT_EQ(screen->GetPixel(wr.right - 1, wr.top + 10), light);
}

TEST_F(UserWindowTest, ClientAreaLeavesRoomForFrameAndScrollBar) {
    OnDevice([]() -> DWORD {
        RegisterLogging(u"LxClient");
        HWND h = CreateWindowExW(0, u"LxClient", u"", WS_VISIBLE | WS_BORDER | WS_VSCROLL, 20, 30, 100, 80,
                                 nullptr, nullptr, nullptr, nullptr);
        RECT c, w;
        GetClientRect(h, &c);
        GetWindowRect(h, &w);
        // The border takes one pixel on each side and the scroll bar 13 at 96 dpi, so 100 - 2 - 13
        // = 85 remain. The height loses only the border: 80 - 2 = 78.
        EXPECT_EQ(c.right, 100 - 2 - GetSystemMetrics(SM_CXVSCROLL));
        EXPECT_EQ(c.bottom, 78);
        EXPECT_EQ(w.left, 20);
        EXPECT_EQ(w.bottom, 110);
        POINT p{0, 0};
        ClientToScreen(h, &p);
        // The client origin lies one border pixel inside the window at (20,30).
        EXPECT_EQ(p.x, 21);
        EXPECT_EQ(p.y, 31);
        HWND child = Child(h, u"LxClient", 1);  // at (10,10) in the client area
        // WindowFromPoint takes screen coordinates. Client (15,15) is inside the child, which
        // covers 10 to 39.
        EXPECT_EQ(WindowFromPoint(POINT{21 + 15, 31 + 15}), child);
        // ChildWindowFromPoint takes client coordinates. (5,5) is in the window but outside its
        // child, so the window itself is the answer.
        EXPECT_EQ(ChildWindowFromPoint(h, POINT{5, 5}), h);
        // Default placement fills the screen while the shell has set no work area.
        HWND d = CreateWindowExW(0, u"LxClient", u"", 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        GetWindowRect(d, &w);
        EXPECT_EQ(w.right - w.left, GetSystemMetrics(SM_CXSCREEN));
        EXPECT_EQ(w.bottom - w.top, GetSystemMetrics(SM_CYSCREEN));
        return 0;
    });
}

TEST_F(UserWindowTest, RegisteredMessagesThreadMessagesAndQuit) {
    OnDevice([]() -> DWORD {
        UINT a = RegisterWindowMessageW(u"SpecialGetFocusMessage");
        EXPECT_GE(a, 0xC000u);
        // Names are compared without regard to case, so both spellings give the same number.
        EXPECT_EQ(RegisterWindowMessageW(u"specialgetfocusmessage"), a);
        EXPECT_NE(RegisterWindowMessageW(u"Another"), a);
        // Messages and clipboard formats draw their numbers from one table of names, so the same
        // name gives the same number in both.
        EXPECT_EQ(RegisterClipboardFormatW(u"SpecialGetFocusMessage"), a);
        // An empty name is refused with 0.
        EXPECT_EQ(RegisterWindowMessageW(u""), 0u);

        // Goes to the thread's queue without a window, which is why the message read below has a
        // null hwnd.
        EXPECT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER + 9, 3, 4));
        SetLastError(0);
        EXPECT_FALSE(PostThreadMessageW(0x7FFFFFF0, WM_USER, 0, 0));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_THREAD_ID));
        // The quit request comes out after the message that was already waiting, with 42 as its
        // wParam.
        PostQuitMessage(42);
        MSG msg;
        EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
        EXPECT_EQ(msg.message, UINT(WM_USER + 9));
        EXPECT_EQ(msg.hwnd, nullptr);
        EXPECT_EQ(msg.wParam, 3u);
        // GetMessageW returns FALSE for WM_QUIT, which is what ends an ordinary message loop.
        EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
        EXPECT_EQ(msg.message, UINT(WM_QUIT));
        EXPECT_EQ(msg.wParam, 42u);
        EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));  // the quit message is taken once
        return 0;
    });
}

TEST_F(UserWindowTest, BroadcastReachesTopLevelWindowsOnly) {
    OnDevice([]() -> DWORD {
        RegisterLogging(u"LxCast");
        // b is created hidden, so the test also covers a top-level window that is not visible.
        HWND a = Top(u"LxCast"), b = Top(u"LxCast", 0);
        HWND child = Child(a, u"LxCast", 1);
        Pump();
        MessageLog().clear();
        PostMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, 0x3002, 0);
        Pump();
        // The window higher in the z-order comes first, and b was created after a. The child has
        // index 2 and must not appear at all.
        EXPECT_TRUE(
            SequenceIs({a, b, child}, {{1, WM_SETTINGCHANGE, 0x3002}, {0, WM_SETTINGCHANGE, 0x3002}}));
        return 0;
    });
}

// ---- sends across threads and processes ----

constexpr UINT kAdd = WM_USER + 1;       // the test program answers wParam * 2 + lParam
// The sending tests use the same message numbers for the test program's window as for the windows
// made here, so both sides must agree on them.
constexpr UINT kCallBack = WM_USER + 2;  // it sends kAdd back to the window in wParam and adds 1
// Answered with the id of the thread that runs the procedure, to show where a sent message was
// handled.
constexpr UINT kThreadId = WM_USER + 3;

// For kCallBack the procedure makes a send of its own before it can answer. With 20 in lParam the
// other window returns 20 * 2 + 1 = 41, and adding 1 gives 42. This works only if the original
// sender handles sends while it waits.
LRESULT AddProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kAdd) return LRESULT(wp * 2) + lp;
    if (msg == kCallBack) return SendMessageW(reinterpret_cast<HWND>(wp), kAdd, WPARAM(lp), 1) + 1;
    if (msg == kThreadId) return LRESULT(GetCurrentThreadId());
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// Registers the class and makes a hidden window on the calling thread, which is then the thread
// that answers sends to it.
HWND MakeAddWindow(const WCHAR* cls) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = AddProc;
    wc.lpszClassName = cls;
    RegisterClassW(&wc);
    return CreateWindowExW(0, cls, u"adder", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// Set by the worker thread and read by the test's thread after it has let the worker run.
HWND gWorkerWindow = nullptr;
DWORD Worker(LPVOID) {
    gWorkerWindow =
        CreateWindowExW(0, u"LxAddT", u"worker", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // The loop is needed for the window to answer: a send from another thread is handled only when
    // the owner waits for messages.
    return DWORD(MessageLoop());
}

TEST_F(UserWindowTest, SendToAnotherThreadHandlesSendsMadeToTheWaitingThread) {
    OnDevice([]() -> DWORD {
        // Must come before the thread starts, because it registers the class that the worker's
        // window uses.
        HWND mine = MakeAddWindow(u"LxAddT");
        HANDLE t = CreateThread(nullptr, 0, Worker, nullptr, 0, nullptr);
        Sleep(1);  // the worker makes its window
        EXPECT_NE(gWorkerWindow, nullptr);
        // Makes sure that the sends below really cross from one thread to another.
        EXPECT_NE(GetWindowThreadProcessId(gWorkerWindow, nullptr), GetCurrentThreadId());
        EXPECT_EQ(SendMessageW(gWorkerWindow, kAdd, 20, 2), 42);
        // The worker sends back to this thread while it waits: 20 * 2 + 1, plus 1.
        EXPECT_EQ(SendMessageW(gWorkerWindow, kCallBack, WPARAM(mine), 20), 42);
        // The id reported from inside the procedure must be that of the window's own thread, so a
        // send does not run on the sender's.
        EXPECT_EQ(SendMessageW(gWorkerWindow, kThreadId, 0, 0),
                  LRESULT(GetWindowThreadProcessId(gWorkerWindow, nullptr)));
        PostMessageW(gWorkerWindow, WM_CLOSE, 0, 0);
        // AddProc posts no quit message when its window is destroyed, so closing the window would
        // not end the worker's loop.
        PostThreadMessageW(GetWindowThreadProcessId(gWorkerWindow, nullptr), WM_QUIT, 0, 0);
        EXPECT_EQ(WaitForSingleObject(t, 1000), WAIT_OBJECT_0);
        CloseHandle(t);
        return 0;
    });
}

// The registered number that FocusQuery answers to; it has to be set before that procedure is put
// on a window.
UINT gFocusQuery = 0;
// The other window's own procedure, needed both for passing messages on and for putting it back.
WNDPROC gStored = nullptr;
// Noted by FocusQuery, so that the test can see which thread it ran on.
DWORD gQueryThread = 0;
LRESULT FocusQuery(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == gFocusQuery) {
        gQueryThread = GetCurrentThreadId();
        // GetFocus answers for the calling thread, so the result is useful only because this runs
        // on the thread of the window.
        return reinterpret_cast<LRESULT>(GetFocus());
    }
    return CallWindowProcW(gStored, hwnd, msg, wp, lp);
}

// Provides the helper program, which the tests start as a second process with a window of its own.
class UserProcessTest : public UserTest {
  protected:
    void SetUp() override {
        UserTest::SetUp();
        Install("userprog.exe", u"\\Windows\\userprog.exe");
    }
};

TEST_F(UserProcessTest, SendsSubclassingAndTextAcrossProcesses) {
    auto prog = Dev().Start(u"\\Windows\\userprog.exe", u"window");
    ASSERT_NE(prog, nullptr);
    // Gives the program time to create its window and reach its message loop.
    Idle();
    OnDevice([]() -> DWORD {
        // Finds a window of another process, again without regard to letter case.
        HWND other = FindWindowW(u"lxusertestwnd", nullptr);
        EXPECT_NE(other, nullptr);
        DWORD pid = 0;
        DWORD tid = GetWindowThreadProcessId(other, &pid);
        EXPECT_NE(pid, GetCurrentProcessId());
        EXPECT_EQ(SendMessageW(other, kAdd, 20, 2), 42);
        HWND mine = MakeAddWindow(u"LxAddP");
        // The other process sends back to this one while this thread is still waiting for its
        // answer: 20 * 2 + 1, plus 1.
        EXPECT_EQ(SendMessageW(other, kCallBack, WPARAM(mine), 20), 42);
        // Another process's window answers WM_GETTEXT on its own thread.
        WCHAR text[32];
        EXPECT_EQ(GetWindowTextW(other, text, 32), 8);
        EXPECT_EQ(std::u16string(text), u"UserProg");
        // The window made here is hidden, so creating it did not take the foreground from the
        // other process.
        EXPECT_EQ(GetForegroundWindow(), other);

        // The loader's focus query: a procedure of this process set on the other window runs on that
        // window's thread and sees that thread's focus.
        gFocusQuery = RegisterWindowMessageW(u"SpecialGetFocusMessage");
        gStored = reinterpret_cast<WNDPROC>(
            SetWindowLongW(other, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(FocusQuery)));
        EXPECT_NE(gStored, nullptr);
        EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(other, gFocusQuery, 0, 0)), other);
        // tid was taken before the procedure was replaced, so this compares the thread that ran it
        // with the window's owner.
        EXPECT_EQ(gQueryThread, tid);
        // Not the focus query, so it goes through gStored to the program's own procedure: 1 * 2 +
        // 1 = 3.
        EXPECT_EQ(SendMessageW(other, kAdd, 1, 1), 3);  // passed on to the stored procedure
        // Puts the program's own procedure back before this process ends, because FocusQuery
        // belongs to this process.
        SetWindowLongW(other, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(gStored));
        EXPECT_EQ(SendMessageW(other, kThreadId, 0, 0), LRESULT(tid));

        PostMessageW(other, WM_CLOSE, 0, 0);
        return 0;
    });
    // The exit code shows that the program left its loop through its own shutdown and was not
    // ended from outside.
    EXPECT_EQ(Dev().Wait(prog, 10000), 7u);  // WM_DESTROY posted the quit code
    OnDevice([]() -> DWORD {
        EXPECT_EQ(FindWindowW(u"LxUserTestWnd", nullptr), nullptr);
        return 0;
    });
}

TEST_F(UserProcessTest, AnEndedProcessTakesItsWindowsAndWakesItsSenders) {
    auto prog = Dev().Start(u"\\Windows\\userprog.exe", u"window");
    Idle();
    HWND other = nullptr;
    OnDevice([&]() -> DWORD {
        // The handle is kept outside the lambda, so that a later process can use it after its
        // owner has ended.
        other = FindWindowW(u"LxUserTestWnd", nullptr);
        return 0;
    });
    ASSERT_NE(other, nullptr);
    OnDevice([&]() -> DWORD {
        HANDLE h = OpenProcess(0, FALSE, prog->pid);
        EXPECT_TRUE(TerminateProcess(h, 3));
        CloseHandle(h);
        // Checked with no waiting in between: the windows are gone as soon as the termination
        // returns.
        EXPECT_FALSE(IsWindow(other));
        SetLastError(0);
        // The send fails at once with an error and does not wait for a thread that no longer
        // exists.
        EXPECT_EQ(SendMessageW(other, kAdd, 1, 1), 0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
        // The ended program's window had the foreground, and no other window takes its place here.
        EXPECT_EQ(GetForegroundWindow(), nullptr);
        return 0;
    });
    // A new instance can register the class again: the ended process's class went with it.
    auto again = Dev().Start(u"\\Windows\\userprog.exe", u"window");
    Idle();
    OnDevice([]() -> DWORD {
        EXPECT_NE(FindWindowW(u"LxUserTestWnd", nullptr), nullptr);
        return 0;
    });
    // The second instance is still in its message loop, so it did not give up on registering its
    // class or creating its window.
    EXPECT_FALSE(again->ended);
}

}  // namespace
