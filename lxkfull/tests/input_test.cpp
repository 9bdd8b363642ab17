// Pen input, gestures and key output: a hand-filled module state with a host window and a recording edit
// window inside one device process, driven through PenDown / PenUp / OnTimer / MirrorHardwareKey, and a few
// cases end to end through the real module in the stand-in host.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "shell/audio.h"
#include "draw.h"
#include "input.h"
#include "keygrid.h"
#include "kfull_fixture.h"
#include "lx/display.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/user.h"
#include "module_state.h"
#include "tests/modules/user/user_helpers.h"

using namespace lx;
using namespace lx::test;
using namespace lxkfull;

namespace {

// What a window of the test saw: the message and its wParam.
struct Seen {
    UINT msg;
    WPARAM wParam;
    // Every member is compared, so the tests can match whole recorded vectors with EXPECT_EQ, and
    // a message that is extra, absent or out of order fails them.
    bool operator==(const Seen&) const = default;
};

// Found by gtest when a comparison fails, so a mismatch prints message names instead of raw bytes.
// The stream goes back to decimal because the caller keeps writing to it.
std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << MessageName(s.msg) << "(0x" << std::hex << s.wParam << std::dec << ")";
}

// A key event as the low-level hook chain saw it.
struct HookedKey {
    DWORD vk;
    DWORD scan;
    bool up;
    bool operator==(const HookedKey&) const = default;
};

// Hex for both codes, then back to decimal for whatever is printed next; the same reason as for
// Seen.
std::ostream& operator<<(std::ostream& out, const HookedKey& k) {
    return out << "vk 0x" << std::hex << k.vk << " scan 0x" << k.scan << std::dec << (k.up ? " up" : " down");
}

// Window procedures and hook procedures are plain functions without an object of their own, so
// they reach the running test through this record. A null state means no keyboard exists, and
// HostProc then leaves timers and hardware keys to the default handling.
struct Recorder {
    std::vector<Seen> edit;
    std::vector<Seen> host;
    std::vector<HookedKey> hooked;
    ModuleState* state = nullptr;
    HHOOK hook = nullptr;
};
Recorder& Rec() {
    // One record per process that outlives each keyboard, which is why the Keyboard constructor
    // overwrites it as a whole.
    static Recorder r;
    return r;
}

// Decides what EditProc records. Focus, paint and other window traffic stays out, so the expected
// lists hold nothing but key traffic.
bool IsKeyMessage(UINT msg) {
    return msg == WM_CHAR || msg == WM_DEADCHAR || msg == WM_KEYDOWN || msg == WM_KEYUP ||
           msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP;
}

// Records first and then lets the default procedure run. The window has no text of its own to
// build up, so the tests judge the messages and not a resulting string.
LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (IsKeyMessage(msg)) Rec().edit.push_back({msg, wp});
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// The host window as the module would run it: its timers go to the key processing.
LRESULT HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // The state check matters while the host window is being created, since the constructor sets
    // the pointer after both windows exist.
    if (msg == WM_TIMER && Rec().state != nullptr) {
        OnTimer(*Rec().state, wp);
        return 0;
    }
    // The path of a key caught by the hardware hook: it is recorded as it arrives and then handed
    // to the same MirrorHardwareKey that Keyboard::Hardware calls directly. An lParam of 6 is
    // taken as the key-up, another value as the key-down.
    if (msg == FULLKBD_HWKEY && Rec().state != nullptr) {
        Rec().host.push_back({msg, wp});
        MirrorHardwareKey(*Rec().state, UINT(wp), lp == 6 ? kEventKeyUp : 0);
        return 0;
    }
    // These requests are noted and go on to the default procedure, so here no reset, close or
    // layout switch follows. A test sees what the keyboard asked for and nothing of its effect.
    if (msg == FULLKBD_RESET || msg == FULLKBD_DONE || msg == FULLKBD_SETLAYOUT)
        Rec().host.push_back({msg, wp});
    return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT HookProc(int code, WPARAM wp, LPARAM lp) {
    // A negative code must be passed on untouched under the hook rules. Keys that the keyboard
    // posts straight to the edit window as messages do not come through here, which is how the
    // tests tell the two output routes apart.
    if (code >= 0) {
        const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lp);
        Rec().hooked.push_back({k->vkCode, k->scanCode, (k->flags & LLKHF_UP) != 0});
    }
    return CallNextHookEx(Rec().hook, code, wp, lp);
}

// Covers the general codes and the left and right ones from VK_LSHIFT to VK_RMENU. The same
// numbers can also be characters, see Typed.
bool IsModifierVk(WPARAM vk) {
    return vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || (vk >= VK_LSHIFT && vk <= VK_RMENU);
}

// A position is the row and then the index within that row, so these constants depend on the order
// of keys in the built-in grid. If a key is moved there, the tests tap a different key until the
// constant follows.
constexpr KeyPos kKeyA{4, 0};
constexpr KeyPos kKeyB{5, 4};
constexpr KeyPos kKeyC{5, 2};
constexpr KeyPos kKeyE{3, 2};
constexpr KeyPos kKeyK{4, 7};
constexpr KeyPos kKeyL{4, 8};
constexpr KeyPos kKeyR{3, 3};
constexpr KeyPos kKeyV{5, 3};
constexpr KeyPos kKeyX{5, 1};
constexpr KeyPos kCtrlKey{7, 0};
constexpr KeyPos kAltKey{7, 1};
constexpr KeyPos kDelKey{7, 4};

// The dead key's id, not a character. It appears as a slot value of a key, as the id of a
// composition table and as the low word of a gesture setting such as 0x30002.
constexpr uint16_t kAcute = 2;
// What the edit window receives: the id 2 goes out as a WM_DEADCHAR carrying this accent
// character.
constexpr WPARAM kAcuteMark = 0x00B4;
constexpr WPARAM kSmallAAcute = 0x00E1;

