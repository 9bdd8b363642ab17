// The soft input panel: which input methods SipEnumIM offers, loading and reloading an input method as the
// panel's first child, the panel's place and flags with the settings-change notice, the input-panel button,
// and the two platform input methods typing into a program's focus window.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gdi/surface.h"
#include "kernel/regutil.h"
#include "lx/errors.h"
#include "lx/kernel.h"
#include "lx/registry.h"
#include "lx/sip.h"
#include "lx/user.h"
#include "shell/sip.h"
#include "tests/modules/user/user_helpers.h"

using namespace lx;
using namespace lx::test;

namespace {

using user::PenAction;

// Exercises the input panel from the registry up to typed characters. Input methods are registered
// as classes, the panel loads the chosen one as its first child window, and pen events on that
// child become key messages in the program that has the focus. SipTest prepares the registry and
// libraries before it starts the panel; its helpers run calls on the device and let it go idle
// before a test looks at the result. Message counts add up until a test clears the log. The last
// test repeats the main path on a device made from the factory image.
const CLSID kTestIm = {0x9e4ec450, 0x247f, 0x11d2, {0x95, 0x94, 0x20, 0x4c, 0x4f, 0x4f, 0x50, 0x20}};
// Differs from kTestIm in the last byte alone, 0x21 against 0x20. The window titles im-21 and
// im-20 checked below show which of the two is being served.
const CLSID kTestImSlot2 = {0x9e4ec450, 0x247f, 0x11d2, {0x95, 0x94, 0x20, 0x4c, 0x4f, 0x4f, 0x50, 0x21}};
// Registered with a library that has no IM_Select, so the class is found but selecting it fails.
const CLSID kNoSelectExport = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
// Deliberately left out of the registry, for the case where the class itself is missing.
const CLSID kUnregistered = {0x12345678, 0x1234, 0x1234, {0x12, 0x34, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc}};

// The input panel's part of the factory registry, as every profile gets it.
std::string SipFactoryReg() {
    // Found relative to this source file, two levels up and then down into image, so the source
    // tree must be present when the test runs. An unreadable file gives an empty string, not an
    // error.
    auto file =
        std::filesystem::path(__FILE__).parent_path().parent_path() / "image" / "factory.d" / "30_sip.reg";
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    // Without a line break, find returns npos and adding 1 wraps to 0, so the whole text is kept.
    // The min keeps the start within the string.
    return s.substr(std::min(s.size(), s.find('\n') + 1));  // without the header line
}

std::string Registration(const CLSID& clsid, const std::string& name, const std::string& dll,
                         const char* offered) {
    // Left without its closing bracket so that the subkey names can be appended to it. The three
    // keys hold the display name, the library and the mark that offers the class as an input
    // method.
    std::string key = "[HKEY_CLASSES_ROOT\\CLSID\\" + ToUtf8(shell::FormatClsid(clsid));
    return key + "]\n@=\"" + name + "\"\n\n" + key + "\\InprocServer32]\n@=\"" + dll + "\"\n\n" + key +
           "\\IsSIPInputMethod]\n@=\"" + offered + "\"\n\n";
}

std::string Str(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// A device with the factory's input methods in ROM, the test input method registered under two classes
// (as the product's keyboard is under its slots), and the panel started.
class SipTest : public UserTest {
  protected:
    std::string FactoryReg() override {
        // The third class is marked "0", so it is registered and can be selected by id, yet it is
        // not offered by SipEnumIM.
        return SipFactoryReg() + Registration(kTestIm, " Test keyboard", "testim.dll", "1") +
               Registration(kTestImSlot2, " Test keyboard 2", "testim.dll", "1") +
               Registration(kNoSelectExport, "No entry", "testlib.dll", "0");
    }
    void SetUp() override {
        UserTest::SetUp();
        // The libraries must be in place before StartSip, which loads an input method straight
        // away.
        Install("kbdim.dll", u"\\Windows\\kbdim.dll", true);
        Install("lrim.dll", u"\\Windows\\lrim.dll", true);
        Install("testim.dll", u"\\Windows\\testim.dll");
        Install("testlib.dll", u"\\Windows\\testlib.dll");
        shell::StartSip(Dev());
        Idle();
    }
    HWND Panel() { return shell::SipWindow(Dev()); }
    DWORD Counter(const WCHAR* name) {
        DWORD n = 0;
        OnDeviceVoid(
            [&] { n = RegReadDword(HKEY_CURRENT_USER, u"Software\\LexoraTest\\SipIm", name).value_or(0); });
        return n;
    }
    std::u16string ClassOf(HWND hwnd) {
        WCHAR name[64] = {};
        OnDeviceVoid([&] { GetClassNameW(hwnd, name, 64); });
        return name;
    }
    std::u16string TitleOf(HWND hwnd) {
        WCHAR text[64] = {};
        OnDeviceVoid([&] { GetWindowTextW(hwnd, text, 64); });
        return text;
    }
    HWND Im() {
        HWND im = nullptr;
        // Looked up afresh on each call, because selecting an input method replaces the child
        // window and an older handle goes stale.
        OnDeviceVoid([&] { im = GetWindow(Panel(), GW_CHILD); });
        return im;
    }
    BOOL SetCurrent(CLSID clsid, DWORD* error = nullptr) {
        BOOL ok = FALSE;
        OnDeviceVoid([&] {
            // A marker value, so that an error code left over from an earlier call cannot be taken
            // for this one's. The error is read in the same lambda, before other work can change
            // it.
            SetLastError(0xdeadbeef);
            ok = SipSetCurrentIM(&clsid);
            if (error) *error = GetLastError();
        });
        Idle();
        return ok;
    }
    SIPINFO Info() {
        SIPINFO info{};
        // The structure's size has to be filled in first: SipGetInfo refuses a record that is too
        // short.
        info.cbSize = sizeof(info);
        OnDeviceVoid([&] { EXPECT_TRUE(SipGetInfo(&info)); });
        return info;
    }
    void Show(DWORD flag) {
        OnDeviceVoid([&] { EXPECT_TRUE(SipShowIM(flag)); });
        Idle();
    }
    HWND StartTarget() { return StartTypingTarget(u"LxSipTarget", 0, 26, 240, 268); }
    int SettingNotices(HWND window, WPARAM what) {
        int n = 0;
        for (auto& e : LogOf({window}))
            if (e.msg == WM_SETTINGCHANGE && e.wParam == what) ++n;
        return n;
    }
    // Plays one pen stroke: down at the first point, a move to each further point, up at the last.
    // Three points give four pen events, and a single point gives a plain tap. The list must not
    // be empty, since front and back are read without a check.
    void Stroke(std::vector<POINT> points) {
        user::InjectPen(Dev(), points.front().x, points.front().y, PenAction::Down);
        for (size_t i = 1; i < points.size(); ++i)
            user::InjectPen(Dev(), points[i].x, points[i].y, PenAction::Move);
        user::InjectPen(Dev(), points.back().x, points.back().y, PenAction::Up);
        Idle();
    }
};

TEST_F(SipTest, EnumOffersExactlyTheMethodsMarkedAsInputMethods) {
    // One hidden by "0", one whose IsSIPInputMethod key is removed, one added with "1".
    OnDeviceVoid([] {
        RegWriteString(HKEY_CLASSES_ROOT, u"CLSID\\{9e4ec450-247f-11d2-9594-204c4f4f5021}\\IsSIPInputMethod",
                       u"", u"0");
        RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{42429690-ae04-11d0-a4f8-00aa00a749b9}\\IsSIPInputMethod");
        // Written in upper case and expected back in lower case. No library is registered for it,
        // so being listed does not depend on having one.
        RegWriteString(HKEY_CLASSES_ROOT, u"CLSID\\{0A1B2C3D-0000-1111-2222-333344445555}", u"", u"Added");
        RegWriteString(HKEY_CLASSES_ROOT, u"CLSID\\{0A1B2C3D-0000-1111-2222-333344445555}\\IsSIPInputMethod",
                       u"", u"1");
        // Marked "1" like a real input method, but its name is not a class id, so it must be
        // passed over.
        RegWriteString(HKEY_CLASSES_ROOT, u"CLSID\\not-a-class\\IsSIPInputMethod", u"", u"1");
    });
    // Static because the callback is a plain function pointer and its lambda cannot capture. It is
    // cleared before use since it outlives a single run of the test.
    static std::vector<std::pair<std::u16string, std::u16string>> seen;
    seen.clear();
    int count = 0;
    OnDeviceVoid([&] {
        count = SipEnumIM([](IMENUMINFO* info) -> int {
            seen.emplace_back(info->szName, shell::FormatClsid(info->clsid));
            return 1;
        });
    });
    // Sorted so that the order of enumeration plays no part. A space sorts before letters, which
    // puts the test keyboard first, with the leading space of its registered name intact.
    std::sort(seen.begin(), seen.end());
    std::vector<std::pair<std::u16string, std::u16string>> want = {
        {u" Test keyboard", u"{9e4ec450-247f-11d2-9594-204c4f4f5020}"},
        {u"Added", u"{0a1b2c3d-0000-1111-2222-333344445555}"},
        {u"Keyboard", u"{42429667-ae04-11d0-a4f8-00aa00a749b9}"},
    };
    EXPECT_EQ(seen, want);
    EXPECT_EQ(count, 3);

    // A callback that answers 0 ends the enumeration after the first method.
    OnDeviceVoid([&] { count = SipEnumIM([](IMENUMINFO*) -> int { return 0; }); });
    // The method on which the callback stopped is still counted.
    EXPECT_EQ(count, 1);
}

TEST_F(SipTest, StartsWithTheKeyboardAsFirstChildOfThePanel) {
    ASSERT_NE(Panel(), nullptr);
    OnDeviceVoid([&] {
        EXPECT_EQ(FindWindowW(u"SipWndClass", nullptr), Panel());
        // Starting the panel creates its window and loads the input method, but does not show it.
        EXPECT_FALSE(IsWindowVisible(Panel()));
        CLSID current{};
        ASSERT_TRUE(SipGetCurrentIM(&current));
        EXPECT_EQ(shell::FormatClsid(current), u"{42429667-ae04-11d0-a4f8-00aa00a749b9}");
        EXPECT_EQ(SipStatus(), DWORD(SIP_STATUS_AVAILABLE));
    });
    EXPECT_EQ(ClassOf(Im()), u"LxSipKeyboard");
}

TEST_F(SipTest, SettingAnInputMethodLoadsItAndSettingItAgainReloadsIt) {
    ASSERT_TRUE(SetCurrent(kTestIm));
    HWND first = Im();
    EXPECT_EQ(ClassOf(first), u"LxTestIm");
    EXPECT_EQ(TitleOf(first), u"im-20");
    // Attach and Detach count loads and unloads of the test library. The steps below rely on the
    // running totals, so the order of the selections matters.
    EXPECT_EQ(Counter(u"Attach"), 1u);
    OnDeviceVoid([&] {
        CLSID current{};
        ASSERT_TRUE(SipGetCurrentIM(&current));
        EXPECT_TRUE(IsEqualGUID(current, kTestIm));
        // The system asks the first child for the modifier state.
        EXPECT_EQ(SendMessageW(GetWindow(Panel(), GW_CHILD), 0x42B, 0, 0), 0x4000);
        // The choice is kept where the platform keeps it.
        EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, u"ControlPanel\\Sip", u"DefaultIm"),
                  u"{9e4ec450-247f-11d2-9594-204c4f4f5020}");
    });

