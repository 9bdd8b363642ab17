// lxhw.dll on the device: a host window gets FULLKBD_HWKEY for the hardware keys the hook takes, and the
// focus window and the older hooks get the keys the hook passes on.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/user.h"
#include "lxhw.h"
#include "lxhwdep.h"
#include "tests/modules/user/user_helpers.h"

using namespace lx;
using namespace lx::test;

namespace {

// Messages the host window acts on in its own process, as the program that owns the hook would.
constexpr UINT kDeactivate = WM_APP + 1;
constexpr UINT kActivateAgain = WM_APP + 2;
constexpr UINT kDestroy = WM_APP + 3;
constexpr UINT kFreeLibrary = WM_APP + 4;

// Filled in by the host process and read by the test. The -1 values mean "not called yet", apart
// from the 0 and 1 that the exports return.
struct HostState {
    HMODULE lib = nullptr;
    HWND host = nullptr;
    BOOL activated = -1;
    BOOL lastResult = -1;
};
HostState& Host() {
    static HostState h;
    return h;
}

// A hook set before lxhw's, so it sees only what lxhw passes on.
HHOOK gOlder = nullptr;
std::vector<DWORD>& OlderSaw() {
    static std::vector<DWORD> saw;
    return saw;
}
// Unlike a hook that ends the chain, this one hands the event on, so a key lxhw passes can still
// arrive at the focus window.
LRESULT OlderHook(int code, WPARAM wp, LPARAM lp) {
    if (code >= 0) OlderSaw().push_back(reinterpret_cast<KBDLLHOOKSTRUCT*>(lp)->vkCode);
    return CallNextHookEx(gOlder, code, wp, lp);
}

// The cast only gives the address a type, so Fn must match the signature of the export.
template <class Fn>
Fn Export(HMODULE lib, const char* name) {
    return reinterpret_cast<Fn>(GetProcAddress(lib, name));
}

// The exports run inside the host's own message handling because the references ActiveHW takes
// belong to the calling process, and Deactivate frees them only there.
LRESULT HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    HostState& h = Host();
    switch (msg) {
        case kDeactivate:
            h.lastResult = Export<PFN_DEACTIVATEHW>(h.lib, "DeactivateHW")();
            return 0;
        case kActivateAgain:
            // The host window names itself as the target again, so the same log shows keys before
            // and after.
            h.lastResult = Export<PFN_ACTIVEHW>(h.lib, "ActiveHW")(h.lib, hwnd);
            return 0;
        case kDestroy:
            // A window can be destroyed only by the thread that created it, hence the detour
            // through a message.
            DestroyWindow(hwnd);
            return 0;
        case kFreeLibrary:
            // Gives back the reference that Start took with LoadLibraryW. The handle stays in
            // h.lib, but from here on only the hook's own reference keeps the module mapped.
            h.lastResult = FreeLibrary(h.lib);
            return 0;
        default:
            // FULLKBD_HWKEY ends up here and is logged, which is where Posted finds it.
            return LoggingProc(hwnd, msg, wp, lp);
    }
}

