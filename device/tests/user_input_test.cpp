// Pen and key input: pen messages to the window under the pen or the capture, double taps, scroll-bar
// taps, the low-level keyboard hook chain, the key state after keybd_event, and PostKeybdMessage records.
#include <gtest/gtest.h>

#include <vector>

#include "lx/errors.h"
#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/user.h"
#include "tests/modules/user/user_helpers.h"

using namespace lx;
using namespace lx::test;

namespace {

using user::PenAction;

// Two overlapping top-level windows in an app process: `back` at (0,0)-(120,120) with a child at (10,10)
// in its client area, `front` at (60,60)-(180,180) on top and active.
class UserPenTest : public UserTest {
  protected:
    // Creates the windows in the app process, with front last so that it ends up on top and
    // active. backStyle goes to the class that back and child share, frontClassStyle to front's
    // class alone. The log is cleared at the end, so a test sees only the messages it causes
    // itself.
    void Make(UINT backStyle, UINT frontClassStyle = CS_DBLCLKS) {
        StartApp([this, backStyle, frontClassStyle] {
            RegisterLogging(u"LxBack", backStyle);
            RegisterLogging(u"LxFront", frontClassStyle);
            back = CreateWindowExW(0, u"LxBack", u"back", WS_VISIBLE, 0, 0, 120, 120, nullptr, nullptr,
                                   nullptr, nullptr);
            child = CreateWindowExW(0, u"LxBack", u"child", WS_CHILD | WS_VISIBLE, 10, 10, 30, 30, back,
                                    nullptr, nullptr, nullptr);
            front = CreateWindowExW(0, u"LxFront", u"front", WS_VISIBLE, 60, 60, 120, 120, nullptr, nullptr,
                                    nullptr, nullptr);
        });
        MessageLog().clear();
    }
    // Pen messages only: activation and painting are covered elsewhere.
    std::vector<Logged> PenLog() {
        std::vector<Logged> out;
        // WM_ACTIVATE is kept along with the pen and vertical scroll messages, so that a test can
        // check where activation falls relative to the tap.
        for (auto& e : MessageLog())
            if ((e.msg >= WM_MOUSEFIRST && e.msg <= WM_MOUSELAST) || e.msg == WM_VSCROLL ||
                e.msg == WM_ACTIVATE)
                out.push_back(e);
        return out;
    }
    HWND back = nullptr, child = nullptr, front = nullptr;
};

// Packs client coordinates as pen messages carry them in lParam, with x in the low word and y in
// the high word.
LPARAM At(int x, int y) {
    return MAKELPARAM(x, y);
}

TEST_F(UserPenTest, TapAndStrokeReachTheWindowUnderThePen) {
    Make(0);
    // The injected position is in screen pixels; front starts at (60,60), so (70,80) becomes
    // (10,20).
    user::InjectPen(Dev(), 70, 80, PenAction::Down);  // front, client (10,20)
    user::InjectPen(Dev(), 75, 90, PenAction::Move);
    // Without a capture the pen-up goes to whatever lies under it, not to the window that got the
    // pen-down. The child starts at (10,10) on the screen, which makes (30,30) its (20,20), and
    // wParam no longer has MK_LBUTTON.
    user::InjectPen(Dev(), 30, 30, PenAction::Up);  // over the back window's child now
    Idle();
    std::vector<Logged> want = {{front, WM_LBUTTONDOWN, MK_LBUTTON, At(10, 20)},
                                {front, WM_MOUSEMOVE, MK_LBUTTON, At(15, 30)},
                                {child, WM_LBUTTONUP, 0, At(20, 20)}};
    EXPECT_EQ(PenLog(), want) << Describe(PenLog(), {back, child, front});
    // A pen that is up gives no moves.
    MessageLog().clear();
    user::InjectPen(Dev(), 70, 80, PenAction::Move);
    Idle();
    EXPECT_TRUE(PenLog().empty());
}

TEST_F(UserPenTest, TapOnAnInactiveWindowActivatesItByClickFirst) {
    Make(0);
    // x = 5 is left of front, which starts at 60, and also left of the child at 10, so back itself
    // is hit.
    Tap(5, 100);  // the back window, outside the front one
    // Both activation messages come before the pen-down, the window losing activation first. Each
    // one names the other window in lParam, and WA_CLICKACTIVE tells back that a tap was the
    // cause.
    std::vector<Logged> want = {{front, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), LPARAM(back)},
                                {back, WM_ACTIVATE, MAKEWPARAM(WA_CLICKACTIVE, 0), LPARAM(front)},
                                {back, WM_LBUTTONDOWN, MK_LBUTTON, At(5, 100)},
                                {back, WM_LBUTTONUP, 0, At(5, 100)}};
    EXPECT_EQ(PenLog(), want) << Describe(PenLog(), {back, child, front});
}

