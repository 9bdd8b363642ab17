// The XKB importer: the merge rules of symbols files on a small made-up tree, and the product's Czech and
// Greek layouts checked against xkb-data itself, through the keyboard module's own reader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "keygrid.h"
#include "layout_reader.h"
#include "ppk_file.h"
#include "source.h"
#include "xkb_import.h"

namespace lxppk {
namespace {

// Reads a source into the module's state, failing the test when it does not compile or read.
lxkfull::LayoutState Load(const std::string& source) {
    // When the source does not compile, the state is returned as constructed and the failures are
    // already recorded, so callers need no check of their own.
    lxkfull::LayoutState state;
    CompileResult compiled = CompileSource(source);
    for (const Diagnostic& d : compiled.errors) ADD_FAILURE() << FormatDiagnostic("import", d);
    if (!compiled.file) return state;
    std::vector<uint8_t> bytes = WritePpk(*compiled.file);
    EXPECT_TRUE(lxkfull::ReadLayoutFile(state, bytes).Ok());
    return state;
}

// What a key gives with the modifiers, updating the pending dead key.
std::u16string Type(const lxkfull::LayoutState& state, int row, int key, uint16_t& pending,
                    uint32_t mods = 0) {
    // Successive presses must share one pending variable, otherwise the dead key is lost before
    // its base arrives.
    return lxkfull::CharacterOfKey(state, row, key, mods, pending, false);
}

// Gives each test its own small tree: two symbols files, a keysym header and a Compose file. The
// expected results therefore do not depend on the xkb-data installed on the machine.
class XkbImportTree : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("lxppk_xkb_" + std::to_string(::getpid()));
        // The symbols folder has to exist before the first Write, since opening a stream creates a
        // file but no folders.
        std::filesystem::create_directories(dir_ / "symbols");
        // The section basic covers the forms of a key body: a bare list, a list with an explicit
        // type and group, and keysyms given as numbers. The section other exists to be merged in
        // by the layout top, and its AE01 clashes with that of basic on purpose.
        Write("symbols/base", R"xkb(
// A base layout that others include.
default partial alphanumeric_keys
xkb_symbols "basic" {
    key <AE01> { [ 1, exclam, onesuperior ] };
    key <AD01> { [ q, Q ] };
    key <AC01> { type[Group1]="FOUR_LEVEL_PLUS_LOCK", symbols[Group1]= [ ssharp, question, backslash, questiondown, U1E9E ] };
    key <AC02> { [ 0x1000161, 0x1000160 ] };   # s with caron as 0x100xxxx
};
xkb_symbols "other" {
    key <AE01> { [ 2, at ] };
    key <AD02> { [ w, W, U1F600 ] };
};
)xkb");
        // The raw string needs its own delimiter because the text contains a closing parenthesis
        // followed by a quote. The default section is the second one, so an import without a
        // variant must follow the default mark and not the order. For AE01 the include gives 1,
        // exclam, onesuperior; the later line changes the second level to plus; the augment finds
        // the levels it offers taken.
        Write("symbols/top", R"xkb(
xkb_symbols "first" {
    key <AE01> { [ 3 ] };
};
default xkb_symbols "main" {
    include "base"
    name[Group1] = "Main layout";
    key <AE01> { [ NoSymbol, plus ] };
    key <AE12> { [ dead_acute, dead_belowdot ] };
    key <AD03> { [ e, E ] };
    /* augmenting keeps what is there and adds the rest */
    augment "base(other)"
};
)xkb");
        // The U+ code in the comment of a line is what gives a keysym its character. The two dead
        // keys have none, so they are known by name but yield no character. x is defined although
        // no key gives it, so its composition is dropped for being out of reach and not for an
        // unknown name.
        Write("keysymdef.h", R"xkb(
#define XK_1                             0x0031  /* U+0031 DIGIT ONE */
#define XK_2                             0x0032  /* U+0032 DIGIT TWO */
#define XK_3                             0x0033  /* U+0033 DIGIT THREE */
#define XK_exclam                        0x0021  /* U+0021 EXCLAMATION MARK */
#define XK_plus                          0x002b  /* U+002B PLUS SIGN */
#define XK_at                            0x0040  /* U+0040 COMMERCIAL AT */
#define XK_onesuperior                   0x00b9  /* U+00B9 SUPERSCRIPT ONE */
#define XK_q                             0x0071  /* U+0071 LATIN SMALL LETTER Q */
#define XK_Q                             0x0051  /* U+0051 LATIN CAPITAL LETTER Q */
#define XK_w                             0x0077  /* U+0077 LATIN SMALL LETTER W */
#define XK_W                             0x0057  /* U+0057 LATIN CAPITAL LETTER W */
#define XK_e                             0x0065  /* U+0065 LATIN SMALL LETTER E */
#define XK_E                             0x0045  /* U+0045 LATIN CAPITAL LETTER E */
#define XK_x                             0x0078  /* U+0078 LATIN SMALL LETTER X */
#define XK_ssharp                        0x00df  /* U+00DF LATIN SMALL LETTER SHARP S */
#define XK_question                      0x003f  /* U+003F QUESTION MARK */
#define XK_questiondown                  0x00bf  /* U+00BF INVERTED QUESTION MARK */
#define XK_backslash                     0x005c  /* U+005C REVERSE SOLIDUS */
#define XK_eacute                        0x00e9  /* U+00E9 LATIN SMALL LETTER E WITH ACUTE */
#define XK_dead_acute                    0xfe51
#define XK_dead_belowdot                 0xfe60
)xkb");
        // Of these three lines the first alone may reach the imported layout.
        Write("Compose", R"xkb(
<dead_acute> <e>     : "é"   eacute # LATIN SMALL LETTER E WITH ACUTE
<dead_acute> <x>     : "ẍ"          # no key gives x: left out
<dead_acute> <E> <e> : "!"          # three keys: not a pair
)xkb");
    }
    // GoogleTest calls this after a fatal failure in the test body too, so the tree is removed
    // either way.
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The stream is closed at the end of the statement, so an import that follows sees the whole
    // file. Writing an existing name replaces its contents.
    void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }

    // All three paths are set explicitly; a path left at its default would not point into the test
    // tree.
    ImportResult Import(const std::string& layout) {
        ImportOptions options;
        options.layout = layout;
        options.symbolsDir = dir_ / "symbols";
        options.composeFile = dir_ / "Compose";
        options.keysymHeader = dir_ / "keysymdef.h";
        return ImportXkb(options);
    }

    std::filesystem::path dir_;
};

