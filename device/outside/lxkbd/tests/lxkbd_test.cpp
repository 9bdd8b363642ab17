// The product's panel keyboard lxkbd.dll on a device with the input panel: selected through its slot
// classes, it shows the slot's layout, answers the product's messages, carries the reset question as a
// string resource and registers the recognizer entry.
#include "lxkbd_fixture.h"

using namespace lx;
using namespace lx::test;

namespace {

// Active is set to 1 before slot 2 is selected, so a keyboard that followed Active instead of its
// class would show English here and fail.
TEST_F(LxKbdTest, EachSlotClassShowsThatSlotsLayoutAsThePanelsFirstChild) {
    // Slot 2 is shown for its class whatever "Active" says, as the start-up launcher relies on for slot 1.
    OnDeviceVoid(
        [] { RegWriteDword(HKEY_CURRENT_USER, u"SOFTWARE\\Talvero\\Lexora\\Active", u"Active", 1); });
    ASSERT_TRUE(Select(SlotClass(2)));
    HWND im = Im();
    EXPECT_EQ(ClassOf(im), u"TalveroIMCls");
    EXPECT_EQ(TitleOf(im), u"Czech");
    RECT panel{}, window{};
    OnDeviceVoid([&] {
        GetClientRect(shell::SipWindow(Dev()), &panel);
        GetClientRect(im, &window);
    });
    // The keyboard's window has to fill the panel's client area in both directions.
    EXPECT_EQ(window.right - window.left, panel.right - panel.left);
    EXPECT_EQ(window.bottom - window.top, panel.bottom - panel.top);

    ASSERT_TRUE(Select(SlotClass(1)));
    EXPECT_EQ(ClassOf(Im()), u"TalveroIMCls");
    EXPECT_EQ(TitleOf(Im()), u"English (US)");
}

// Messages go to one running keyboard without a new Select, so each label seen here comes from the
// message and not from a fresh start.
TEST_F(LxKbdTest, LayoutChangedRedrawsTheSpaceBarWithTheNewSlotsText) {
    ASSERT_TRUE(Select(SlotClass(1)));
    Show();
    // Kept as the picture to compare with after the change; the title alone would not show that
    // the bar was drawn again.
    auto english = Pixels(kSpaceBar);
    // The text is recognized by its colour: blue exceeds red by more than 0x40. White and grey
    // have equal parts and are not counted.
    EXPECT_GT(std::count_if(english.begin(), english.end(),
                            [](COLORREF c) { return GetBValue(c) > GetRValue(c) + 0x40; }),
              10)
        << "the layout's text is drawn on the space bar";
    ASSERT_TRUE(gdi::WritePng(*user::ScreenSurface(Dev()), LX_KBD_SHOT_DIR "/lxkbd_panel.png"));

    Post(kLayoutChanged, 2);
    EXPECT_EQ(TitleOf(Im()), u"Czech");
    EXPECT_NE(Pixels(kSpaceBar), english);

    // Slots the product never uses leave the label as it is.
    for (WPARAM bad : {WPARAM(0), WPARAM(17)}) {
        // The title is still Czech from the message before, so an ignored slot shows as no change
        // at all.
        Post(kLayoutChanged, bad);
        EXPECT_EQ(TitleOf(Im()), u"Czech") << bad;
    }
    // A slot without a layout shows an empty bar rather than a stale name.
    Post(kLayoutChanged, 3);
    // The fixture fills slots 1 and 2 under Active, so slot 3 is a valid number with nothing
    // behind it.
    EXPECT_EQ(TitleOf(Im()), u"");
}

// The taps are made in order on a fresh keyboard, and state is the exact answer expected to the
// query afterwards.
struct ModifierCase {
    const char* what;
    std::vector<POINT> taps;
    LRESULT state;
};

// Each key has a bit of its own and the answer is their sum: all four latched give 0x80000 +
// 0x40000 + 0x10000 + 0x4000 = 0xD4000. Shift lasts for one character, while caps stays until
// tapped again.
TEST_F(LxKbdTest, ModifierQueryAnswersTheLatchedKeysWithTheProductsBits) {
    const POINT shift = KeyAt(3, 2.5), caps = KeyAt(2, 2), ctl = KeyAt(4, 1.5), alt = KeyAt(4, 4.5),
                a = KeyAt(2, 5);
    const ModifierCase cases[] = {
        {"nothing latched", {}, 0},
        {"shift", {shift}, 0x80000},
        {"caps", {caps}, 0x4000},
        {"ctl", {ctl}, 0x40000},
        {"alt", {alt}, 0x10000},
        {"all four", {shift, caps, ctl, alt}, 0x80000 | 0x4000 | 0x40000 | 0x10000},
        {"shift is spent by the next character", {shift, a}, 0},
        {"caps outlasts a character", {caps, a}, 0x4000},
        {"a second tap releases", {shift, shift}, 0},
    };
    // The cases that tap a letter need a window with the focus to receive it.
    StartTarget();
    ASSERT_TRUE(Select(SlotClass(1)));
    Show();
    for (const ModifierCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Select(SlotClass(1)));  // a fresh keyboard for each case
        for (POINT p : c.taps) TapKey(p);
        EXPECT_EQ(Send(kQueryShift), c.state);
    }
}

