// The file sections, per handler and direction: their log lines and the files they leave behind.
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "loc_fixture.h"

namespace lxloc::test {
namespace {

using FileMap = std::map<std::u16string, std::optional<std::string>>;  // nullopt: the file must be absent

// One row of the table: files to seed, a script to run in one direction, the exact log expected
// and the files to look at afterwards. The test body is the same for each row, so a new case needs
// a new entry in Cases() and no code.
struct FileCase {
    const char* name;
    int on;
    // Every entry must hold a value, because the test dereferences it to write the file. nullopt
    // has a meaning in after alone.
    FileMap before;
    // Given without line ends; the test adds CR LF to each one.
    std::vector<std::u16string> lines;
    std::string log;  // the operation lines (section framing left out)
    // Just the paths listed here are looked at, so a file that must be gone has to be named with
    // nullopt. An empty map leaves the log as the row's sole check.
    FileMap after;
};

// The table is a function-local static, built on the first call, because the suite registration
// below already asks for its size during static initialization. Later calls return the same
// object, so an index means the same row in the registration, in the test name and in the test
// body.
const std::vector<FileCase>& Cases() {
    // Names must stay different once blanks and punctuation become underscores, since googletest
    // rejects duplicate test names: "a b" and "a;b" would collide. Direction comes from on, not
    // from the script: the two swap rows share one line, yet on moves live to bak and then loc to
    // live, while off moves live to loc and then bak to live. For copyfiles the marker also
    // counts: #> runs on, #< runs off, and a bare > or no marker runs in neither.
    static const std::vector<FileCase> cases = {
        // ---- copyfiles ----
        {"copy on with the on marker",
         1,
         {{u"\\s\\a.txt", "new"}, {u"\\Windows\\a.txt", "old"}},
         {u"@copyfiles", u"\\s\\a.txt;#>\\Windows\\a.txt"},
         "fnCopyFile: CopyFile(\\s\\a.txt,\\Windows\\a.txt) -> OK\r\n",
         {{u"\\Windows\\a.txt", "new"}, {u"\\s\\a.txt", "new"}}},
        {"copy off skips an on line",
         0,
         {{u"\\s\\a.txt", "new"}, {u"\\Windows\\a.txt", "old"}},
         {u"@copyfiles", u"\\s\\a.txt;#>\\Windows\\a.txt"},
         "",
         {{u"\\Windows\\a.txt", "old"}}},
        {"copy off with the off marker",
         0,
         {{u"\\s\\a.txt", "back"}},
         {u"@copyfiles", u"\\s\\a.txt;#<\\w\\a.txt"},
         "fnCopyFile: CopyFile(\\s\\a.txt,\\w\\a.txt) -> OK\r\n",
         {{u"\\w\\a.txt", "back"}}},
        {"copy without a marker runs in neither direction",
         1,
         {{u"\\s\\a.txt", "new"}},
         {u"@copyfiles", u"\\s\\a.txt;\\w\\a.txt", u"\\s\\a.txt;>\\w\\b.txt", u"\\s\\a.txt"},
         "",
         {{u"\\w\\a.txt", std::nullopt}, {u"\\w\\b.txt", std::nullopt}}},
        {"copy with an empty source deletes a read-only destination",
         1,
         {{u"\\w\\ro.txt", "x"}},
         {u"@copyfiles", u";#>\\w\\ro.txt;R"},
         "fnCopyFile: DeleteFile(\\w\\ro.txt) -> OK\r\nSetFileAttributes(\\w\\ro.txt,81) -> ERROR\r\n",
         {{u"\\w\\ro.txt", std::nullopt}}},
        {"copy expands the install directory and sets attributes",
         1,
         {{u"\\Program Files\\Talvero\\Lexora\\Loc\\i.htm", "cz"}},
         {u"@copyfiles", u"%installdir%\\Loc\\i.htm;#>\\Windows\\i.htm;rhx"},
         "fnCopyFile: CopyFile(\\Program Files\\Talvero\\Lexora\\Loc\\i.htm,\\Windows\\i.htm) -> OK\r\n"
         "SetFileAttributes(\\Windows\\i.htm,83) -> OK\r\n",
         {{u"\\Windows\\i.htm", "cz"}}},
        {"copy of a missing source fails",
         1,
         {},
         {u"@copyfiles", u"\\s\\none;#>\\w\\x"},
         "fnCopyFile: CopyFile(\\s\\none,\\w\\x) -> ERROR\r\n",
         {{u"\\w\\x", std::nullopt}}},
        // ---- renamefiles ----
        {"rename on",
         1,
         {{u"\\w\\old.txt", "1"}},
         {u"@renamefiles", u"\\w\\old.txt;\\w\\new.txt"},
         "fnRenameFile: MoveFile(0,\\w\\old.txt,\\w\\new.txt) -> OK\r\n",
         {{u"\\w\\old.txt", std::nullopt}, {u"\\w\\new.txt", "1"}}},
        {"rename off moves back",
         0,
         {{u"\\w\\new.txt", "1"}},
         {u"@renamefiles", u"\\w\\old.txt;\\w\\new.txt"},
         "fnRenameFile: MoveFile(0,\\w\\new.txt,\\w\\old.txt) -> OK\r\n",
         {{u"\\w\\old.txt", "1"}, {u"\\w\\new.txt", std::nullopt}}},
        {"rename of a missing file",
         1,
         {},
         {u"@renamefiles", u"\\w\\old.txt;\\w\\new.txt"},
         "fnRenameFile: \\w\\old.txt DOES NOT EXIST!\r\n",
         {}},
        {"rename with attributes; off takes the file away first",
         0,
         {{u"\\w\\new.txt", "1"}},
         {u"@renamefiles", u"\\w\\old.txt;\\w\\new.txt;H"},
         "fnRenameFile: MoveFile(0,\\w\\new.txt,\\w\\old.txt) -> OK\r\nSetFileAttributes(\\w\\new.txt,82) -> "
         "ERROR\r\n",
         {{u"\\w\\old.txt", "1"}}},
        {"rename marked for on is skipped off",
         0,
         {{u"\\w\\new.txt", "1"}},
         {u"@renamefiles", u"\\w\\old.txt;#>\\w\\new.txt"},
         "fnRenameFile: \r\n",
         {{u"\\w\\new.txt", "1"}}},
        {"rename marked for on runs on, without the marker",
         1,
         {{u"\\w\\old.txt", "1"}},
         {u"@renamefiles", u"\\w\\old.txt;#>\\w\\new.txt"},
         "fnRenameFile: MoveFile(0,\\w\\old.txt,\\w\\new.txt) -> OK\r\n",
         {{u"\\w\\new.txt", "1"}}},
        {"rename onto the same path is skipped",
         1,
         {{u"\\w\\a", "1"}},
         {u"@renamefiles", u"\\w\\a;\\w\\a"},
         "fnRenameFile: MoveFile Skipped(\\w\\a,\\w\\a)\r\n",
         {{u"\\w\\a", "1"}}},
        {"delete form on",
         1,
         {{u"\\w\\gone", "1"}},
         {u"@renamefiles", u";D>\\w\\gone"},
         "fnRenameFile(Delete): DeleteFile(\\w\\gone) -> OK\r\n",
         {{u"\\w\\gone", std::nullopt}}},
        {"delete form for the other direction is invalid input",
         0,
         {{u"\\w\\gone", "1"}},
         {u"@renamefiles", u";D>\\w\\gone", u";#<\\w\\gone"},
         "fnRenameFile(Delete): (D>\\w\\gone) INVALID inputfnRenameFile(Delete): (<\\w\\gone) INVALID "
         "input\r\n",
         {{u"\\w\\gone", "1"}}},
        // ---- swapfiles ----
        {"swap on",
         1,
         {{u"\\w\\live", "base"}, {u"\\w\\loc", "cz"}},
         {u"@swapfiles", u"\\w\\live;\\w\\bak;\\w\\loc"},
         "fnSwapFile: MoveFile(0,\\w\\live,\\w\\bak) -> OK\r\nMoveFile(0,\\w\\loc,\\w\\live) -> OK\r\n",
         {{u"\\w\\live", "cz"}, {u"\\w\\bak", "base"}, {u"\\w\\loc", std::nullopt}}},
        {"swap off",
         0,
         {{u"\\w\\live", "cz"}, {u"\\w\\bak", "base"}},
         {u"@swapfiles", u"\\w\\live;\\w\\bak;\\w\\loc"},
         "fnSwapFile: MoveFile(0,\\w\\live,\\w\\loc) -> OK\r\nMoveFile(0,\\w\\bak,\\w\\live) -> OK\r\n",
         {{u"\\w\\live", "base"}, {u"\\w\\bak", std::nullopt}, {u"\\w\\loc", "cz"}}},
        {"swap on without the localized file moves nothing",
         1,
         {{u"\\w\\live", "base"}},
         {u"@swapfiles", u"\\w\\live;\\w\\bak;\\w\\loc", u"\\w\\live;\\w\\bak"},
         "fnSwapFile: \\w\\loc DOES NOT EXIST!\r\n",
         {{u"\\w\\live", "base"}, {u"\\w\\bak", std::nullopt}}},
        // ---- templates ----
        {"templates on",
         1,
         {{u"\\src\\cz.tpl", "c"}, {u"\\T\\Base.tpl", "b"}},
         {u"@templates", u"\\T;\\src\\base.tpl;Base.tpl;\\src\\cz.tpl;Sablona.tpl"},
         "fnTemplates: DeleteFile(\\T\\Base.tpl) -> OK\r\nCopyFile(\\src\\cz.tpl,\\T\\Sablona.tpl) -> OK\r\n"
         "SetFileAttributes(\\T\\Sablona.tpl) -> OK\r\n",
         {{u"\\T\\Base.tpl", std::nullopt}, {u"\\T\\Sablona.tpl", "c"}}},
        {"templates off with nothing to remove",
         0,
         {{u"\\src\\base.tpl", "b"}},
         {u"@templates", u"\\T;\\src\\base.tpl;Base.tpl;\\src\\cz.tpl;Sablona.tpl"},
         "fnTemplates: \\T\\Sablona.tpl DOES NOT EXIST!\r\nCopyFile(\\src\\base.tpl,\\T\\Base.tpl) -> OK\r\n"
         "SetFileAttributes(\\T\\Base.tpl) -> OK\r\n",
         {{u"\\T\\Base.tpl", "b"}}},
        // ---- path limit ----
        {"an overlong destination is refused",
         1,
         {{u"\\s\\a.txt", "new"}},
         {u"@copyfiles", u"\\s\\a.txt;#>\\" + std::u16string(259, u'd')},
         "fnCopyFile: PATH TOO LONG(\\" + std::string(259, 'd') + ") -> ERROR\r\n",
         {}},
    };
    return cases;
}

// The parameter is an index into Cases() rather than the row itself, so each row becomes a test of
// its own that can be run and can fail by name.
class FileSections : public LocTest, public ::testing::WithParamInterface<size_t> {};

// Seeds the files, runs the script once in the row's direction, then compares the log and the
// files. The comparisons use EXPECT, so a wrong log still lets the file differences be reported.
TEST_P(FileSections, LogAndFiles) {
    const FileCase& c = Cases()[GetParam()];
    std::u16string script;
    // Script() does the same joining but takes an initializer_list, which a vector from the table
    // cannot be passed as.
    for (auto line : c.lines) script += std::u16string(line) + u"\r\n";
    // An ASSERT that fails in here returns from the lambda, not from the test body.
    Device([&] {
        for (const auto& [path, content] : c.before) ASSERT_TRUE(PutBytes(path, *content));
        // Some rows write into a folder that none of their seeded files creates: "copy off with
        // the off marker" seeds \s alone and copies to \w. CopyFile does not make missing folders.
        // Where the folder is already there the call fails without harm, so its result is ignored.
        CreateDirectoryW(u"\\w", nullptr);
        CreateDirectoryW(u"\\T", nullptr);
        // Must come after the seeding, because PutBytes sets the attributes to normal. DeleteFile
        // refuses a read-only file, so the OK in that row's log depends on the handler clearing
        // the attribute first.
        if (c.before.count(u"\\w\\ro.txt")) SetFileAttributesW(u"\\w\\ro.txt", FILE_ATTRIBUTE_READONLY);
    });
    // The result is not looked at; failures show in the log, which RunText leaves in the fixture
    // for OpLines().
    RunText(c.on, script);
    // The whole text is compared, so order and count of the operations matter too. A row whose
    // lines are all skipped expects an empty string.
    EXPECT_EQ(OpLines(), c.log);
    Device([&] {
        // Both sides are optionals: an absent file reads as nullopt and an empty one as "", so the
        // two cannot be mistaken for each other.
        for (const auto& [path, content] : c.after) EXPECT_EQ(GetBytes(path), content) << Utf8(path);
    });
}

// Range leaves out its end, so the indexes run from 0 to size - 1 and a new row is picked up by
// itself.
INSTANTIATE_TEST_SUITE_P(Cases, FileSections, ::testing::Range(size_t(0), Cases().size()),
                         [](const auto& info) {
                             // A googletest parameter name may hold letters, digits and
                             // underscores, so "rename on" becomes rename_on.
                             std::string name;
                             for (char ch : std::string(Cases()[info.param].name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// Cases that do not fit the table because they run a script more than once or look at the
// registry.
class FileOps : public LocTest {};

// MoveFile does not replace an existing target, so with both files present the rename must fail in
// either direction. The engine is expected to try again, give up, leave a mark in the registry and
// lose neither file.
TEST_F(FileOps, MoveOntoAnExistingTargetRetriesAndMarksTheRun) {
    // The failed on pass leaves both files where they were, and the seeding is repeated anyway, so
    // the off pass starts from the same state.
    for (int on : {1, 0}) {
        Device([] {
            ASSERT_TRUE(PutBytes(u"\\w\\a", "a"));
            ASSERT_TRUE(PutBytes(u"\\w\\b", "b"));
        });
        RunText(on, Script({u"@renamefiles", u"\\w\\a;\\w\\b"}));
        // Off swaps the two ends: the same line moves a to b on, and b to a off.
        const std::string from = on ? "\\w\\a" : "\\w\\b", to = on ? "\\w\\b" : "\\w\\a";
        std::string expected = "fnRenameFile: ";
        // The first number in the log line is the attempt, counted from 0. Four failures give 0,
        // 1, 2 and 3, while a move that works at once, as in the table, stops at 0.
        for (int attempt = 0; attempt < 4; ++attempt)
            expected += "MoveFile(" + std::to_string(attempt) + "," + from + "," + to + ") -> ERROR\r\n";
        // Logged once, after the last attempt, not once per attempt.
        expected += "MARKED LxlocFailed\r\n";
        EXPECT_EQ(OpLines(), expected);
        Device([&] {
            // The value holds the direction of the failed run, 1 and then 0. RegDword gives
            // nullopt for a missing value, so the off pass cannot succeed merely because nothing
            // was written.
            EXPECT_EQ(RegDword(HKEY_CURRENT_USER, u"SOFTWARE\\Talvero\\Lexora\\LxLoc", u"LxlocFailed"),
                      DWORD(on));
            EXPECT_EQ(GetBytes(u"\\w\\a"), "a");
            EXPECT_EQ(GetBytes(u"\\w\\b"), "b");
        });
    }
}

// Checks that off is the exact inverse of on. Each RunText uses a fresh context, so the second run
// has nothing but the files to work from.
TEST_F(FileOps, SwapOnThenOffRestoresAllThree) {
    Device([] {
        ASSERT_TRUE(PutBytes(u"\\w\\live", "base"));
        ASSERT_TRUE(PutBytes(u"\\w\\loc", "cz"));
    });
    const std::u16string script = Script({u"@swapfiles", u"\\w\\live;\\w\\bak;\\w\\loc"});
    // Leaves live with "cz", bak with "base" and no loc.
    RunText(1, script);
    // Moves live to loc first, which frees the name live for bak.
    RunText(0, script);
    Device([] {
        EXPECT_EQ(GetBytes(u"\\w\\live"), "base");
        EXPECT_EQ(GetBytes(u"\\w\\loc"), "cz");
        // The backup is moved, not copied, so nothing of it may remain.
        EXPECT_FALSE(Exists(u"\\w\\bak"));
    });
}

// Two folders hold a file of the same name with different contents, so a test can tell that
// renameitems worked in each folder and which file went where.
class RenamePaths : public LocTest {
  protected:
    void SetUp() override {
        // The base set-up goes first, as the seeding below already runs on the device.
        LocTest::SetUp();
        Device([] {
            ASSERT_TRUE(PutBytes(u"\\Docs\\Letters\\Readme.txt", "r"));
            ASSERT_TRUE(PutBytes(u"\\Docs\\Notes\\Readme.txt", "n"));
        });
    }
    // The empty copyfiles section stands between the two on purpose of the order: the folder move
    // must stay pending across a section that is not renameitems. The third field, x, appears in
    // the Add line of the log; the second entry has none and logs an empty one.
    const std::u16string script_ =
        Script({u"@renamepaths", u"\\Docs\\Letters;\\Docs\\Dopisy;x", u"\\Docs\\Notes;\\Docs\\Poznamky",
                u"@copyfiles", u"@renameitems", u"Readme.txt;Ctime.txt"});
};

// Items are renamed under the old folder names, so the folders may move only afterwards. The first
// two sections each log a skipped callback, and the move follows renameitems.
TEST_F(RenamePaths, OnMovesItemsFirstThenFolders) {
    RunText(1, script_);
    EXPECT_EQ(OpLines(),
              "fnRenamePaths Add(\\Docs\\Letters,\\Docs\\Dopisy,x) -> OK\r\n"
              "fnRenamePaths Add(\\Docs\\Notes,\\Docs\\Poznamky,) -> OK\r\n"
              "SKIPPING POST CALLBACK\r\n"
              "SKIPPING POST CALLBACK\r\n"
              "fnRenameItems : MoveFile(0,\\Docs\\Letters\\Readme.txt,\\Docs\\Letters\\Ctime.txt) -> OK\r\n"
              "fnRenameItems : MoveFile(0,\\Docs\\Notes\\Readme.txt,\\Docs\\Notes\\Ctime.txt) -> OK\r\n"
              "fnRenamPathsPostCallback : MoveFile(0,\\Docs\\Letters,\\Docs\\Dopisy) -> OK\r\n"
              "fnRenamPathsPostCallback : MoveFile(0,\\Docs\\Notes,\\Docs\\Poznamky) -> OK\r\n"
              "Path Dicrectory Cleared\r\n");
    // Letters\Readme.txt became Letters\Ctime.txt and then Dopisy\Ctime.txt, still with "r".
    Device([] {
        EXPECT_EQ(GetBytes(u"\\Docs\\Dopisy\\Ctime.txt"), "r");
        EXPECT_EQ(GetBytes(u"\\Docs\\Poznamky\\Ctime.txt"), "n");
        EXPECT_FALSE(Exists(u"\\Docs\\Letters"));
    });
}

// The mirror image of the on run: the folders must have their old names back before the item
// paths, built from those names, can be found.
TEST_F(RenamePaths, OffMovesFoldersBackFirstThenItems) {
    // Makes the state to undo. Its log is replaced by the second run's, so the comparison covers
    // the off run alone.
    RunText(1, script_);
    RunText(0, script_);
    // The folders go back in reverse order of the table, Notes before Letters, while the items
    // keep the table's order.
    EXPECT_EQ(OpLines(),
              "fnRenamePaths Add(\\Docs\\Letters,\\Docs\\Dopisy,x) -> OK\r\n"
              "fnRenamePaths Add(\\Docs\\Notes,\\Docs\\Poznamky,) -> OK\r\n"
              "SKIPPING PRE CALLBACK\r\n"
              "fnRenamPathsPreCallback : MoveFile(0,\\Docs\\Poznamky,\\Docs\\Notes) -> OK\r\n"
              "fnRenamPathsPreCallback : MoveFile(0,\\Docs\\Dopisy,\\Docs\\Letters) -> OK\r\n"
              "fnRenameItems : MoveFile(0,\\Docs\\Letters\\Ctime.txt,\\Docs\\Letters\\Readme.txt) -> OK\r\n"
              "fnRenameItems : MoveFile(0,\\Docs\\Notes\\Ctime.txt,\\Docs\\Notes\\Readme.txt) -> OK\r\n");
    Device([] {
        EXPECT_EQ(GetBytes(u"\\Docs\\Letters\\Readme.txt"), "r");
        EXPECT_EQ(GetBytes(u"\\Docs\\Notes\\Readme.txt"), "n");
        EXPECT_FALSE(Exists(u"\\Docs\\Dopisy"));
    });
}

// With no renameitems to wait for, the move runs once, after both sections. Entries are taken in
// table order, and a bad one does not stop those behind it: equal paths and an empty source are
// reported as invalid, a missing source as not existing.
TEST_F(RenamePaths, WithoutRenameItemsTheFoldersMoveAtTheEnd) {
    RunText(1, Script({u"@renamepaths", u"\\Docs\\Letters;\\Docs\\Dopisy", u"\\Docs\\Same;\\Docs\\Same",
                       u";\\x", u"@renamepaths", u"never;read"}));
    // Entries that cannot move are reported by the hook; a second renamepaths section adds to the table.
    EXPECT_EQ(OpLines(),
              "fnRenamePaths Add(\\Docs\\Letters,\\Docs\\Dopisy,) -> OK\r\n"
              "fnRenamePaths Add(\\Docs\\Same,\\Docs\\Same,) -> OK\r\n"
              "fnRenamePaths Add(,\\x,) -> OK\r\n"
              "SKIPPING POST CALLBACK\r\n"
              "fnRenamePaths Add(never,read,) -> OK\r\n"
              "SKIPPING POST CALLBACK\r\n"
              "fnRenamPathsPostCallback : MoveFile(0,\\Docs\\Letters,\\Docs\\Dopisy) -> OK\r\n"
              "fnRenamPathsPostCallback : szFrom(\\Docs\\Same) szTo(\\Docs\\Same)INVALID INPUT\r\n"
              "fnRenamPathsPostCallback : szFrom() szTo(\\x)INVALID INPUT\r\n"
              "fnRenamPathsPostCallback : never DOES NOT EXIST!\r\n"
              "Path Dicrectory Cleared\r\n");
}

// The line "only" has a single field and ends renamepaths there, so the Notes entry is never added
// and no skipped callback is logged. renameitems ends the same way at its first line, yet the
// folder already in the table is still moved.
TEST_F(RenamePaths, OneFieldLineEndsTheSectionWithoutItsHook) {
    RunText(1,
            Script({u"@renamepaths", u"\\Docs\\Letters;\\Docs\\Dopisy", u"only", u"\\Docs\\Notes;\\Docs\\N2",
                    u"@renameitems", u"Readme.txt", u"Readme.txt;Ctime.txt"}));
    EXPECT_EQ(OpLines(),
              "fnRenamePaths Add(\\Docs\\Letters,\\Docs\\Dopisy,) -> OK\r\n"
              "fnRenamPathsPostCallback : MoveFile(0,\\Docs\\Letters,\\Docs\\Dopisy) -> OK\r\n"
              "Path Dicrectory Cleared\r\n");
    // The old file name in the new folder shows that the folder moved and the valid item line was
    // not reached.
    Device([] { EXPECT_EQ(GetBytes(u"\\Docs\\Dopisy\\Readme.txt"), "r"); });
}

// Adding an entry does not check its length; the refusal comes when a path is about to be used, so
// Add still logs OK for a path of 261 characters.
TEST_F(RenamePaths, OverlongPathsAreRefusedByTheHookAndItems) {
    const std::u16string longName(260, u'n');
    RunText(1,
            Script({u"@renamepaths", u"\\Docs\\Letters;\\" + longName, u"@renameitems", longName + u";x"}));
    // The item path is the folder, 14 characters with its last backslash, plus the name of 260.
    const std::string refused = "PATH TOO LONG(\\Docs\\Letters\\" + std::string(260, 'n') + ") -> ERROR\r\n";
    EXPECT_EQ(OpLines(), "fnRenamePaths Add(\\Docs\\Letters,\\" + std::string(260, 'n') +
                             ",) -> OK\r\nSKIPPING POST CALLBACK\r\nfnRenameItems : " + refused +
                             "fnRenamPathsPostCallback : PATH TOO LONG(\\" + std::string(260, 'n') +
                             ") -> ERROR\r\nPath Dicrectory Cleared\r\n");
    Device([] { EXPECT_EQ(GetBytes(u"\\Docs\\Letters\\Readme.txt"), "r"); });
}

// help_ ends with a backslash and marks_ does not, so file names are appended in two different
// ways below.
class MoveHelp : public LocTest {
  protected:
    const std::u16string help_ = u"\\Program Files\\Talvero\\Lexora\\Help\\0405\\";
    const std::u16string marks_ = u"\\Program Files\\Talvero\\Lexora\\hph";
};

// On moves a help file to \Windows without its last five characters, TalNls.htm.0405 to
// TalNls.htm, and leaves an empty file under the full name in the marks folder. Off then puts the
// file back and removes the marks.
TEST_F(MoveHelp, OnMovesAndMarksOffRestores) {
    Device([&] {
        ASSERT_TRUE(PutBytes(help_ + u"TalNls.htm.0405", "cz help"));
        ASSERT_TRUE(PutBytes(help_ + u"a.cz", "short"));  // four characters: no place in \Windows
    });
    RunText(1, Script({u"@movehelp", u"0405"}));
    // The handler logs no operation lines, so the files are the evidence here.
    EXPECT_EQ(OpLines(), "");
    Device([&] {
        EXPECT_EQ(GetBytes(u"\\Windows\\TalNls.htm"), "cz help");
        EXPECT_FALSE(Exists(help_ + u"TalNls.htm.0405"));
        // The mark must exist and be empty; a missing one would read as nullopt.
        EXPECT_EQ(GetBytes(marks_ + u"\\TalNls.htm.0405"), "");
        EXPECT_EQ(GetBytes(help_ + u"a.cz"), "short");
        EXPECT_FALSE(Exists(marks_ + u"\\a.cz"));
        // Cutting characters off a path with so short a name must not leave a truncated name in
        // the root.
        EXPECT_FALSE(Exists(u"\\Windo"));
    });
    RunText(0, Script({u"@movehelp", u"0405"}));
    Device([&] {
        EXPECT_EQ(GetBytes(help_ + u"TalNls.htm.0405"), "cz help");
        EXPECT_FALSE(Exists(u"\\Windows\\TalNls.htm"));
        // The folder itself has to go, not just the marks in it.
        EXPECT_FALSE(Exists(marks_));
    });
}

// A mark may name a file that \Windows has from ROM. Off must then leave that file alone but still
// clear the marks.
TEST_F(MoveHelp, OffLeavesRomFilesInPlace) {
    Device([&] {
        // The mark is planted by hand, so no on run is needed. Without .0405 it names rom.htm, the
        // file put in ROM below.
        ASSERT_TRUE(PutBytes(marks_ + u"\\rom.htm.0405", ""));
        CreateDirectoryW(help_.substr(0, help_.size() - 1).c_str(), nullptr);
    });
    std::filesystem::create_directories(ImagePath() / "rom" / "Windows");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // device is reopened.
    std::ofstream(ImagePath() / "rom" / "Windows" / "rom.htm") << "rom";
    Reopen();
    RunText(0, Script({u"@movehelp", u"0405"}));
    Device([&] {
        EXPECT_EQ(GetBytes(u"\\Windows\\rom.htm"), "rom");
        EXPECT_FALSE(Exists(help_ + u"rom.htm.0405"));
        EXPECT_FALSE(Exists(marks_));
    });
}

}  // namespace
}  // namespace lxloc::test