    // The same class again: the library is freed and loaded afresh, with a new window.
    ASSERT_TRUE(SetCurrent(kTestIm));
    EXPECT_EQ(Counter(u"Attach"), 2u);
    EXPECT_EQ(Counter(u"Detach"), 1u);
    // A reload must destroy the old window as well; a new window beside it would leave two
    // children in the panel.
    OnDeviceVoid([&] { EXPECT_FALSE(IsWindow(first)); });
    HWND second = Im();
    EXPECT_EQ(ClassOf(second), u"LxTestIm");

    // Another slot of the same library tells the window which class it serves.
    ASSERT_TRUE(SetCurrent(kTestImSlot2));
    EXPECT_EQ(TitleOf(Im()), u"im-21");
    EXPECT_EQ(Counter(u"Attach"), 3u);

    // Back to the keyboard: the test library is gone from the panel's process.
    ASSERT_TRUE(SetCurrent(shell::kClsidKeyboard));
    EXPECT_EQ(ClassOf(Im()), u"LxSipKeyboard");
    // Three loads and three unloads: each selection of the test library has been paired with its
    // release.
    EXPECT_EQ(Counter(u"Detach"), 3u);
    HWND keyboard = Im();
    OnDeviceVoid([&] { EXPECT_EQ(GetWindow(keyboard, GW_HWNDNEXT), nullptr) << "the old window is left"; });
}

