// The keyboard module's entry and message map: settings and their rules, the orientation choice (at load
// and when the screen turns), the end-of-cycle flags of a pen-up, FULLKBD_DONE, painting when nothing is
// left to update, and the reset question; through the stand-in host where the behaviour is the message
// map's, on the core functions where a value is only visible inside the module.
#include <memory>
#include <set>
#include <tuple>

#include "kfull_fixture.h"
#include "module.h"
#include "shell/msgbox.h"

using namespace lxkfull;
using namespace lxkfull::test;

namespace {

// ---- settings ----

// The settings read on a device without the host, for the profile's screen.
class SettingsTest : public KfullProfileTest {
  protected:
    bool StartHostInSetUp() override { return false; }
    // Builds a new ModuleState on each call, so nothing carries over from an earlier read except
    // the registry. The settings are copied out before the state is destroyed.
    Settings Read() {
        Settings out;
        OnDeviceVoid([&] {
            auto state = std::make_unique<ModuleState>();
            ReadSettings(*state);
            out = state->settings;
        });
        return out;
    }
    // One side of 640 or more is enough. On such screens the expected gesture length is doubled,
    // for the default (16 to 32) as for a stored value (20 to 40).
    bool Large() const { return GetParam().width >= 640 || GetParam().height >= 640; }
};

TEST_P(SettingsTest, DefaultsWithoutValuesAndTheKeysAreCreated) {
    Settings s = Read();
    EXPECT_EQ(s.keyFontSize, 10);
    EXPECT_EQ(s.editFontSize, 12);
    EXPECT_EQ(s.gestureLength, Large() ? 32 : 16);
    EXPECT_EQ(s.soundFile, u"\\windows\\hwandsw.wav");
    EXPECT_EQ(s.capitalize, 1u);
    EXPECT_EQ(s.soundEnabled, 1u);
    EXPECT_EQ(s.killAfterClose, 0u);
    OnDeviceVoid([] {
        // Nothing in this test creates these keys, so opening them after Read shows that reading
        // the settings made them.
        for (const WCHAR* key : {kLxFullKey, u"SOFTWARE\\Talvero\\Lexora\\Options"}) {
            HKEY k = nullptr;
            EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, 0, &k), ERROR_SUCCESS) << lx::ToUtf8(key);
            // EXPECT_EQ doesn't stop the test, so the handle can still be null here after a failed
            // open.
            if (k) RegCloseKey(k);
        }
    });
}

TEST_P(SettingsTest, RegistryValuesAreStoredByTheirRules) {
    WriteDword(kLxFullKey, u"VKFontSize", 3);
    WriteDword(kLxFullKey, u"EBFontSize", 9);
    WriteDword(kLxFullKey, u"VKGestureLength", 20);
    WriteDword(kLxFullKey, u"KillAfterClose", 1);
    WriteDword(kLxFullKey, u"Capitalize", 0);
    WriteString(kLxFullKey, u"SoundFile", u"click.wav");
    WriteDword(u"SOFTWARE\\Talvero\\Lexora\\Options", u"Gesture0", 4);
    WriteDword(u"SOFTWARE\\Talvero\\Lexora\\Options", u"Gesture7", 9);
    Settings s = Read();
    EXPECT_EQ(s.keyFontSize, 10);
    EXPECT_EQ(s.editFontSize, 16);
    EXPECT_EQ(s.gestureLength, Large() ? 40 : 20);
    EXPECT_EQ(s.killAfterClose, 1u);
    EXPECT_EQ(s.capitalize, 0u);
    EXPECT_EQ(s.soundFile, u"\\windows\\click.wav");
    EXPECT_EQ(s.gestures, (std::array<DWORD, 8>{4, 0, 0, 0, 0, 0, 0, 9}));
}