// The keyboard of one test, inside a device process: a host window over the portrait screen (the plane
// turned a quarter turn, as the module lays it), a child edit window that records its key messages, and
// the module state filled by hand.
class Keyboard {
  public:
    Keyboard() {
        // Drops the messages, the state pointer and the hook handle of an earlier keyboard before
        // a new window can record anything.
        Rec() = Recorder{};
        WNDCLASSW host{};
        host.lpfnWndProc = HostProc;
        host.lpszClassName = kHostClass;
        RegisterClassW(&host);
        WNDCLASSW edit{};
        edit.lpfnWndProc = EditProc;
        edit.lpszClassName = u"InputTestEdit";
        RegisterClassW(&edit);
        state.host = CreateWindowExW(0, kHostClass, kHostTitle, WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                     nullptr, nullptr);
        state.edit = CreateWindowExW(0, u"InputTestEdit", u"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20,
                                     state.host, nullptr, nullptr, nullptr);
        // The order matters: activating the host can put the focus on the host itself, so the
        // focus is given to the edit window afterwards. Key events follow the focus, and EditProc
        // would miss them otherwise.
        SetForegroundWindow(state.host);
        SetFocus(state.edit);
        // The client area is 240 wide and 320 high, while the plane in which keys and pen points
        // are measured is 320 by 240. The long side therefore runs down the screen.
        state.orientation = 1;
        GetClientRect(state.host, &state.client);
        state.longSide = 320;
        state.shortSide = 240;
        // Gives the keys their rectangles for this plane size. Center depends on them, so no tap
        // can work before this call.
        ScaleGrid(state.layout.grid, state.longSide, state.shortSide);
        state.sticky = BuildStickyList(state.layout.grid);
        // A stroke has to be longer than this to count as a gesture. The tests use 40 for a
        // gesture, and 26 or exactly 32 for what must remain a tap.
        state.settings.gestureLength = 32;
        state.settings.soundEnabled = 0;
        // From here on HostProc feeds timers and hardware keys into this state, so it is set after
        // the fields above are filled.
        Rec().state = &state;
        Rec().hook = SetWindowsHookExW(WH_KEYBOARD_LL, HookProc, nullptr, 0);
        // Runs the messages that creating, activating and focusing the windows left behind, then
        // forgets them, so that each test starts with empty lists.
        Pump();
        Clear();
    }
    // The state is a member and is gone once this body ends, so the hook, the two timers and the
    // host window go first and the shared pointer is cleared last. Destroying the host destroys
    // the edit window too, as its child.
    ~Keyboard() {
        UnhookWindowsHookEx(Rec().hook);
        KillTimer(state.host, kTimerRepeat);
        KillTimer(state.host, kTimerFlash);
        DestroyWindow(state.host);
        Rec().state = nullptr;
    }

    // Empties the three lists between the steps of a test. Modifiers, a pending dead key and the
    // hook are untouched, so a step continues from where the last one left the keyboard.
    static void Clear() {
        Rec().edit.clear();
        Rec().host.clear();
        Rec().hooked.clear();
    }

    // The middle of the key in plane pixels, the coordinates PenDown, PenMove and PenUp take here,
    // not in screen pixels. A position that is not in the grid fails the test and yields {0, 0}
    // instead of reading through null.
    POINT Center(KeyPos pos) const {
        const Key* key = state.layout.grid.At(pos);
        EXPECT_NE(key, nullptr);
        if (key == nullptr) return {0, 0};
        return {(key->rect.left + key->rect.right) / 2, (key->rect.top + key->rect.bottom) / 2};
    }
    // Returns what PenUp returned: false for ordinary keys, true when the tap opened the settings
    // sheet, as ControlPanelTest checks. The queue is run after each half, so what the pen-down
    // left there is handled before the pen is lifted.
    bool Tap(KeyPos pos) {
        const POINT p = Center(pos);
        PenDown(state, p);
        Pump();
        const bool started = PenUp(state, p);
        Pump();
        return started;
    }
    // A stroke from a key's centre by (dx, dy) in plane pixels (dy down).
    void Stroke(KeyPos pos, LONG dx, LONG dy) {
        // Passes a halfway point and then the end, so the pen travels as in a real stroke. A
        // stroke up needs a negative dy: Stroke(kKeyA, 0, -40) ends 40 plane pixels above the
        // key's centre.
        const POINT from = Center(pos);
        const POINT to{from.x + dx, from.y + dy};
        PenDown(state, from);
        PenMove(state, {from.x + dx / 2, from.y + dy / 2});
        PenMove(state, to);
        Pump();
        PenUp(state, to);
        Pump();
    }
    // Holds the pen on a key for `ms` from the pen-down (its own 30 ms wait included), then lifts it.
    void Hold(KeyPos pos, DWORD ms) {
        const POINT p = Center(pos);
        // The clock is read before PenDown because that call takes time itself. For a hold of 2000
        // ms with 30 ms spent in PenDown, 1970 ms are pumped. The subtraction is unsigned, so ms
        // has to be longer than PenDown takes.
        const DWORD start = GetTickCount();
        PenDown(state, p);
        PumpFor(ms - (GetTickCount() - start));
        PenUp(state, p);
        Pump();
    }
    void Hardware(UINT vk, bool down) {
        // Enters below the hook, with the virtual key and the up flag only. FULLKBD_HWKEY is not
        // involved, so HostGot stays empty; HardwareHookTest covers the way through the hook
        // library.
        MirrorHardwareKey(state, vk, down ? 0 : kEventKeyUp);
        Pump();
    }

    // The edit window's messages without the modifier keys' own events.
    static std::vector<Seen> Typed() {
        std::vector<Seen> out;
        // Characters are kept whatever their value, because some equal a modifier's code: Alt with
        // R sends the character 0x12, which is also VK_MENU. A WM_KEYUP with such a value is still
        // left out as the modifier's own.
        for (const Seen& s : Rec().edit)
            if (!IsModifierVk(s.wParam) || s.msg == WM_CHAR || s.msg == WM_DEADCHAR) out.push_back(s);
        return out;
    }
    // Just the finished characters in order. Dead keys and key-ups are left out, so a test of
    // letters need not list them.
    static std::vector<WPARAM> Chars() {
        std::vector<WPARAM> out;
        for (const Seen& s : Rec().edit)
            if (s.msg == WM_CHAR) out.push_back(s.wParam);
        return out;
    }
    static size_t CountOf(UINT msg, WPARAM wp) {
        size_t n = 0;
        // Adds the comparison itself, 1 for a match and 0 otherwise.
        for (const Seen& s : Rec().edit) n += s.msg == msg && s.wParam == wp;
        return n;
    }
    static std::vector<HookedKey> Hooked() { return Rec().hooked; }
    static std::vector<Seen> HostGot() { return Rec().host; }

    // Public on purpose: tests change settings, key slots and composition tables here before they
    // tap, and read the modifiers and the pending dead key afterwards.
    ModuleState state;
};

class InputTest : public UserTest {
  protected:
    // Runs `body` with a fresh keyboard inside one device process.
    void Run(const std::function<void(Keyboard&)>& body) {
        // Windows, hook and timers belong to the device process, so the keyboard is built and
        // destroyed inside it. A second Run in one test starts with a new state, without modifiers
        // or flags from the first.
        OnDeviceVoid([&] {
            Keyboard kbd;
            body(kbd);
        });
    }
};

// ---- taps ----

TEST_F(InputTest, TapOnALetterPostsItsCharacterAndItsKeyUpAtPenUpOnly) {
    Run([](Keyboard& kbd) {
        const POINT p = kbd.Center(kKeyA);
        PenDown(kbd.state, p);
        Pump();
        EXPECT_TRUE(Keyboard::Typed().empty()) << "output at pen-down";
        EXPECT_FALSE(PenUp(kbd.state, p));
        Pump();
        // Both messages carry the character 'a' (0x61), not the virtual key 'A' (0x41). Other
        // tests of posted letters expect the same form.
        EXPECT_EQ(Keyboard::Typed(), (std::vector<Seen>{{WM_CHAR, 'a'}, {WM_KEYUP, 'a'}}));
        // The repeat timer is gone with the pen.
        Keyboard::Clear();
        // Longer than the first repeat delay of 1200 ms, so a repeat timer left running would show
        // up as further characters.
        PumpFor(2000);
        EXPECT_TRUE(Keyboard::Typed().empty());
    });
}