// After each failure the window, the current class and the stored DefaultIm must all still name
// the earlier choice. A selection that saved its id before loading the library would fail the last
// of these.
TEST_F(SipTest, AFailedSelectionKeepsTheCurrentInputMethod) {
    ASSERT_TRUE(SetCurrent(kTestIm));
    struct Case {
        const char* what;
        CLSID clsid;
        DWORD error;
    };
    // The two cases stop at different stages: the first finds no registration, the second finds
    // one but no entry point in its library.
    const Case cases[] = {{"class not registered", kUnregistered, ERROR_FILE_NOT_FOUND},
                          {"library without IM_Select", kNoSelectExport, ERROR_PROC_NOT_FOUND}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DWORD error = 0;
        EXPECT_FALSE(SetCurrent(c.clsid, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(ClassOf(Im()), u"LxTestIm");
        OnDeviceVoid([&] {
            CLSID current{};
            ASSERT_TRUE(SipGetCurrentIM(&current));
            EXPECT_TRUE(IsEqualGUID(current, kTestIm));
            EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, u"ControlPanel\\Sip", u"DefaultIm"),
                      u"{9e4ec450-247f-11d2-9594-204c4f4f5020}");
        });
    }
    OnDeviceVoid([] {
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(SipSetCurrentIM(nullptr));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    });
}