TEST_F(XkbImportTree, IncludesMergeLevelByLevel) {
    ImportResult result = Import("top");
    ASSERT_TRUE(result.source) << result.error;
    // The id comes from the name statement of the section, not from the file name.
    EXPECT_NE(result.source->find("id \"Main layout\""), std::string::npos);
    lxkfull::LayoutState state = Load(*result.source);
    const lxkfull::Key& one = *state.grid.At(2, 0);
    // NoSymbol keeps the included level; the later definition overrides the one it gives; augment adds
    // nothing where a level is already set.
    EXPECT_EQ(one.slots[lxkfull::kSlotNormal], u'1');
    // The plus comes from the section's own line, while the 1 and the superscript around it come
    // from the include.
    EXPECT_EQ(one.slots[lxkfull::kSlotShift], u'+');
    EXPECT_EQ(one.slots[lxkfull::kSlotAltGr], u'¹');
    EXPECT_EQ(one.slots[lxkfull::kSlotCaps], u'1');
    // Caps: a letter's capital, the Lock level of FOUR_LEVEL_PLUS_LOCK, a capital from 0x100xxxx keysyms.
    EXPECT_EQ(state.grid.At(3, 0)->slots[lxkfull::kSlotCaps], u'Q');
    EXPECT_EQ(state.grid.At(4, 0)->slots[lxkfull::kSlotCaps], u'ẞ');
    // The keysym 0x1000161 less 0x1000000 is 0x161, the code of š.
    EXPECT_EQ(state.grid.At(4, 1)->slots[lxkfull::kSlotNormal], u'š');
    EXPECT_EQ(state.grid.At(4, 1)->slots[lxkfull::kSlotCaps], u'Š');
    // Augment filled a key the layout did not have; the emoji on its third level is left out with a warning.
    EXPECT_EQ(state.grid.At(3, 1)->slots[lxkfull::kSlotShift], u'W');
    // Joined into one string so that a search does not depend on the order or number of warnings.
    std::string warnings;
    for (const std::string& w : result.warnings) warnings += w + "\n";
    EXPECT_NE(warnings.find("<AD02> level 3 U1F600"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("dead_belowdot"), std::string::npos) << warnings;

    uint16_t pending = 0;
    EXPECT_EQ(Type(state, 2, 11, pending), u"´");
    EXPECT_EQ(Type(state, 3, 2, pending), u"é");
    // The table holds é alone: the x pair has no key for its base, and the line with three keys is
    // no pair.
    ASSERT_EQ(state.tables.size(), 1u);
    EXPECT_EQ(state.tables[0].pairs.size(), 1u);  // only the pair whose base a key gives
}

TEST_F(XkbImportTree, IncludesStayInsideTheSymbolsFolderAndHugeFilesAreNotRead) {
    // This file exists and holds a valid section, so the include of ../outside can fail through
    // the path rule alone and not because there is nothing to read.
    std::ofstream(dir_ / "outside") << "xkb_symbols \"basic\" { key <AE01> { [ 1, exclam ] }; };";
    // Absolute paths are tried as well as a relative one because joining a folder with an absolute
    // path yields the absolute path and drops the folder.
    for (const char* target : {"/dev/zero", "../outside", "/etc/passwd"}) {
        Write("symbols/escape", std::string("default xkb_symbols \"x\" { include \"") + target + "\" };");
        ImportResult result = Import("escape");
        EXPECT_FALSE(result.source) << target;
        EXPECT_NE(result.error.find("leaves the symbols folder"), std::string::npos) << target << ": " << result.error;
    }
    // A symbols file larger than any keyboard description is refused unread.
    std::ofstream(dir_ / "symbols" / "huge") << std::string(5u << 20, ' ');
    Write("symbols/big", "default xkb_symbols \"x\" { include \"huge\" };");
    ImportResult big = Import("big");
    EXPECT_FALSE(big.source);
    // A file that is too large is reported with the same message as one that cannot be opened.
    EXPECT_NE(big.error.find("cannot read symbols file"), std::string::npos) << big.error;
}

// A variant in parentheses picks the section of that name. An unknown variant is an error and does
// not fall back to the default section.
TEST_F(XkbImportTree, SectionsByNameOrDefault) {
    ImportResult first = Import("top(first)");
    ASSERT_TRUE(first.source) << first.error;
    // The section first has a single level and no include, so the 3 shows that nothing of the
    // default section came along.
    EXPECT_EQ(Load(*first.source).grid.At(2, 0)->slots[lxkfull::kSlotNormal], u'3');
    ImportResult missing = Import("top(nothere)");
    EXPECT_FALSE(missing.source);
    EXPECT_NE(missing.error.find("no section \"nothere\""), std::string::npos) << missing.error;
    // Refused by the check of the layout name itself, before any file is read.
    EXPECT_FALSE(Import("../top").source);
    EXPECT_FALSE(Import("absent").source);
}

// The tests below need all three files and skip themselves when one is absent, so a machine
// without these packages does not report failures.
bool HaveXkbData() {
    return std::filesystem::exists("/usr/share/X11/xkb/symbols/cz") &&
           std::filesystem::exists("/usr/share/X11/locale/en_US.UTF-8/Compose") &&
           std::filesystem::exists("/usr/include/X11/keysymdef.h");
}

// symbols/cz: <AE02> [ ecaron, 2, at ], <AE12> [ dead_acute, dead_caron, dead_macron ], <AD01> [ q, Q,
// backslash ], <AD06> [ z, Z ], <TLDE> [ semicolon, dead_abovering ], <BKSL> [ dead_diaeresis, apostrophe ];
// Compose: <dead_acute> <e> "é", <dead_caron> <s> "š", <dead_abovering> <u> "ů", <dead_diaeresis> <u> "ü".
TEST(XkbImportSystem, CzechAgreesWithXkbData) {
    if (!HaveXkbData()) GTEST_SKIP() << "xkb-data, libx11-data or x11proto-dev is missing";
    ImportOptions options;
    options.layout = "cz";
    ImportResult result = ImportXkb(options);
    ASSERT_TRUE(result.source) << result.error;
    lxkfull::LayoutState state = Load(*result.source);
    uint16_t pending = 0;
    EXPECT_EQ(Type(state, 2, 1, pending), u"ě");
    EXPECT_EQ(Type(state, 2, 1, pending, lxkfull::kModShift), u"2");
    EXPECT_EQ(Type(state, 2, 1, pending, lxkfull::kModAltGr), u"@");
    // The second level of this key is 2, so Caps Lock cannot simply repeat Shift; Ě is the capital
    // of the first level.
    EXPECT_EQ(Type(state, 2, 1, pending, lxkfull::kModCaps), u"Ě");
    EXPECT_EQ(Type(state, 3, 0, pending, lxkfull::kModAltGr), u"\\");
    EXPECT_EQ(Type(state, 3, 5, pending), u"z");
    EXPECT_EQ(Type(state, 5, 10, pending), u";");

    // Each row is one dead key press followed by one base press. The last row has no composition:
    // the base comes out by itself and the dead key is still used up.
    const struct {
        int deadRow, deadKey;
        uint32_t deadMods;
        const char16_t* shown;
        int baseRow, baseKey;
        const char16_t* composed;
    } kCompositions[] = {
        {2, 11, 0, u"´", 3, 2, u"é"},                   // dead_acute, e
        {2, 11, lxkfull::kModShift, u"ˇ", 4, 1, u"š"},  // dead_caron, s
        {5, 10, lxkfull::kModShift, u"°", 3, 6, u"ů"},  // dead_abovering, u
        {5, 11, 0, u"¨", 3, 6, u"ü"},                   // dead_diaeresis, u
        {2, 11, 0, u"´", 3, 0, u"q"},                   // no pair: the key's own character
    };
    for (const auto& c : kCompositions) {
        // Starts each row without a dead key, so that a failure in one row does not change the
        // next.
        pending = 0;
        EXPECT_EQ(Type(state, c.deadRow, c.deadKey, pending, c.deadMods), c.shown);
        EXPECT_EQ(Type(state, c.baseRow, c.baseKey, pending), c.composed);
        EXPECT_EQ(pending, 0);
    }
}

// symbols/gr: <AC10> [ dead_acute, dead_diaeresis ] in gr(simple), <AC01> [ Greek_alpha, Greek_ALPHA ];
// Compose: <dead_acute> <Greek_alpha> "ά".
TEST(XkbImportSystem, GreekDeadKeysAreTonosAndDialytika) {
    if (!HaveXkbData()) GTEST_SKIP() << "xkb-data, libx11-data or x11proto-dev is missing";
    ImportOptions options;
    options.layout = "gr";
    ImportResult result = ImportXkb(options);
    ASSERT_TRUE(result.source) << result.error;
    lxkfull::LayoutState state = Load(*result.source);
    uint16_t pending = 0;
    EXPECT_EQ(Type(state, 4, 9, pending), u"\u0384");
    EXPECT_EQ(pending, 15);
    EXPECT_EQ(Type(state, 4, 0, pending), u"ά");
    EXPECT_EQ(Type(state, 4, 9, pending, lxkfull::kModShift), u"¨");
    EXPECT_EQ(pending, 14);
    EXPECT_EQ(Type(state, 3, 7, pending), u"ϊ");
}

// Goes through the ways a keysym can be written: a name from the header, U with a code, a number
// with the Unicode offset, and a plain value. 0x100015f less 0x1000000 is 0x15F, the code of ş.
TEST(XkbKeysyms, NamesUnicodeAndNumericForms) {
    if (!HaveXkbData()) GTEST_SKIP() << "x11proto-dev is missing";
    KeysymTable keysyms;
    ASSERT_TRUE(keysyms.Load("/usr/include/X11/keysymdef.h"));
    EXPECT_EQ(keysyms.Character("ecaron"), U'ě');
    EXPECT_EQ(keysyms.Character("Greek_alpha"), U'α');
    EXPECT_EQ(keysyms.Character("EuroSign"), U'€');
    EXPECT_EQ(keysyms.Character("U1E9E"), U'ẞ');
    EXPECT_EQ(keysyms.Character("0x100015f"), U'ş');
    EXPECT_EQ(keysyms.Character("0xe9"), U'é');
    // dead_acute is in the header but stands for no character, so the result is empty just as for
    // an unknown name.
    EXPECT_FALSE(keysyms.Character("dead_acute"));
    EXPECT_FALSE(keysyms.Character("NoSuchKeysym"));
}

}  // namespace
}  // namespace lxppk