// Five taps give four characters: Shift sends none itself, turns the first a into A and is then
// spent, so the second a is small. The digit 1 and the space follow.
TEST_F(LxKbdTest, TapsTypeIntoTheFocusWindow) {
    HWND target = StartTarget();
    ASSERT_TRUE(Select(SlotClass(1)));
    Show();
    for (POINT p : {KeyAt(3, 2.5), KeyAt(2, 5), KeyAt(2, 5), KeyAt(0, 3), KeyAt(4, 13)}) TapKey(p);
    EXPECT_EQ(CharsOf(target), (std::vector<WPARAM>{u'A', u'a', u'1', u' '}));
    // Tapping the panel must not take the foreground from the window being typed into, or later
    // characters would go elsewhere.
    OnDeviceVoid([&] { EXPECT_EQ(GetForegroundWindow(), target); });
}

TEST_F(LxKbdTest, BeforeResetAnswersZeroAndDropsTheLatchedKeys) {
    StartTarget();
    ASSERT_TRUE(Select(SlotClass(1)));
    Show();
    TapKey(KeyAt(2, 2));
    TapKey(KeyAt(3, 2.5));
    // Makes sure that both keys are latched first, caps and shift together; otherwise the zero
    // after the message would prove nothing.
    ASSERT_EQ(Send(kQueryShift), 0x4000 | 0x80000);
    EXPECT_EQ(Send(kBeforeReset), 0);
    EXPECT_EQ(Send(kQueryShift), 0);
    EXPECT_EQ(ClassOf(Im()), u"TalveroIMCls") << "the keyboard stays until the device goes down";
}

// The message carries 1 when the full-screen keyboard opens and 0 when it closes. The test
// compares the panel before, during and after, both by its pixels and by whether taps still type.
TEST_F(LxKbdTest, PanelAndKeysMakeWayWhileTheFullScreenKeyboardIsUp) {
    HWND target = StartTarget();
    ASSERT_TRUE(Select(SlotClass(1)));
    Show();
    // The key tops are white, so their pixel count measures whether the keys are drawn. The lower
    // bound keeps the later comparison from passing on an empty panel.
    const int keysShown = WhitePixels(kPanel);
    ASSERT_GT(keysShown, 5000);

    Post(kFullKbdDone, 1);
    EXPECT_LT(WhitePixels(kPanel), keysShown / 20) << "the key tops are gone";
    EXPECT_FALSE(PanelShown()) << "the panel makes way for the full-screen keyboard";
    ASSERT_TRUE(gdi::WritePng(*user::ScreenSurface(Dev()), LX_KBD_SHOT_DIR "/lxkbd_fullscreen_open.png"));
    // The same spot types an a once the panel is back, so the empty log here means that the tap
    // was not taken by a hidden key.
    TapKey(KeyAt(2, 5));
    EXPECT_TRUE(CharsOf(target).empty());

    Post(kFullKbdDone, 0);
    EXPECT_TRUE(PanelShown()) << "and comes back when it closes";
    // The count must be exactly the earlier one: a key left out, or drawn in another state, would
    // change it.
    EXPECT_EQ(WhitePixels(kPanel), keysShown);
    TapKey(KeyAt(2, 5));
    EXPECT_EQ(CharsOf(target), std::vector<WPARAM>{u'a'});
}