TEST_F(InputTest, TheKeyUnderThePenDownPointIsTheOneSentWhereverThePenIsLifted) {
    Run([](Keyboard& kbd) {
        PenDown(kbd.state, kbd.Center(kKeyA));
        // Lifted over the next key, within the gesture length: still a tap on a.
        PenUp(kbd.state, {kbd.Center(kKeyA).x + 26, kbd.Center(kKeyA).y});
        Pump();
        EXPECT_EQ(Keyboard::Chars(), (std::vector<WPARAM>{'a'}));
        // Pen-down between the keys: nothing is sent.
        Keyboard::Clear();
        PenDown(kbd.state, {1, 300});
        // No key was found under the point, so pressed stays empty and the pen-up that follows has
        // nothing to send.
        EXPECT_FALSE(kbd.state.pressed.has_value());
        EXPECT_FALSE(PenUp(kbd.state, {1, 300}));
        Pump();
        EXPECT_TRUE(Keyboard::Typed().empty());
    });
}

TEST_F(InputTest, ShiftIsStickyForOneKeyAndADoubleTapLocksIt) {
    Run([](Keyboard& kbd) {
        kbd.Tap(kShiftKeyPos);
        EXPECT_EQ(kbd.state.modifiers, kModShift);
        kbd.Tap(kKeyA);
        kbd.Tap(kKeyA);
        // The first tap uses up the Shift and the second one is plain again, although Shift was
        // tapped once and not tapped off.
        EXPECT_EQ(Keyboard::Chars(), (std::vector<WPARAM>{'A', 'a'}));
        EXPECT_EQ(kbd.state.modifiers, 0u);

        Keyboard::Clear();
        const POINT shift = kbd.Center(kShiftKeyPos);
        kbd.Tap(kShiftKeyPos);
        // In a double tap the second press arrives as a double-click in place of another pen-down,
        // hence Tap, then DoubleTap, then a lone PenUp.
        DoubleTap(kbd.state, shift);
        PenUp(kbd.state, shift);
        Pump();
        kbd.Tap(kKeyA);
        kbd.Tap(kKeyB);
        EXPECT_EQ(Keyboard::Chars(), (std::vector<WPARAM>{'A', 'B'}));
        // Unlike the sticky Shift above, which one letter used up, the locked one is still on
        // after two.
        EXPECT_EQ(kbd.state.modifiers, kModShift);
        // Shift pressed again unlocks and turns it off.
        kbd.Tap(kShiftKeyPos);
        kbd.Tap(kKeyA);
        EXPECT_EQ(Keyboard::Chars(), (std::vector<WPARAM>{'A', 'B', 'a'}));
        // The lock is a flag on the key in the grid, apart from state.modifiers, so it has to be
        // cleared as well when Shift goes off.
        EXPECT_EQ(kbd.state.layout.grid.At(kShiftKeyPos)->flags & kKeyLocked, 0u);
    });
}

TEST_F(InputTest, StickyModifiersAreReleasedAfterTheNextKeyAndCtrlMakesAControlCharacter) {
    Run([](Keyboard& kbd) {
        kbd.Tap(kCtrlKey);
        // The modifier's key-down goes out with its own tap and not together with the next key, so
        // programs see Ctrl held in between.
        EXPECT_EQ(Keyboard::Hooked(), (std::vector<HookedKey>{{VK_CONTROL, 0, false}}));
        kbd.Tap(kKeyC);
        // The control character is the low five bits of the letter: 'c' is 0x63 and gives 0x03.
        // The key-up carries the same value.
        EXPECT_EQ(Keyboard::Typed(), (std::vector<Seen>{{WM_CHAR, 0x03}, {WM_KEYUP, 0x03}}));
        EXPECT_EQ(kbd.state.modifiers, 0u);
        EXPECT_EQ(Keyboard::Hooked(),
                  (std::vector<HookedKey>{{VK_CONTROL, 0, false}, {VK_CONTROL, 0, true}}));
        // Only the modifiers that were on are released.
        Keyboard::Clear();
        kbd.Tap(kKeyC);
        EXPECT_EQ(Keyboard::Chars(), (std::vector<WPARAM>{'c'}));
        EXPECT_TRUE(Keyboard::Hooked().empty());
    });
}

TEST_F(InputTest, FunctionKeysGoOutAsKeyEventsOrKeyCodeMessages) {
    Run([](Keyboard& kbd) {
        kbd.Tap(kDelKey);
        kbd.Tap({1, 0});  // Tab: a message whose character is its virtual key
        kbd.Tap({0, 1});  // left: a key message without a character
        // Three routes in one test: Del is a real key event and passes the hook, while Tab and the
        // left arrow are posted as messages and leave no trace in this list.
        EXPECT_EQ(Keyboard::Hooked(), (std::vector<HookedKey>{{VK_DELETE, 0, false}, {VK_DELETE, 0, true}}));
        const std::vector<Seen> want{{WM_KEYDOWN, VK_DELETE}, {WM_KEYUP, VK_DELETE}, {WM_CHAR, VK_TAB},
                                     {WM_KEYUP, VK_TAB},      {WM_KEYDOWN, VK_LEFT}, {WM_KEYUP, VK_LEFT}};
        EXPECT_EQ(Keyboard::Typed(), want);
    });
}

// ---- gestures ----

TEST(GestureDirectionTest, EachEighthOfTheCircleHasItsNumber) {
    struct Case {
        LONG dx, dy;
        int direction;
    };
    // An eighth of the circle ends 22.5 degrees from its axis, where the short side is about 0.414
    // of the long one. For a long side of 40 that is 16.6, so 16 still counts as straight and 17
    // as diagonal. A stroke up uses gestures[6] in the tests below and one to the left
    // gestures[0], which fits a dy that counts upwards here, opposite to Stroke.
    const Case cases[] = {{-40, 0, 0}, {-40, -40, 1}, {0, -40, 2},  {40, -40, 3}, {40, 0, 4},
                          {40, 40, 5}, {0, 40, 6},    {-40, 40, 7}, {-40, -1, 0}, {40, 16, 4},
                          {40, 17, 5}, {16, 40, 6},   {17, 40, 5},  {-16, 40, 6}, {-17, 40, 7}};
    for (const Case& c : cases)
        EXPECT_EQ(GestureDirection(c.dx, c.dy), c.direction) << "dx " << c.dx << " dy " << c.dy;
}

struct GestureCase {
    const char* name;
    // In the cases below the high word selects the kind: 1 for a named key, 3 for a dead key, 0
    // for a gesture that is switched off. The low word is the number within the kind, so 0x10001
    // is a space and 0x30002 the dead key with id 2.
    DWORD gesture6;  // the setting of a stroke straight up
    LONG length;     // pixels up
    std::vector<Seen> typed;
};

class GestureTest : public InputTest, public ::testing::WithParamInterface<GestureCase> {};

