// The registry sections, per handler and direction: their log lines and the registry they leave behind,
// the wildcard captures, the typed value line, and the renames that must not lose data.
#include <optional>
#include <string>
#include <vector>

#include "kernel/registry.h"
#include "loc_fixture.h"

namespace lxloc::test {
namespace {

// Relative to whichever root a test uses, so the same path can be checked under HKLM and HKCU. In
// the scripts it is spelled out again, because there it is part of the text being parsed.
constexpr const char16_t* kKey = u"Software\\Example";

class RegistrySection : public LocTest {};

// A line may leave out its root, and then the last root named applies, even from an earlier script
// of the same run. The first script has no such root yet, so its line is dropped and just the
// section header is logged.
TEST_F(RegistrySection, RootIsNeededAndThenCarriesOver) {
    RunTexts({{1, Script({u"@registry", u"Software\\Example;Caption;off;early"})},
              {1, Script({u"@registry", u"HKLM;Software\\Example;Caption;off;on",
                          u"Software\\Example;Second;;two", u"hklm;Third;;three"})},
              {1, Script({u"@registry", u"Software\\Example;Fourth;;four"})}});
    EXPECT_EQ(log(),
              "PROCESSING SECTION: registry\r\n\r\n"
              "PROCESSING SECTION: registry\r\n"
              "fnProcessRegistry HKLM\\Software\\Example[Caption] := on -> OK\r\n"
              "fnProcessRegistry HKLM\\Software\\Example[Second] := two -> OK\r\n"
              "fnProcessRegistry HKLM\\hklm[Third] := three -> OK\r\n\r\n"
              "PROCESSING SECTION: registry\r\n"
              "fnProcessRegistry HKLM\\Software\\Example[Fourth] := four -> OK\r\n\r\n");
    Device([] {
        EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kKey, u"Caption"), u"on");
        EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, u"hklm", u"Third"), u"three");
        EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kKey, u"Fourth"), u"four");
        // Writing under HKLM must not spill into the same path under HKCU, and the rootless line
        // of the first script must not have fallen back to a default root.
        EXPECT_FALSE(RegString(HKEY_CURRENT_USER, kKey, u"Caption"));
    });
}

// A line reads root;key;value;off;on. Direction 1 takes the last field and direction 0 the one
// before it; when the chosen field is empty, the value is deleted instead of being set to an empty
// string.
TEST_F(RegistrySection, EachDirectionWritesItsFieldAndEmptyDeletes) {
    const std::u16string script =
        Script({u"@registry", u"HKCU;Software\\Example;Caption;Old text;Nov#; text",
                u"HKCU;Software\\Example;Added;;yes", u"HKCU;Software\\Example;Short;x"});
    RunText(1, script);
    EXPECT_EQ(OpLines(),
              "fnProcessRegistry HKCU\\Software\\Example[Caption] := Nov; text -> OK\r\n"
              "fnProcessRegistry HKCU\\Software\\Example[Added] := yes -> OK\r\n");
    Device([] {
        EXPECT_EQ(RegString(HKEY_CURRENT_USER, kKey, u"Caption"), u"Nov; text");
        EXPECT_EQ(RegString(HKEY_CURRENT_USER, kKey, u"Added"), u"yes");
    });
    // The same script now runs over the state left by direction 1. Caption has an off text and is
    // overwritten, while Added has an empty off field and is removed.
    RunText(0, script);
    EXPECT_EQ(OpLines(),
              "fnProcessRegistry HKCU\\Software\\Example[Caption] := Old text -> OK\r\n"
              "fnProcessRegistry HKCU\\Software\\Example[Added] Delete -> OK\r\n");
    Device([] {
        EXPECT_EQ(RegString(HKEY_CURRENT_USER, kKey, u"Caption"), u"Old text");
        EXPECT_FALSE(RegString(HKEY_CURRENT_USER, kKey, u"Added"));
    });
}

TEST_F(RegistrySection, EmptySubkeyWritesTheRootItself) {
    // Two semicolons in a row give an empty subkey, which is valid and means the root key. The log
    // then shows the root, a backslash and the value name with nothing between them.
    RunText(1, Script({u"@registry", u"HKCU;;RootValue;;r"}));
    EXPECT_EQ(OpLines(), "fnProcessRegistry HKCU\\[RootValue] := r -> OK\r\n");
    Device([] { EXPECT_EQ(RegString(HKEY_CURRENT_USER, u"", u"RootValue"), u"r"); });
}