// A test calls Start, sends keys with Key or Press, and compares three views of the outcome: what
// the target got, what the focus window got and what the older hook saw. The Expect helpers
// compare everything logged since the last Clear, so a test that checks twice has to clear in
// between.
class HwTest : public UserTest {
  protected:
    void SetUp() override {
        UserTest::SetUp();
        Host() = HostState{};
        OlderSaw().clear();
        gOlder = nullptr;
    }
    void Put(const char* hostFile, const std::u16string& devicePath) {
        auto r = device_->Files().PutFile(hostFile, devicePath, false);
        ASSERT_TRUE(r.Ok()) << hostFile;
    }
    // The hook library (and the stand-in lxhwDep.dll when asked) in \Windows, and a host process with a
    // hidden target window, a focused edit window and an older hook; the host calls ActiveHW.
    void Start(bool withDep = false) {
        // The files must be in place before the host starts, because it loads lxhw.dll, and
        // ActiveHW tries lxhwDep.dll, during its start.
        Put(LXHW_MODULE, u"\\Windows\\lxhw.dll");
        if (withDep) Put(LXHWDEP_MODULE, u"\\Windows\\lxhwDep.dll");
        StartApp(
            [this] {
                WNDCLASSW wc{};
                wc.lpfnWndProc = HostProc;
                wc.lpszClassName = u"LxHwHost";
                RegisterClassW(&wc);
                RegisterLogging(u"LxHwApp");
                HostState& h = Host();
                h.host = CreateWindowExW(0, u"LxHwHost", u"host", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                         nullptr);
                app = CreateWindowExW(0, u"LxHwApp", u"app", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                                      nullptr, nullptr);
                edit = CreateWindowExW(0, u"LxHwApp", u"edit", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, app,
                                       nullptr, nullptr, nullptr);
                // Keys that the hook passes on go to the window with the focus, so Reached looks
                // at this one.
                SetFocus(edit);
                // This has to come before ActiveHW: the hook installed last is called first, and
                // the older one must see only what lxhw lets through.
                gOlder = SetWindowsHookExW(WH_KEYBOARD_LL, OlderHook, nullptr, 0);
                h.lib = LoadLibraryW(u"lxhw.dll");
                // If the library did not load, activated keeps its -1 and the checks after the
                // start report it.
                if (h.lib) h.activated = Export<PFN_ACTIVEHW>(h.lib, "ActiveHW")(h.lib, h.host);
            },
            u"host.exe");
        ASSERT_NE(Host().lib, nullptr);
        ASSERT_NE(gOlder, nullptr);
        ASSERT_EQ(Host().activated, 1);
        // Creating the windows and setting the focus leaves messages in the log that have nothing
        // to do with keys.
        Clear();
    }
    void Clear() {
        MessageLog().clear();
        OlderSaw().clear();
    }
    // Posts to the host and lets the device go idle, so lastResult can be read straight
    // afterwards.
    void Tell(UINT msg) {
        HWND host = Host().host;
        OnDevice([host, msg]() -> DWORD { return PostMessageW(host, msg, 0, 0); });
        Idle();
    }
    // The key enters as device input instead of through keybd_event. Idle after each event lets
    // its messages arrive before the next one or a check.
    void Key(BYTE vk, BYTE scan, bool down) {
        user::InjectKey(Dev(), vk, scan, down);
        Idle();
    }
    void Press(BYTE vk, BYTE scan) {
        Key(vk, scan, true);
        Key(vk, scan, false);
    }
    // FULLKBD_HWKEY messages the target got: (virtual key, 4 or 6).
    std::vector<std::pair<WPARAM, LPARAM>> Posted() {
        std::vector<std::pair<WPARAM, LPARAM>> out;
        for (auto& e : MessageLog())
            if (e.hwnd == Host().host && e.msg == FULLKBD_HWKEY) out.emplace_back(e.wParam, e.lParam);
        return out;
    }
    // Key messages that reached the focus window: (message, virtual key).
    std::vector<std::pair<UINT, WPARAM>> Reached() {
        std::vector<std::pair<UINT, WPARAM>> out;
        // Only the plain key messages count; the system variants that Alt produces are left out,
        // so an empty result says nothing about Alt.
        for (auto& e : MessageLog())
            if (e.hwnd == edit && (e.msg == WM_KEYDOWN || e.msg == WM_KEYUP))
                out.emplace_back(e.msg, e.wParam);
        return out;
    }
    // Expects exactly one press and one release of vk since the last Clear, seen by both the older
    // hook and the focus window, and nothing posted to the target.
    void ExpectPassed(BYTE vk) {
        EXPECT_TRUE(Posted().empty());
        std::vector<std::pair<UINT, WPARAM>> keys = {{WM_KEYDOWN, vk}, {WM_KEYUP, vk}};
        EXPECT_EQ(Reached(), keys);
        EXPECT_EQ(OlderSaw(), (std::vector<DWORD>{vk, vk}));
    }
    // The opposite outcome: the target has both messages and neither the older hook nor the focus
    // window has seen the key.
    void ExpectTaken(BYTE vk) {
        std::vector<std::pair<WPARAM, LPARAM>> posts = {{vk, FULLKBD_HWKEY_DOWN}, {vk, FULLKBD_HWKEY_UP}};
        EXPECT_EQ(Posted(), posts);
        EXPECT_TRUE(Reached().empty());
        EXPECT_TRUE(OlderSaw().empty());
    }