TEST_P(GestureTest, AStrokeUpFromTheKeyA) {
    const GestureCase& c = GetParam();
    Run([&](Keyboard& kbd) {
        kbd.state.settings.gestures[6] = c.gesture6;
        // A table is a dead-key id with pairs of base letter and composed letter. The wanted 'a'
        // stands second, so the lookup has to go past the first pair.
        kbd.state.layout.tables.push_back({kAcute, {{u'e', 0xE9}, {u'a', kSmallAAcute}}});
        kbd.Stroke(kKeyA, 0, -c.length);
        EXPECT_EQ(Keyboard::Typed(), c.typed);
        // The acute gesture makes the dead key pending and then sends the pressed key, which
        // composes to 0xE1 and uses it up. In the other cases nothing may become pending, not even
        // for the id that does not exist.
        EXPECT_EQ(kbd.state.pendingDeadKey, 0u);
    });
}

const GestureCase kGestureCases[] = {
    {"capital", 0x10003, 40, {{WM_CHAR, 'A'}, {WM_KEYUP, 'A'}}},
    {"acute made pending", 0x30002, 40, {{WM_CHAR, kSmallAAcute}, {WM_KEYUP, kSmallAAcute}}},
    {"stroke of the gesture length is a tap", 0x10003, 32, {{WM_CHAR, 'a'}, {WM_KEYUP, 'a'}}},
    {"disabled gesture", 0x00003, 40, {{WM_CHAR, 'a'}, {WM_KEYUP, 'a'}}},
    {"named space", 0x10001, 40, {{WM_CHAR, ' '}, {WM_KEYUP, ' '}}},
    {"named Enter", 0x10000, 40, {{WM_CHAR, VK_RETURN}, {WM_KEYUP, VK_RETURN}}},
    {"named up arrow", 0x10006, 40, {{WM_KEYDOWN, VK_UP}, {WM_KEYUP, VK_UP}}},
    {"key beyond the named keys", 0x1000A, 40, {{WM_CHAR, 'a'}, {WM_KEYUP, 'a'}}},
    {"far beyond the named keys", 0x1FFFF, 40, {{WM_CHAR, 'a'}, {WM_KEYUP, 'a'}}},
    {"dead-key id beyond the dead keys", 0x30041, 40, {{WM_CHAR, 'a'}, {WM_KEYUP, 'a'}}},
};
INSTANTIATE_TEST_SUITE_P(Gestures, GestureTest, ::testing::ValuesIn(kGestureCases),
                         [](const auto& info) { return CaseName(info.param.name); });

TEST_F(InputTest, AStrokeInAnotherDirectionUsesThatDirectionsSetting) {
    Run([](Keyboard& kbd) {
        // The upward setting is filled in too, so a stroke judged by the wrong direction would
        // send a capital B, which the last check would catch.
        kbd.state.settings.gestures[6] = 0x10003;
        kbd.state.settings.gestures[0] = 0x10002;  // left: backspace, a key event
        // The drift of 3 pixels on 40 is well inside the eighth that belongs to left.
        kbd.Stroke(kKeyB, -40, 3);
        EXPECT_EQ(Keyboard::Hooked(), (std::vector<HookedKey>{{VK_BACK, 0, false}, {VK_BACK, 0, true}}));
        EXPECT_EQ(Keyboard::CountOf(WM_CHAR, 'b') + Keyboard::CountOf(WM_CHAR, 'B'), 0u);
    });
}

// ---- auto-repeat ----

TEST_F(InputTest, AHeldKeyRepeatsFromTheFirstDelayThenEverySixtySixMilliseconds) {
    Run([](Keyboard& kbd) {
        const DWORD start = GetTickCount();
        PenDown(kbd.state, kbd.Center(kKeyB));
        // The time already spent in PenDown is taken off, so the check falls 1 ms before the first
        // repeat is due.
        PumpFor(1199 - (GetTickCount() - start));
        EXPECT_TRUE(Keyboard::Chars().empty()) << "repeat before 1200 ms";
        // The repeat after 1464 ms would be due at 1530, so stopping at 1500 leaves five, with a
        // margin on both sides.
        PumpFor(1500 - (GetTickCount() - start));
        // 1200, 1266, 1332, 1398 and 1464 ms.
        EXPECT_EQ(Keyboard::Chars(), std::vector<WPARAM>(5, 'b'));
        PenUp(kbd.state, kbd.Center(kKeyB));
        Pump();
        // Lifting the pen sends the key once more even after repeats, which makes the sixth b.
        EXPECT_EQ(Keyboard::Chars(), std::vector<WPARAM>(6, 'b'));
        PumpFor(1000);
        EXPECT_EQ(Keyboard::Chars().size(), 6u);
    });
}

TEST_F(InputTest, AHeldDeadKeyStopsRepeating) {
    Run([](Keyboard& kbd) {
        // The unshifted slot of the key now holds the dead-key id where the letter e was, which
        // turns the key into a dead key for this test.
        kbd.state.layout.grid.At(kKeyE)->slots[kSlotNormal] = kAcute;
        // Without the stop, 3000 ms would leave room for 28 repeats: one at 1200 ms and 27 more at
        // steps of 66 ms.
        kbd.Hold(kKeyE, 3000);
        // The first repeat makes it pending, the second finds it unchanged and stops; pen-up sends it once
        // more.
        EXPECT_EQ(Keyboard::CountOf(WM_DEADCHAR, kAcuteMark), 3u);
        EXPECT_TRUE(Keyboard::Chars().empty());
        EXPECT_EQ(kbd.state.pendingDeadKey, kAcute);
        // A second hold repeats the same way, the earlier one does not cut it short.
        Keyboard::Clear();
        // The acute is still pending from the first hold when this one begins. A stop that looked
        // at the pending key alone would come one repeat too early and give two messages.
        kbd.Hold(kKeyE, 3000);
        EXPECT_EQ(Keyboard::CountOf(WM_DEADCHAR, kAcuteMark), 3u);
    });
}

TEST_F(InputTest, ADeadKeyTapComposesWithTheNextKey) {
    Run([](Keyboard& kbd) {
        kbd.state.layout.grid.At(kKeyX)->slots[kSlotNormal] = kAcute;
        kbd.state.layout.tables.push_back({kAcute, {{u'e', 0xE9}}});
        kbd.Tap(kKeyX);
        kbd.Tap(kKeyE);
        kbd.Tap(kKeyX);
        // The table has no pair for b, so b goes out unchanged, and the pending acute is dropped
        // rather than kept for a later key.
        kbd.Tap(kKeyB);
        const std::vector<Seen> want{
            {WM_DEADCHAR, kAcuteMark}, {WM_KEYUP, kAcuteMark}, {WM_CHAR, 0xE9}, {WM_KEYUP, 0xE9},
            {WM_DEADCHAR, kAcuteMark}, {WM_KEYUP, kAcuteMark}, {WM_CHAR, 'b'},  {WM_KEYUP, 'b'}};
        EXPECT_EQ(Keyboard::Typed(), want);
        EXPECT_EQ(kbd.state.pendingDeadKey, 0u);
    });
}