// The section keeps the key of a run of lines open; what it writes, logs and leaves open must be as if every
// line opened and closed its own key.
TEST_F(RegistrySection, RunsOfLinesIntoOneKeyBehaveAsSeparateOpens) {
    size_t handlesBefore = 0, handlesAfter = 0;
    // Counted before and after the run, so a key left open at the end of a section or script shows
    // up as a difference even when the log and the values are right.
    Device([&] { handlesBefore = lx::Reg().OpenHandleCount(); });
    // The lines make the open key change in each way that matters: same key, other subkey, back
    // again, other root with the same subkey, and the same key in other case (Lx\a). The rename
    // section then moves that key away before Seven is written to its old path.
    RunText(1, Script({u"@registry", u"HKCU;Lx\\A;One;;1", u"Lx\\A;Two;;2", u"Lx\\B;Three;;3",
                       u"Lx\\A;Four;;4", u"HKLM;Lx\\A;Five;;5", u"Lx\\a;Six;;6",
                       u"@registry_rename_keys;HKLM;Lx", u"a;Moved", u"@registry", u"Lx\\A;Seven;;7"}));
    Device([&] { handlesAfter = lx::Reg().OpenHandleCount(); });
    EXPECT_EQ(handlesAfter, handlesBefore);
    EXPECT_EQ(OpLines(),
              "fnProcessRegistry HKCU\\Lx\\A[One] := 1 -> OK\r\n"
              "fnProcessRegistry HKCU\\Lx\\A[Two] := 2 -> OK\r\n"
              "fnProcessRegistry HKCU\\Lx\\B[Three] := 3 -> OK\r\n"
              "fnProcessRegistry HKCU\\Lx\\A[Four] := 4 -> OK\r\n"
              "fnProcessRegistry HKLM\\Lx\\A[Five] := 5 -> OK\r\n"
              "fnProcessRegistry HKLM\\Lx\\a[Six] := 6 -> OK\r\n"
              "fnRenameSubkey: HKLM\\Lx\\a := Moved -> OK\r\n"
              "fnProcessRegistry HKLM\\Lx\\A[Seven] := 7 -> OK\r\n");
    using Names = std::vector<std::u16string>;
    Device([] {
        // Four was written after a detour through Lx\B and still lands beside One and Two. Five
        // has the same subkey but another root, so it must be missing here; comparing the subkey
        // alone would have put it in this list.
        EXPECT_EQ(RegValueNames(HKEY_CURRENT_USER, u"Lx\\A"), (Names{u"One", u"Two", u"Four"}));
        EXPECT_EQ(RegValueNames(HKEY_CURRENT_USER, u"Lx\\B"), (Names{u"Three"}));
        // The key the rename moved away is created again by the next section, not written through a stale
        // key.
        EXPECT_EQ(RegValueNames(HKEY_LOCAL_MACHINE, u"Lx\\Moved"), (Names{u"Five", u"Six"}));
        EXPECT_EQ(RegValueNames(HKEY_LOCAL_MACHINE, u"Lx\\A"), (Names{u"Seven"}));
    });
}