// One run of three taps. The first and third are at (100,100), and the fields set how the second
// one differs and what the second and third pen-downs must be.
struct DoubleTapCase {
    const char* name;
    bool classDoubleClicks;
    // Screen position of the second tap.
    POINT second;
    // Time let pass on the device before the second tap; 0 adds no pause.
    DWORD pauseMs;
    UINT secondDown;
    UINT thirdDown;  // a tap right after a double tap starts over
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of the type.
void PrintTo(const DoubleTapCase& c, std::ostream* os) {
    *os << c.name;
}

class UserDoubleTapTest : public UserPenTest, public ::testing::WithParamInterface<DoubleTapCase> {};

TEST_P(UserDoubleTapTest, SecondTapIsADoubleTapOnlyWithinTimeAndDistance) {
    const DoubleTapCase& c = GetParam();
    // Only front's class style varies, since (100,100) and the other tap positions lie inside
    // front.
    Make(0, c.classDoubleClicks ? CS_DBLCLKS : 0);
    Tap(100, 100);
    if (c.pauseMs) Advance(c.pauseMs);
    Tap(c.second.x, c.second.y);
    Tap(100, 100);
    auto log = PenLog();
    // Three taps give a down and an up each, so downs sit at indexes 0, 2 and 4 and ups at 1, 3
    // and 5. The assertion stops the test before a short log is indexed past its end.
    ASSERT_EQ(log.size(), 6u) << c.name << "\n" << Describe(log, {back, child, front});
    EXPECT_EQ(log[0].msg, UINT(WM_LBUTTONDOWN)) << c.name;
    EXPECT_EQ(log[2].msg, c.secondDown) << c.name;
    EXPECT_EQ(log[3].msg, UINT(WM_LBUTTONUP)) << c.name;
    EXPECT_EQ(log[4].msg, c.thirdDown) << c.name;
}

// The cases bracket both limits: an offset of 2 pixels still pairs and 4 does not, a pause of 450
// ms still pairs and 600 does not. In the "too far" case the third tap is again 4 pixels from the
// second, so it is a plain pen-down as well.
INSTANTIATE_TEST_SUITE_P(
    Taps, UserDoubleTapTest,
    ::testing::Values(
        DoubleTapCase{"same place at once", true, {100, 100}, 0, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN},
        DoubleTapCase{"within the distance", true, {102, 98}, 0, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN},
        DoubleTapCase{"within the time", true, {100, 100}, 450, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN},
        DoubleTapCase{"class without CS_DBLCLKS", false, {100, 100}, 0, WM_LBUTTONDOWN, WM_LBUTTONDOWN},
        DoubleTapCase{"too far", true, {104, 100}, 0, WM_LBUTTONDOWN, WM_LBUTTONDOWN},
        // The late second tap is a new first tap, so the third one makes the double tap.
        DoubleTapCase{"too late", true, {100, 100}, 600, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}),
    [](const ::testing::TestParamInfo<DoubleTapCase>& info) { return CaseName(info.param.name); });

TEST_F(UserPenTest, CaptureTakesThePenWhereverItIs) {
    Make(0);
    HWND target = back;
    OnDevice([&]() -> DWORD {
        // The capture is the device's, so it may be set from any thread for this test.
        SetCapture(target);
        return 0;
    });
    // Drops whatever setting the capture logged, so that only the tap is compared.
    MessageLog().clear();
    Tap(170, 170);  // over the front window
    // The coordinates are relative to back at (0,0) and are not clamped to its 120 pixel size.
    // PenLog() would also show WM_ACTIVATE, so its absence here means that a captured tap does not
    // activate back.
    std::vector<Logged> want = {{back, WM_LBUTTONDOWN, MK_LBUTTON, At(170, 170)},
                                {back, WM_LBUTTONUP, 0, At(170, 170)}};
    EXPECT_EQ(PenLog(), want) << Describe(PenLog(), {back, child, front});
    OnDevice([]() -> DWORD {
        ReleaseCapture();
        return 0;
    });
    // The notice goes to a window of the app process, which needs to run before the log is read.
    Idle();
    // The capture release reached the window's own thread.
    bool released = false;
    // Searches the raw log, because PenLog() filters out WM_CAPTURECHANGED.
    for (auto& e : MessageLog()) released = released || (e.hwnd == back && e.msg == WM_CAPTURECHANGED);
    EXPECT_TRUE(released);
}

TEST_F(UserPenTest, ScrollBarTapsSendScrollMessages) {
    HWND list = nullptr;
    StartApp([&] {
        RegisterLogging(u"LxScroll");
        list = CreateWindowExW(0, u"LxScroll", u"", WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, 0, 0, 100, 200,
                               nullptr, nullptr, nullptr, nullptr);
        // Range 0 to 99 with a page of 10 at position 0; SetScrollInfo returns the resulting
        // position.
        SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 0, 0};
        EXPECT_EQ(SetScrollInfo(list, SB_VERT, &si, TRUE), 0);
        si.fMask = SIF_POS;
        si.nPos = 500;  // clamped to max - page + 1
        // 99 - 10 + 1 = 90 is the last position at which a full page still fits.
        EXPECT_EQ(SetScrollInfo(list, SB_VERT, &si, FALSE), 90);
        // Back to 0, which puts the thumb directly below the upper arrow, where one of the taps
        // below expects it.
        si.nPos = 0;
        SetScrollInfo(list, SB_VERT, &si, TRUE);
        // Starts out zeroed, so the range and page checked below must have been filled in by the
        // call.
        SCROLLINFO got{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
        EXPECT_TRUE(GetScrollInfo(list, SB_VERT, &got));
        EXPECT_EQ(got.nMax, 99);
        EXPECT_EQ(got.nPage, 10u);
    });
    // The vertical bar runs down the right edge above the horizontal one; arrows are 13 pixels at 96 dpi.
    struct Part {
        int x, y;
        UINT msg;
        WORD code;
    };
    // In the 100 by 200 window the vertical bar covers x from 87 and y up to 187, and the
    // horizontal bar covers y from 187 and x up to 87. So y = 182 hits the lower arrow, y = 18 is
    // 5 pixels into the track and on the thumb, y = 150 is below the thumb, and x = 82 hits the
    // right arrow.
    for (Part p : {Part{95, 5, WM_VSCROLL, SB_LINEUP}, Part{95, 187 - 5, WM_VSCROLL, SB_LINEDOWN},
                   Part{95, 13 + 5, WM_VSCROLL, SB_THUMBPOSITION}, Part{95, 150, WM_VSCROLL, SB_PAGEDOWN},
                   Part{87 - 5, 195, WM_HSCROLL, SB_LINERIGHT}, Part{5, 195, WM_HSCROLL, SB_LINELEFT}}) {
        MessageLog().clear();
        Tap(p.x, p.y);
        // Pen messages are collected too, so the comparison also shows that a tap on a bar sends
        // the window none of them.
        std::vector<Logged> scroll;
        for (auto& e : MessageLog())
            if (e.msg == WM_VSCROLL || e.msg == WM_HSCROLL ||
                (e.msg >= WM_MOUSEFIRST && e.msg <= WM_MOUSELAST))
                scroll.push_back(e);
        // Each tap gives the code of the part that was hit and then SB_ENDSCROLL. The high word is
        // 0, which for the thumb is the unchanged position.
        std::vector<Logged> want = {{list, p.msg, MAKEWPARAM(p.code, 0), 0},
                                    {list, p.msg, MAKEWPARAM(SB_ENDSCROLL, 0), 0}};
        EXPECT_EQ(scroll, want) << "at " << p.x << "," << p.y << "\n" << Describe(scroll, {list});
    }
    // The corner between the bars belongs to neither.
    MessageLog().clear();
    // x = 95 is past 87 and y = 195 is past 187, so the point is in the square where the two bars
    // would meet.
    Tap(95, 195);
    for (auto& e : MessageLog()) EXPECT_NE(e.msg, UINT(WM_VSCROLL));
}

// ---- keys ----

struct HookCall {
    // Which procedure made the entry: 1 for FirstHook, 2 for SecondHook, 9 for the hook written
    // inline in the PostKeybdMessage test.
    int hook;
    WPARAM message;
    // Held by value, because the structure behind lParam is only good during the hook call.
    KBDLLHOOKSTRUCT record;
    DWORD process = 0;  // the process the hook ran in
};
// Hooks running in device processes append here and the test body reads it. The vector lives for
// the whole test program, so SetUp() has to empty it.
std::vector<HookCall>& HookCalls() {
    static std::vector<HookCall> calls;
    return calls;
}
// Each hook passes its own handle to CallNextHookEx, so these must be set before a key arrives.
HHOOK gFirst = nullptr, gSecond = nullptr;
// While true, SecondHook ends the chain; SetUp() turns it off again for the next test.
bool gSecondTakes = false;

// Records the event before passing it on, and returns the chain's answer so that a later hook can
// still take the key.
LRESULT FirstHook(int code, WPARAM wp, LPARAM lp) {
    HookCalls().push_back({1, wp, *reinterpret_cast<KBDLLHOOKSTRUCT*>(lp), GetCurrentProcessId()});
    return CallNextHookEx(gFirst, code, wp, lp);
}
LRESULT SecondHook(int code, WPARAM wp, LPARAM lp) {
    HookCalls().push_back({2, wp, *reinterpret_cast<KBDLLHOOKSTRUCT*>(lp), GetCurrentProcessId()});
    // A nonzero result takes the event, and as CallNextHookEx is skipped, FirstHook never sees it.
    if (gSecondTakes) return 1;
    return CallNextHookEx(gSecond, code, wp, lp);
}

// Gives the tests a top-level window whose child has the focus, so key messages are expected at
// the child and not at the active window.
class UserKeyTest : public UserTest {
  protected:
    void SetUp() override {
        UserTest::SetUp();
        // The hook state is global and would otherwise carry over from the test before.
        HookCalls().clear();
        gSecondTakes = false;
        StartApp([this] {
            RegisterLogging(u"LxKeys");
            window = CreateWindowExW(0, u"LxKeys", u"keys", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                                     nullptr, nullptr);
            edit = CreateWindowExW(0, u"LxKeys", u"edit", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, window,
                                   nullptr, nullptr, nullptr);
            SetFocus(edit);
        });
        MessageLog().clear();
    }
    std::vector<Logged> KeyLog() {
        std::vector<Logged> out;
        // The range holds the plain and the system key messages together with their character
        // messages, and leaves out focus and paint traffic.
        for (auto& e : MessageLog())
            if (e.msg >= WM_KEYFIRST && e.msg <= WM_KEYLAST) out.push_back(e);
        return out;
    }
    HWND window = nullptr, edit = nullptr;
};

TEST_F(UserKeyTest, HardwareKeysPassTheHookChainNewestFirstThenReachTheFocus) {
    // Hooks live as long as the process that set them, so a resident process sets them.
    auto hooker = StartApp(
        [] {
            // The suite looks the hook calls up by name in coredll.
            HMODULE core = LoadLibraryW(u"coredll.dll");
            auto set = reinterpret_cast<HHOOK (*)(int, HOOKPROC, HINSTANCE, DWORD)>(
                GetProcAddress(core, u"SetWindowsHookExW"));
            ASSERT_NE(set, nullptr);
            // Installation order matters: the hook set last is called first, so SecondHook runs
            // before FirstHook.
            gFirst = set(WH_KEYBOARD_LL, FirstHook, nullptr, 0);
            gSecond = set(WH_KEYBOARD_LL, SecondHook, nullptr, 0);
            EXPECT_NE(gFirst, nullptr);
            EXPECT_NE(gSecond, nullptr);
        },
        u"hooks.exe");
    user::InjectKey(Dev(), 'A', 0x1E, true);
    user::InjectKey(Dev(), 'A', 0x1E, false);
    Idle();
    // Two events through two hooks make four calls, in the order 2, 1 for the press and 2, 1 for
    // the release.
    ASSERT_EQ(HookCalls().size(), 4u);
    EXPECT_EQ(HookCalls()[0].hook, 2);
    EXPECT_EQ(HookCalls()[1].hook, 1);
    EXPECT_EQ(HookCalls()[0].message, WPARAM(WM_KEYDOWN));
    EXPECT_EQ(HookCalls()[0].record.vkCode, DWORD('A'));
    EXPECT_EQ(HookCalls()[0].record.scanCode, 0x1Eu);
    EXPECT_EQ(HookCalls()[0].record.flags & LLKHF_UP, 0u);
    EXPECT_EQ(HookCalls()[2].message, WPARAM(WM_KEYUP));
    EXPECT_EQ(HookCalls()[2].record.flags & LLKHF_UP, DWORD(LLKHF_UP));
    // Hooks run in the process that set them, whichever thread delivers the key.
    for (auto& c : HookCalls()) EXPECT_EQ(c.process, hooker->pid);
    // The message loop's TranslateMessage made the character.
    std::vector<Logged> want = {{edit, WM_KEYDOWN, 'A', LPARAM(1) | (LPARAM(0x1E) << 16)},
                                {edit, WM_CHAR, 'a', LPARAM(1) | (LPARAM(0x1E) << 16)},
                                {edit, WM_KEYUP, 'A', LPARAM(1) | (LPARAM(0x1E) << 16) | (LPARAM(3) << 30)}};
    // lParam holds the repeat count 1 and the scan code from bit 16, so 0x1E gives 0x001E0001. The
    // release also sets bits 30 and 31 (previously down, now going up), which gives 0xC01E0001 in
    // the low 32 bits.
    EXPECT_EQ(KeyLog(), want) << Describe(KeyLog(), {window, edit});

    // A hook that takes the event keeps it from the rest of the chain and from the window.
    HookCalls().clear();
    MessageLog().clear();
    gSecondTakes = true;
    user::InjectKey(Dev(), 'B', 0x30, true);
    Idle();
    // Only SecondHook was called; it did not pass the key on.
    ASSERT_EQ(HookCalls().size(), 1u);
    EXPECT_TRUE(KeyLog().empty());
    OnDevice([]() -> DWORD {
        EXPECT_FALSE(GetAsyncKeyState('B') & 0x8000);  // a taken key does not count as pressed
        // Runs in a process other than the one that set the hook, and the removal still works. The
        // second attempt fails because the handle is already gone.
        EXPECT_TRUE(UnhookWindowsHookEx(gSecond));
        SetLastError(0);
        EXPECT_FALSE(UnhookWindowsHookEx(gSecond));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HOOK_HANDLE));
        return 0;
    });
    HookCalls().clear();
    user::InjectKey(Dev(), 'B', 0x30, true);
    Idle();
    // gSecondTakes is still true but no longer matters, as SecondHook has left the chain.
    ASSERT_EQ(HookCalls().size(), 1u);
    EXPECT_EQ(HookCalls()[0].hook, 1);
    ASSERT_FALSE(KeyLog().empty());
    EXPECT_EQ(KeyLog()[0].msg, UINT(WM_KEYDOWN));

    // A software key from a third process is seen by the hook in the hook's own process too.
    HookCalls().clear();
    DWORD caller = OnDevice([]() -> DWORD {
        keybd_event('D', 0xFF, 0, 0);
        return GetCurrentProcessId();
    });
    // Read without an Idle() first: the hook has already run by the time the calling process is
    // done.
    ASSERT_EQ(HookCalls().size(), 1u);
    EXPECT_EQ(HookCalls()[0].process, hooker->pid);
    EXPECT_NE(caller, hooker->pid);

    // The hooks go with the process that set them.
    uint32_t pid = hooker->pid;
    // The process id is copied into the lambda, which then ends the hooking process from outside.
    OnDevice([pid]() -> DWORD {
        HANDLE h = OpenProcess(0, FALSE, pid);
        TerminateProcess(h, 0);
        CloseHandle(h);
        return 0;
    });
    HookCalls().clear();
    MessageLog().clear();
    user::InjectKey(Dev(), 'C', 0x2E, true);
    Idle();
    EXPECT_TRUE(HookCalls().empty());
    // With the hooks gone the key reaches the focus window untouched.
    ASSERT_EQ(KeyLog().size(), 2u);  // the key and its character
    EXPECT_EQ(KeyLog()[0].wParam, WPARAM('C'));
}