TEST_F(InputTest, SpaceAfterADeadKeyGivesTheAccentAndEnterLetsItGo) {
    constexpr KeyPos kSpace{6, 2}, kEnter{4, 11};
    Run([&](Keyboard& kbd) {
        kbd.state.layout.grid.At(kKeyX)->slots[kSlotNormal] = kAcute;
        kbd.state.layout.tables.push_back({kAcute, {{u'e', 0xE9}}});
        kbd.Tap(kKeyX);
        kbd.Tap(kSpace);
        // If the space had left the acute pending, this e would come out as 0xE9.
        kbd.Tap(kKeyE);  // the accent was used up by the space: a plain e
        kbd.Tap(kKeyX);
        kbd.Tap(kEnter);
        kbd.Tap(kKeyE);
        // The two ways to end a dead key side by side: the space is replaced by the accent
        // character itself, while Enter goes out as it is and discards the accent.
        const std::vector<Seen> want{{WM_DEADCHAR, kAcuteMark}, {WM_KEYUP, kAcuteMark}, {WM_CHAR, kAcuteMark},
                                     {WM_KEYUP, kAcuteMark},    {WM_CHAR, 'e'},         {WM_KEYUP, 'e'},
                                     {WM_DEADCHAR, kAcuteMark}, {WM_KEYUP, kAcuteMark}, {WM_CHAR, '\r'},
                                     {WM_KEYUP, '\r'},          {WM_CHAR, 'e'},         {WM_KEYUP, 'e'}};
        EXPECT_EQ(Keyboard::Typed(), want);
        EXPECT_EQ(kbd.state.pendingDeadKey, 0u);
    });
}

class LayoutKeyTest : public InputTest {
  protected:
    // Two layouts with the first one current, so the layout key has exactly one other to go to,
    // number 2.
    std::string FactoryReg() override {
        return "[HKEY_CURRENT_USER\\SOFTWARE\\Talvero\\Lexora\\Active]\n\"Active\"=dword:00000001\n"
               "\"1\"=\"English\"\n\"2\"=\"Czech\"\n\n";
    }
};

TEST_F(LayoutKeyTest, TheLayoutKeySwitchesOnceHoweverLongItIsHeld) {
    Run([](Keyboard& kbd) {
        kbd.Tap(kLayoutKeyPos);
        EXPECT_EQ(Keyboard::HostGot(), (std::vector<Seen>{{FULLKBD_SETLAYOUT, 2}}));
        Keyboard::Clear();
        // Long enough for the repeat to start at 1200 ms, yet one request is expected. It is for
        // layout 2 again because HostProc just records the message, so layout 1 is still the
        // current one.
        kbd.Hold(kLayoutKeyPos, 2000);
        EXPECT_EQ(Keyboard::HostGot(), (std::vector<Seen>{{FULLKBD_SETLAYOUT, 2}}));
        EXPECT_TRUE(Keyboard::Typed().empty());
    });
}

// ---- Ctrl and Alt combinations ----

TEST_F(InputTest, CtrlAltDelAsksForTheResetAndStillSendsDel) {
    Run([](Keyboard& kbd) {
        kbd.Tap(kCtrlKey);
        kbd.Tap(kAltKey);
        kbd.Tap(kDelKey);
        EXPECT_EQ(Keyboard::HostGot(), (std::vector<Seen>{{FULLKBD_RESET, 0}}));
        // Del goes out in full while both modifiers are held, and they are released after it. Ctrl
        // is sent with its general code, Alt with the left-hand one.
        const std::vector<HookedKey> want{{VK_CONTROL, 0, false}, {VK_LMENU, 0, false},
                                          {VK_DELETE, 0, false},  {VK_DELETE, 0, true},
                                          {VK_CONTROL, 0, true},  {VK_LMENU, 0, true}};
        EXPECT_EQ(Keyboard::Hooked(), want);
        EXPECT_EQ(kbd.state.modifiers, 0u);
    });
}

struct AltCase {
    const char* name;
    KeyPos key;
    std::vector<Seen> typed;
    std::vector<Seen> host;
};

class AltTest : public InputTest, public ::testing::WithParamInterface<AltCase> {};

TEST_P(AltTest, AltAndALetter) {
    const AltCase& c = GetParam();
    Run([&](Keyboard& kbd) {
        kbd.Tap(kAltKey);
        // False even for K, although that key ends the cycle: the request to close travels as
        // FULLKBD_DONE and not through PenUp's return value.
        EXPECT_FALSE(kbd.Tap(c.key));
        EXPECT_EQ(Keyboard::Typed(), c.typed);
        EXPECT_EQ(Keyboard::HostGot(), c.host);
        EXPECT_EQ(kbd.state.modifiers, 0u);
    });
}

// The three outcomes differ in their messages: V sends a character without a key-up, while K and
// an ordinary letter send a key-up without a character. K also posts the closing flags 7 to the
// host.
const AltCase kAltCases[] = {
    {"V gives the commercial at", kKeyV, {{WM_CHAR, u'@'}}, {}},
    {"K closes the keyboard", kKeyK, {{WM_KEYUP, 'k'}}, {{FULLKBD_DONE, 7}}},
    {"another letter only comes up", kKeyX, {{WM_KEYUP, 'x'}}, {}},
};
INSTANTIATE_TEST_SUITE_P(Alt, AltTest, ::testing::ValuesIn(kAltCases),
                         [](const auto& info) { return CaseName(info.param.name); });

class DisplayTest : public InputTest {
  protected:
    // With CDS_TEST and this field mask the call changes nothing and fills in the current
    // orientation, which is how the platform lets a program ask for it.
    static DWORD Orientation() {
        DEVMODEW mode{};
        mode.dmSize = sizeof mode;
        mode.dmFields = DM_DISPLAYORIENTATION;
        ChangeDisplaySettingsExW(nullptr, &mode, nullptr, CDS_TEST, nullptr);
        return mode.dmDisplayOrientation;
    }
    static void Turn(DWORD orientation) {
        DEVMODEW mode{};
        mode.dmSize = sizeof mode;
        mode.dmFields = DM_DISPLAYORIENTATION;
        mode.dmDisplayOrientation = orientation;
        ChangeDisplaySettingsExW(nullptr, &mode, nullptr, CDS_RESET, nullptr);
    }
};

TEST_F(DisplayTest, RotatingSwapsNinetyAndTwoSeventyAndLeavesTheRest) {
    Run([](Keyboard&) {
        Turn(DMDO_90);
        ASSERT_EQ(Orientation(), DWORD(DMDO_90));
        RotateDisplay();
        EXPECT_EQ(Orientation(), DWORD(DMDO_270));
        RotateDisplay();
        EXPECT_EQ(Orientation(), DWORD(DMDO_90));
        // The upright screen has no partner in the swap, so it must come out of RotateDisplay as
        // it went in.
        Turn(DMDO_0);
        RotateDisplay();
        EXPECT_EQ(Orientation(), DWORD(DMDO_0));
    });
}

TEST_F(DisplayTest, CtrlAltRRotatesWithoutAMessageAndAltRRotatesAndSendsItsControlCharacter) {
    Run([](Keyboard& kbd) {
        Turn(DMDO_90);
        kbd.Tap(kCtrlKey);
        kbd.Tap(kAltKey);
        kbd.Tap(kKeyR);
        EXPECT_EQ(Orientation(), DWORD(DMDO_270));
        // With Ctrl held as well, the key is used up by the rotation: neither a character nor a
        // key-up reaches the edit window.
        EXPECT_TRUE(Keyboard::Typed().empty());
        kbd.Tap(kAltKey);
        kbd.Tap(kKeyR);
        EXPECT_EQ(Orientation(), DWORD(DMDO_90));
        // 'R' is 0x52 and its low five bits are 0x12. The orientation is back at 90 degrees
        // because this is the second swap.
        EXPECT_EQ(Keyboard::Typed(), (std::vector<Seen>{{WM_CHAR, 0x12}}));
    });
}