// Another process may delete the key between two lines of one section; the next line creates it again, to
// write or to delete in it, as its own open would have done.
TEST_F(RegistrySection, KeyDeletedBetweenLinesIsCreatedAgain) {
    struct Case {
        int on;
        const char16_t* second;
        std::optional<std::u16string> b;
    } cases[] = {
        {1, u"HKCU;Gone;B;x;2", u"2"},
        {0, u"HKCU;Gone;A;;x", std::nullopt},
    };
    for (const Case& c : cases) {
        Device([&] {
            const std::u16string text = Script({c.on ? u"HKCU;Gone;A;x;1" : u"HKCU;Gone;A;1;x", c.second});
            ScriptContext ctx;
            ctx.on = c.on;
            ctx.reader = {text.data(), text.data() + text.size()};
            const WCHAR* line = text.data();
            // The handler is called directly rather than through a whole script, because the key
            // has to be deleted between two lines while the context may still hold it open. The
            // line pointer goes in by address and NextLine moves it to the second line.
            SectionRegistry(ctx, nullptr, &line);
            ASSERT_EQ(RegString(HKEY_CURRENT_USER, u"Gone", u"A"), u"1");
            ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Gone"), ERROR_SUCCESS);
            ASSERT_TRUE(NextLine(ctx, line));
            SectionRegistry(ctx, nullptr, &line);
            // Called by hand here, since no script run ends the section and lets go of the key the
            // context keeps open.
            ctx.ReleaseRegistryKey();
            EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, u"Gone")) << Utf8(c.second);
            EXPECT_EQ(RegString(HKEY_CURRENT_USER, u"Gone", u"B"), c.b) << Utf8(c.second);
            // A was set before the key was deleted, so finding it now would mean that the old key
            // survived instead of a new one being created.
            EXPECT_FALSE(RegString(HKEY_CURRENT_USER, u"Gone", u"A"));
            RegDeleteKeyW(HKEY_CURRENT_USER, u"Gone");
        });
    }
}

// ---- pattern sections ----

class PatternSections : public LocTest {
  protected:
    // The order of these writes matters: the tests compare value names as ordered lists, and a
    // value written anew goes to the end. Keep holds "tahoma" in lower case to test matching
    // without regard to case, and Sub tests that the walk goes into subkeys.
    void SetUp() override {
        LocTest::SetUp();
        Device([] {
            RegSetString(HKEY_CURRENT_USER, kKey, u"OldFont", u"Tahoma");
            RegSetString(HKEY_CURRENT_USER, kKey, u"OldSize", u"a-b-c");
            RegSetDword(HKEY_CURRENT_USER, kKey, u"OldDword", 7);
            RegSetString(HKEY_CURRENT_USER, kKey, u"Keep", u"tahoma");
            RegSetString(HKEY_CURRENT_USER, std::u16string(kKey) + u"\\Sub", u"OldInner", u"x-y");
        });
    }
};

// For "*-*" against "a-b-c" the first star captures "a" and the second "b-c", so "[*][*][*]"
// becomes "[a][b-c][*]". Subkeys are handled before their parent, and within a key the log follows
// the order of the rules: OldSize by the first, then OldFont and Keep by the second.
TEST_F(PatternSections, ChangeValuesRewritesMatchingStringsOnly) {
    RunText(1,
            Script({u"@registry_change_values;HKCU;Software\\Example", u"*-*;[*][*][*]", u"TAHOMA;Arial"}));
    // The first star takes the shortest piece that works; a star beyond the captures stays a star; a
    // pattern without stars matches the whole text in any case; DWORDs are left alone.
    EXPECT_EQ(OpLines(),
              "fnRegKeyChangeValues: HKCU\\Sub[OldInner](x-y) := [x][y][*] - > OK\r\n"
              "fnRegKeyChangeValues: HKCU\\Software\\Example[OldSize](a-b-c) := [a][b-c][*] - > OK\r\n"
              "fnRegKeyChangeValues: HKCU\\Software\\Example[OldFont](Tahoma) := Arial - > OK\r\n"
              "fnRegKeyChangeValues: HKCU\\Software\\Example[Keep](tahoma) := Arial - > OK\r\n");
    Device([] {
        EXPECT_EQ(RegString(HKEY_CURRENT_USER, kKey, u"OldSize"), u"[a][b-c][*]");
        EXPECT_EQ(RegDword(HKEY_CURRENT_USER, kKey, u"OldDword"), 7u);
        // The rewritten values keep their places in the list, so a change is made in place and not
        // by deleting and adding.
        EXPECT_EQ(RegValueNames(HKEY_CURRENT_USER, kKey),
                  (std::vector<std::u16string>{u"OldFont", u"OldSize", u"OldDword", u"Keep"}));
    });
}