TEST_F(SipTest, ShowAndHideMoveTheVisibleDesktopAndNotifyTopLevelWindows) {
    HWND target = StartTarget();
    ASSERT_TRUE(SetCurrent(kTestIm));
    MessageLog().clear();
    user::SetWorkArea(Dev(), RECT{0, 26, 240, 320});

    SIPINFO off = Info();
    EXPECT_EQ(off.fdwFlags, DWORD(SIPF_DOCKED));
    // The panel's rectangle is reported even while it is hidden: 80 pixels high, ending at 294
    // where the bottom strip begins.
    EXPECT_EQ(Str(off.rcSipRect), "0,214,240,294");
    EXPECT_EQ(Str(off.rcVisibleDesktop), "0,26,240,294") << "the menu-bar strip is not desktop";

    Show(SIPF_ON);
    SIPINFO on = Info();
    EXPECT_EQ(on.fdwFlags, DWORD(SIPF_ON | SIPF_DOCKED));
    EXPECT_EQ(Str(on.rcSipRect), "0,214,240,294");
    // The visible desktop now ends at 214, the panel's top edge, instead of 294.
    EXPECT_EQ(Str(on.rcVisibleDesktop), "0,26,240,214");
    EXPECT_EQ(SettingNotices(target, SPI_SETSIPINFO), 1);
    EXPECT_EQ(Counter(u"Showing"), 1u);
    OnDeviceVoid([&] {
        EXPECT_TRUE(IsWindowVisible(Panel()));
        RECT r{};
        GetWindowRect(Panel(), &r);
        EXPECT_EQ(Str(r), "0,214,240,294");
        GetWindowRect(GetWindow(Panel(), GW_CHILD), &r);
        EXPECT_EQ(Str(r), "0,214,240,294") << "the input method fills the panel";
        // The program being typed into stays active.
        EXPECT_EQ(GetForegroundWindow(), target);
    });

    // Showing a panel that is up changes nothing and tells no one.
    Show(SIPF_ON);
    // The log has not been cleared since the first Show, so the total staying at 1 means that the
    // second call sent nothing.
    EXPECT_EQ(SettingNotices(target, SPI_SETSIPINFO), 1);

    Show(SIPF_OFF);
    EXPECT_EQ(Info().fdwFlags, DWORD(SIPF_DOCKED));
    EXPECT_EQ(Str(Info().rcVisibleDesktop), "0,26,240,294");
    EXPECT_EQ(SettingNotices(target, SPI_SETSIPINFO), 2);
    EXPECT_EQ(Counter(u"Hiding"), 1u);
    OnDeviceVoid([&] { EXPECT_FALSE(IsWindowVisible(Panel())); });
}