class ControlPanelTest : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        // Puts a test program where the keyboard looks for the control panel. It writes its
        // command line to a log, so the test can check what was started.
        Install(KFULLINTL_MODULE, u"\\Windows\\ctlpnl.exe");
    }
    // Reads the log inside the device, up to 256 bytes. A log that cannot be opened gives an empty
    // string, which then fails the comparison instead of stopping the test.
    std::string Started() {
        std::string text;
        OnDeviceVoid([&] {
            HANDLE f =
                CreateFileW(KFULLINTL_LOG, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            if (f == INVALID_HANDLE_VALUE) return;
            char buf[256];
            DWORD got = 0;
            if (ReadFile(f, buf, sizeof buf, &got, nullptr)) text.assign(buf, got);
            CloseHandle(f);
        });
        return text;
    }
};

TEST_F(ControlPanelTest, AltLAndAltSOpenTheSettingsSheetAndEndTheCycle) {
    for (KeyPos key : {kKeyL, KeyPos{4, 1}}) {
        Run([&](Keyboard& kbd) {
            kbd.Tap(kAltKey);
            // True from PenUp marks the tap that started the control panel; the letter itself is
            // not typed.
            EXPECT_TRUE(kbd.Tap(key));
            EXPECT_TRUE(kbd.state.controlPanelStarted);
            EXPECT_TRUE(Keyboard::Typed().empty());
        });
        // Lets the started program finish writing its line before the next key is tried and before
        // the log is read.
        Idle();
    }
    // One line for each of the two keys, L and S, in the order of the loop: the log is added to
    // and not rewritten.
    EXPECT_EQ(Started(), "run lxcpl.cpl,0\nrun lxcpl.cpl,0\n");
}

// ---- hardware and flashed keys ----

TEST_F(InputTest, AHardwareLetterIsSentThroughTheKeyboardAndKeepsTheDeviceAwake) {
    Run([this](Keyboard& kbd) {
        const uint64_t before = lx::user::LastIdleReset(Dev());
        // The comparison below is strict, so the clock must have moved on since the earlier
        // reading.
        Sleep(5);
        kbd.Hardware('A', true);
        EXPECT_GT(lx::user::LastIdleReset(Dev()), before);
        EXPECT_EQ(kbd.state.pressed, std::optional<KeyPos>(kKeyA));
        // A hardware key types at its key-down, whereas a pen tap waits for the pen-up. The later
        // key-up adds WM_KEYUP and no second character.
        EXPECT_EQ(Keyboard::Typed(), (std::vector<Seen>{{WM_CHAR, 'a'}}));
        kbd.Hardware('A', false);
        EXPECT_EQ(Keyboard::Typed(), (std::vector<Seen>{{WM_CHAR, 'a'}, {WM_KEYUP, 'a'}}));
        EXPECT_TRUE(Keyboard::Hooked().empty());
    });
}

TEST_F(InputTest, AHardwareShiftIsMirroredAsAPlainKeyAndShiftsTheLetters) {
    Run([](Keyboard& kbd) {
        kbd.Hardware(VK_SHIFT, true);
        // A hardware Shift is on just while it is held. The letter in between does not use it up,
        // and its key-up switches it off.
        EXPECT_EQ(kbd.state.modifiers, kModShift);
        kbd.Hardware('A', true);
        kbd.Hardware('A', false);
        kbd.Hardware(VK_SHIFT, false);
        EXPECT_EQ(kbd.state.modifiers, 0u);
        EXPECT_EQ(Keyboard::Chars(), (std::vector<WPARAM>{'A'}));
        // VK_SHIFT comes in and VK_LSHIFT goes out, with scan code 0. The letter is missing from
        // this list because it was posted as a message.
        EXPECT_EQ(Keyboard::Hooked(), (std::vector<HookedKey>{{VK_LSHIFT, 0, false}, {VK_LSHIFT, 0, true}}));
    });
}

TEST_F(InputTest, AHardwareCapsLockTogglesOnItsKeyDown) {
    Run([](Keyboard& kbd) {
        kbd.Hardware(VK_CAPITAL, true);
        kbd.Hardware(VK_CAPITAL, false);
        // The key-up leaves the state alone; if it toggled too, one press would cancel itself and
        // this would read 0.
        EXPECT_EQ(kbd.state.modifiers, kModCaps);
        kbd.Hardware(VK_CAPITAL, true);
        kbd.Hardware(VK_CAPITAL, false);
        EXPECT_EQ(kbd.state.modifiers, 0u);
    });
}

TEST_F(InputTest, AnUnknownHardwareKeyPassesWithTheForeignScanCodeAndIsNotMirroredAgain) {
    Run([](Keyboard& kbd) {
        for (UINT vk : {VK_INSERT, VK_F1}) {
            Keyboard::Clear();
            kbd.Hardware(vk, true);
            kbd.Hardware(vk, false);
            // Both halves go on as key events with scan code 0xFF. The keyboard's own modifier
            // events carry 0, so the two kinds can be told apart in the hook.
            EXPECT_EQ(Keyboard::Hooked(), (std::vector<HookedKey>{{vk, 0xFF, false}, {vk, 0xFF, true}}));
            EXPECT_FALSE(kbd.state.pressed.has_value());
            // It goes on to the focus as any key does (F1 is one of the device's own buttons).
            if (vk == VK_INSERT) {
                EXPECT_EQ(Keyboard::Typed(),
                          (std::vector<Seen>{{WM_KEYDOWN, VK_INSERT}, {WM_KEYUP, VK_INSERT}}));
            }
        }
    });
}

class HardwareHookTest : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        Install("lxhw.dll", u"\\Windows\\lxhw.dll");
    }
};

