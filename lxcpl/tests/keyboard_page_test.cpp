// The Keyboard page through the sheet as KbdSettings opens it: the active layouts loaded and registered as
// input methods, the add-layout and dictionary dialogs, removing rows, the skin and font settings, the
// hardware keyboard switch in both modes, the layout file scan, and the keyboard cycling the layouts the
// page saved.
#include <gtest/gtest.h>

#include "kbd_pages_fixture.h"
#include "keyboard_res.h"
#include "page_keyboard.h"

namespace lxcpl::test {
namespace {

using Rows = std::vector<std::vector<std::u16string>>;
constexpr int kKeyboardPage = 1;
// The class id of the input methods without its last hex digit and closing brace, which ClassOf
// adds.
const std::u16string kClass = u"CLSID\\{9e4ec450-247f-11d2-9594-204c4f4f502";

std::u16string ClassOf(int position) {
    // Positions run from 0 to 15 and become the last hex digit: 2 gives an id ending in 5022}, 10
    // one ending in 502a}. The values under Active count from 1, so the layout in value "3"
    // belongs to ClassOf(2).
    return kClass + u"0123456789abcdef"[position] + u"}";
}

class KeyboardPageTest : public PagesTest {
  protected:
    HWND OpenPage() {
        OpenSheet();
        return ShowPage(kKeyboardPage);
    }
    // Two columns: the layout's name and the name of its dictionary, which is empty if it has
    // none.
    Rows Layouts(HWND page) { return ListRows(page, IDC_KBD_LIST, 2); }
    std::optional<std::u16string> ActiveValue(int n) {
        return String(kActive, lx::FromUtf8(std::to_string(n)).c_str());
    }
};

// ---- loading and registering the active layouts ----

class GappedActiveTest : public KeyboardPageTest {
  protected:
    // "2" names a layout that is gone and "4" follows a gap; a stale class sits at position 2.
    std::string ExtraReg() override {
        return "[HKEY_CURRENT_USER\\SOFTWARE\\Talvero\\Lexora\\Active]\n\"2\"=\"Gone\"\n\"3\"=\"Czech\"\n"
               "\"5\"=\"German\"\n\n"
               "[HKEY_CLASSES_ROOT\\CLSID\\{9e4ec450-247f-11d2-9594-204c4f4f5022}\\InprocServer32]\n"
               "@=\"lxkbd.dll\"\n\n";
    }
};

TEST_F(GappedActiveTest, LoadsToTheFirstGapDropsMissingLayoutsAndSavesWithoutGaps) {
    HWND page = OpenPage();
    // Value "2" is skipped because its layout does not exist, "3" gives Czech, and the missing "4"
    // ends the loading, so German in "5" is not reached.
    EXPECT_EQ(Layouts(page),
              (Rows{{u"En English (US)", u"English (US)"}, {u"Cs Czech (QWERTZ)", u"\u010Ce\u0161tina"}}));
    Done();
    EXPECT_EQ(ActiveValue(1), u"English");
    EXPECT_EQ(ActiveValue(2), u"Czech");
    // Czech moved from "3" to "2", so the save has to delete the old "3" and "5" and not just
    // write the new values.
    for (int n = 3; n <= 16; ++n) EXPECT_FALSE(ActiveValue(n)) << n;
    EXPECT_EQ(Dword(kActive, u"Active"), 1u) << "the layout in use is the keyboard's";
    // The class's default value is the layout's name with a space in front.
    EXPECT_EQ(String(HKEY_CLASSES_ROOT, ClassOf(0), u""), u" En English (US)");
    EXPECT_EQ(String(HKEY_CLASSES_ROOT, ClassOf(0) + u"\\InprocServer32", u""), u"lxkbd.dll");
    EXPECT_EQ(String(HKEY_CLASSES_ROOT, ClassOf(0) + u"\\IsSIPInputMethod", u""), u"1");
    EXPECT_EQ(String(HKEY_CLASSES_ROOT, ClassOf(1), u""), u" Cs Czech (QWERTZ)");
    // The stale class at position 2 has to go as well, since only two layouts are left.
    for (int x = 2; x < 16; ++x) EXPECT_FALSE(KeyThere(HKEY_CLASSES_ROOT, ClassOf(x))) << x;
}

class SixteenActiveTest : public KeyboardPageTest {
  protected:
    // Sixteen is as many as the single hex digit in ClassOf can number. The Active section is
    // opened again for each layout and gains one value each time, from "1"="L1" to "16"="L16".
    std::string ExtraReg() override {
        std::string reg;
        for (int n = 1; n <= 16; ++n) {
            const std::string id = "L" + std::to_string(n);
            reg += "[HKEY_CURRENT_USER\\SOFTWARE\\Talvero\\Lexora\\Layouts\\" + id + "]\n\"Text\"=\"Layout " +
                   std::to_string(n) + "\"\n\n";
            reg += "[HKEY_CURRENT_USER\\SOFTWARE\\Talvero\\Lexora\\Active]\n\"" + std::to_string(n) +
                   "\"=\"" + id + "\"\n\n";
        }
        return reg;
    }
};

TEST_F(SixteenActiveTest, AllSixteenAreLoadedAndKept) {
    HWND page = OpenPage();
    EXPECT_EQ(Layouts(page).size(), 16u);
    Done();
    for (int n = 1; n <= 16; ++n) {
        EXPECT_EQ(ActiveValue(n), u"L" + lx::FromUtf8(std::to_string(n))) << n;
        // Value n belongs to class position n - 1, so L16 has the id that ends in f.
        EXPECT_EQ(String(HKEY_CLASSES_ROOT, ClassOf(n - 1), u""),
                  u" Layout " + lx::FromUtf8(std::to_string(n)));
    }
}

// ---- add, remove, dictionary ----

TEST_F(KeyboardPageTest, AddOffersTheLayoutsNotListedYetAndAddsTheCheckedOnes) {
    HWND page = OpenPage();
    Click(page, IDC_KBD_ADD);
    HWND add = InfoDialog();
    ASSERT_NE(add, nullptr);
    // English and Czech are rows of the page already: compared by key name, they are not offered again.
    EXPECT_EQ(ListRows(add, IDC_ADD_LIST, 1), (Rows{{u"De German"}}));
    Screenshot("keyboard_add_qvga");
    // German is the one row offered, so it is row 0 here. On the page it is appended after the two
    // existing rows.
    CheckRow(add, IDC_ADD_LIST, 0, true);
    CloseDialog(add);
    EXPECT_EQ(InfoDialog(), nullptr);
    EXPECT_EQ(Layouts(page).size(), 3u);
    EXPECT_EQ(Layouts(page)[2], (std::vector<std::u16string>{u"De German", u"Deutsch"}));
    // The registry follows at the save.
    EXPECT_FALSE(ActiveValue(3));
    Done();
    EXPECT_EQ(ActiveValue(3), u"German");
    // The third row is registered at position 2.
    EXPECT_EQ(String(HKEY_CLASSES_ROOT, ClassOf(2), u""), u" De German");
}

TEST_F(KeyboardPageTest, RemoveAsksAndDeletesTheCheckedRowsOnYesOnly) {
    HWND page = OpenPage();
    EXPECT_FALSE(Enabled(page, IDC_KBD_REMOVE));
    EXPECT_FALSE(Enabled(page, IDC_KBD_DICT));
    CheckRow(page, IDC_KBD_LIST, 0, true);
    CheckRow(page, IDC_KBD_LIST, 1, true);
    EXPECT_TRUE(Enabled(page, IDC_KBD_REMOVE));
    EXPECT_TRUE(Enabled(page, IDC_KBD_DICT));

    // The answer is queued before the click because the click itself brings up the message box
    // that needs it.
    lx::shell::AnswerNextMessageBox(Dev(), u"No");
    Click(page, IDC_KBD_REMOVE);
    EXPECT_EQ(Layouts(page).size(), 2u);

    lx::shell::AnswerNextMessageBox(Dev(), u"Yes");
    Click(page, IDC_KBD_REMOVE);
    EXPECT_TRUE(Layouts(page).empty());
    // No row is left to act on, so both buttons go back to the state they had before a row was
    // checked.
    EXPECT_FALSE(Enabled(page, IDC_KBD_REMOVE));
    EXPECT_FALSE(Enabled(page, IDC_KBD_DICT));
    Done();
    // Saving an empty list removes the values and the registered classes of both former rows.
    EXPECT_FALSE(ActiveValue(1));
    EXPECT_FALSE(KeyThere(HKEY_CLASSES_ROOT, ClassOf(0)));
    EXPECT_FALSE(KeyThere(HKEY_CLASSES_ROOT, ClassOf(1)));
}

TEST_F(KeyboardPageTest, DictionaryDialogListsUsableDictionariesAndWritesTheCheckedOne) {
    const std::u16string suggest = std::u16string(kInstall) + u"\\Suggest\\";
    std::string small = "suggdict;1;1252;0;Small;\r\n";
    // The header line makes the file a usable dictionary, and the padding fixes its size: 1536 /
    // 1024 = 1.5, shown as "1,50 kB". The other file has no such header.
    small.resize(1536, 'x');
    PutBytes(suggest + u"small.dict", small);
    PutBytes(suggest + u"bad.dict", "not a dictionary");
    const std::u16string english = std::u16string(kLayouts) + u"\\English";

    HWND page = OpenPage();
    SelectRow(page, IDC_KBD_LIST, 0);
    Click(page, IDC_KBD_DICT);
    HWND dict = InfoDialog();
    ASSERT_NE(dict, nullptr);
    Rows rows = ListRows(dict, IDC_DICT_LIST, 3);
    // Sorted by file name so that the checks below do not depend on the order on the screen.
    // Capitals sort before small letters, which puts small.dict last, at index 3. Only this copy
    // is sorted, so its indexes are not row numbers in the dialog.
    std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a[2] < b[2]; });
    ASSERT_EQ(rows.size(), 4u) << "bad.dict is not offered";
    EXPECT_EQ(rows[0][2], u"Czech.dict");
    EXPECT_EQ(rows[0][0], u"\u010Ce\u0161tina");
    EXPECT_EQ(rows[1][0], u"English (US)");
    // Only the unit is checked, so the test does not depend on the exact size of the installed
    // dictionary.
    EXPECT_EQ(rows[1][1].substr(rows[1][1].size() - 3), u" kB");
    EXPECT_EQ(rows[3], (std::vector<std::u16string>{u"Small", u"1,50 kB", u"small.dict"}));
    char16_t file[64] = {}, name[64] = {};
    OnDeviceVoid([&] {
        GetDlgItemTextW(dict, IDC_DICT_FILE, file, 64);
        GetDlgItemTextW(dict, IDC_DICT_NAME, name, 64);
    });
    EXPECT_EQ(std::u16string(file), u"English.ppk");
    EXPECT_EQ(std::u16string(name), u"En English (US)");
    Screenshot("keyboard_dictionary_qvga");