TEST_F(SipTest, SetInfoMovesThePanelAndGetInfoReadsTheInputMethodsData) {
    HWND target = StartTarget();
    ASSERT_TRUE(SetCurrent(kTestIm));
    MessageLog().clear();
    OnDeviceVoid([&] {
        SIPINFO info{};
        info.cbSize = sizeof(info);
        // Asks for the move and the showing in one call, which is why a single notice is expected
        // and not two.
        info.fdwFlags = SIPF_ON | SIPF_DOCKED;
        info.rcSipRect = RECT{0, 150, 240, 230};
        EXPECT_TRUE(SipSetInfo(&info));
    });
    Idle();
    EXPECT_EQ(SettingNotices(target, SPI_SETSIPINFO), 1) << "moved and shown: one notice";
    SIPINFO info = Info();
    EXPECT_EQ(Str(info.rcSipRect), "0,150,240,230");
    // The visible desktop follows the panel: its lower edge is the new top, 150.
    EXPECT_EQ(info.rcVisibleDesktop.bottom, 150);

    BYTE data[8] = {};
    OnDeviceVoid([&] {
        SIPINFO withData{};
        withData.cbSize = sizeof(withData);
        // Tells the call how much room the buffer has; on return the same field gives the size of
        // the data.
        withData.dwImDataSize = sizeof(data);
        withData.pvImData = data;
        EXPECT_TRUE(SipGetInfo(&withData));
        EXPECT_EQ(withData.dwImDataSize, sizeof(data));
    });
    // The length is given explicitly because the bytes are raw data and need not end in a zero.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 4), "LXIM");

    struct Bad {
        const char* what;
        DWORD cbSize;
        RECT rect;
    };
    // Each row breaks one rule: a record eight bytes short, a rectangle whose top and bottom are
    // both 150, and one that starts at 400 on a screen 320 high.
    const Bad bad[] = {{"short record", sizeof(SIPINFO) - 8, RECT{0, 150, 240, 230}},
                       {"empty rectangle", sizeof(SIPINFO), RECT{0, 150, 240, 150}},
                       {"off the screen", sizeof(SIPINFO), RECT{0, 400, 240, 480}}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        OnDeviceVoid([&] {
            SIPINFO in{};
            in.cbSize = b.cbSize;
            in.rcSipRect = b.rect;
            SetLastError(0xdeadbeef);
            EXPECT_FALSE(SipSetInfo(&in));
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        });
    }
    OnDeviceVoid([] {
        SIPINFO in{};
        in.cbSize = 4;
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(SipGetInfo(&in));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    });
}

TEST_F(SipTest, TheInputPanelButtonTogglesThePanel) {
    HWND target = StartTarget();
    HWND button = shell::SipButtonWindow(Dev());
    ASSERT_NE(button, nullptr);
    RECT r{};
    OnDeviceVoid([&] {
        EXPECT_TRUE(IsWindowVisible(button));
        GetWindowRect(button, &r);
    });
    EXPECT_EQ(r.bottom, 320);
    EXPECT_EQ(r.top, 294);
    // Taps the centre of the rectangle read above. The same rectangle serves all three taps, since
    // the button stays in the bottom strip whether the panel is up or down.
    Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    EXPECT_EQ(Info().fdwFlags & SIPF_ON, DWORD(SIPF_ON));
    EXPECT_EQ(SettingNotices(target, SPI_SETSIPINFO), 1);
    OnDeviceVoid([&] { EXPECT_EQ(GetForegroundWindow(), target); });
    Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    EXPECT_EQ(Info().fdwFlags & SIPF_ON, 0u);
    EXPECT_EQ(SettingNotices(target, SPI_SETSIPINFO), 2);

    // Hidden for a full-screen program, the button takes no taps: they reach the window below.
    OnDeviceVoid([&] { shell::ShowSipButton(Dev(), false); });
    OnDeviceVoid([&] { EXPECT_FALSE(IsWindowVisible(button)); });
    // The panel was down before this tap, so a hidden button that still reacted would have turned
    // SIPF_ON back on.
    Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    EXPECT_EQ(Info().fdwFlags & SIPF_ON, 0u);
    OnDeviceVoid([&] { shell::ShowSipButton(Dev(), true); });
    OnDeviceVoid([&] { EXPECT_TRUE(IsWindowVisible(button)); });
}

// The keyboard's rows are 16 pixels high on the 80-pixel panel at y 214; keys are counted in half keys of
// 8 pixels, 30 to a row.
POINT KeyAt(int row, double halfKeys) {
    // The last 8 aims at the middle of the 16-pixel row. KeyAt(2, 5) gives x 40 and y 214 + 32 + 8
    // = 254; a fraction such as 2.5 half keys gives x 20.
    return POINT{LONG(halfKeys * 8), LONG(214 + row * 16 + 8)};
}

// The characters can be fewer than the taps, because shift, caps and ctl produce none of their
// own.
struct TapCase {
    const char* what;
    std::vector<POINT> taps;
    std::vector<WPARAM> chars;
};