// Direction 1 turns Old* into New* and direction 0 swaps the two patterns, so one script undoes
// itself. Each renamed value moves to the end of its key, which is why Keep comes first
// afterwards. OldDword is renamed too, unlike in the change section, which works on strings.
TEST_F(PatternSections, RenameValuesBothWaysKeepsTypeAndData) {
    const std::u16string script = Script({u"@registry_rename_values;HKCU;Software\\Example", u"Old*;New*"});
    RunText(1, script);
    EXPECT_EQ(OpLines(),
              "fnRegKeyRenameValues: HKCU\\Sub[OldInner] := [NewInner] -> OK\r\n"
              "fnRegKeyRenameValues: HKCU\\Software\\Example[OldFont] := [NewFont] -> OK\r\n"
              "fnRegKeyRenameValues: HKCU\\Software\\Example[OldSize] := [NewSize] -> OK\r\n"
              "fnRegKeyRenameValues: HKCU\\Software\\Example[OldDword] := [NewDword] -> OK\r\n");
    Device([] {
        // Adjacent matches are all renamed: the walk does not skip the value after a renamed one.
        EXPECT_EQ(RegValueNames(HKEY_CURRENT_USER, kKey),
                  (std::vector<std::u16string>{u"Keep", u"NewFont", u"NewSize", u"NewDword"}));
        EXPECT_EQ(RegString(HKEY_CURRENT_USER, kKey, u"NewFont"), u"Tahoma");
        EXPECT_EQ(RegDword(HKEY_CURRENT_USER, kKey, u"NewDword"), 7u);
    });
    RunText(0, script);
    Device([] {
        EXPECT_EQ(RegValueNames(HKEY_CURRENT_USER, kKey),
                  (std::vector<std::u16string>{u"Keep", u"OldFont", u"OldSize", u"OldDword"}));
        EXPECT_EQ(RegString(HKEY_CURRENT_USER, std::u16string(kKey) + u"\\Sub", u"OldInner"), u"x-y");
    });
}

// Registry names ignore case, so OldFont and OLDFONT are one value. Writing the new name and then
// deleting the old one would destroy the data, hence the skip. For keys the star captures "ple",
// giving EXAMple, which is again the same key with its whole tree at stake.
TEST_F(PatternSections, RenameOntoItselfIsSkippedNotLost) {
    RunText(1, Script({u"@registry_rename_values;HKCU;Software\\Example", u"oldfont;OLDFONT", u"Keep;Keep",
                       u"@registry_rename_keys;HKCU;Software", u"Exam*;EXAM*"}));
    EXPECT_EQ(OpLines(),
              "fnRegKeyRenameValues Skipped(HKCU\\Software\\Example[OldFont],[OLDFONT])\r\n"
              "fnRegKeyRenameValues Skipped(HKCU\\Software\\Example[Keep],[Keep])\r\n"
              "fnRenameSubkey Skipped(HKCU\\Software\\Example,EXAMple)\r\n");
    Device([] {
        EXPECT_EQ(RegString(HKEY_CURRENT_USER, kKey, u"OldFont"), u"Tahoma");
        EXPECT_EQ(RegString(HKEY_CURRENT_USER, kKey, u"Keep"), u"tahoma");
        EXPECT_EQ(RegString(HKEY_CURRENT_USER, std::u16string(kKey) + u"\\Sub", u"OldInner"), u"x-y");
    });
}

// OldB is renamed while still inside OldA, then OldA is moved with the finished NewB in it. Going
// from the top down would change the parent's path under the walk. Deep does not match the pattern
// and is simply carried along with its value.
TEST_F(PatternSections, RenameKeysCopiesWholeTreesDepthFirst) {
    Device([] {
        RegSetString(HKEY_CURRENT_USER, u"Software\\Example\\OldA\\OldB\\Deep", u"v", u"deep");
        RegSetDword(HKEY_CURRENT_USER, u"Software\\Example\\OldA", u"n", 5);
    });
    const std::u16string script = Script({u"@registry_rename_keys;HKCU;Software\\Example", u"Old*;New*"});
    RunText(1, script);
    EXPECT_EQ(OpLines(),
              "fnRenameSubkey: HKCU\\OldA\\OldB := NewB -> OK\r\n"
              "fnRenameSubkey: HKCU\\Software\\Example\\OldA := NewA -> OK\r\n");
    Device([] {
        // NewA is listed before Sub although it was created later, so unlike value names this list
        // does not follow the order of creation.
        EXPECT_EQ(RegSubkeys(HKEY_CURRENT_USER, kKey), (std::vector<std::u16string>{u"NewA", u"Sub"}));
        EXPECT_EQ(RegString(HKEY_CURRENT_USER, u"Software\\Example\\NewA\\NewB\\Deep", u"v"), u"deep");
        EXPECT_EQ(RegDword(HKEY_CURRENT_USER, u"Software\\Example\\NewA", u"n"), 5u);
    });
    RunText(0, script);
    Device([] {
        EXPECT_EQ(RegSubkeys(HKEY_CURRENT_USER, kKey), (std::vector<std::u16string>{u"OldA", u"Sub"}));
        EXPECT_EQ(RegString(HKEY_CURRENT_USER, u"Software\\Example\\OldA\\OldB\\Deep", u"v"), u"deep");
    });
}