    // Only the layout's own dictionary is checked; moving the check to Czech writes Czech.
    const Rows shown = ListRows(dict, IDC_DICT_LIST, 3);
    // Runs parallel to the rows just read: checks[i] belongs to shown[i]. These are in screen
    // order, as CheckRow needs.
    const std::vector<bool> checks = RowChecks(dict, IDC_DICT_LIST);
    int czech = -1;
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(checks[i], shown[i][2] == u"English.dict") << lx::ToUtf8(shown[i][2]);
        if (shown[i][2] == u"Czech.dict") czech = int(i);
        if (shown[i][2] == u"English.dict") CheckRow(dict, IDC_DICT_LIST, int(i), false);
    }
    // Checked only after the loop has unchecked English, so exactly one row is checked when the
    // dialog closes.
    CheckRow(dict, IDC_DICT_LIST, czech, true);
    CloseDialog(dict);
    // The choice is stored when the dialog closes, without waiting for the sheet's Done as the
    // list of layouts does.
    EXPECT_EQ(String(english, u"Dict"), u"Czech.dict");
    // The page was loaded again and shows the new dictionary's name.
    EXPECT_EQ(Layouts(page)[0][1], u"\u010Ce\u0161tina");

    // With nothing checked the layout has no dictionary any more.
    SelectRow(page, IDC_KBD_LIST, 0);
    Click(page, IDC_KBD_DICT);
    dict = InfoDialog();
    ASSERT_NE(dict, nullptr);
    for (int i = 0; i < int(RowChecks(dict, IDC_DICT_LIST).size()); ++i)
        CheckRow(dict, IDC_DICT_LIST, i, false);
    CloseDialog(dict);
    // The value is deleted, not written as an empty string.
    EXPECT_FALSE(String(english, u"Dict"));
    EXPECT_EQ(Layouts(page)[0][1], u"");
    Done();
}