// The library is opened as data, so its resources can be read without its code being run.
TEST_F(LxKbdTest, ResetQuestionIsStringTwoOfTheLibraryAsData) {
    std::u16string text;
    OnDeviceVoid([&] {
        // By the bare name, as the keyboard module opens it.
        HMODULE lib = LoadLibraryExW(u"lxkbd", nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(lib, nullptr);
        WCHAR buffer[260] = {};
        int n = LoadStringW(lib, 2, buffer, 260);
        // The length comes from LoadStringW, which gives 0 when the string is missing; max keeps a
        // negative count from becoming a huge size.
        text.assign(buffer, std::max(n, 0));
        FreeLibrary(lib);
    });
    EXPECT_NE(text.find(u"reset"), std::u16string::npos) << ToUtf8(text);
    EXPECT_EQ(text.back(), u'?');
}

// Follows the entry through its life: registered, selected, switched off, registered again,
// removed, and removed once more when nothing is left.
TEST_F(LxKbdTest, RegisterServerOffersTheRecognizerAndUnregisterRemovesItOnly) {
    EXPECT_EQ(CallExport("DllRegisterServer"), S_OK);
    const std::u16string key = kRecognizerKey;
    EXPECT_EQ(Read(key), u"Lexora Recognizer");
    EXPECT_EQ(Read(key + u"\\InprocServer32"), u"lxkbd.dll");
    EXPECT_EQ(Read(key + u"\\IsSIPInputMethod"), u"1");

    // The entry is served by the keyboard, which then shows the manager's current slot.
    OnDeviceVoid(
        [] { RegWriteDword(HKEY_CURRENT_USER, u"SOFTWARE\\Talvero\\Lexora\\Active", u"Active", 2); });
    ASSERT_TRUE(Select(kRecognizer));
    EXPECT_EQ(ClassOf(Im()), u"TalveroIMCls");
    EXPECT_EQ(TitleOf(Im()), u"Czech");
    // Puts the platform's keyboard back on the panel before the recognizer's entry is changed and
    // then removed.
    ASSERT_TRUE(Select(shell::kClsidKeyboard));

    // An offer turned off on the settings sheet survives a second registration.
    OnDeviceVoid([&] { RegWriteString(HKEY_CLASSES_ROOT, key + u"\\IsSIPInputMethod", u"", u"0"); });
    EXPECT_EQ(CallExport("DllRegisterServer"), S_OK);
    EXPECT_EQ(Read(key + u"\\IsSIPInputMethod"), u"0");

    EXPECT_EQ(CallExport("DllUnregisterServer"), S_OK);
    EXPECT_EQ(Read(key), std::nullopt);
    EXPECT_EQ(Read(key + u"\\InprocServer32"), std::nullopt);
    // This is SlotClass(1), which differs from the recognizer's class in one digit; removing one
    // must leave the other alone.
    EXPECT_EQ(Read(u"CLSID\\{9e4ec450-247f-11d2-9594-204c4f4f5020}\\InprocServer32"), u"lxkbd.dll")
        << "the slot classes are the installer's";
    EXPECT_EQ(CallExport("DllUnregisterServer"), S_OK) << "nothing left to remove is no failure";
}

// With NoJotHook present and 0, registration answers S_FALSE. That is still a success code, so a
// caller testing with SUCCEEDED sees no error, and the missing key is checked separately.
TEST_F(LxKbdTest, RegisterServerWritesNothingWhenTheProductGoesWithoutTheRecognizer) {
    OnDeviceVoid([] { RegWriteDword(HKEY_CURRENT_USER, u"SOFTWARE\\Talvero\\Lexora", u"NoJotHook", 0); });
    EXPECT_EQ(CallExport("DllRegisterServer"), S_FALSE);
    EXPECT_EQ(Read(kRecognizerKey), std::nullopt);
}

}  // namespace