TEST_F(HardwareHookTest, KeysTheKeyboardSendsItselfAreNotMirroredBackToIt) {
    using ActiveHwProc = BOOL (*)(HINSTANCE, HWND);
    using DeactivateHwProc = BOOL (*)();
    Run([this](Keyboard& kbd) {
        HMODULE lib = LoadLibraryW(u"lxhw.dll");
        ASSERT_NE(lib, nullptr);
        auto activate = reinterpret_cast<ActiveHwProc>(GetProcAddressW(lib, u"ActiveHW"));
        auto deactivate = reinterpret_cast<DeactivateHwProc>(GetProcAddressW(lib, u"DeactivateHW"));
        ASSERT_TRUE(activate && deactivate);
        // From here on the library reports hardware keys to the host window as FULLKBD_HWKEY,
        // which HostProc records and mirrors.
        ASSERT_EQ(activate(lib, kbd.state.host), TRUE);
        // A letter (posted as a message), Shift (sent again as the keyboard's own key event) and F9 (not on
        // the keyboard, sent on with the foreign scan code).
        const std::pair<BYTE, BYTE> keys[] = {{'A', 0x1E}, {VK_SHIFT, 0x2A}, {VK_F9, 0x43}};
        // Held longer than the hook's repeat window, so that each key-up reaches the keyboard.
        for (const auto& [vk, scan] : keys) {
            lx::user::InjectKey(Dev(), vk, scan, true);
            PumpFor(100);
            lx::user::InjectKey(Dev(), vk, scan, false);
            PumpFor(100);
        }
        const std::vector<Seen> mirrored{{FULLKBD_HWKEY, 'A'},      {FULLKBD_HWKEY, 'A'},
                                         {FULLKBD_HWKEY, VK_SHIFT}, {FULLKBD_HWKEY, VK_SHIFT},
                                         {FULLKBD_HWKEY, VK_F9},    {FULLKBD_HWKEY, VK_F9}};
        // Two entries for each key, the press and the release; the recorded pair does not keep the
        // lParam that tells them apart. If the keyboard's own output were mirrored again,
        // VK_LSHIFT or another pair of F9 would be here.
        EXPECT_EQ(Keyboard::HostGot(), mirrored);
        const std::vector<HookedKey> passed{
            {VK_LSHIFT, 0, false}, {VK_LSHIFT, 0, true}, {VK_F9, 0xFF, false}, {VK_F9, 0xFF, true}};
        // Holds what the keyboard sent on and not the injected originals, which would show their
        // scan codes 0x2A and 0x43. The letter is absent since it was posted.
        EXPECT_EQ(Keyboard::Hooked(), passed);
        const std::vector<Seen> typed{
            {WM_CHAR, 'a'}, {WM_KEYUP, 'a'}, {WM_KEYDOWN, VK_F9}, {WM_KEYUP, VK_F9}};
        EXPECT_EQ(Keyboard::Typed(), typed);
        // The hook has to be off before the library is unloaded, or it would point at code that is
        // gone.
        deactivate();
        FreeLibrary(lib);
    });
}

TEST_F(InputTest, AFlashedKeyIsPressedAndReleasedAHundredMillisecondsLater) {
    Run([](Keyboard& kbd) {
        FlashKey(kbd.state, 'B', true);
        Pump();
        // The virtual key being flashed, with 0 for none. The timer that ends the flash sets it
        // back.
        EXPECT_EQ(kbd.state.flashKey, 'B');
        EXPECT_EQ(Keyboard::Typed(), (std::vector<Seen>{{WM_CHAR, 'b'}}));
        // 99 ms and then 2 ms put the checks on either side of the 100 ms at which the key is
        // released.
        PumpFor(99);
        EXPECT_EQ(Keyboard::Typed().size(), 1u);
        PumpFor(2);
        EXPECT_EQ(Keyboard::Typed(), (std::vector<Seen>{{WM_CHAR, 'b'}, {WM_KEYUP, 'b'}}));
        EXPECT_EQ(kbd.state.flashKey, 0);
        // A new flash while one is held releases the held key first.
        Keyboard::Clear();
        FlashKey(kbd.state, 'A', true);
        FlashKey(kbd.state, 'C', true);
        PumpFor(200);
        // The a comes up before the c goes down, so two flashes in quick succession never overlap
        // and neither key-up is lost.
        const std::vector<Seen> want{{WM_CHAR, 'a'}, {WM_KEYUP, 'a'}, {WM_CHAR, 'c'}, {WM_KEYUP, 'c'}};
        EXPECT_EQ(Keyboard::Typed(), want);
    });
}

// ---- feedback ----

class FeedbackTest : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        Install("lxthm.dll", u"\\Windows\\lxthm.dll", true);
        Install(std::string(KFULL_SKINS_DIR) + "/lxfkbdmblack96.lxt", kSkinPackage);
    }
    // Runs `body` with the product's skin and fonts loaded and the keyboard drawn.
    void RunSkinned(const std::function<void(Keyboard&)>& body) {
        // The skin and fonts are released here because the Keyboard destructor does not do it. An
        // ASSERT that fails inside the body returns from the body alone, so the release still
        // runs; if the skin fails to load, the body is skipped.
        Run([&](Keyboard& kbd) {
            ASSERT_TRUE(LoadSkin(kbd.state, kSkinPackage));
            MakeFonts(kbd.state);
            DrawKeyboard(kbd.state);
            body(kbd);
            DropViews(kbd.state);
            FreeFonts(kbd.state);
            FreeSkin(kbd.state.skin);
        });
    }
    // The screen's pixels over a key.
    std::vector<COLORREF> KeyPixels(const ModuleState& state, KeyPos pos) {
        // Key rectangles are in plane pixels, so the rectangle is first turned to the screen's
        // orientation. Reading the surface at the plane's coordinates would pick up other keys.
        const RECT r = MapPixelRect(state.orientation, state.layout.grid.At(pos)->rect, state.client.right,
                                    state.client.bottom);
        auto screen = lx::user::ScreenSurface(Dev());
        std::vector<COLORREF> out;
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x) out.push_back(screen->GetPixel(x, y));
        return out;
    }
    void Shot(const std::string& name) {
        // Pictures are written when the environment variable names a folder; an ordinary run
        // leaves no files.
        if (const char* dir = getenv("LX_INPUT_SHOTS"))
            lx::gdi::WritePng(*lx::user::ScreenSurface(Dev()), std::string(dir) + "/" + name + ".png");
    }
};

TEST_F(FeedbackTest, APressedKeyIsDrawnPushedUntilPenUp) {
    RunSkinned([this](Keyboard& kbd) {
        const std::vector<COLORREF> released = KeyPixels(kbd.state, kKeyA);
        PenDown(kbd.state, kbd.Center(kKeyA));
        Shot("pen_down_a");
        // The picture changes at pen-down, although the character is not sent before pen-up.
        EXPECT_NE(KeyPixels(kbd.state, kKeyA), released);
        PenUp(kbd.state, kbd.Center(kKeyA));
        Shot("pen_up_a");
        // Compared pixel by pixel, so a remnant of the pushed look would fail the test.
        EXPECT_EQ(KeyPixels(kbd.state, kKeyA), released);
        // A hardware key shows the same way.
        kbd.Hardware('A', true);
        EXPECT_NE(KeyPixels(kbd.state, kKeyA), released);
        kbd.Hardware('A', false);
        EXPECT_EQ(KeyPixels(kbd.state, kKeyA), released);
    });
}

TEST_F(FeedbackTest, ModifierKeysStayPushedWhileTheyAreOn) {
    RunSkinned([this](Keyboard& kbd) {
        const std::vector<COLORREF> released = KeyPixels(kbd.state, kCtrlKey);
        kbd.Tap(kCtrlKey);
        Shot("ctrl_on");
        EXPECT_NE(KeyPixels(kbd.state, kCtrlKey), released);
        kbd.Tap(kKeyC);
        Shot("ctrl_released");
        // The C used up the sticky Ctrl, and the Ctrl key must be redrawn as released although the
        // pen did not touch it again.
        EXPECT_EQ(KeyPixels(kbd.state, kCtrlKey), released);
        const std::vector<COLORREF> shiftReleased = KeyPixels(kbd.state, kShiftKeyPos);
        // Taken before Shift is tapped, as the A key gets another label once Shift is on.
        const std::vector<COLORREF> plainA = KeyPixels(kbd.state, kKeyA);
        kbd.Tap(kShiftKeyPos);
        Shot("shift_on");
        EXPECT_NE(KeyPixels(kbd.state, kShiftKeyPos), shiftReleased);
        EXPECT_NE(KeyPixels(kbd.state, kKeyA), plainA) << "the labels follow Shift";
    });
}