TEST_F(UserKeyTest, KeybdEventEntersAtTheHookChainWithShiftMakingCapitals) {
    OnDevice([]() -> DWORD {
        gFirst = SetWindowsHookExW(WH_KEYBOARD_LL, FirstHook, nullptr, 0);
        // Hook type 2 is refused with a null handle, while the low-level keyboard type above is
        // accepted.
        EXPECT_EQ(SetWindowsHookExW(2, FirstHook, nullptr, 0), nullptr);
        keybd_event(VK_SHIFT, 0x2A, 0, 0);
        keybd_event('Q', 0xFF, 0, 0);
        keybd_event('Q', 0xFF, KEYEVENTF_KEYUP, 0);
        keybd_event(VK_SHIFT, 0x2A, KEYEVENTF_KEYUP, 0);
        // The hook can be removed right after the last event, since each keybd_event has been
        // through the chain by then.
        UnhookWindowsHookEx(gFirst);
        return 0;
    });
    Idle();
    ASSERT_EQ(HookCalls().size(), 4u);
    // Entry 1 is the press of Q; entry 0 was the press of Shift.
    EXPECT_EQ(HookCalls()[1].record.scanCode, 0xFFu);  // software events keep their scan code
    std::vector<UINT> msgs;
    std::vector<WPARAM> keys;
    for (auto& e : KeyLog()) {
        msgs.push_back(e.msg);
        keys.push_back(e.wParam);
    }
    EXPECT_EQ(msgs, (std::vector<UINT>{WM_KEYDOWN, WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_KEYUP}));
    // The third entry is the character: with Shift down it is 'Q', where the same kind of key
    // without Shift gives a small letter.
    EXPECT_EQ(keys, (std::vector<WPARAM>{VK_SHIFT, 'Q', 'Q', 'Q', VK_SHIFT}));
}