TEST_P(SettingsTest, ALongSoundFileIsCutAndAMissingValueKeepsWhatWasRead) {
    WriteString(kLxFullKey, u"SoundFile", std::u16string(700, u'a'));
    WriteDword(kLxFullKey, u"VKFontSize", 5);
    OnDeviceVoid([&] {
        // Both reads must use this one state. The Read helper would start from a new one, and the
        // value kept from the first read would be lost.
        auto state = std::make_unique<ModuleState>();
        ReadSettings(*state);
        EXPECT_EQ(state->settings.soundFile, u"\\windows\\" + std::u16string(512, u'a'));
        EXPECT_EQ(state->settings.keyFontSize, 12);
        HKEY k = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kLxFullKey, 0, 0, &k), ERROR_SUCCESS);
        RegDeleteValueW(k, u"VKFontSize");
        RegCloseKey(k);
        ReadSettings(*state);
        // The default for this size is 10, so 12 can only be the result of the stored 5 from the
        // first read.
        EXPECT_EQ(state->settings.keyFontSize, 12) << "a missing value keeps its previous content";
    });
}

INSTANTIATE_TEST_SUITE_P(Screens, SettingsTest, ::testing::Values(kPortrait, kVga), KfullProfileName);

// ---- orientation ----

class OrientationTest : public KfullProfileTest {
  protected:
    bool StartHostInSetUp() override { return false; }
    // Runs ChooseOrientation on a new state whose orientation starts at before. The result starts
    // at -1, which is no orientation, so a callback that never ran can't pass for a choice.
    int Choose(std::optional<DWORD> setting, int before = 0) {
        // An empty setting writes nothing but doesn't remove a value written earlier in the same
        // test.
        if (setting) WriteDword(kLxFullKey, u"Orientation", *setting);
        int out = -1;
        OnDeviceVoid([&] {
            auto state = std::make_unique<ModuleState>();
            state->orientation = before;
            ChooseOrientation(*state);
            out = state->orientation;
        });
        return out;
    }
};