    HWND app = nullptr, edit = nullptr;
};

// ---- which keys are taken ----

struct KeyCase {
    const char* name;
    BYTE vk;
    BYTE scan;
    bool taken;
};

class HwKeyTest : public HwTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(HwKeyTest, TakenKeysGoToTheTargetPassedKeysToTheFocus) {
    const KeyCase& c = GetParam();
    Start();
    // No device time is advanced between press and release. That is fine here because no key in
    // the table is one whose quick repeats are dropped; with Shift the release would be swallowed.
    Press(c.vk, c.scan);
    if (c.taken)
        ExpectTaken(c.vk);
    else
        ExpectPassed(c.vk);
}

// 0xC0 and 0xD0 sit just outside the pass range and 0xC1 and 0xCF are its ends, so a bound that is
// off by one fails a row. The last row is the letter of the first with another scan code, which
// alone turns taken into passed.
const KeyCase kKeyCases[] = {
    {"letter", 'A', 0x1E, true},
    {"enter", VK_RETURN, 0x1C, true},
    {"F9 without lxhwDep", VK_F9, 0x43, true},
    {"key below the pass range", 0xC0, 0x29, true},
    {"key above the pass range", 0xD0, 0x10, true},
    {"backspace", VK_BACK, 0x0E, false},
    {"delete", VK_DELETE, 0x53, false},
    {"left windows key", VK_LWIN, 0x5B, false},
    {"first key of the pass range", 0xC1, 0x73, false},
    {"last key of the pass range", 0xCF, 0x7E, false},
    {"software scan code", 'A', 0xFF, false},
};
INSTANTIATE_TEST_SUITE_P(Keys, HwKeyTest, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return CaseName(info.param.name); });

TEST_F(HwTest, SoftwareKeysPassOnlyWithTheSoftwareScanCodes) {
    Start();
    // The device hands keybd_event's scan code to the hooks as given; 0xFF marks software and 0 the
    // full-screen keyboard's own events.
    for (BYTE scan : {BYTE(0xFF), BYTE(0)}) {
        OnDevice([scan]() -> DWORD {
            keybd_event('A', scan, 0, 0);
            keybd_event('A', scan, KEYEVENTF_KEYUP, 0);
            return 0;
        });
        Idle();
        ExpectPassed('A');
        // The next round compares the whole log again, so the events of this one must go.
        Clear();
    }
    // The same call with an ordinary scan code is taken, so it is the scan code and not
    // keybd_event that lets a key pass.
    OnDevice([]() -> DWORD {
        keybd_event('B', 0x30, 0, 0);
        keybd_event('B', 0x30, KEYEVENTF_KEYUP, 0);
        return 0;
    });
    Idle();
    ExpectTaken('B');
}

TEST_F(HwTest, AltGoesDownAsASystemKey) {
    Start();
    Key(VK_MENU, 0x38, true);  // WM_SYSKEYDOWN
    // Alt is one of the keys whose repeats are dropped, and the release counts as one within 50 ms
    // of the press. 60 ms keeps it apart.
    Advance(60);
    Key(VK_MENU, 0x38, false);
    std::vector<std::pair<WPARAM, LPARAM>> posts = {{VK_MENU, FULLKBD_HWKEY_DOWN},
                                                    {VK_MENU, FULLKBD_HWKEY_UP}};
    EXPECT_EQ(Posted(), posts);
    EXPECT_TRUE(OlderSaw().empty());
}

// ---- repeats of the modifier keys ----

struct Step {
    DWORD delayBefore;  // device milliseconds since the previous event
    BYTE vk;
    bool down;
    bool posted;
};
// Steps run in order on one activation, since each outcome depends on the key and time the hook
// kept from the step before.
struct RepeatCase {
    const char* name;
    std::vector<Step> steps;
};

