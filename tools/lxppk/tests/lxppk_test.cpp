// The layout compiler against the readers of layout files: what it writes must read back as written,
// what it refuses must be what a reader would reject or drop.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dump.h"
#include "keygrid.h"
#include "layout_names.h"
#include "layout_reader.h"
#include "ppk_file.h"
#include "source.h"

namespace lxppk {
namespace {

// Each diagnostic becomes a non-fatal failure, so the calling test goes on with an empty vector
// when the source is refused. A comparison with real bytes then fails as well.
std::vector<uint8_t> CompileOrFail(std::string_view source) {
    CompileResult result = CompileSource(source);
    for (const Diagnostic& d : result.errors) ADD_FAILURE() << FormatDiagnostic("source", d);
    return result.file ? WritePpk(*result.file) : std::vector<uint8_t>{};
}

// A file that is missing or cannot be opened reads as an empty string, not as an error. Callers
// that compare two files or use the text must first check that it is not empty.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The key 2 is addressed in three ways here, by label, by second label and by virtual key, and the
// three lines must land in one key. A # inside quotes is a character, while one outside starts a
// comment. The raw string leaves the backslashes in the text line for the compiler to interpret.
constexpr const char* kHandWritten = R"(# a small layout with every kind of line
id "Test"
text "Te Test \"layout\" #1"

key 2 normal ě
key @ shift U+0032        # the key "2" by its second label
key 0x32 caps Ě           # and by its virtual key
key 2 altgr "#"
key = normal Acute
key = shift Caron
key ; normal ů
key ` normal ;
key \ altgr |
key q altgr \

compose Acute e é
compose Acute E É
compose Caron e ě
compose Caron s Ring      # a result may be a dead key again
)";

// Runs the built tool through the shell: source to a.ppk, a dump back to source, and that dump to
// b.ppk. The process id in the folder name keeps test processes that run at the same time apart.
TEST(LxppkRoundTrip, HandWrittenSourceThroughTheTool) {
    auto dir = std::filesystem::temp_directory_path() / ("lxppk_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the tool opens it.
    std::ofstream(dir / "a.src") << kHandWritten;
    auto run = [](const std::string& command) { return std::system(command.c_str()); };
    std::string exe = LXPPK_EXE;
    // These three steps are fatal on failure because each later one reads the file that the step
    // before it wrote.
    ASSERT_EQ(run(exe + " compile " + (dir / "a.src").string() + " " + (dir / "a.ppk").string()), 0);
    ASSERT_EQ(run(exe + " dump " + (dir / "a.ppk").string() + " > " + (dir / "b.src").string()), 0);
    ASSERT_EQ(run(exe + " compile " + (dir / "b.src").string() + " " + (dir / "b.ppk").string()), 0);
    std::string first = ReadAll(dir / "a.ppk");
    // Without this check two missing outputs would compare equal on the next line, both read as
    // empty strings.
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, ReadAll(dir / "b.ppk"));
    // A refused source writes nothing and names the line.
    std::ofstream(dir / "bad.src") << "id \"X\"\ntext \"X\"\nkey Esc normal a\n";
    EXPECT_NE(run(exe + " compile " + (dir / "bad.src").string() + " " + (dir / "bad.ppk").string() + " 2> " +
                  (dir / "err.txt").string()),
              0);
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.ppk"));
    // The key line is the third line of bad.src, so the diagnostic must carry the file name and
    // the number 3.
    EXPECT_NE(ReadAll(dir / "err.txt").find("bad.src:3: unknown key"), std::string::npos);
    std::filesystem::remove_all(dir);
}

// Checks the compiled bytes through two separate readers: ReadLayoutName for the two strings, and
// ReadLayoutFile for the key grid and the compositions.
TEST(LxppkRoundTrip, HandWrittenSourceReadsBackAsWritten) {
    std::vector<uint8_t> bytes = CompileOrFail(kHandWritten);
    EXPECT_EQ(lxlayout::ReadLayoutName(bytes, 0), u"Test");
    EXPECT_EQ(lxlayout::ReadLayoutName(bytes, 1), u"Te Test \"layout\" #1");

    lxkfull::LayoutState state;
    ASSERT_TRUE(lxkfull::ReadLayoutFile(state, bytes).Ok());
    // Row 2, index 1 is the key 2. Its four slots were set under the names 2, @, 0x32 and 2 again,
    // so this shows that all spellings resolve to the same key.
    const lxkfull::Key& two = *state.grid.At(2, 1);
    EXPECT_EQ(two.slots[lxkfull::kSlotNormal], u'ě');
    EXPECT_EQ(two.slots[lxkfull::kSlotShift], u'2');
    EXPECT_EQ(two.slots[lxkfull::kSlotCaps], u'Ě');
    EXPECT_EQ(two.slots[lxkfull::kSlotAltGr], u'#');
    EXPECT_EQ(state.grid.At(5, 10)->slots[lxkfull::kSlotNormal], u';');
    EXPECT_EQ(state.grid.At(5, 11)->slots[lxkfull::kSlotAltGr], u'|');
    EXPECT_EQ(state.grid.At(3, 0)->slots[lxkfull::kSlotAltGr], u'\\');

    // pending carries the dead key from one call to the next, with 0 for none. Pressing = shows
    // the accent by itself and leaves 2, the id of Acute; the e that follows composes é and sets
    // it back to 0.
    uint16_t pending = 0;
    EXPECT_EQ(lxkfull::CharacterOfKey(state, 2, 11, 0, pending, false), u"´");
    EXPECT_EQ(pending, 2);
    EXPECT_EQ(lxkfull::CharacterOfKey(state, 3, 2, 0, pending, false), u"é");
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(lxkfull::CharacterOfKey(state, 2, 11, lxkfull::kModShift, pending, false), u"ˇ");
    // Caron and s compose to Ring, itself a dead key, so its accent is shown and pending becomes 7
    // instead of 0. A further key could compose with it.
    EXPECT_EQ(lxkfull::CharacterOfKey(state, 4, 1, 0, pending, false), u"°");
    EXPECT_EQ(pending, 7);

    // The dump is itself a source (its reader notes are comments) that compiles to the same bytes.
    std::string dump = DumpPpk(bytes);
    EXPECT_EQ(CompileOrFail(dump), bytes);
    EXPECT_EQ(dump.find("# note:"), std::string::npos) << dump;
}

// The records are built by hand and passed straight to WritePpk, because CompileSource refuses a
// file of this shape. The dump has to report the verdict of the name reader and that of the layout
// reader separately.
TEST(LxppkRoundTrip, DumpShowsWhatEachReaderMakesOfAFile) {
    PpkFile file;
    // 25 records are one more than the name reader takes. The layout reader still succeeds on the
    // same file, so the dump shows the assignment of q next to an unusable identifier.
    for (int i = 0; i < 25; ++i) file.records.push_back({lxlayout::kKindNormal, 2, {{0x51, u'x'}}});
    file.names = {u"Id", u"Text"};
    std::string tooMany = DumpPpk(WritePpk(file));
    EXPECT_NE(tooMany.find("identifier: unusable (more than 24 records before the word 0)"),
              std::string::npos)
        << tooMany;
    EXPECT_NE(tooMany.find("# reading: success"), std::string::npos);
    EXPECT_NE(tooMany.find("q normal: q -> x"), std::string::npos);

    // 63 pairs are one more than the 62 the compiler puts into a record. The expected message
    // counts the record as 64 words, and this time the layout reading fails too.
    file.records.assign(
        1, {lxlayout::kKindNormal, 2, std::vector<std::pair<uint16_t, uint16_t>>(63, {0x51, u'x'})});
    std::string tooLong = DumpPpk(WritePpk(file));
    EXPECT_NE(tooLong.find("# reading: failure"), std::string::npos) << tooLong;
    EXPECT_NE(tooLong.find("unusable (a record of 64 words)"), std::string::npos) << tooLong;
}

// Every committed product layout compiles, every reader accepts it, and it round-trips.
struct ProductLayout {
    // Looked up below LXPPK_LAYOUTS_DIR; the part before the dot also becomes the name of the
    // test.
    const char* file;
    const char16_t* id;
    // Compared with the first two characters of the text string, so the rest of that string is not
    // checked here.
    const char16_t* label;
};

class LxppkProductLayouts : public testing::TestWithParam<ProductLayout> {};

TEST_P(LxppkProductLayouts, CompilesReadsAndRoundTrips) {
    const ProductLayout& p = GetParam();
    std::string source = ReadAll(std::filesystem::path(LXPPK_LAYOUTS_DIR) / p.file);
    ASSERT_FALSE(source.empty()) << p.file;
    std::vector<uint8_t> bytes = CompileOrFail(source);
    // Stops here because an empty result would make the name and round-trip checks below
    // meaningless.
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(lxlayout::ReadLayoutName(bytes, 0), p.id);
    auto text = lxlayout::ReadLayoutName(bytes, 1);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->substr(0, 2), p.label);

    lxkfull::LayoutState state;
    lxkfull::LayoutReadResult read = lxkfull::ReadLayoutFile(state, bytes);
    EXPECT_TRUE(read.Ok()) << lxkfull::LayoutReadStatusName(read.status);
    EXPECT_EQ(CompileOrFail(DumpPpk(bytes)), bytes);
}

// A layout file is covered once it has a row here; the folder is not scanned.
INSTANTIATE_TEST_SUITE_P(All, LxppkProductLayouts,
                         testing::Values(ProductLayout{"English.layout", u"English", u"En"},
                                         ProductLayout{"Czech.layout", u"Czech", u"Cs"},
                                         ProductLayout{"German.layout", u"German", u"De"},
                                         ProductLayout{"French.layout", u"French", u"Fr"},
                                         ProductLayout{"Polish.layout", u"Polish", u"Pl"},
                                         ProductLayout{"Slovak.layout", u"Slovak", u"Sk"},
                                         ProductLayout{"Hungarian.layout", u"Hungarian", u"Hu"},
                                         ProductLayout{"Greek.layout", u"Greek", u"El"},
                                         ProductLayout{"Russian.layout", u"Russian", u"Ru"}),
                         [](const testing::TestParamInfo<ProductLayout>& info) {
                             // GoogleTest accepts letters, digits and underscores in a parameter
                             // name, so the extension is cut off: Czech.layout gives Czech.
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

// A source of `count` compose lines for one dead key, bases and results counted up from two codes.
std::string ComposeLines(const char* dead, int count, int base = 0x100, int result = 0x1000) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        char line[64];
        // For i = 0 and the default codes this writes "compose Acute U+0100 U+1000", 28 characters
        // with the line break. The fixed part takes 23, which leaves 40 for the name of the dead
        // key before the buffer would cut the line.
        snprintf(line, sizeof line, "compose %s U+%04X U+%04X\n", dead, base + i, result + i);
        out += line;
    }
    return out;
}

// One source that must be refused, with the place and wording of its first error.
struct Refusal {
    const char* name;
    std::string source;  // after the id and text lines (lines 1 and 2)
    size_t line;
    // A part of the expected message, searched for anywhere in it.
    const char* message;
};

class LxppkRefusals : public testing::TestWithParam<Refusal> {};

TEST_P(LxppkRefusals, NamesTheLine) {
    const Refusal& r = GetParam();
    CompileResult result = CompileSource("id \"Id\"\ntext \"Text\"\n" + r.source);
    EXPECT_FALSE(result.file.has_value());
    ASSERT_FALSE(result.errors.empty());
    EXPECT_EQ(result.errors.front().line, r.line) << result.errors.front().message;
    EXPECT_NE(result.errors.front().message.find(r.message), std::string::npos)
        << result.errors.front().message;
}

const std::string k64(64, 'x');

INSTANTIATE_TEST_SUITE_P(
    All, LxppkRefusals,
    testing::Values(
        // 23 full tables of Acute fit; the pair that begins a 24th does not.
        Refusal{"TwentyFourTables", ComposeLines("Acute", 23 * 62 + 1), 3 + 23 * 62, "composition table 24"},
        // Two assignment records and 23 tables make 25 records, one more than the name readers take.
        Refusal{"TwentyFiveRecords", "key q normal x\nkey q shift X\n" + ComposeLines("Acute", 23 * 62),
                5 + 22 * 62, "record 25"},
        Refusal{"SecondText", "text \"Again\"\n", 3, "second text line (the first is on line 2)"},
        Refusal{"UnknownKeyLabel", "key qq normal a\n", 3, "unknown key"},
        Refusal{"FunctionKeyByLabel", "key Esc normal a\n", 3, "unknown key"},
        Refusal{"FunctionKeyByVirtualKey", "key 0x1B normal a\n", 3, "unknown key"},
        Refusal{"UnknownSlot", "key q ctrl a\n", 3, "unknown slot"},
        Refusal{"UnknownDeadKeyInCompose", "compose Hook e é\n", 3, "unknown dead key"},
        Refusal{"UnknownDeadKeyInSlot", "key = normal Hook\n", 3, "unknown dead key"},
        Refusal{"DeadKeyAsBase", "compose Acute Acute U+00B4\n", 3, "not one character"},
        Refusal{"BeyondSixteenBits", "key q normal U+1F600\n", 3, "outside 16 bits"},
        Refusal{"ControlCharacter", "key q normal U+0005\n", 3, "dead key or no character"},
        Refusal{"SameKeyTwice", "key q normal x\nkey 0x51 normal y\n", 4, "already set on line 3"},
        Refusal{"SamePairTwice", "compose Acute e é\ncompose acute e e\n", 4, "already composed on line 3"},
        Refusal{"UnclosedQuote", "key q normal \"x\n", 3, "not closed"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// 63 characters are the longest string accepted and 64 are refused, for the id and the text alike.
TEST(LxppkRefusals, StringLimitsOfTheNameReaders) {
    std::string k63(63, 'x');
    EXPECT_TRUE(CompileSource("id \"" + k63 + "\"\ntext \"" + k63 + "\"\n").file.has_value());
    auto longId = CompileSource("id \"" + k64 + "\"\ntext \"T\"\n");
    ASSERT_EQ(longId.errors.size(), 1u);
    // Searching backwards from position 0 can match at the start alone, so this tests that the
    // formatted diagnostic begins with the given text.
    EXPECT_EQ(FormatDiagnostic("cs.src", longId.errors[0]).rfind("cs.src:1: the id has 64", 0), 0u);
    auto longText = CompileSource("id \"I\"\n\ntext \"" + k64 + "\"\n");
    ASSERT_EQ(longText.errors.size(), 1u);
    EXPECT_EQ(longText.errors[0].line, 3u);
    // Surrogate pairs count as two UTF-16 characters, as the readers count them.
    auto wide = CompileSource("id \"I\"\ntext \"" + std::string(32, 'x') + "😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀\"\n");
    // 32 letters and 16 emoji are 48 characters but 32 + 2 * 16 = 64 UTF-16 units, one over the
    // limit.
    EXPECT_FALSE(wide.file.has_value());
    auto missing = CompileSource("text \"T\"\n\n");
    ASSERT_EQ(missing.errors.size(), 1u);
    EXPECT_NE(missing.errors[0].message.find("no id line"), std::string::npos);
}

// 130 pairs for one dead key need three tables of 62, 62 and 6. The bases run from U+0100 to
// U+0181, and q and w are set to the last and the first of them so that both ends can be typed.
TEST(LxppkSplitting, LongDeadKeySpreadsOverTablesThatComposeAsOne) {
    std::string source = "id \"Split\"\ntext \"Sp\"\nkey q normal U+0181\nkey w normal U+0100\n" +
                         ComposeLines("Acute", 130) + "key = normal Acute\n";
    CompileResult result = CompileSource(source);
    ASSERT_TRUE(result.file.has_value());
    std::vector<size_t> sizes;
    for (const PpkRecord& r : result.file->records) {
        // The kind of a composition record is the id of its dead key, 2 for Acute; assignment
        // records are passed over.
        if (!lxlayout::IsAssignmentKind(r.kind)) {
            EXPECT_EQ(r.kind, 2);
            sizes.push_back(r.entries.size());
        }
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{62, 62, 6}));
    std::vector<uint8_t> bytes = WritePpk(*result.file);

    lxkfull::LayoutState state;
    ASSERT_TRUE(lxkfull::ReadLayoutFile(state, bytes).Ok());
    ASSERT_EQ(state.tables.size(), 3u);
    // Set by hand to the id of Acute, which stands for having pressed the dead key. It is set
    // again before the second key because composing clears it.
    uint16_t pending = 2;
    EXPECT_EQ(lxkfull::CharacterOfKey(state, 3, 0, 0, pending, false), u"\u1081");  // pair 130, third table
    pending = 2;
    EXPECT_EQ(lxkfull::CharacterOfKey(state, 3, 1, 0, pending, false), u"\u1000");  // pair 1, first table
    EXPECT_EQ(CompileOrFail(DumpPpk(bytes)), bytes);
}

}  // namespace
}  // namespace lxppk