TEST_F(KeyboardPageTest, DictionaryDialogClosedWithoutChangesKeepsTheDictionary) {
    HWND page = OpenPage();
    SelectRow(page, IDC_KBD_LIST, 1);
    Click(page, IDC_KBD_DICT);
    HWND dict = InfoDialog();
    ASSERT_NE(dict, nullptr);
    CloseDialog(dict);
    // Closing the dialog writes the row that is still checked, so the layout's own dictionary must
    // have been checked on opening or it would be lost here.
    EXPECT_EQ(String(std::u16string(kLayouts) + u"\\Czech", u"Dict"), u"Czech.dict");
    EXPECT_EQ(Layouts(page)[1][1], u"\u010Ce\u0161tina");
    Done();
}

// ---- fonts, skin, hardware keyboard ----

class NonsenseTest : public KeyboardPageTest {
  protected:
    std::string ExtraReg() override {
        // A size that reads as -5 when taken as signed, a style outside the choices and a theme
        // name of 600 characters. Each has to fall back to its own default.
        return "[HKEY_CURRENT_USER\\SOFTWARE\\Talvero\\Lexora\\Options]\n\"KFontSize\"=dword:fffffffb\n"
               "\"KFontStyle\"=dword:00000009\n\"Theme\"=\"" +
               std::string(600, 'q') + "\"\n\n";
    }
};