class HwRepeatTest : public HwTest, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(HwRepeatTest, RepeatsWithin50msAreTakenSilently) {
    Start();
    std::vector<std::pair<WPARAM, LPARAM>> want;
    for (const Step& s : GetParam().steps) {
        if (s.delayBefore) Advance(s.delayBefore);
        // One scan code serves every key: the built-in rules single out only 0xFF and 0, and look
        // at the virtual key for the rest.
        Key(s.vk, 0x2A, s.down);
        if (s.posted) want.emplace_back(s.vk, s.down ? FULLKBD_HWKEY_DOWN : FULLKBD_HWKEY_UP);
    }
    EXPECT_EQ(Posted(), want);
    // A dropped repeat is still taken, so it must not turn up at the focus window or the older
    // hook either.
    EXPECT_TRUE(Reached().empty());
    EXPECT_TRUE(OlderSaw().empty());
}

// Marks a press in the rows below; !D is a release.
constexpr bool D = true;
// In the first row the events fall at 0, 49, 99 and 149 ms. The second is 49 ms after the first
// and is dropped, but it becomes the new reference; the third is 50 ms after it and is posted, as
// is the fourth.
const RepeatCase kRepeatCases[] = {
    {"shift again after 49 ms is dropped, after 50 ms posted",
     {{0, VK_SHIFT, D, true}, {49, VK_SHIFT, D, false}, {50, VK_SHIFT, D, true}, {50, VK_SHIFT, D, true}}},
    // Each dropped repeat moves the reference time, so a key held with fast repeats stays silent.
    {"held shift repeating every 30 ms posts once",
     {{0, VK_SHIFT, D, true}, {30, VK_SHIFT, D, false}, {30, VK_SHIFT, D, false}, {30, VK_SHIFT, D, false}}},
    {"another key in between ends the repeat",
     {{0, VK_SHIFT, D, true}, {10, VK_CONTROL, D, true}, {10, VK_SHIFT, D, true}}},
    {"ctrl", {{0, VK_CONTROL, D, true}, {10, VK_CONTROL, D, false}}},
    {"alt", {{0, VK_MENU, D, true}, {10, VK_MENU, D, false}}},
    {"caps lock", {{0, VK_CAPITAL, D, true}, {10, VK_CAPITAL, D, false}}},
    {"escape", {{0, VK_ESCAPE, D, true}, {10, VK_ESCAPE, D, false}}},
    {"other keys are never dropped", {{0, 'A', D, true}, {10, 'A', D, true}, {0, 'A', D, true}}},
    // The rule looks at the key alone: a release within 50 ms of the press counts as a repeat.
    {"shift released within 50 ms", {{0, VK_SHIFT, D, true}, {20, VK_SHIFT, !D, false}}},
    {"shift released after 50 ms", {{0, VK_SHIFT, D, true}, {60, VK_SHIFT, !D, true}}},
};
INSTANTIATE_TEST_SUITE_P(Repeats, HwRepeatTest, ::testing::ValuesIn(kRepeatCases),
                         [](const auto& info) { return CaseName(info.param.name); });

// ---- lxhwDep.dll ----

TEST_F(HwTest, LxhwDepDecidesInsteadOfTheBuiltInRules) {
    Start(true);
    Press(VK_F9, 0x43);  // the stand-in takes F9
    // When the library takes a key the hook answers -1 and posts nothing itself, so the target
    // stays empty too.
    EXPECT_TRUE(Posted().empty());
    EXPECT_TRUE(Reached().empty());
    EXPECT_TRUE(OlderSaw().empty());
    Clear();
    Press('A', 0x1E);  // and passes the rest, which the built-in rules would have taken
    ExpectPassed('A');

    std::vector<LxhwDepCall> calls;
    OnDevice([&calls]() -> DWORD {
        HMODULE dep = LoadLibraryW(u"lxhwDep.dll");
        auto get = Export<PFN_DEPCALL>(dep, "DepCall");
        LxhwDepCall c{};
        // Reads the recorded calls by index until DepCall answers zero. If the export is not found
        // the loop does not run, and the count below fails.
        for (int i = 0; get && get(i, &c); ++i) calls.push_back(c);
        FreeLibrary(dep);
        return 0;
    });
    // Two presses make four events, each put to the library once. The check must be fatal, because
    // the loop below indexes arrays of four.
    ASSERT_EQ(calls.size(), 4u);
    const DWORD vks[] = {VK_F9, VK_F9, 'A', 'A'};
    const WPARAM messages[] = {WM_KEYDOWN, WM_KEYUP, WM_KEYDOWN, WM_KEYUP};
    for (size_t i = 0; i < calls.size(); ++i) {
        // The library is given the window that was passed to ActiveHW, not the one with the focus.
        EXPECT_EQ(calls[i].target, Host().host) << i;
        EXPECT_EQ(calls[i].code, HC_ACTION) << i;
        EXPECT_EQ(calls[i].message, messages[i]) << i;
        EXPECT_EQ(calls[i].vk, vks[i]) << i;
    }
    EXPECT_EQ(calls[0].scanCode, 0x43u);
}

