// The hook core on its own: activation when coredll fails it, and the hook procedure's answers to what a
// hardware key event cannot carry (other hook codes, other messages, a missing record, a wrapping clock).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_fixture.h"
#include "keyboard_hook.h"
#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/user.h"

using namespace lx;
using namespace lx::hw;
using namespace lx::test;

namespace {

// ---- a coredll that fails on demand ----

struct Faults {
    bool noCoredll = false;
    std::string missing;  // an entry point that is not found
    bool hookFails = false;
    // Only loads that succeeded are counted, so equal numbers mean that each reference taken was
    // given back.
    int loads = 0, frees = 0;
};
// The Loader members are plain function pointers, so their lambdas cannot capture anything; the
// faults have to be reachable without an argument.
Faults& F() {
    static Faults f;
    return f;
}

// The signature must match SetWindowsHookExFn, because Activate calls this address through that
// type. The null result sends Activate into its clean-up after a failed hook call.
HHOOK FailingSetWindowsHookEx(int, HOOKPROC, HINSTANCE, DWORD) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

const Loader kFaultyLoader{
    [](LPCWSTR name) -> HMODULE {
        // Only coredll is refused; other names still go to the device's loader.
        if (F().noCoredll && std::u16string_view(name) == u"coredll.dll") return nullptr;
        HMODULE m = LoadLibraryW(name);
        if (m) ++F().loads;
        return m;
    },
    [](HMODULE module, LPCSTR name) -> FARPROC {
        // A null for one of the three entry points makes Activate give up before it installs a
        // hook.
        if (F().missing == name) return nullptr;
        // Here the lookup succeeds and the call fails later, which reaches a different failure
        // branch of Activate than a missing name does.
        if (F().hookFails && std::string(name) == "SetWindowsHookExW")
            return reinterpret_cast<FARPROC>(&FailingSetWindowsHookEx);
        return GetProcAddressA(module, name);
    },
    [](HMODULE module) -> BOOL {
        ++F().frees;
        return FreeLibrary(module);
    },
    [](HMODULE module, LPWSTR path, DWORD size) { return GetModuleFileNameW(module, path, size); }};

// A hidden window of the calling thread for the hook to post to.
HWND MakeTarget() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"LxHwTarget";
    RegisterClassW(&wc);
    HWND target = CreateWindowExW(0, u"LxHwTarget", u"t", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(target, nullptr);
    return target;
}

// A hook procedure gets no context argument, so the core under test is reached through this
// pointer. It must be set before Activate, which can bring calls at once, and the core must be out
// of the chain before it is cleared.
KeyboardHook* gCore = nullptr;
LRESULT CoreProcedure(int code, WPARAM wp, LPARAM lp) {
    return gCore->Procedure(code, wp, lp);
}

// A hook set before the core's: it sees what the core passes on, and answers kPassed for the chain.
constexpr LRESULT kPassed = 7;
// Set before the core activates, so the core's hook runs first and this one sees a key only
// through CallNextHookEx.
HHOOK gOlder = nullptr;
std::vector<DWORD>& OlderSaw() {
    static std::vector<DWORD> saw;
    return saw;
}
// It ends the chain itself instead of calling the next hook, so kPassed comes back unchanged
// through PassOn. 7 differs from the -1 of a taken key and from the 0 PassOn gives without an
// entry point. A null record is answered but not logged.
LRESULT OlderHook(int code, WPARAM, LPARAM lp) {
    if (lp) OlderSaw().push_back(reinterpret_cast<KBDLLHOOKSTRUCT*>(lp)->vkCode);
    return kPassed;
}

class CoreTest : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // The faults and the log are function statics that outlive a test, so counts and keys of
        // the previous one would otherwise spill over.
        F() = Faults{};
        OlderSaw().clear();
    }
};

struct FailureCase {
    const char* name;
    bool noCoredll;
    const char* missing;
    bool hookFails;
};

// Googletest accepts only letters, digits and underscores in parameter names, so "key down"
// becomes "key_down". The cast keeps a negative char from reaching isalnum, where it would be
// undefined.
std::string Name(const char* description) {
    std::string out;
    for (const char* p = description; *p; ++p) out += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return out;
}

class CoreFailureTest : public CoreTest, public ::testing::WithParamInterface<FailureCase> {};