// One key to press and release, with the virtual keys that must and must not read as down in
// between.
struct KeyStateCase {
    const char* name;
    BYTE vk;
    // Passed to keybd_event as they are for the press, and with KEYEVENTF_KEYUP added for the
    // release.
    DWORD flags;
    std::vector<int> down;  // keys GetAsyncKeyState reports down while it is held
    std::vector<int> up;    // keys that stay up
};

void PrintTo(const KeyStateCase& c, std::ostream* os) {
    *os << c.name;
}

class UserKeyStateTest : public UserKeyTest, public ::testing::WithParamInterface<KeyStateCase> {};

TEST_P(UserKeyStateTest, KeyStateFollowsPressAndRelease) {
    const KeyStateCase& c = GetParam();
    OnDevice([&]() -> DWORD {
        keybd_event(c.vk, 0, c.flags, 0);
        for (int k : c.down) {
            EXPECT_TRUE(GetAsyncKeyState(k) & 0x8000) << c.name << " key " << k;
            // The down state is the top bit of a signed 16-bit result, so a held key reads as
            // negative.
            EXPECT_TRUE(GetKeyState(k) < 0) << c.name << " key " << k;
        }
        for (int k : c.up) EXPECT_FALSE(GetAsyncKeyState(k) & 0x8000) << c.name << " key " << k;
        // Keeps the same flags, so that an extended key releases the side it pressed.
        keybd_event(c.vk, 0, c.flags | KEYEVENTF_KEYUP, 0);
        for (int k : c.down) EXPECT_FALSE(GetAsyncKeyState(k) & 0x8000) << c.name << " released key " << k;
        return 0;
    });
}