TEST_F(SipTest, TapsOnTheKeyboardTypeIntoTheFocusWindow) {
    const POINT a = KeyAt(2, 5), shift = KeyAt(3, 2.5), caps = KeyAt(2, 2), ctl = KeyAt(4, 1.5);
    // The keyboard is not reset between rows, so each row has to leave the modifiers off. The caps
    // row taps caps a second time for that reason, while shift wears off after one key.
    const TapCase cases[] = {
        {"a letter", {a}, {u'a'}},
        {"a digit and a symbol", {KeyAt(0, 3), KeyAt(0, 25)}, {u'1', u'='}},
        {"shift holds for one key", {shift, a, a}, {u'A', u'a'}},
        {"caps stays and leaves digits alone", {caps, a, KeyAt(0, 3), caps, a}, {u'A', u'1', u'a'}},
        {"ctl makes a control character", {ctl, a}, {0x01}},
        {"space", {KeyAt(4, 13)}, {u' '}},
        {"backspace and enter are keys that translate", {KeyAt(0, 28), KeyAt(2, 28)}, {0x08, 0x0D}},
    };
    // The program starts before the panel is shown and must keep the focus, as the characters are
    // looked for in its messages.
    HWND target = StartTarget();
    Show(SIPF_ON);
    for (const TapCase& c : cases) {
        SCOPED_TRACE(c.what);
        MessageLog().clear();
        for (POINT p : c.taps) Tap(p.x, p.y);
        EXPECT_EQ(CharsOf(target), c.chars);
    }
    // Backspace arrives as the key itself, as a hardware key would.
    MessageLog().clear();
    POINT back = KeyAt(0, 28);
    Tap(back.x, back.y);
    auto log = LogOf({target});
    // Stops the test here on an empty log, since front would be undefined on it.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().msg, UINT(WM_KEYDOWN));
    EXPECT_EQ(log.front().wParam, WPARAM(VK_BACK));
    OnDeviceVoid([&] { EXPECT_EQ(GetForegroundWindow(), target); });
}

TEST_F(SipTest, KeyboardAnswersTheModifierQuery) {
    Show(SIPF_ON);
    POINT caps = KeyAt(2, 2), shift = KeyAt(3, 2.5);
    Tap(caps.x, caps.y);
    // Both modifiers are tapped and no letter follows, so shift has not been used up and the
    // answer must carry a bit for each.
    Tap(shift.x, shift.y);
    LRESULT state = 0;
    OnDeviceVoid([&] { state = SendMessageW(GetWindow(Panel(), GW_CHILD), 0x42B, 0, 0); });
    EXPECT_EQ(state, 0x4000 | 0x80000);
}

struct StrokeCase {
    const char* what;
    std::vector<POINT> points;
    // Left empty for a stroke that must type nothing.
    std::vector<WPARAM> chars;
};

TEST_F(SipTest, TheLetterRecognizerReadsStrokeShapes) {
    // Writing boxes of 64 pixels: ABC at x 0-64, abc at 64-128, 123 at 128-192; the panel spans y 214-294.
    const StrokeCase cases[] = {
        {"a tap is a space", {{96, 250}}, {u' '}},
        {"a stroke right is a space", {{70, 250}, {90, 251}, {120, 252}}, {u' '}},
        {"a stroke left is a backspace", {{120, 250}, {95, 249}, {70, 250}}, {0x08}},
        {"down then left is enter", {{110, 225}, {111, 250}, {110, 280}, {90, 281}, {72, 280}}, {0x0D}},
        {"down in the digit box is a one", {{160, 225}, {161, 250}, {160, 280}}, {u'1'}},
        {"down in the upper-case box is an I", {{30, 225}, {31, 250}, {30, 280}}, {u'I'}},
        {"a scribble is not recognised", {{70, 230}, {120, 280}, {70, 280}, {120, 230}}, {}},
        {"the Space button", {{216, 280}}, {u' '}},
    };
    // The same downward stroke appears twice below: at x 160 it is read as the digit 1, at x 30 as
    // a capital I, so the box decides the reading. The last row taps x 216, to the right of the
    // three boxes, where the Space button lies.
    HWND target = StartTarget();
    ASSERT_TRUE(SetCurrent(shell::kClsidLetterRecognizer));
    EXPECT_EQ(ClassOf(Im()), u"LxSipLetterRecognizer");
    Show(SIPF_ON);
    for (const StrokeCase& c : cases) {
        SCOPED_TRACE(c.what);
        MessageLog().clear();
        Stroke(c.points);
        EXPECT_EQ(CharsOf(target), c.chars);
    }
}