// Each row breaks one step of Activate, and the state afterwards must be as if nothing had been
// activated.
TEST_P(CoreFailureTest, ActivationFailsAndReleasesEverything) {
    const FailureCase& c = GetParam();
    F().noCoredll = c.noCoredll;
    F().missing = c.missing;
    F().hookFails = c.hookFails;
    OnDeviceVoid([] {
        HWND target = MakeTarget();
        gOlder = SetWindowsHookExW(WH_KEYBOARD_LL, OlderHook, nullptr, 0);
        KeyboardHook core(kFaultyLoader, CoreProcedure);
        gCore = &core;
        EXPECT_FALSE(core.Activate(nullptr, target));
        EXPECT_EQ(core.Shared().hook, nullptr);
        EXPECT_EQ(core.Shared().coredll, nullptr);
        EXPECT_EQ(core.Shared().dep, nullptr);
        // When coredll does not load, both counts are 0. In the other rows coredll is loaded once
        // and Deactivate frees it once, as the owner is this same process.
        EXPECT_EQ(F().loads, F().frees);
        // No hook of the core stayed in the chain: the key reaches the older hook.
        keybd_event('A', 0x1E, 0, 0);
        EXPECT_EQ(OlderSaw(), std::vector<DWORD>{'A'});
        UnhookWindowsHookEx(gOlder);
        gCore = nullptr;
    });
}

// The rows follow the ways Activate can return false: no library, one of the three entry points
// absent, or a hook call that returns null.
const FailureCase kFailureCases[] = {
    {"coredll does not load", true, "", false},
    {"SetWindowsHookExW missing", false, "SetWindowsHookExW", false},
    {"SetWindowsHookExW fails", false, "", true},
    {"CallNextHookEx missing", false, "CallNextHookEx", false},
    // Looked up before the hook goes in: a hook that could not be removed must not be left behind.
    {"UnhookWindowsHookEx missing", false, "UnhookWindowsHookEx", false},
};
INSTANTIATE_TEST_SUITE_P(Failures, CoreFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return Name(info.param.name); });

TEST_F(CoreTest, ActivationWithAWorkingCoredllTakesKeysUntilDeactivated) {
    OnDeviceVoid([] {
        HWND target = MakeTarget();
        gOlder = SetWindowsHookExW(WH_KEYBOARD_LL, OlderHook, nullptr, 0);
        KeyboardHook core(kFaultyLoader, CoreProcedure);
        gCore = &core;
        ASSERT_TRUE(core.Activate(nullptr, target));
        EXPECT_NE(core.Shared().hook, nullptr);
        EXPECT_EQ(core.Shared().dep, nullptr);  // no lxhwDep.dll on this device
        keybd_event('A', 0x1E, 0, 0);
        // The core answers -1 without calling the next hook, so the older one never hears of the
        // key.
        EXPECT_TRUE(OlderSaw().empty());
        core.Deactivate();
        EXPECT_EQ(core.Shared().coredll, nullptr);
        // One load and one free, both of coredll. The failed load of lxhwDep.dll is not counted,
        // and Pin returns early because SetSelf was not called on this core.
        EXPECT_EQ(F().loads, F().frees);
        keybd_event('A', 0x1E, 0, 0);
        EXPECT_EQ(OlderSaw(), std::vector<DWORD>{'A'});
        UnhookWindowsHookEx(gOlder);
        gCore = nullptr;
    });
}

// ---- the hook procedure, called as the platform would ----

constexpr LPARAM kNoPost = -1;
// One direct call of Procedure: the arguments, the answer expected, and the message the target
// should find. With record false the call gets 0 for lParam, and vk and scan go unused.
struct ProcCase {
    const char* name;
    int code;
    WPARAM message;
    DWORD vk;
    DWORD scan;
    bool record;
    LRESULT result;
    LPARAM post;  // the FULLKBD_HWKEY lParam, or kNoPost
};

class CoreProcedureTest : public CoreTest, public ::testing::WithParamInterface<ProcCase> {};

TEST_P(CoreProcedureTest, AnswersAndPosts) {
    const ProcCase& c = GetParam();
    OnDeviceVoid([&c] {
        HWND target = MakeTarget();
        gOlder = SetWindowsHookExW(WH_KEYBOARD_LL, OlderHook, nullptr, 0);
        // The device's own loader serves here, since these cases need an activation that works.
        KeyboardHook core(DeviceLoader(), CoreProcedure);
        gCore = &core;
        ASSERT_TRUE(core.Activate(nullptr, target));
        // The fields are key, scan code, flags, time and extra information. The time plays no part
        // in the outcome, as no row uses a key whose repeats are dropped.
        KBDLLHOOKSTRUCT rec{c.vk, c.scan, 0, 1000, 0};
        // Calling Procedure directly allows codes and messages that an injected key would not
        // bring.
        EXPECT_EQ(core.Procedure(c.code, c.message, c.record ? reinterpret_cast<LPARAM>(&rec) : 0), c.result);
        MSG msg;
        std::vector<std::pair<WPARAM, LPARAM>> posts;
        // PostMessageW only queues the message, and the window belongs to this thread, so the
        // queue is emptied here. The filter leaves other messages out of the comparison.
        while (PeekMessageW(&msg, target, FULLKBD_HWKEY, FULLKBD_HWKEY, PM_REMOVE))
            posts.emplace_back(msg.wParam, msg.lParam);
        std::vector<std::pair<WPARAM, LPARAM>> want;
        // Comparing whole lists also catches a message posted twice, or posted for a key that was
        // passed on.
        if (c.post != kNoPost) want.emplace_back(c.vk, c.post);
        EXPECT_EQ(posts, want);
        core.Deactivate();
        UnhookWindowsHookEx(gOlder);
        gCore = nullptr;
    });
}