TEST_F(FeedbackTest, TheDisplayKeyStaysPushedWhileTheBoxIsEnlarged) {
    RunSkinned([this](Keyboard& kbd) {
        const std::vector<COLORREF> released = KeyPixels(kbd.state, kDisplayKeyPos);
        kbd.Tap(kDisplayKeyPos);
        ASSERT_TRUE(kbd.state.displayExpanded);
        Sleep(200);               // whatever the tap left to repaint has run
        DrawKeyboard(kbd.state);  // and so has any later repaint of the whole keyboard
        Shot("display_enlarged");
        EXPECT_NE(KeyPixels(kbd.state, kDisplayKeyPos), released);
        kbd.Tap(kDisplayKeyPos);
        Sleep(200);
        DrawKeyboard(kbd.state);
        EXPECT_EQ(KeyPixels(kbd.state, kDisplayKeyPos), released);
    });
}

TEST_F(InputTest, TheClickSoundIsReadOnceAndPlayedFromMemory) {
    // A short PCM sound: 8 kHz, 8 bits, mono, 80 samples.
    std::vector<uint8_t> wav;
    // Least significant byte first, as the RIFF format demands, whatever the byte order of the
    // machine that runs the test.
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) wav.push_back(uint8_t(v >> (8 * i)));
    };
    auto put16 = [&](uint16_t v) {
        wav.push_back(uint8_t(v));
        wav.push_back(uint8_t(v >> 8));
    };
    const uint32_t samples = 80;
    wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
    // The size leaves out the eight bytes of the tag and of this field itself: 36 + 80 is 116, in
    // a file of 124 bytes.
    put32(36 + samples);
    wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(16);
    put16(1);
    put16(1);
    // The sample rate and then the bytes per second. They are equal here because a mono sample of
    // 8 bits takes one byte.
    put32(8000);
    put32(8000);
    put16(1);
    put16(8);
    wav.insert(wav.end(), {'d', 'a', 't', 'a'});
    put32(samples);
    // The middle value of unsigned 8-bit sound, which is silence.
    wav.insert(wav.end(), samples, 0x80);

    Run([&](Keyboard& kbd) {
        HANDLE f = CreateFileW(u"\\click.wav", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(f, wav.data(), DWORD(wav.size()), &written, nullptr);
        CloseHandle(f);
        kbd.state.settings.soundEnabled = 1;
        kbd.state.settings.soundFile = u"\\click.wav";
        lx::shell::ClearPlayedSounds(Dev());
        kbd.Tap(kKeyA);
        // Removed after the first tap has read it, so a second sound can come from the kept bytes
        // alone.
        DeleteFileW(u"\\click.wav");
        PumpFor(100);
        kbd.Tap(kKeyB);
        auto played = lx::shell::PlayedSounds(Dev());
        ASSERT_EQ(played.size(), 2u);
        EXPECT_EQ(played[0].source, "memory");
        EXPECT_EQ(played[0].bytes, wav.size());
        // The next activation drops the bytes; the file is gone, so nothing plays.
        kbd.state.soundRead = false;
        kbd.state.sound.clear();
        PumpFor(100);
        kbd.Tap(kKeyA);
        // The count stays at two: a sound file that cannot be read means silence, and the check
        // below shows that the letter is typed all the same.
        EXPECT_EQ(lx::shell::PlayedSounds(Dev()).size(), 2u);
        EXPECT_EQ(Keyboard::Chars(), (std::vector<WPARAM>{'a', 'b', 'a'}));
    });
}

// ---- end to end through the module ----

class InputModuleTest : public lxkfull::test::KfullTest {
  protected:
    // Capitalize is off so that the first letter arrives as typed, a and not A. Gesture6 gets the
    // setting that sends the capital of the stroked key.
    std::string ExtraReg() override {
        return "[HKEY_CURRENT_USER\\SOFTWARE\\Talvero\\Lexora\\LXFull]\n\"Capitalize\"=dword:00000000\n"
               "\"SoundEnabled\"=dword:00000000\n\n"
               "[HKEY_CURRENT_USER\\SOFTWARE\\Talvero\\Lexora\\Options]\n\"Gesture6\"=dword:00010003\n\n";
    }
    // The pen events of one gesture are queued together before the device runs: a device left idle with the
    // pen down would run the auto-repeat on.
    void Pen(std::initializer_list<std::pair<POINT, lx::user::PenAction>> events) {
        // The points are screen coordinates, unlike those in the Keyboard class, so plane points
        // go through PlaneToScreenPoint first.
        for (const auto& [p, action] : events) lx::user::InjectPen(Dev(), p.x, p.y, action);
        Idle();
    }
    void TapOn(KeyPos key) {
        const POINT p = KeyCenter(key.row, key.index);
        Pen({{p, lx::user::PenAction::Down}, {p, lx::user::PenAction::Up}});
    }
};

TEST_F(InputModuleTest, TapsStrokesAndHeldKeysTypeIntoTheEditBox) {
    using lx::user::PenAction;
    TapOn(kKeyA);
    TapOn(kShiftKeyPos);
    TapOn(kKeyB);
    TapOn(kKeyC);
    EXPECT_EQ(EditText(), u"aBc");
    // 40 plane pixels up (the gesture length is 16 on this screen).
    KeyGrid grid = ScaledGrid();
    const RECT& a = grid.At(kKeyA)->rect;
    const POINT from{(a.left + a.right) / 2, (a.top + a.bottom) / 2};
    // The 40 pixels are taken off in the plane and the result is turned afterwards. On the turned
    // screen this stroke does not run straight up, so subtracting from the screen point would give
    // another direction.
    const POINT to = PlaneToScreenPoint({from.x, from.y - 40});
    Pen({{PlaneToScreenPoint(from), PenAction::Down}, {to, PenAction::Move}, {to, PenAction::Up}});
    EXPECT_EQ(EditText(), u"aBcA");
    // Held for 1.5 s: five repeats and the pen-up.
    const POINT b = KeyCenter(kKeyB.row, kKeyB.index);
    // Queued without Idle, because HoldFor has to control how long the device runs while the pen
    // is down.
    lx::user::InjectPen(Dev(), b.x, b.y, PenAction::Down);
    HoldFor(1500);
    Pen({{b, PenAction::Up}});
    EXPECT_EQ(EditText(), u"aBcAbbbbbb");
}

TEST_F(InputModuleTest, AltKEndsTheCycleWithFlagsSeven) {
    TapOn(kAltKey);
    TapOn(kKeyK);
    // The last entry is the one from Alt and K, with the same 7 that AltTest sees in its
    // FULLKBD_DONE message.
    EXPECT_EQ(DoneFlags(), (std::vector<WPARAM>{0, 0, 7}));
}

}  // namespace