// The target Sub\Inner lies inside the source Sub. Copying would put the copy into the tree being
// copied, and deleting the source afterwards would take the copy with it. The rename is refused
// before anything is created, so Sub still has no subkeys.
TEST_F(PatternSections, RenameKeyIntoItselfIsRefused) {
    RunText(1, Script({u"@registry_rename_keys;HKCU;Software\\Example", u"Sub;Sub\\Inner"}));
    EXPECT_EQ(OpLines(), "fnRenameSubkey Skipped(HKCU\\Software\\Example\\Sub,Sub\\Inner)\r\n");
    Device([] {
        EXPECT_EQ(RegSubkeys(HKEY_CURRENT_USER, std::u16string(kKey) + u"\\Sub"),
                  std::vector<std::u16string>{});
    });
}

TEST_F(PatternSections, HeaderWithoutAValidRootIgnoresItsLines) {
    // Three headers fail in turn: a root in the wrong case, no fields at all, and a root without a
    // key. The fourth header is valid, but its line has no replacement field and is ignored as
    // well.
    RunText(1, Script({u"@registry_change_values;hkcu;Software\\Example", u"*;x", u"@registry_rename_values",
                       u"*;x", u"@registry_rename_keys;HKCU", u"*;x",
                       u"@registry_change_values;HKCU;Software\\Example", u"Tahoma"}));
    EXPECT_EQ(OpLines(), "");
    Device([] { EXPECT_EQ(RegString(HKEY_CURRENT_USER, kKey, u"OldFont"), u"Tahoma"); });
}

TEST_F(PatternSections, ManyStarsDoNotBlowUp) {
    // Backtracking over every split would take exponential time here.
    std::u16string stars;
    for (int i = 0; i < 40; ++i) stars += u"*a";
    // The text has 600 letters a and a final b, while the pattern ends in c. All forty "*a" pieces
    // can be placed in a huge number of ways, and the match fails only at the last piece, which is
    // the worst case for a matcher that retries every split.
    Device([] { RegSetString(HKEY_CURRENT_USER, kKey, u"Long", std::u16string(600, u'a') + u"b"); });
    RunText(1, Script({u"@registry_change_values;HKCU;Software\\Example", stars + u"*c;never"}));
    EXPECT_EQ(OpLines(), "");
}

// ---- typed value line ----

struct TypedCase {
    std::u16string line;
    // True writes the value, false deletes it.
    bool setMode;
    // The exact expected log; it is empty when the line is ignored.
    std::string log;
    std::optional<DWORD> dword;          // the DWORD value `V` afterwards
    std::optional<std::u16string> text;  // the string value `V` afterwards
};

class TypedValue : public LocTest {};