TEST_P(OrientationTest, PortraitTurnsLeftUnlessTheSettingSaysRightLandscapeIsUnturned) {
    const bool portrait = GetParam().width < GetParam().height;
    struct Case {
        std::optional<DWORD> setting;
        int portraitIndex;
    };
    // The case without a value has to come first, because the later ones leave "Orientation" in
    // the registry. On a portrait screen a missing value or 1 gives orientation 1, while 0 and 2
    // both give 3.
    for (Case c : {Case{std::nullopt, 1}, Case{1, 1}, Case{0, 3}, Case{2, 3}}) {
        SCOPED_TRACE(c.setting ? int(*c.setting) : -1);
        // The state starts with orientation 2, which no case expects, so a choice that left it
        // untouched would show, on landscape screens too.
        EXPECT_EQ(Choose(c.setting, 2), portrait ? c.portraitIndex : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, OrientationTest, ::testing::Values(kPortrait, kLandscape),
                         KfullProfileName);

// ---- the end of an edit cycle ----

struct DoneCase {
    const char* name;
    int row, key;  // -1: a point of the plane outside every key
    DWORD killAfterClose;
    WPARAM flags;
};
// KillAfterClose adds 4 only when the key itself ends the input: Send goes from 1 to 5 and Esc
// from 3 to 7. A letter key or a tap outside the keys gives 0 even with the setting on.
const DoneCase kDoneCases[] = {
    {"Send", 6, 3, 0, 1},    {"SendKill", 6, 3, 1, 5},   {"Esc", 0, 0, 0, 3},
    {"EscKill", 0, 0, 1, 7}, {"LetterKill", 3, 0, 1, 0}, {"NoKeyKill", -1, 0, 1, 0},
};

class EndOfCycleTest : public KfullTest,
                       public ::testing::WithParamInterface<std::tuple<KfullProfile, DoneCase>> {
  protected:
    // The test parameter is a pair here, so the screen profile is taken from its first half.
    KfullProfile Profile() const override { return std::get<0>(GetParam()); }
};

TEST_P(EndOfCycleTest, PenUpLeavesTheFlagsInWParam) {
    const DoneCase& c = std::get<1>(GetParam());
    // Written after the load: the flags read KillAfterClose afresh.
    WriteDword(kLxFullKey, u"KillAfterClose", c.killAfterClose);
    if (c.row < 0)
        TapPlane({1, 1});
    else
        TapKey(c.row, c.key);
    // The vector must match as a whole: one tap gives exactly one entry.
    EXPECT_EQ(DoneFlags(), std::vector<WPARAM>{c.flags});
    // Checked in both directions: the host must be gone when the flag is set and must still exist
    // when it isn't.
    EXPECT_EQ(Host() == nullptr, (c.flags & DONE_EXIT) != 0) << "the host ends on DONE_EXIT";
}

INSTANTIATE_TEST_SUITE_P(Keys, EndOfCycleTest,
                         ::testing::Combine(::testing::Values(kPortrait, kLandscape),
                                            ::testing::ValuesIn(kDoneCases)),
                         [](const auto& info) {
                             // Joins the profile's name and the case's name, since the case alone
                             // would appear once for each screen and test names have to be unique.
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

// Posts FULLKBD_DONE directly, with no pen involved. The recorded flags add up over the test, so
// the second check expects the earlier 1 in front of the 7. The host survives the first message
// and ends on the second.
TEST_F(KfullTest, DoneReachesTheHostAsButtonUpWithItsFlags) {
    PostHost(FULLKBD_DONE, DONE_FINISH);
    EXPECT_EQ(DoneFlags(), std::vector<WPARAM>{1});
    EXPECT_NE(Host(), nullptr);
    PostHost(FULLKBD_DONE, 7);
    EXPECT_EQ(DoneFlags(), (std::vector<WPARAM>{1, 7}));
    EXPECT_EQ(Host(), nullptr);
    // Being the last entry, it shows that the module was shut down and that nothing was logged
    // afterwards.
    EXPECT_EQ(HostLog().back(), "deinit");
}

// ---- the screen turning ----

TEST_F(KfullTest, SizeThatKeepsPortraitChangesNothingATurnedScreenIsChosenAgain) {
    // A changed setting is not taken by a WM_SIZE that keeps the screen's shape.
    const POINT sendLeft = KeyCenter(6, 3);  // orientation 1 was chosen at the load
    // If the orientation were chosen again now, 0 would turn the keyboard to 3 and the Send key
    // would no longer lie at sendLeft. The tap giving flag 1 therefore shows that 240 by 320 kept
    // the old choice.
    WriteDword(kLxFullKey, u"Orientation", 0);
    SendHost(WM_SIZE, 0, MAKELPARAM(240, 320));
    Tap(sendLeft);
    EXPECT_EQ(DoneFlags(), std::vector<WPARAM>{1});

    HWND host = Host();
    OnDeviceVoid([&] {
        // The screen has to change before the window does: MoveWindow triggers WM_SIZE, and the
        // module must find the turned screen when it handles that message.
        lx::user::ResizeScreen(Dev(), 320, 240);
        MoveWindow(host, 0, 0, 320, 240, TRUE);
    });
    Idle();
    // Landscape now: the Send key lies where the unturned plane has it.
    KeyGrid grid = MakeKeyGrid();
    // The grid is scaled straight to 320 by 240 with no turn applied, so the tap hits Send only if
    // the module now works with orientation 0.
    ScaleGrid(grid, 320, 240);
    const RECT send = grid.At(6, 3)->rect;
    Tap({(send.left + send.right) / 2, (send.top + send.bottom) / 2});
    EXPECT_EQ(DoneFlags(), (std::vector<WPARAM>{1, 1}));
    ASSERT_TRUE(Screenshot("/tmp/module_turned.png"));
}

TEST_F(KfullTest, TheEditBoxIsRestyledForTheNewOrientationWhenTheScreenTurns) {
    HWND e = Edit();
    // Asks the window each time instead of keeping a value, so the same lambda serves before and
    // after the turn.
    auto style = [&] {
        DWORD st = 0;
        OnDeviceVoid([&] { st = DWORD(GetWindowLongW(e, GWL_STYLE)); });
        return st;
    };
    // The border is taken from the box itself and fed into both expectations, which leaves the
    // orientation as the only part that may change.
    const bool border = (style() & WS_BORDER) != 0;
    EXPECT_EQ(style(), EditBoxStyle(1, false, border));  // portrait: the keyboard lies turned
    HWND host = Host();
    OnDeviceVoid([&] {
        lx::user::ResizeScreen(Dev(), 320, 240);
        MoveWindow(host, 0, 0, 320, 240, TRUE);
    });
    Idle();
    // Landscape: the text runs the unturned way at once, not only after the keyboard is opened again.
    EXPECT_EQ(style(), EditBoxStyle(0, false, border));
}

// ---- painting ----

class PaintTest : public KfullProfileTest {};

TEST_P(PaintTest, PaintWithNothingToUpdateDrawsTheWholeKeyboard) {
    HWND host = Host();
    // The keys' area of the plane, rows 2 to 7, on the screen.
    KeyGrid grid = ScaledGrid();
    RECT c = HostClient();
    // Spans from the top left of key (2, 0) to the bottom right of key (7, 4) in the plane, then
    // turns that rectangle to where the keys lie on this screen.
    RECT keys = MapRectCorners(ExpectedOrientation(),
                               {grid.At(2, 0)->rect.left, grid.At(2, 0)->rect.top, grid.At(7, 4)->rect.right,
                                grid.At(7, 4)->rect.bottom},
                               c.right, c.bottom);
    // Samples every third pixel in both directions, always in the same order, so two results can
    // be compared entry by entry.
    auto pixels = [&] {
        auto screen = lx::user::ScreenSurface(Dev());
        std::vector<COLORREF> out;
        for (LONG y = keys.top; y < keys.bottom; y += 3)
            for (LONG x = keys.left; x < keys.right; x += 3) out.push_back(screen->GetPixel(x, y));
        return out;
    };
    const auto drawn = pixels();
    ASSERT_TRUE(Screenshot(std::string("/tmp/module_") + GetParam().name + ".png"));
    const size_t distinct = std::set<COLORREF>(drawn.begin(), drawn.end()).size();
    // Guards the comparison at the end: two equal but blank pictures would otherwise pass.
    EXPECT_GT(distinct, 4u) << "the keyboard is drawn after the load";

    OnDeviceVoid([&] {
        HDC dc = GetDC(host);
        RECT all{0, 0, c.right, c.bottom};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        ReleaseDC(host, dc);
        // The order is essential. The white fill wipes the keyboard, and validating then empties
        // the update region. Windows wouldn't create a WM_PAINT for such a window, so it is sent
        // by hand. Drawing limited to the update region would leave the window white.
        ValidateRect(host, nullptr);
        SendMessageW(host, WM_PAINT, 0, 0);
    });
    Idle();
    EXPECT_EQ(pixels(), drawn);
}

INSTANTIATE_TEST_SUITE_P(Screens, PaintTest, KfullProfiles(), KfullProfileName);

// ---- the edit box's place and size ----

std::string Str(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

class EditBoxPlaceTest : public KfullProfileTest {
  protected:
    RECT EditRect() {
        HWND e = Edit();
        RECT r{};
        OnDeviceVoid([&] {
            GetWindowRect(e, &r);
            // Converts from screen to the parent's client coordinates, treating the RECT as two
            // points, hence the count of 2.
            MapWindowPoints(nullptr, GetParent(e), reinterpret_cast<POINT*>(&r), 2);
        });
        return r;
    }
    DWORD EditStyle() {
        HWND e = Edit();
        DWORD style = 0;
        OnDeviceVoid([&] { style = DWORD(GetWindowLongW(e, GWL_STYLE)); });
        return style;
    }
};

TEST_P(EditBoxPlaceTest, BoxSitsAtItsDesignPlaceAndTheDisplayKeyEnlargesIt) {
    ASSERT_NE(Edit(), nullptr);
    const int o = ExpectedOrientation();
    const KfullProfile p = GetParam();
    // The plane is always laid out with its long side across, so sizes scale by the longer and
    // shorter side rather than by width and height.
    const LONG L = std::max(p.width, p.height), S = std::min(p.width, p.height);
    const RECT c = HostClient();
    // The design plane is 320 by 240. On a 480 by 640 screen the box 56, 4, 198, 40 becomes 112,
    // 8, 396, 80 before MapBox turns it. Multiplying before dividing keeps the integer division
    // from losing the fraction early.
    const Box box = MapBox(o, {56 * L / 320, 4 * S / 240, 198 * L / 320, 40 * S / 240}, c.right, c.bottom);
    const RECT normal{box.x, box.y, box.x + box.width, box.y + box.height};
    EXPECT_EQ(Str(EditRect()), Str(normal));
    // The skin has the display picture: no border.
    EXPECT_EQ(EditStyle(), EditBoxStyle(o, false, false));
    EXPECT_EQ(EditStyle() & WS_BORDER, 0u);

    // Scales 150 from 96 dpi and rounds to the nearest pixel by adding half the divisor: 96 dpi
    // gives 150, 192 dpi gives 300.
    const LONG grow = (p.dpi * 150 + 48) / 96;
    // The box grows towards the bottom of the plane. On the screen that is down when unturned, to
    // the right for orientation 1 and to the left for 3, where the left edge moves by a negative
    // amount.
    RECT enlarged = normal;
    (o == 0 ? enlarged.bottom : o == 1 ? enlarged.right : enlarged.left) += o == 3 ? -grow : grow;
    TapKey(kDisplayKeyPos.row, kDisplayKeyPos.index);
    EXPECT_EQ(Str(EditRect()), Str(enlarged));
    EXPECT_EQ(EditStyle(), EditBoxStyle(o, true, false));
    EXPECT_EQ(DoneFlags(), std::vector<WPARAM>{0});
    ASSERT_TRUE(Screenshot(std::string("/tmp/module_enlarged_") + p.name + ".png"));

    // The display key toggles, so a second tap must restore the first rectangle and style exactly.
    TapKey(kDisplayKeyPos.row, kDisplayKeyPos.index);
    EXPECT_EQ(Str(EditRect()), Str(normal));
    EXPECT_EQ(EditStyle(), EditBoxStyle(o, false, false));
}

TEST(EditBoxStyleTable, StylesByOrientationAndSize) {
    // Each orientation adds 0x4000 to the one before. Enlarging adds 0x00200000 for orientations 0
    // and 2 but 0x00100000 for 1 and 3, so the two tables don't differ by one fixed bit.
    const DWORD normal[] = {0x50801044, 0x50805044, 0x50809044, 0x5080D044};
    const DWORD enlarged[] = {0x50A01044, 0x50905044, 0x50A09044, 0x5090D044};
    for (int o = 0; o < 4; ++o) {
        EXPECT_EQ(EditBoxStyle(o, false, true), normal[o]) << o;
        EXPECT_EQ(EditBoxStyle(o, true, true), enlarged[o]) << o;
        // 0x00800000 is WS_BORDER, and leaving it out must change nothing else: 0x50A01044 becomes
        // 0x50201044.
        EXPECT_EQ(EditBoxStyle(o, true, false), enlarged[o] & ~0x00800000u) << o;
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, EditBoxPlaceTest, KfullProfiles(), KfullProfileName);

// ---- the reset question ----

class ResetTest : public KfullTest {
  protected:
    void SetUp() override {
        KfullTest::SetUp();
        // Puts the program in place whose log the test reads to learn whether and how it was
        // started.
        Install(KFULLINTL_MODULE, u"\\Windows\\lxintl.exe");
    }
};

TEST_F(ResetTest, YesStartsTheManagerWithHalNoStartsNothing) {
    // The answer must be queued before the request is posted, so that it is waiting when the box
    // opens.
    lx::shell::AnswerNextMessageBox(Dev(), u"No");
    PostHost(FULLKBD_RESET);
    EXPECT_TRUE(ReadLines(KFULLINTL_LOG).empty());
    lx::shell::AnswerNextMessageBox(Dev(), u"Yes");
    PostHost(FULLKBD_RESET);
    // Exactly one line is expected, so the refused first question must not have started anything
    // late either.
    EXPECT_EQ(ReadLines(KFULLINTL_LOG), std::vector<std::string>{"run HAL"});
    // Both queued answers must be used up. An empty log after "No" would otherwise also fit a
    // question that was never asked.
    EXPECT_EQ(lx::shell::PendingMessageBoxAnswers(Dev()), 0u) << "each question showed a box";
    EXPECT_NE(Host(), nullptr);
}

}  // namespace
