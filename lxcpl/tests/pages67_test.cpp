// The Suggest words, Keyboard options and Gestures pages: what each shows for stored, missing and
// nonsense values, what it saves, and what the keyboards then do with it (a stroke on the full-screen
// keyboard, a held key in the input panel).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "display/session.h"
#include "kbd_pages_fixture.h"
#include "lx/commctrl_trackbar.h"
#include "lx/sip.h"
#include "lxcpl_res.h"
#include "page_gestures.h"
#include "pages67_res.h"
#include "shell/sip.h"

namespace lxcpl::test {
namespace {

// Opens the applet's sheet on a simulated device, shows single pages by their dialog id, and
// compares the controls and the registry before and after Done. In the table-driven suites each
// case brings its own registry text through ExtraReg, which has to be there before the sheet opens
// because the pages read it while loading. Three tests carry on from a page to what follows it:
// the help viewer, a stroke on the full-screen keyboard and a held key in the input panel. The
// suite at the end shows each page in three languages on two screens and measures its controls.
// The helpers share the open sheet through sheet_, so OpenSheet has to come before ShowPageId.
constexpr const char16_t* kSip = u"ControlPanel\\Sip";

class Pages67Test : public PagesTest {
  protected:
    // Shows the page made from a dialog resource and returns its dialog.
    HWND ShowPageId(int dialog) {
        HWND page = nullptr;
        OnDeviceVoid([&] {
            // The page is picked by its dialog id, so the tests do not depend on the order of the
            // tabs. If the sheet refuses the id, the result stays null. Idle afterwards lets the
            // page finish its pending messages before a test reads its controls.
            if (SendMessageW(sheet_, PSM_SETCURSELID, 0, LPARAM(dialog)))
                page = reinterpret_cast<HWND>(SendMessageW(sheet_, PSM_GETCURRENTPAGEHWND, 0, 0));
        });
        Idle();
        return page;
    }
    HWND Open(int dialog) {
        OpenSheet();
        HWND page = ShowPageId(dialog);
        // An expectation and not an assertion, because gtest's ASSERT macros return without a
        // value and cannot be used in a function that returns one. The caller still gets the null
        // page.
        EXPECT_NE(page, nullptr);
        return page;
    }
    std::u16string Text(HWND dialog, int id) {
        char16_t text[128] = {};
        OnDeviceVoid([&] { GetDlgItemTextW(dialog, id, text, 128); });
        return text;
    }
    int BarPos(HWND dialog, int id) {
        int pos = 0;
        OnDeviceVoid([&] { pos = int(SendMessageW(GetDlgItem(dialog, id), TBM_GETPOS, 0, 0)); });
        return pos;
    }
    bool Visible(HWND dialog, int id) {
        bool on = false;
        // IsWindowVisible is also false when a parent is hidden, so this tells something about the
        // control only while its page is the one shown.
        OnDeviceVoid([&] { on = IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; });
        return on;
    }
    // The middle of a control on the screen.
    POINT Centre(HWND dialog, int id) {
        RECT r{};
        OnDeviceVoid([&] { GetWindowRect(GetDlgItem(dialog, id), &r); });
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    std::string Session(const std::string& script) {
        std::ostringstream out;
        const auto r = lx::display::RunSession(Dev(), script, out);
        // A failed script reports the line that failed and all output so far, since the script
        // text alone does not show how far it got.
        EXPECT_TRUE(r.ok) << r.line << ": " << r.error << "\n" << out.str();
        return out.str();
    }
    // Taps a tab by its text, first scrolling the tabs with their right arrow as a person does until it
    // shows.
    void ChooseTab(const std::string& text) {
        // Runs the script directly and not through Session, because a tab that is still out of
        // sight is expected here and must not fail the test. Each miss scrolls once, and after
        // eight misses the failure is reported.
        for (int i = 0; i < 8; ++i) {
            std::ostringstream out;
            if (lx::display::RunSession(Dev(), "choose " + text + "\n", out).ok) return;
            Session("tap 232 283\n");
        }
        ADD_FAILURE() << "no tab " << text;
    }
    void StartControlPanel() {
        Install("ctlpnl.exe", u"\\Windows\\ctlpnl.exe", true);
        // An assertion in a helper only leaves the helper: the calling test is marked as failed
        // but goes on.
        ASSERT_NE(Dev().Start(u"\\Windows\\ctlpnl.exe", u"lxcpl.cpl,0"), nullptr);
        Idle();
    }
};

// ---- Suggest words ----

struct SuggestCase {
    const char* name;
    std::string reg;  // Options values (and the device's own SuggWords) as .reg lines
    bool enable, space, accents, save;
    // The texts selected in the three lists, not the stored numbers: "Left", for example, is
    // stored as 3.
    std::u16string words, after, position;
    bool hide;
    // What Done writes back.
    DWORD wantWords, wantAfter, wantPos, wantEnable;
};

class SuggestLoadTest : public Pages67Test, public ::testing::WithParamInterface<SuggestCase> {
  protected:
    std::string ExtraReg() override { return GetParam().reg; }
};

TEST_P(SuggestLoadTest, ShowsTheStoredValuesOrTheDefaultsAndSavesValidOnes) {
    const SuggestCase& c = GetParam();
    HWND page = Open(IDD_SUGGEST);
    // The position is stored as the row counted from 1: Right is 1, Center 2 and Left 3.
    EXPECT_EQ(ComboEntries(page, IDC_SUG_POSITION),
              (std::vector<std::u16string>{u"Right", u"Center", u"Left"}));
    EXPECT_EQ(ComboEntries(page, IDC_SUG_WORDS).size(), 13u);
    EXPECT_EQ(ComboEntries(page, IDC_SUG_AFTER).back(), u"5");
    EXPECT_EQ(Checked(page, IDC_SUG_ENABLE), c.enable);
    EXPECT_EQ(Checked(page, IDC_SUG_SPACE), c.space);
    EXPECT_EQ(Checked(page, IDC_SUG_DIACRITICS), c.accents);
    EXPECT_EQ(Checked(page, IDC_SUG_SAVE), c.save);
    EXPECT_EQ(Selected(page, IDC_SUG_WORDS), c.words);
    EXPECT_EQ(Selected(page, IDC_SUG_AFTER), c.after);
    EXPECT_EQ(Selected(page, IDC_SUG_POSITION), c.position);
    EXPECT_EQ(Checked(page, IDC_SUG_HIDE), c.hide);
    // Read before Done, so that the comparison at the end is with what was there before the save.
    // If the value did not exist, it must not have been created either.
    const std::optional<DWORD> device = Dword(kSip, u"SuggWords");
    Done();
    EXPECT_EQ(Dword(kOptions, u"SuggWords"), c.wantWords);
    EXPECT_EQ(Dword(kOptions, u"SuggAfter"), c.wantAfter);
    EXPECT_EQ(Dword(kOptions, u"SuggPos"), c.wantPos);
    EXPECT_EQ(Dword(kOptions, u"SuggEnable"), c.wantEnable);
    EXPECT_EQ(Dword(kOptions, u"AddSpace"), c.space ? 1u : 0u);
    EXPECT_EQ(Dword(kOptions, u"Diacritics"), c.accents ? 1u : 0u);
    EXPECT_EQ(Dword(kOptions, u"SaveWords"), c.save ? 1u : 0u);
    // Saved unchanged, the device's own value is left as it was.
    EXPECT_EQ(Dword(kSip, u"SuggWords"), device);
}

// Opens the Options section, so value lines have to follow it directly, and a blank line ends
// them.
const std::string kOpt = "[HKEY_CURRENT_USER\\SOFTWARE\\Talvero\\Lexora\\Options]\n";
// "Missing" shows the defaults. "Stored" sets each option to something other than its default, so
// an option the page failed to read would show up. "Nonsense" goes outside the ranges: 0 words
// where the list has 13 rows, 9 where its last entry is 5, position 4 of 3. The two oversized
// switches also show their defaults, on for 7 and off for ffffffff. The hide box is unchecked only
// where the device's own SuggWords is 1; a 0 or a missing value checks it.
INSTANTIATE_TEST_SUITE_P(
    Values, SuggestLoadTest,
    ::testing::Values(
        SuggestCase{"Missing", "", true, true, false, true, u"10", u"2", u"Right", true, 10, 2, 1, 1},
        SuggestCase{"Stored",
                    kOpt + "\"SuggEnable\"=dword:0\n\"SuggWords\"=dword:0000000d\n\"SuggAfter\"=dword:1\n"
                           "\"AddSpace\"=dword:0\n\"Diacritics\"=dword:1\n\"SaveWords\"=dword:0\n"
                           "\"SuggPos\"=dword:3\n\n"
                           "[HKEY_CURRENT_USER\\ControlPanel\\Sip]\n\"SuggWords\"=dword:1\n\n",
                    false, false, true, false, u"13", u"1", u"Left", false, 13, 1, 3, 0},
        SuggestCase{"Nonsense",
                    kOpt + "\"SuggEnable\"=dword:7\n\"SuggWords\"=dword:0\n\"SuggAfter\"=dword:9\n"
                           "\"Diacritics\"=dword:ffffffff\n\"SuggPos\"=dword:4\n\n"
                           "[HKEY_CURRENT_USER\\ControlPanel\\Sip]\n\"SuggWords\"=dword:0\n\n",
                    true, true, false, true, u"10", u"2", u"Right", true, 10, 2, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

class SuggestPageTest : public Pages67Test {};

// A value named like a whole key path directly under the local machine, and the device's word-completion
// value of that key, are both left alone: the page has no business with either.
TEST_F(SuggestPageTest, LeavesTheLocalMachinesWordCompletionValuesAlone) {
    // Backslashes are allowed in the name of a value, though not in the name of a key, so this is
    // a single value directly under the root. It holds 5 and the real one 6, so writing one over
    // the other would show.
    const std::u16string odd = u"\\SOFTWARE\\Microsoft\\CompIME\\SuggWords";
    SetDword(HKEY_LOCAL_MACHINE, u"", odd.c_str(), 5);
    SetDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\CompIME", u"SuggWords", 6);
    Open(IDD_SUGGEST);
    Done();
    EXPECT_EQ(Dword(HKEY_LOCAL_MACHINE, u"", odd.c_str()), 5u);
    EXPECT_EQ(Dword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\CompIME", u"SuggWords"), 6u);
}

TEST_F(SuggestPageTest, TappingTheHelpPictureOpensTheHelpViewer) {
    Install("peghelp.exe", u"\\Windows\\peghelp.exe", true);
    HWND page = Open(IDD_SUGGEST);
    // Without a viewer before the tap, the one found afterwards must come from the tap.
    ASSERT_EQ(FindTop(u"PegHelp", nullptr), nullptr);
    const POINT help = Centre(page, IDC_SUG_HELP);
    Tap(help.x, help.y);
    EXPECT_NE(FindTop(u"PegHelp", nullptr), nullptr);
}

// Unchecking the box shows the device's own suggestions again: written, and a soft reset is asked for
// when the control panel leaves the applet. Checked again by a person, nothing is written or asked.
struct HideCase {
    const char* name;
    bool tapBox;
    // Empty means that the value still does not exist after Done.
    std::optional<DWORD> wantDevice;
    bool resetAsked;
};

class SuggestHideTest : public Pages67Test, public ::testing::WithParamInterface<HideCase> {};

TEST_P(SuggestHideTest, TheDevicesSuggestionsChangeOnlyWithTheBoxAndThenNeedAReset) {
    // The control panel hosts the sheet here because it is the one that asks for the reset when it
    // leaves the applet.
    StartControlPanel();
    ChooseTab("Suggest words");
    std::string script;
    if (GetParam().tapBox) script += "choose Hide original Windows CE suggestions\n";
    // The answer has to be queued before the tap on Done, which leads to the question. It is No,
    // so the device is not reset and the registry can still be read.
    script += "answer No\ntap 228 12\n";
    Session(script);
    EXPECT_EQ(FindTop(u"Dialog", kSheetTitle), nullptr) << "Done closed the sheet";
    EXPECT_EQ(Dword(kSip, u"SuggWords"), GetParam().wantDevice);
    // Counts the answers not used up: 0 means the question came and took the No, 1 means it was
    // never asked.
    EXPECT_EQ(lx::shell::PendingMessageBoxAnswers(Dev()), GetParam().resetAsked ? 0u : 1u);
    EXPECT_EQ(Dword(kOptions, u"SuggWords"), 10u);
}

INSTANTIATE_TEST_SUITE_P(Box, SuggestHideTest,
                         ::testing::Values(HideCase{"Unchecked", true, 1u, true},
                                           HideCase{"Untouched", false, std::nullopt, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Keyboard options ----

struct OptionsCase {
    const char* name;
    std::string reg;
    int rate, delay, reco, recoRate;  // the bars' positions, which Done also stores
};

class OptionsLoadTest : public Pages67Test, public ::testing::WithParamInterface<OptionsCase> {
  protected:
    std::string ExtraReg() override { return GetParam().reg; }
};

TEST_P(OptionsLoadTest, BarsShowTheStoredValueOrTwoAndDoneStoresThePositions) {
    const OptionsCase& c = GetParam();
    HWND page = Open(IDD_OPTIONS);
    EXPECT_EQ(BarPos(page, IDC_OPT_KBDRATE), c.rate);
    EXPECT_EQ(BarPos(page, IDC_OPT_KBDDELAY), c.delay);
    EXPECT_EQ(BarPos(page, IDC_OPT_RECODELAY), c.reco);
    EXPECT_EQ(BarPos(page, IDC_OPT_RECORATE), c.recoRate);
    EXPECT_TRUE(Visible(page, IDC_OPT_RECODELAY));
    // The controls of the fourth bar are hidden, yet its position is loaded above and stored by
    // Done like the others, so a stored RecoRate is not lost.
    for (int id : {IDC_OPT_RECORATE, IDC_OPT_RECORATE_LABEL, IDC_OPT_RECORATE_MIN, IDC_OPT_RECORATE_MAX})
        EXPECT_FALSE(Visible(page, id)) << id;
    Done();
    EXPECT_EQ(Dword(kOptions, u"KbdRate"), DWORD(c.rate));
    EXPECT_EQ(Dword(kOptions, u"KbdDelay"), DWORD(c.delay));
    EXPECT_EQ(Dword(kOptions, u"RecoTimeout"), DWORD(c.reco));
    EXPECT_EQ(Dword(kOptions, u"RecoRate"), DWORD(c.recoRate));
}

// The valid positions are 1 to 5. "Stored" uses both ends, and "Nonsense" has 0 and 6 just beyond
// them as well as two numbers with the top bit set, which must not be taken as negative or cut to
// size. All four then show 2.
INSTANTIATE_TEST_SUITE_P(
    Values, OptionsLoadTest,
    ::testing::Values(OptionsCase{"Missing", "", 2, 2, 2, 2},
                      OptionsCase{"Stored",
                                  kOpt +
                                      "\"KbdRate\"=dword:1\n\"KbdDelay\"=dword:5\n\"RecoTimeout\"=dword:3\n"
                                      "\"RecoRate\"=dword:4\n\n",
                                  1, 5, 3, 4},
                      OptionsCase{"Nonsense",
                                  kOpt + "\"KbdRate\"=dword:0\n\"KbdDelay\"=dword:6\n\"RecoTimeout\"=dword:"
                                         "ffffffff\n\"RecoRate\"=dword:80000002\n\n",
                                  2, 2, 2, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Gestures ----

struct GestureCase {
    const char* name;
    std::string reg;  // the one stored value, for direction k
    // Added to the first control id of each kind to get this direction's box, list and sample, and
    // appended to "Gesture" for the name of its value.
    int k;
    bool checked;
    std::u16string action, sample;
    DWORD saved;
};

class GestureLoadTest : public Pages67Test, public ::testing::WithParamInterface<GestureCase> {
  protected:
    // A case holds only its value line. The section header goes in front of it, and a case without
    // a value adds no section at all.
    std::string ExtraReg() override { return GetParam().reg.empty() ? "" : kOpt + GetParam().reg + "\n"; }
};

TEST_P(GestureLoadTest, ShowsTheStoredActionWithItsBoxAndSampleAndSavesIt) {
    const GestureCase& c = GetParam();
    HWND page = Open(IDD_GESTURES);
    EXPECT_EQ(ComboEntries(page, IDC_GES_LIST + c.k).size(), kGestureActions.size());
    EXPECT_EQ(Checked(page, IDC_GES_BOX + c.k), c.checked);
    // The list can be used only while the direction's box is checked, so both follow the same
    // flag.
    EXPECT_EQ(Enabled(page, IDC_GES_LIST + c.k), c.checked);
    EXPECT_EQ(Selected(page, IDC_GES_LIST + c.k), c.action);
    EXPECT_EQ(Text(page, IDC_GES_SAMPLE + c.k), c.sample);
    Done();
    EXPECT_EQ(Dword(kOptions, (u"Gesture" + lx::FromUtf8(std::to_string(c.k))).c_str()), c.saved);
    // Directions never set are saved as Capital, off.
    EXPECT_EQ(Dword(kOptions, c.k == 7 ? u"Gesture0" : u"Gesture7"), 3u);
}

// The low word of a value is the number of the action, 0x10000 means switched on, and 0x20000
// marks an accent as opposed to a key action. So 0x30005 is accent 5, Diaeresis, switched on, and
// a plain 3 is Capital, switched off. 0x10011 asks for number 0x11 among the key actions, which
// has none, and 0x80010003 carries a bit outside these fields. Both are shown and saved as 3.
INSTANTIATE_TEST_SUITE_P(
    Values, GestureLoadTest,
    ::testing::Values(
        GestureCase{"DownDiaeresis", "\"Gesture2\"=dword:00030005\n", 2, true, u"Diaeresis", u"\u00E4",
                    0x30005},
        GestureCase{"UpCapital", "\"Gesture6\"=dword:00010003\n", 6, true, u"Capital", u"", 0x10003},
        GestureCase{"UpCapitalOff", "\"Gesture6\"=dword:00000003\n", 6, false, u"Capital", u"", 3},
        GestureCase{"LeftArrowOn", "\"Gesture0\"=dword:00010008\n", 0, true, u"Arrow left", u"", 0x10008},
        GestureCase{"TopLeftGreek", "\"Gesture7\"=dword:00030010\n", 7, true, u"Dialitika and tonos",
                    u"\u03B0", 0x30010},
        GestureCase{"Missing", "", 3, false, u"Capital", u"", 3},
        // Values that name no action show as never set, so that a valid value is saved.
        GestureCase{"AllBits", "\"Gesture4\"=dword:ffffffff\n", 4, false, u"Capital", u"", 3},
        GestureCase{"KeyKindAccent", "\"Gesture5\"=dword:00010011\n", 5, false, u"Capital", u"", 3},
        GestureCase{"HighBits", "\"Gesture1\"=dword:80010003\n", 1, false, u"Capital", u"", 3}),
    [](const auto& info) { return std::string(info.param.name); });

class GesturesPageTest : public Pages67Test {};

TEST_F(GesturesPageTest, TheBoxEnablesTheListAndAChosenRowShowsItsSample) {
    HWND page = Open(IDD_GESTURES);
    // The box is tapped with the pen and not set by a message, so the page has to react to the
    // click by enabling the list.
    const POINT box = Centre(page, IDC_GES_BOX + 4);
    Tap(box.x, box.y);
    EXPECT_TRUE(Checked(page, IDC_GES_BOX + 4));
    EXPECT_TRUE(Enabled(page, IDC_GES_LIST + 4));
    Choose(page, IDC_GES_LIST + 4, 9);
    EXPECT_EQ(Text(page, IDC_GES_SAMPLE + 4), u"\u010D");
    // This action has no sample, so the letter from the previous choice has to be cleared.
    Choose(page, IDC_GES_LIST + 4, 1);
    EXPECT_EQ(Text(page, IDC_GES_SAMPLE + 4), u"");
    Tap(box.x, box.y);
    EXPECT_FALSE(Enabled(page, IDC_GES_LIST + 4));
    // The row is chosen while the list is disabled. The action is kept all the same, only without
    // the on bit: 0x20000 for an accent plus number 0xA.
    Choose(page, IDC_GES_LIST + 4, 18);
    Done();
    EXPECT_EQ(Dword(kOptions, u"Gesture4"), 0x2000Au) << "Ogonek, off";
}

// The stroke up set by a tap on the page writes a capital on the full-screen keyboard; the stroke down,
// left off, types the key's own letter.
TEST_F(GesturesPageTest, AGestureTurnedOnByTapDrivesTheFullScreenKeyboardsStroke) {
    HWND page = Open(IDD_GESTURES);
    const POINT box = Centre(page, IDC_GES_BOX + 6);
    Tap(box.x, box.y);
    Done();
    // Capital is already the action of a direction never set, so checking the box is enough to get
    // 0x10000 + 3. The stroke down keeps the plain 3, switched off.
    ASSERT_EQ(Dword(kOptions, u"Gesture6"), 0x10003u);
    ASSERT_EQ(Dword(kOptions, u"Gesture2"), 3u);

    // The keyboard starts after Done, so the values it finds are the ones the page has saved.
    InstallKeyboard();
    StartNote();
    StartKeyboard();
    HWND host = KeyboardHost();
    ASSERT_NE(host, nullptr);
    // Strokes from the middle of the key 'a', 40 plane pixels up or down, longer than the gesture length.
    lxkfull::KeyGrid grid = lxkfull::MakeKeyGrid();
    // Brings the grid to the 320 by 240 plane in which the strokes are measured. PlaneToScreen
    // then maps each point to the host's client area, where the pen is injected.
    lxkfull::ScaleGrid(grid, 320, 240);
    const RECT key = grid.At({4, 0})->rect;
    const POINT from{(key.left + key.right) / 2, (key.top + key.bottom) / 2};
    RECT client{};
    OnDeviceVoid([&] { GetClientRect(host, &client); });
    // One whole stroke: the pen goes down on the key, moves and is lifted at the end point. In the
    // plane y grows downwards, so -40 is a stroke up.
    auto stroke = [&](int dy) {
        const POINT down = lxkfull::PlaneToScreen(1, from, client.right, client.bottom);
        const POINT to = lxkfull::PlaneToScreen(1, {from.x, from.y + dy}, client.right, client.bottom);
        lx::user::InjectPen(Dev(), down.x, down.y, lx::user::PenAction::Down);
        lx::user::InjectPen(Dev(), to.x, to.y, lx::user::PenAction::Move);
        lx::user::InjectPen(Dev(), to.x, to.y, lx::user::PenAction::Up);
        Idle();
    };
    // The stroke up comes first, which gives the expected order: the capital "A", then the plain
    // "a".
    stroke(-40);
    stroke(40);
    std::u16string text;
    OnDeviceVoid([&] {
        char16_t buf[64] = {};
        // The keyboard's edit box is the host's one child window.
        if (HWND edit = GetWindow(host, GW_CHILD)) GetWindowTextW(edit, buf, 64);
        text = buf;
    });
    Screenshot("gestures_keyboard_qvga");
    EXPECT_EQ(text, u"Aa");
}

// ---- Saved only when shown ----

TEST_F(Pages67Test, OnlyThePagesShownSave) {
    OpenSheet();
    ShowPageId(IDD_OPTIONS);
    Done();
    EXPECT_EQ(Dword(kOptions, u"KbdDelay"), 2u);
    EXPECT_FALSE(Dword(kOptions, u"SuggWords"));
    EXPECT_FALSE(Dword(kOptions, u"Gesture0"));

    // A second sheet shows two pages before Done. Both save, although only the last one is in
    // front when the sheet closes.
    OpenSheet();
    ShowPageId(IDD_GESTURES);
    ShowPageId(IDD_SUGGEST);
    Done();
    EXPECT_EQ(Dword(kOptions, u"SuggWords"), 10u);
    EXPECT_EQ(Dword(kOptions, u"Gesture0"), 3u);
}

// ---- The repeat delay in the input panel ----

// The input panel with the product's keyboard serving slot 1, on top of the pages' device.
class RepeatTest : public Pages67Test {
  protected:
    std::string ExtraReg() override {
        std::ifstream in(std::string(LEXORA_SOURCE_DIR) + "/device/image/factory.d/30_sip.reg");
        std::stringstream text;
        text << in.rdbuf();
        std::string sip = text.str();
        // Drops the first line of the file, because the text here has to start with a section like
        // the other ExtraReg texts. If there is no line break, find returns npos, npos + 1 wraps
        // to 0, and the text is kept whole.
        sip = sip.substr(std::min(sip.size(), sip.find('\n') + 1));
        const std::string key = "[HKEY_CLASSES_ROOT\\CLSID\\{9E4EC450-247F-11D2-9594-204C4F4F5020}";
        return sip + key + "]\n@=\" English\"\n\n" + key + "\\InprocServer32]\n@=\"lxkbd.dll\"\n\n" + key +
               "\\IsSIPInputMethod]\n@=\"1\"\n\n" + kOpt + "\"SuggEnable\"=dword:0\n\n";
    }
};

TEST_F(RepeatTest, TheDelaySetOnThePageIsWhatTheInputPanelWaitsBeforeRepeating) {
    Install("kbdim.dll", u"\\Windows\\kbdim.dll", true);
    Install("lxkbd.dll", u"\\Windows\\lxkbd.dll");
    HWND page = Open(IDD_OPTIONS);
    OnDeviceVoid([&] {
        HWND bar = GetDlgItem(page, IDC_OPT_KBDDELAY);
        // Setting the position by message moves the thumb but does not tell the page. The
        // WM_HSCROLL posted next is what the bar would send when a person lets go of it, with the
        // bar's handle to say which one moved.
        SendMessageW(bar, TBM_SETPOS, TRUE, 5);
        PostMessageW(page, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(bar));
    });
    // The notice was posted and not sent, so it has to be handled before Done.
    Idle();
    Done();
    ASSERT_EQ(Dword(kOptions, u"KbdDelay"), 5u);

    // Started only now, so that the panel's keyboard finds the delay of 5 already saved.
    lx::shell::StartSip(Dev());
    Idle();
    HWND target = StartTypingTarget(u"LxRepeatTarget", 0, 26, 240, 188);
    OnDeviceVoid([&] {
        // The same class id that ExtraReg registers with lxkbd.dll, written as a structure. Its
        // last byte 0x20 is the slot's number in the key's name.
        const CLSID slot1 = {0x9e4ec450, 0x247f, 0x11d2, {0x95, 0x94, 0x20, 0x4c, 0x4f, 0x4f, 0x50, 0x20}};
        EXPECT_TRUE(SipSetCurrentIM(const_cast<CLSID*>(&slot1)));
    });
    Idle();
    OnDeviceVoid([&] { EXPECT_TRUE(SipShowIM(SIPF_ON)); });
    Idle();
    RECT panel{};
    OnDeviceVoid([&] { GetWindowRect(GetWindow(lx::shell::SipWindow(Dev()), GW_CHILD), &panel); });
    // A letter key in the middle row of the letters.
    const LONG rowH = (panel.bottom - panel.top) / 5;
    // The panel is taken as five equal rows. The point lies half a row into the third one, and a
    // sixth of the width from the left: 40 pixels in on a panel 240 wide.
    const POINT key{panel.left + 5 * (panel.right - panel.left) / 30, panel.top + 2 * rowH + rowH / 2};
    // Only characters from the press below may be counted.
    lx::test::MessageLog().clear();
    // Held on the simulated clock only: the device left to go idle would repeat for as long as it may run.
    lx::user::InjectPen(Dev(), key.x, key.y, lx::user::PenAction::Down);
    Advance(1240);
    // One character from the press itself after 1240 ms and a second one by 1260 ms: the repeat
    // has to fall within these 20 ms, around the expected 1250.
    EXPECT_EQ(CharsOf(target).size(), 1u) << "no repeat within the delay of step 5";
    Advance(20);
    EXPECT_EQ(CharsOf(target).size(), 2u) << "the first repeat after 1250 ms";
    // Lifting the pen ends the repeating, without which the Idle after it would not come to rest.
    lx::user::InjectPen(Dev(), key.x, key.y, lx::user::PenAction::Up);
    Idle();
}

// ---- How the pages look ----

struct Look {
    Screen screen;
    const char* lcid;  // null for English
    const char* name;
    // The label of the first gesture box, which shows that the page really came up in the case's
    // language.
    std::u16string gesturesLeft;
};

class PagesLookTest : public Pages67Test, public ::testing::WithParamInterface<Look> {
  protected:
    Screen Profile() const override { return GetParam().screen; }
    std::string ExtraReg() override {
        if (!GetParam().lcid) return "";
        return TranslationReg(GetParam().lcid);
    }
    void SetUp() override {
        Pages67Test::SetUp();
        // An assertion that fails in the base SetUp only returns from there, so it is checked for
        // here before files are installed on a device that may not be ready.
        if (HasFatalFailure() || !GetParam().lcid) return;
        InstallTranslation(GetParam().lcid);
    }
    // Every visible control of a page lies inside the page, and no two texts overlap.
    void ExpectNothingClipped(HWND page) {
        OnDeviceVoid([&] {
            RECT frame{};
            GetWindowRect(page, &frame);
            std::vector<std::pair<int, RECT>> shown;
            for (HWND c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                // Controls a page hides, such as the fourth bar of the options page, may share
                // their place with others and do not count.
                if (!IsWindowVisible(c)) continue;
                RECT r{};
                GetWindowRect(c, &r);
                const int id = GetDlgCtrlID(c);
                EXPECT_LE(r.right, frame.right) << "control " << id << " runs off the page";
                // The header is held to the page's right edge but takes no part in the comparison
                // for overlaps.
                if (id != IDC_HEADER) shown.push_back({id, r});
            }
            for (size_t i = 0; i < shown.size(); ++i)
                for (size_t j = i + 1; j < shown.size(); ++j) {
                    const RECT& a = shown[i].second;
                    const RECT& b = shown[j].second;
                    // The comparisons are strict, so controls that merely touch do not overlap: a
                    // bottom edge at 40 and a top edge at 40 are fine. Starting j at i + 1
                    // compares each pair once.
                    EXPECT_FALSE(a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
                        << "controls " << shown[i].first << " and " << shown[j].first << " overlap";
                }
        });
    }
};

TEST_P(PagesLookTest, EveryPageFitsAndShowsItsTexts) {
    const Look& l = GetParam();
    OpenSheet();
    const std::string suffix = std::string(l.name) + "_" + l.screen.name;
    for (int dialog : {IDD_SUGGEST, IDD_OPTIONS, IDD_GESTURES}) {
        HWND page = ShowPageId(dialog);
        ASSERT_NE(page, nullptr);
        ExpectNothingClipped(page);
        if (dialog == IDD_GESTURES) {
            EXPECT_EQ(Text(page, IDC_GES_BOX), l.gesturesLeft);
            Choose(page, IDC_GES_LIST + 2, 13);
        }
        Screenshot("pages67_" + std::to_string(dialog) + "_" + suffix);
    }
    Done();
}

// The language alone would name two tests alike, and gtest needs unique names, so the screen's
// name is added to it.
INSTANTIATE_TEST_SUITE_P(
    Screens, PagesLookTest,
    ::testing::Values(Look{kQvga, nullptr, "English", u"Left:"}, Look{kVga, nullptr, "English", u"Left:"},
                      Look{kQvga, "0405", "Czech", u"Vlevo:"}, Look{kVga, "0405", "Czech", u"Vlevo:"},
                      Look{kQvga, "0407", "German", u"Links:"}, Look{kVga, "0407", "German", u"Links:"}),
    [](const auto& info) { return std::string(info.param.name) + info.param.screen.name; });

}  // namespace
}  // namespace lxcpl::test