TEST_F(NonsenseTest, ShowsDefaultsAndSavesValidValues) {
    HWND page = OpenPage();
    EXPECT_EQ(Selected(page, IDC_KBD_FONTSIZE), u"10");
    EXPECT_EQ(Selected(page, IDC_KBD_FONTSTYLE), u"Normal");
    EXPECT_EQ(Selected(page, IDC_KBD_SKIN).substr(0, 5), u"Black");
    Done();
    // The stored number is the row counted from 1: "10" is the third size in the list, so 3 is
    // saved for it.
    EXPECT_EQ(Dword(kOptions, u"KFontSize"), 3u);
    EXPECT_EQ(Dword(kOptions, u"KFontStyle"), 2u);
    EXPECT_EQ(String(kOptions, u"Theme"), u"lxkbdblack96.lxt");
}

class KeyboardScreenTest : public KeyboardPageTest, public ::testing::WithParamInterface<Screen> {
  protected:
    Screen Profile() const override { return GetParam(); }
};

TEST_P(KeyboardScreenTest, SkinListShowsTheScreensVariantAndAChoiceIsInstalledAtOnce) {
    // The skin files come in two variants, told apart by the number that ends their names: 192 for
    // screens of at least 192 dpi, 96 for the rest.
    const bool vga = GetParam().dpi >= 192;
    HWND page = OpenPage();
    std::vector<std::u16string> names;
    for (const auto& e : ComboEntries(page, IDC_KBD_SKIN)) {
        // An entry starts with the skin's name and ends with its file name, so the name is cut at
        // the first space and the variant is read from the last 7 or 6 characters.
        names.push_back(e.substr(0, e.find(u' ')));
        EXPECT_EQ(e.substr(e.size() - (vga ? 7 : 6)), vga ? u"192.lxt" : u"96.lxt");
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Black", u"Ocean", u"Silver"}));
    EXPECT_EQ(Selected(page, IDC_KBD_SKIN).substr(0, 5), u"Black");
    Screenshot(std::string("keyboard_page_") + GetParam().name);

    Choose(page, IDC_KBD_SKIN, EntryStarting(page, IDC_KBD_SKIN, u"Silver"));
    // Row 5 counted from 0 is stored as 6.
    Choose(page, IDC_KBD_FONTSIZE, 5);
    // Saved at once, before the sheet closes.
    const std::u16string silver = vga ? u"lxkbdsilver192.lxt" : u"lxkbdsilver96.lxt";
    EXPECT_EQ(String(kOptions, u"Theme"), silver);
    EXPECT_EQ(Dword(kOptions, u"KFontSize"), 6u);
    // Choosing a skin also puts its files into thmcur, so the settings there must name the new
    // skin while the sheet is still open.
    const std::string ini = FileBytes(std::u16string(kInstall) + u"\\thmcur\\lxtheme.ini");
    EXPECT_NE(ini.find("Name=Silver"), std::string::npos) << ini;
    EXPECT_FALSE(FileBytes(std::u16string(kInstall) + u"\\thmcur\\back.png").empty());
    Done();
}

INSTANTIATE_TEST_SUITE_P(Screens, KeyboardScreenTest, ::testing::Values(kQvga, kVga), ScreenName);

struct HardwareCase {
    const char* what;
    bool hook;       // \Windows\lxhw.dll installed
    bool driverDll;  // the MUI driver's Dll value
    DWORD stored;    // TalveroHW in hook mode, Enable in driver mode
    bool shown;      // box 1015 checked on load
    bool enabled;    // list and box enabled
    // In driver mode this is the whole Enable value, so it also shows what happened to the bits
    // the box does not stand for.
    DWORD saved;     // after unchecking the box
};

class HardwareTest : public KeyboardPageTest, public ::testing::WithParamInterface<HardwareCase> {};

TEST_P(HardwareTest, BoxFollowsTheModesValueAndWritesItBack) {
    const HardwareCase& c = GetParam();
    // The files and values have to be in place before the page opens, since it picks the mode and
    // the box's state while loading.
    if (c.hook) PutBytes(u"\\Windows\\lxhw.dll", "hook");
    if (c.driverDll) SetString(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn\\lxmui", u"Dll", u"lxmuidrv.dll");
    if (c.hook)
        SetDword(kOptions, u"TalveroHW", c.stored);
    else
        SetDword(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn\\lxmui", u"Enable", c.stored);
    HWND page = OpenPage();
    EXPECT_EQ(Checked(page, IDC_KBD_HARDWARE), c.shown);
    EXPECT_EQ(Enabled(page, IDC_KBD_HARDWARE), c.enabled);
    EXPECT_EQ(Enabled(page, IDC_KBD_LIST), c.enabled);
    // Unchecked even where the box is disabled: the case with neither hook nor driver expects its
    // stored 2 to become 0.
    SetCheck(page, IDC_KBD_HARDWARE, false);
    Done();
    if (c.hook)
        EXPECT_EQ(Dword(kOptions, u"TalveroHW"), c.saved);
    else
        EXPECT_EQ(Dword(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn\\lxmui", u"Enable"), c.saved);
}

// In driver mode the box stands for bit 0x2 of Enable. Clearing it turns 0x7 into 0x5 and leaves
// the other bits alone, and 0x1 shows an unchecked box and stays 0x1. In hook mode the whole value
// is 1 or 0.
INSTANTIATE_TEST_SUITE_P(
    Modes, HardwareTest,
    ::testing::Values(HardwareCase{"HookOn", true, false, 1, true, true, 0},
                      HardwareCase{"DriverBitOneKeepsTheOthers", false, true, 0x7, true, true, 0x5},
                      HardwareCase{"DriverBitOff", false, true, 0x1, false, true, 0x1},
                      HardwareCase{"NoDriverNoHook", false, false, 0x2, true, false, 0x0}),
    [](const auto& info) { return std::string(info.param.what); });

// ---- the keyboard afterwards ----

TEST_F(KeyboardPageTest, LayoutsChangedOnThePageAreWhatTheLayoutKeyCycles) {
    InstallKeyboard();
    // Czech out, German in: the page's rows become English and German.
    HWND page = OpenPage();
    CheckRow(page, IDC_KBD_LIST, 1, true);
    lx::shell::AnswerNextMessageBox(Dev(), u"Yes");
    Click(page, IDC_KBD_REMOVE);
    Click(page, IDC_KBD_ADD);
    HWND add = InfoDialog();
    ASSERT_NE(add, nullptr);
    // Czech is offered again although nothing has been saved yet: the dialog compares with the
    // rows on the page, not with the registry.
    ASSERT_EQ(ListRows(add, IDC_ADD_LIST, 1), (Rows{{u"Cs Czech (QWERTZ)"}, {u"De German"}}));
    CheckRow(add, IDC_ADD_LIST, 1, true);
    CloseDialog(add);
    // The keyboard takes its layouts from the registry, so the sheet has to save before the
    // keyboard starts.
    Done();

    StartNote();
    StartKeyboard();
    ASSERT_NE(KeyboardHost(), nullptr);
    EXPECT_EQ(Dword(kActive, u"Active"), 1u);
    const POINT layoutKey = KeyCenter(lxkfull::kLayoutKeyPos);
    std::vector<DWORD> seen;
    for (int i = 0; i < 3; ++i) {
        Tap(layoutKey.x, layoutKey.y);
        // A missing value is recorded as 0, which matches none of the expected numbers.
        seen.push_back(Dword(kActive, u"Active").value_or(0));
    }
    // Two layouts: the key goes to German and back, never to a third.
    EXPECT_EQ(seen, (std::vector<DWORD>{2, 1, 2}));
    EXPECT_EQ(ActiveValue(2), u"German");
    Screenshot("keyboard_layouts_cycled_qvga");
}

// ---- layout file scan ----

TEST_F(KeyboardPageTest, LayoutFileScanRegistersTheFilesTheNameReadersAccept) {
    // With the old registrations gone, whatever is found under this key afterwards comes from the
    // scan.
    DeleteKey(HKEY_CURRENT_USER, kLayouts);
    // A file of only the word 0 and two strings is a layout; one whose identifier has 64 characters is not,
    // nor one whose identifier holds a backslash.
    const auto layout = [](const std::u16string& id, const std::u16string& text) {
        // Four zero bytes, then each string as one byte of length and its UTF-16 units, low byte
        // first. Tiny is 4 + 1 + 8 + 1 + 14 = 28 bytes. The length byte can count to 255, so the
        // identifier of 64 characters is still written correctly and is refused for its length
        // alone.
        std::string b(4, '\0');
        for (const std::u16string* s : {&id, &text}) {
            b += char(s->size());
            for (char16_t c : *s) b += char(c & 0xFF), b += char(c >> 8);
        }
        return b;
    };
    PutBytes(std::u16string(kInstall) + u"\\Tiny.ppk", layout(u"Tiny", u"Ti Tiny"));
    PutBytes(std::u16string(kInstall) + u"\\Long.ppk", layout(std::u16string(64, u'L'), u"Long"));
    PutBytes(std::u16string(kInstall) + u"\\Slash.ppk", layout(u"A\\B", u"Slash"));
    int registered = 0;
    OnDeviceVoid([&] {
        HMODULE cpl = LoadLibraryW(u"\\Windows\\lxcpl.cpl");
        (void)cpl;
        registered = ScanLayoutFiles();
    });
    // Tiny and the installed English, Czech and German. The two refused files are not counted.
    EXPECT_EQ(registered, 4);
    EXPECT_EQ(String(std::u16string(kLayouts) + u"\\Tiny", u"Text"), u"Ti Tiny");
    EXPECT_EQ(String(std::u16string(kLayouts) + u"\\Tiny", u"FName"), u"Tiny.ppk");
    EXPECT_EQ(String(std::u16string(kLayouts) + u"\\Czech", u"Text"), u"Cs Czech (QWERTZ)");
    EXPECT_EQ(String(std::u16string(kLayouts) + u"\\German", u"FName"), u"German.ppk");
    // A backslash separates registry keys, so an identifier "A\B" taken as it is would have
    // created a key A with B below it.
    EXPECT_FALSE(KeyThere(HKEY_CURRENT_USER, std::u16string(kLayouts) + u"\\A"));
}

}  // namespace
}  // namespace lxcpl::test