// A key for one side also sets its generic key, so right Alt reads as VK_RMENU and VK_MENU. A
// generic key counts as the left one, unless the extended flag makes it the right one, as in the
// Ctrl case.
INSTANTIATE_TEST_SUITE_P(
    Keys, UserKeyStateTest,
    ::testing::Values(
        KeyStateCase{"right Alt", VK_RMENU, 0, {VK_RMENU, VK_MENU}, {VK_LMENU, VK_CONTROL}},
        KeyStateCase{"left Shift", VK_LSHIFT, 0, {VK_LSHIFT, VK_SHIFT}, {VK_RSHIFT}},
        KeyStateCase{"generic Shift", VK_SHIFT, 0, {VK_SHIFT, VK_LSHIFT}, {VK_RSHIFT}},
        KeyStateCase{
            "extended Ctrl", VK_CONTROL, KEYEVENTF_EXTENDEDKEY, {VK_CONTROL, VK_RCONTROL}, {VK_LCONTROL}},
        KeyStateCase{"letter", 'K', 0, {'K'}, {'J', VK_SHIFT}}),
    [](const ::testing::TestParamInfo<KeyStateCase>& info) { return CaseName(info.param.name); });

TEST_F(UserKeyTest, CapsLockTogglesAndAltMakesSystemKeys) {
    OnDevice([]() -> DWORD {
        // The low bit is the toggle state, separate from the down bit. It starts at 0 and is 1
        // after one full press and release.
        EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 0);
        keybd_event(VK_CAPITAL, 0x3A, 0, 0);
        keybd_event(VK_CAPITAL, 0x3A, KEYEVENTF_KEYUP, 0);
        EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
        keybd_event('S', 0x1F, 0, 0);  // Caps Lock makes a capital
        keybd_event('S', 0x1F, KEYEVENTF_KEYUP, 0);
        // While Alt is held, S arrives as system messages. Right Alt itself is reported under the
        // generic VK_MENU, and the character stays a capital because Caps Lock is still on.
        keybd_event(VK_RMENU, 0x38, 0, 0);
        keybd_event('S', 0x1F, 0, 0);
        keybd_event('S', 0x1F, KEYEVENTF_KEYUP, 0);
        keybd_event(VK_RMENU, 0x38, KEYEVENTF_KEYUP, 0);
        return 0;
    });
    Idle();
    std::vector<std::pair<UINT, WPARAM>> got;
    for (auto& e : KeyLog()) got.push_back({e.msg, e.wParam});
    std::vector<std::pair<UINT, WPARAM>> want = {
        {WM_KEYDOWN, VK_CAPITAL}, {WM_KEYUP, VK_CAPITAL},   {WM_KEYDOWN, 'S'},    {WM_CHAR, 'S'},
        {WM_KEYUP, 'S'},          {WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, 'S'}, {WM_SYSCHAR, 'S'},
        {WM_SYSKEYUP, 'S'},       {WM_SYSKEYUP, VK_MENU}};
    EXPECT_EQ(got, want) << Describe(KeyLog(), {window, edit});
}