TEST_F(SipTest, TheInkShowsWhileWritingAndClearsAfterRecognition) {
    ASSERT_TRUE(SetCurrent(shell::kClsidLetterRecognizer));
    Show(SIPF_ON);
    // Counts the clearly blue pixels, strong in blue and weak in red, within the three writing
    // boxes: x 0 to 191 and y 214 to 293. The screen is fetched on each call so that the count
    // reflects what is shown at that moment.
    auto inkPixels = [&] {
        auto screen = user::ScreenSurface(Dev());
        int n = 0;
        for (int y = 214; y < 294; ++y)
            for (int x = 0; x < 192; ++x)
                if (COLORREF c = screen->GetPixel(x, y); GetBValue(c) > 0x80 && GetRValue(c) < 0x40) ++n;
        return n;
    };
    user::InjectPen(Dev(), 70, 240, PenAction::Down);
    user::InjectPen(Dev(), 100, 270, PenAction::Move);
    user::InjectPen(Dev(), 120, 240, PenAction::Move);
    Idle();
    // The pen is still down here. The path runs 30 pixels down and 30 back up, so even a line one
    // pixel wide covers about 60, well above the limit of 40.
    EXPECT_GT(inkPixels(), 40) << "the stroke is drawn as it is written";
    user::InjectPen(Dev(), 120, 240, PenAction::Up);
    Idle();
    // Lets time pass after the pen is lifted, so that the check does not demand that the ink
    // vanish at once.
    Advance(1000);
    EXPECT_EQ(inkPixels(), 0) << "the ink is wiped after recognition";
}

TEST_F(SipTest, ThePanelComesBackWithTheInputMethodLastChosen) {
    ASSERT_TRUE(SetCurrent(shell::kClsidLetterRecognizer));
    Reopen();
    // Reopen leaves the panel unstarted, so it is started by hand, and it must then read the
    // stored choice.
    shell::StartSip(Dev());
    Idle();
    EXPECT_EQ(ClassOf(Im()), u"LxSipLetterRecognizer");

    // A current class that no longer loads falls back to the platform's keyboard.
    OnDeviceVoid([] {
        RegWriteString(HKEY_CURRENT_USER, u"ControlPanel\\Sip", u"DefaultIm",
                       u"{12345678-1234-1234-1234-123456789abc}");
    });
    Reopen();
    shell::StartSip(Dev());
    Idle();
    // Starting the panel must end with a usable input method even when the stored class has no
    // registration.
    EXPECT_EQ(ClassOf(Im()), u"LxSipKeyboard");
}

TEST_F(SipTest, CallsStartThePanelWhenTheShellHasNot) {
    Reopen();  // a device on which nothing started the panel yet
    // Establishes that no panel exists, so the one found below was started by SipShowIM itself.
    ASSERT_EQ(shell::SipWindow(Dev()), nullptr);
    OnDeviceVoid([] { EXPECT_TRUE(SipShowIM(SIPF_ON)); });
    Idle();
    ASSERT_NE(Panel(), nullptr);
    EXPECT_EQ(Info().fdwFlags & SIPF_ON, DWORD(SIPF_ON));
}

TEST(SipClsid, ParsesAndFormatsRegistryNames) {
    // Upper-case digits are accepted on the way in; formatting gives lower case, so a name may
    // come back spelled differently while the id is equal.
    auto k = shell::ParseClsid(u"{42429667-AE04-11D0-A4F8-00AA00A749B9}");
    ASSERT_TRUE(k);
    EXPECT_TRUE(IsEqualGUID(*k, shell::kClsidKeyboard));
    EXPECT_EQ(shell::FormatClsid(*k), u"{42429667-ae04-11d0-a4f8-00aa00a749b9}");
    // In turn: no braces, a last group one digit short, a plus where a hyphen belongs, and a
    // letter that is not a hexadecimal digit.
    for (const char16_t* bad :
         {u"42429667-ae04-11d0-a4f8-00aa00a749b9", u"{42429667-ae04-11d0-a4f8-00aa00a749b}",
          u"{42429667+ae04-11d0-a4f8-00aa00a749b9}", u"{4242966g-ae04-11d0-a4f8-00aa00a749b9}"})
        EXPECT_FALSE(shell::ParseClsid(bad)) << ToUtf8(bad);
}

}  // namespace