// A row with kPassed must reach the older hook; a row with -1 must stop at the core. Codes 1, 2
// and 4 are turned away before the record is read, while code 3 is treated like HC_ACTION. WM_CHAR
// is neither a press nor a release, so it is taken but nothing is posted.
const ProcCase kProcCases[] = {
    {"negative code passes on", -1, WM_KEYDOWN, 'A', 0x1E, true, kPassed, kNoPost},
    {"code 1 is taken silently", HC_GETNEXT, WM_KEYDOWN, 'A', 0x1E, true, -1, kNoPost},
    {"code 2 is taken silently", HC_SKIP, WM_KEYDOWN, 'A', 0x1E, true, -1, kNoPost},
    {"code 4 is taken silently", 4, WM_KEYDOWN, 'A', 0x1E, true, -1, kNoPost},
    {"code 3 is handled as an action", HC_NOREMOVE, WM_KEYDOWN, 'A', 0x1E, true, -1, FULLKBD_HWKEY_DOWN},
    {"key down", HC_ACTION, WM_KEYDOWN, 'A', 0x1E, true, -1, FULLKBD_HWKEY_DOWN},
    {"key up", HC_ACTION, WM_KEYUP, 'A', 0x1E, true, -1, FULLKBD_HWKEY_UP},
    {"system key down", HC_ACTION, WM_SYSKEYDOWN, 'A', 0x1E, true, -1, FULLKBD_HWKEY_DOWN},
    {"system key up", HC_ACTION, WM_SYSKEYUP, 'A', 0x1E, true, -1, FULLKBD_HWKEY_UP},
    {"another message is taken without a post", HC_ACTION, WM_CHAR, 'A', 0x1E, true, -1, kNoPost},
    {"missing record passes on", HC_ACTION, WM_KEYDOWN, 'A', 0x1E, false, kPassed, kNoPost},
    {"software scan code passes on", HC_ACTION, WM_KEYDOWN, 'A', 0xFF, true, kPassed, kNoPost},
    {"the keyboard's own scan code passes on", HC_ACTION, WM_KEYDOWN, VK_BACK, 0, true, kPassed, kNoPost},
    {"delete passes on", HC_ACTION, WM_KEYDOWN, VK_DELETE, 0x53, true, kPassed, kNoPost},
};
INSTANTIATE_TEST_SUITE_P(Procedure, CoreProcedureTest, ::testing::ValuesIn(kProcCases),
                         [](const auto& info) { return Name(info.param.name); });

TEST_F(CoreTest, RepeatTimeIsComparedAcrossTheClockWrap) {
    OnDeviceVoid([] {
        HWND target = MakeTarget();
        KeyboardHook core(DeviceLoader(), CoreProcedure);
        gCore = &core;
        ASSERT_TRUE(core.Activate(nullptr, target));
        const DWORD times[] = {0xFFFFFFF0u, 0x0000000Au, 0x0000003Cu};  // 26 ms, then 50 ms later
        for (DWORD t : times) {
            KBDLLHOOKSTRUCT rec{VK_SHIFT, 0x2A, 0, t, 0};
            // The dropped repeat also answers -1: it is silent towards the target but still kept
            // from the applications.
            EXPECT_EQ(core.Procedure(HC_ACTION, WM_KEYDOWN, reinterpret_cast<LPARAM>(&rec)), -1);
        }
        MSG msg;
        int posts = 0;
        while (PeekMessageW(&msg, target, FULLKBD_HWKEY, FULLKBD_HWKEY, PM_REMOVE)) ++posts;
        // The first event posts because no key came before it. The second is 0x0A - 0xFFFFFFF0 =
        // 0x1A, or 26 ms, in unsigned arithmetic and is dropped. The third is 0x3C - 0x0A = 50 ms,
        // no longer below kRepeatMs, and posts.
        EXPECT_EQ(posts, 2);
        core.Deactivate();
        gCore = nullptr;
    });
}

}  // namespace