// One record for PostKeybdMessage and the message it must turn into.
struct RecordCase {
    const char* name;
    UINT shift;
    // A character, or the virtual key when the no-character flag is set; either way it arrives
    // unchanged as wParam.
    UINT ch;
    UINT msg;
};

TEST_F(UserKeyTest, PostKeybdMessageRecordsGoStraightIntoTheQueue) {
    // The no-character flag decides first: with it, the down flag picks between WM_KEYDOWN and
    // WM_KEYUP. Without it the record is a character whether the down flag is set or not, and the
    // dead flag turns it into WM_DEADCHAR.
    const std::vector<RecordCase> records = {
        {"character on key down", KeyStateDownFlag, 'a', WM_CHAR},
        {"character without key down", 0, 'b', WM_CHAR},
        {"dead character", KeyStateDownFlag | KeyShiftDeadFlag, 0xB4, WM_DEADCHAR},
        {"no character, key down", KeyStateDownFlag | KeyShiftNoCharacterFlag, VK_LEFT, WM_KEYDOWN},
        {"no character, key up", KeyShiftNoCharacterFlag, 'a', WM_KEYUP},
        {"no character with modifiers", KeyStateDownFlag | KeyShiftNoCharacterFlag | 0x44400000u, 'c',
         WM_KEYDOWN},
    };
    HWND target = edit;
    OnDevice([&]() -> DWORD {
        // A hook that takes everything sees none of these: they pass the hooks by.
        gFirst = SetWindowsHookExW(
            WH_KEYBOARD_LL,
            [](int, WPARAM, LPARAM) -> LRESULT {
                // A call of any kind would leave an entry here, and the test expects the list to
                // stay empty.
                HookCalls().push_back({9, 0, {}});
                return 1;
            },
            nullptr, 0);
        std::vector<UINT> shifts, chars;
        // The call takes two parallel arrays, so entry i of both must come from the same record.
        for (auto& r : records) {
            shifts.push_back(r.shift);
            chars.push_back(r.ch);
        }
        EXPECT_TRUE(
            PostKeybdMessage(target, 0, KeyStateDownFlag, UINT(records.size()), shifts.data(), chars.data()));
        // (HWND)-1 names the focus window of the foreground application, as an input method posts.
        UINT down = KeyStateDownFlag, z = 'z';
        EXPECT_TRUE(PostKeybdMessage(reinterpret_cast<HWND>(intptr_t(-1)), 0, 0, 1, &down, &z));
        SetLastError(0);
        // Without the shift states the call is refused and queues nothing, so it adds no message
        // to the count checked later.
        EXPECT_FALSE(PostKeybdMessage(target, 0, 0, 1, nullptr, chars.data()));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        UnhookWindowsHookEx(gFirst);
        return 0;
    });
    Idle();
    EXPECT_TRUE(HookCalls().empty());
    auto log = KeyLog();
    // TranslateMessage added nothing.
    ASSERT_EQ(log.size(), records.size() + 1) << Describe(log, {window, edit});
    // The record sent to the focus window was posted last, so it comes after the six from the
    // table, and it lands at the same child because that has the focus.
    EXPECT_EQ(log.back(), (Logged{edit, WM_CHAR, 'z', 1}));
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(log[i].hwnd, edit) << records[i].name;
        EXPECT_EQ(log[i].msg, records[i].msg) << records[i].name;
        EXPECT_EQ(log[i].wParam, records[i].ch) << records[i].name;
    }
}

}  // namespace