// A device made from the qvga factory profile: the panel's registrations and libraries come from the factory
// image itself. Writes sip_keyboard.png and sip_recognizer.png into the test build folder.
TEST(SipFactoryImage, OffersThePlatformInputMethodsOverTheBootedScreen) {
    // Declared before the device and so destroyed after it; the image folder outlives the device
    // that uses it.
    TempDir temp;
    std::filesystem::path image = temp.Path() / "device";
    ASSERT_NO_THROW(Device::CreateImage(image, "qvga", false))
        << "the factory profiles are built by lxfactory";
    Device dev(DeviceOptions{image, ClockMode::Simulated});
    dev.Boot();
    shell::StartSip(dev);
    dev.RunUntilIdle();

    // Static for the same reason as in the enumeration test: the callback cannot capture. This
    // time the names are compared unsorted, so the order counts too.
    static std::vector<std::u16string> names;
    names.clear();
    dev.RunInProcess(u"test.exe", [] {
        SipEnumIM([](IMENUMINFO* info) -> int {
            names.push_back(info->szName);
            return 1;
        });
        return DWORD(0);
    });
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Keyboard", u"Letter Recognizer"}));

    auto notes = dev.Start(u"\\Windows\\notes.exe", u"");
    dev.RunUntilIdle();
    // Runs the device until idle after each tap, so that a shift has taken effect before the next
    // key is pressed.
    auto tap = [&](int x, int y) {
        user::InjectPen(dev, x, y, PenAction::Down);
        user::InjectPen(dev, x, y, PenAction::Up);
        dev.RunUntilIdle();
    };
    RECT button{};
    dev.RunInProcess(u"test.exe", [&] {
        GetWindowRect(shell::SipButtonWindow(dev), &button);
        return DWORD(0);
    });
    tap((button.left + button.right) / 2, (button.top + button.bottom) / 2);
    // Shift at (20, 270), then keys at (120, 254) and (136, 238) and the space at (104, 286).
    // Shift applies to the first key alone, which gives the small i.
    for (POINT p : {KeyAt(3, 2.5), KeyAt(2, 15), KeyAt(1, 17), KeyAt(4, 13)}) tap(p.x, p.y);  // "Hi "
    // What the panel typed is in the notes program's edit, the field in front.
    std::u16string typed(64, u'\0');
    dev.RunInProcess(u"test.exe", [&] {
        HWND edit = GetWindow(FindWindowW(nullptr, u"Notes"), GW_CHILD);
        // WM_GETTEXT receives the buffer's size and returns the number of characters copied
        // without the closing zero. Resizing to that number trims the 64 zeros to the 3 characters
        // typed.
        typed.resize(size_t(SendMessageW(edit, WM_GETTEXT, typed.size(), LPARAM(typed.data()))));
        return DWORD(0);
    });
    EXPECT_EQ(typed, u"Hi ");
    SIPINFO info{};
    info.cbSize = sizeof(info);
    dev.RunInProcess(u"test.exe", [&] { return DWORD(SipGetInfo(&info)); });
    EXPECT_EQ(info.fdwFlags & SIPF_ON, DWORD(SIPF_ON));
    EXPECT_TRUE(gdi::WritePng(*user::ScreenSurface(dev), LX_TEST_BUILD_DIR "/sip_keyboard.png"));

    dev.RunInProcess(u"test.exe", [] {
        CLSID lr = shell::kClsidLetterRecognizer;
        return DWORD(SipSetCurrentIM(&lr));
    });
    dev.RunUntilIdle();
    // Ink of an unfinished "l" in the middle box.
    user::InjectPen(dev, 96, 226, PenAction::Down);
    // Eight moves from y 230 to 272. The integer division shifts x by one every 14 pixels, from 96
    // to 99, for a slightly slanted line that ends where the pen is lifted below.
    for (int y = 230; y <= 272; y += 6) user::InjectPen(dev, 96 + (y - 230) / 14, y, PenAction::Move);
    dev.RunUntilIdle();
    // The picture is taken before the pen is lifted, because the ink is wiped once the stroke has
    // been recognised.
    EXPECT_TRUE(gdi::WritePng(*user::ScreenSurface(dev), LX_TEST_BUILD_DIR "/sip_recognizer.png"));
    user::InjectPen(dev, 99, 272, PenAction::Up);
    dev.RunUntilIdle();
}