// The type is recognised by its text, not its number: 0x00010001 and 0x0010001 are equal as
// numbers, yet the first reads hexadecimal data (ff gives 255) and the second decimal (255, or -1
// stored as 0xFFFFFFFF). Nine hexadecimal digits keep the low 32 bits, so 123456789 becomes
// 0x23456789. An unlisted type such as 0x1, or empty or missing data, writes and logs nothing.
TEST_F(TypedValue, TokensModesAndLogLines) {
    const TypedCase cases[] = {
        {u"HKCU;Software\\T;V; 0x00010001 ;ff",
         true,
         "fnSetup HKCU\\Software\\T[V](DWORD) := ff -> OK\r\n",
         255u,
         {}},
        {u"HKCU;Software\\T;V;0x00010001;0XfF",
         true,
         "fnSetup HKCU\\Software\\T[V](DWORD) := ff -> OK\r\n",
         255u,
         {}},
        {u"HKCU;Software\\T;V;0x0010001;255",
         true,
         "fnSetup HKCU\\Software\\T[V](int) := 255 -> OK\r\n",
         255u,
         {}},
        {u"HKCU;Software\\T;V;0x0010001;-1",
         true,
         "fnSetup HKCU\\Software\\T[V](int) := -1 -> OK\r\n",
         0xFFFFFFFFu,
         {}},
        {u"HKCU;Software\\T;V;0x00010001;123456789",
         true,
         "fnSetup HKCU\\Software\\T[V](DWORD) := 23456789 -> OK\r\n",
         0x23456789u,
         {}},
        {u"HKCU;Software\\T;V;0x00000000;Tahoma 8",
         true,
         "fnSetup HKCU\\Software\\T[V](SZ) := Tahoma 8 -> OK\r\n",
         {},
         u"Tahoma 8"},
        {u"HKCU;Software\\T;V;0x1;255", true, "", {}, {}},
        {u"HKCU;Software\\T;V;0x00010001;", true, "", {}, {}},
        {u"HKCU;Software\\T;V;0x00010001", true, "", {}, {}},
        {u"Software\\T;V;0x00010001;1", true, "fnSetup HKCU\\Software\\T[V](DWORD) := 1 -> OK\r\n", 1u, {}},
    };
    for (const TypedCase& c : cases) {
        std::string logText;
        Device([&] {
            // Each case starts without the key, so a V left by the case before cannot pass for the
            // result of a line that should be ignored.
            RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\T");
            CreateDirectoryW(u"\\Temp", nullptr);
            ScriptContext ctx;
            ctx.registryRoot = HKEY_CURRENT_USER;  // in force from an earlier line
            ASSERT_TRUE(ctx.log.Open(kLog));
            std::u16string text = c.line + u"\r\n";
            // The reader holds bare pointers into text, so text must stay alive and unchanged
            // until the call is done.
            ctx.reader.begin = text.data();
            ctx.reader.end = text.data() + text.size();
            // The result is 1 for ignored lines too, so it does not tell whether a value was
            // written.
            EXPECT_EQ(TypedValueLine(ctx, ctx.reader.begin, "fnSetup", c.setMode), 1);
            ctx.log.Close();
            logText = GetBytes(kLog).value_or("");
            // Both types are read back in each case; the one not expected must be absent, which
            // also proves the stored type.
            EXPECT_EQ(RegDword(HKEY_CURRENT_USER, u"Software\\T", u"V"), c.dword) << Utf8(c.line);
            EXPECT_EQ(RegString(HKEY_CURRENT_USER, u"Software\\T", u"V"), c.text) << Utf8(c.line);
        });
        EXPECT_EQ(logText, c.log) << Utf8(c.line);
    }
}

// Delete mode still requires the data field to be filled, though its content is not used as a
// number: "x" is no hexadecimal digit and yet V is deleted. With empty data the line is ignored
// and V stays. Neither outcome is logged.
TEST_F(TypedValue, DeleteModeDeletesSilentlyButNeedsData) {
    for (const char16_t* data : {u"", u"x"}) {
        std::string logText;
        Device([&] {
            RegSetDword(HKEY_CURRENT_USER, u"Software\\T", u"V", 9);
            CreateDirectoryW(u"\\Temp", nullptr);
            ScriptContext ctx;
            ASSERT_TRUE(ctx.log.Open(kLog));
            // There is no line end after the data here, so the end of the reader's range has to
            // close the last field.
            std::u16string text = u"HKCU;Software\\T;V;0x00010001;" + std::u16string(data);
            ctx.reader.begin = text.data();
            ctx.reader.end = text.data() + text.size();
            TypedValueLine(ctx, ctx.reader.begin, "fnKbdLayouts", false);
            ctx.log.Close();
            logText = GetBytes(kLog).value_or("");
            EXPECT_EQ(RegDword(HKEY_CURRENT_USER, u"Software\\T", u"V").has_value(), *data == 0);
        });
        EXPECT_EQ(logText, "");
    }
}

}  // namespace
}  // namespace lxloc::test