TEST_F(HwTest, LxhwDepWithoutItsExportLeavesTheBuiltInRules) {
    // Any module without ProcessKeybdMessage will do as the outside library.
    Put(LXHW_MODULE, u"\\Windows\\lxhwDep.dll");
    // Start without the flag leaves the file put above in place. ActiveHW loads it, finds no
    // ProcessKeybdMessage and keeps a null pointer, which sends Procedure to its own rules.
    Start();
    Press(VK_F9, 0x43);
    ExpectTaken(VK_F9);
}

// ---- switching off ----

TEST_F(HwTest, DeactivateHwRemovesTheHookAndReturnsOne) {
    Start();
    Tell(kDeactivate);
    EXPECT_EQ(Host().lastResult, 1);
    Press('A', 0x1E);
    ExpectPassed('A');
    // Off already: still 1.
    Tell(kDeactivate);
    // The second call finds no hook and no libraries held, so there is nothing left to release.
    EXPECT_EQ(Host().lastResult, 1);
    // And on again.
    Tell(kActivateAgain);
    EXPECT_EQ(Host().lastResult, 1);
    Clear();
    Press('A', 0x1E);
    ExpectTaken('A');
}

TEST_F(HwTest, DeactivateHwFromAnotherProcessRemovesTheHook) {
    Start();
    DWORD result = OnDevice([]() -> DWORD {
        HMODULE lib = LoadLibraryW(u"lxhw.dll");
        // This process did not activate the hook, so its entry points are empty and the one for
        // removal is looked up on the spot. The references the host took are not freed here, as
        // the owner differs. A result of 0 can only mean that the library did not load.
        BOOL r = lib ? Export<PFN_DEACTIVATEHW>(lib, "DeactivateHW")() : 0;
        FreeLibrary(lib);
        return DWORD(r);
    });
    EXPECT_EQ(result, 1u);
    Press('A', 0x1E);
    ExpectPassed('A');
}

TEST_F(HwTest, SecondActiveHwReplacesTheFirstHook) {
    Start();
    Tell(kActivateAgain);
    EXPECT_EQ(Host().lastResult, 1);
    Press('A', 0x1E);
    // This alone would not reveal a leftover hook: the one in front answers -1 and ends the chain,
    // so the target gets each event once either way.
    ExpectTaken('A');
    // One DeactivateHW is enough: the first hook did not stay behind.
    Clear();
    Tell(kDeactivate);
    Press('A', 0x1E);
    // A first hook still in the chain would take this key now.
    ExpectPassed('A');
}

TEST_F(HwTest, KeysReachTheApplicationsOnceTheTargetIsGone) {
    Start();
    Tell(kDestroy);
    Press('A', 0x1E);
    // The hook is still installed, but IsWindow fails for its target, so Procedure passes the key
    // on.
    ExpectPassed('A');
}

TEST_F(HwTest, TheHookOutlivesTheCallersReferenceToTheLibrary) {
    Start();
    Tell(kFreeLibrary);
    EXPECT_EQ(Host().lastResult, 1);
    Press('A', 0x1E);
    // The key is still taken because ActiveHW loaded the library once more, and that reference
    // keeps the procedure mapped.
    ExpectTaken('A');
    Clear();
    DWORD result = OnDevice([]() -> DWORD {
        // The pinned module is still loaded, so this yields the same hook object and DeactivateHW
        // finds the hook to remove.
        HMODULE lib = LoadLibraryW(u"lxhw.dll");
        BOOL r = lib ? Export<PFN_DEACTIVATEHW>(lib, "DeactivateHW")() : 0;
        FreeLibrary(lib);
        return DWORD(r);
    });
    EXPECT_EQ(result, 1u);
    Press('A', 0x1E);
    ExpectPassed('A');
}

}  // namespace
