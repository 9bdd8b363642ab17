// The descriptor grammar, from memory and from device files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_fixture.h"
#include "thm.h"

namespace lx::thm {
namespace {

// Flattens each entry to "[section] key=value" in UTF-8, so a whole table compares as a list of
// strings. An empty value still prints its "=", so "key" and "key=" look alike here. The result
// check is an EXPECT, so a failed parse is reported and the list is still returned.
std::vector<std::string> Parse(const std::string& text) {
    MemoryPieceSource source(text);
    DescriptorTable table;
    EXPECT_EQ(ParseDescriptor(source, table), kDescriptorOk);
    // count is kept apart from the vector, so each parse also checks that the two agree.
    EXPECT_EQ(table.count, int32_t(table.entries.size()));
    std::vector<std::string> out;
    for (const auto& e : table.entries)
        out.push_back(ToUtf8(u"[" + e.section + u"] " + e.key + u"=" + e.value));
    return out;
}

// what is free text for failure messages. It holds spaces, which test names may not, so the suite
// names its cases by index instead.
struct GrammarCase {
    const char* what;
    std::string text;
    std::vector<std::string> entries;
};

class DescriptorGrammar : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(DescriptorGrammar, GivesTheEntriesInFileOrder) {
    EXPECT_EQ(Parse(GetParam().text), GetParam().entries) << GetParam().what;
}

// Some expectations show how rules combine. In " #c=d" the leading space makes the line a key, and
// that space stays in it. "[T" without its bracket is an ordinary line, so it becomes a key with
// an empty value and section S goes on. In "k=v\r\r\n" only the second CR pairs with the LF, so
// the first stays in the value. The byte 0xE9 is taken as U+00E9 and comes back in UTF-8 as C3 A9.
INSTANTIATE_TEST_SUITE_P(
    Lines, DescriptorGrammar,
    ::testing::Values(
        GrammarCase{"comment only in the first column", "[S]\n#a=b\n #c=d\n", {"[S]  #c=d"}},
        GrammarCase{"keys before any header are ignored", "a=b\n[S]\nc=d\n", {"[S] c=d"}},
        GrammarCase{"a second = ends the value", "[S]\nk=v=rest=more\n", {"[S] k=v"}},
        GrammarCase{"a run of = is one separator", "[S]\nk==v\n==x=y\n", {"[S] k=v", "[S] x=y"}},
        GrammarCase{"nothing is trimmed", "[S]\n k = v \n", {"[S]  k = v "}},
        GrammarCase{"a header again restarts the section",
                    "[Standard]\na=1\n[Other]\nb=2\n[Standard]\nc=3\n",
                    {"[Standard] a=1", "[Other] b=2", "[Standard] c=3"}},
        GrammarCase{"duplicates are all delivered", "[S]\nk=1\nk=2\n", {"[S] k=1", "[S] k=2"}},
        GrammarCase{
            "short lines are skipped, even a last one without a line feed", "[S]\n\nk=v\nx", {"[S] k=v"}},
        GrammarCase{"a key without a value has an empty one", "[S]\nkey\nk=\n", {"[S] key=", "[S] k="}},
        GrammarCase{"a line of = only has no key", "[S]\n===\n", {}},
        GrammarCase{"CR LF is read as LF, so headers still end in ]", "[S]\r\nk=v\r\n", {"[S] k=v"}},
        GrammarCase{"a lone CR stays in the line", "[S]\nk=v\r\r\n", {"[S] k=v\r"}},
        GrammarCase{"an empty section name is a section", "[]\nk=v\n", {"[] k=v"}},
        GrammarCase{"a header needs its closing bracket", "[S]\n[T\nk=v\n", {"[S] [T=", "[S] k=v"}},
        GrammarCase{"bytes are characters", "[S\xC9]\nk=\xE9\n", {"[S\xC3\x89] k=\xC3\xA9"}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(DescriptorPieces, ALongLineIsReadAsPiecesOf1023) {
    // 1500 characters: a piece of 1023 and one of 477, each a line of its own.
    const std::string first = "k=" + std::string(1021, 'a');
    // The first part is 2 + 1021 = 1023 characters, so the piece boundary falls just before this
    // "=". Read as a line of its own, the second part opens with a separator, which is passed
    // over, and the text after it becomes a key with an empty value.
    const std::string second = "=b" + std::string(475, 'c');
    auto entries = Parse("[S]\n" + first + second + "\n");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], "[S] k=" + std::string(1021, 'a'));
    EXPECT_EQ(entries[1], "[S] b" + std::string(475, 'c') + "=");

    // A line of exactly 1023 characters leaves its line feed as a piece of one character, which is skipped.
    EXPECT_EQ(Parse("[S]\nk=" + std::string(1021, 'v') + "\nz=1\n"),
              (std::vector<std::string>{"[S] k=" + std::string(1021, 'v'), "[S] z=1"}));
}

// Fills the table to exactly the limit, the last size that must still succeed; the limit cases
// further down add one entry more.
TEST(DescriptorPieces, TheTableGrowsInStepsUpToTheEntryLimit) {
    std::string text = "[S]\n";
    text.reserve(size_t(kMaxDescriptorEntries) * 4 + 8);
    for (int i = 0; i < kMaxDescriptorEntries; ++i) text += "k=v\n";
    MemoryPieceSource source(text);
    DescriptorTable table;
    ASSERT_EQ(ParseDescriptor(source, table), kDescriptorOk);
    EXPECT_EQ(table.count, kMaxDescriptorEntries);
    // The capacity must be a multiple of 100 and stay above count, so a full table still has at
    // least one spare slot.
    EXPECT_EQ(table.capacity % 100, 0);
    EXPECT_GT(table.capacity, table.count);
}

// Reserving first matters for the inputs of millions of lines, which would otherwise be
// reallocated again and again while they grow.
std::string Repeat(const std::string& line, size_t times) {
    std::string s;
    s.reserve(line.size() * times);
    for (size_t i = 0; i < times; ++i) s += line;
    return s;
}

struct LimitCase {
    const char* what;
    std::string text;
    int result;
};

class DescriptorLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(DescriptorLimits, RefuseTheWholeDescriptorAndSaySo) {
    const LimitCase& c = GetParam();
    MemoryPieceSource source(c.text);
    DescriptorTable table;
    EXPECT_EQ(ParseDescriptor(source, table), c.result) << c.what;
    // A refusal must leave nothing half read: the entries gathered before the limit was hit are
    // gone as well. Its description must also differ from the one for success.
    if (c.result != kDescriptorOk) {
        EXPECT_EQ(table.count, 0);
        EXPECT_TRUE(table.entries.empty());
        EXPECT_STRNE(DescribeDescriptorResult(c.result), DescribeDescriptorResult(kDescriptorOk));
    }
}

const std::string kHeader = "[S]\n";

// The size cases use two-character lines, so kMaxDescriptorSize / 2 of them meet an even limit
// exactly. With CR LF the raw text is half as long again and passes only if each pair counts once.
// The long-name text is just 11003 characters, but 5000 copies of its section name come to 5
// million, so what is held is limited and not only what is read. The same lines under a
// one-character name pass.
INSTANTIATE_TEST_SUITE_P(
    Table, DescriptorLimits,
    ::testing::Values(
        LimitCase{"one entry past the limit", kHeader + Repeat("k=v\n", size_t(kMaxDescriptorEntries) + 1),
                  kDescriptorTooManyEntries},
        // 8 million short lines: a package of a few kilobytes that once took a gigabyte.
        LimitCase{"eight million short lines", kHeader + Repeat("k\n", 8000000), kDescriptorTooManyEntries},
        // Text that is never kept counts as well: comments and empty lines.
        LimitCase{"exactly the size limit", Repeat("#\n", kMaxDescriptorSize / 2), kDescriptorOk},
        LimitCase{"one character past the size limit", Repeat("#\n", kMaxDescriptorSize / 2) + "x",
                  kDescriptorTooLarge},
        LimitCase{"CR LF counts once, as text mode reads it", Repeat("#\r\n", kMaxDescriptorSize / 2),
                  kDescriptorOk},
        // Each entry copies its section name: 5000 lines under a name of 1000 pass the held limit.
        LimitCase{"a long section name over many lines",
                  "[" + std::string(1000, 's') + "]\n" + Repeat("k\n", 5000), kDescriptorTooLarge},
        LimitCase{"the same lines under a short name", kHeader + Repeat("k\n", 5000), kDescriptorOk}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

using DescriptorFile = lx::test::DeviceTest;

TEST_F(DescriptorFile, ReadsADeviceFileInTextModeAndKeepsItsPath) {
    std::filesystem::path host = temp_.Path() / "lxtheme.ini";
    // Binary mode keeps each CR LF as written, so the conversion under test happens on the device
    // side. The unnamed stream closes at the end of this statement, before PutFile copies the
    // file.
    std::ofstream(host, std::ios::binary) << "# skin\r\n[Head]\r\nName=Night\r\n";
    (void)Dev().Files().CreateFolder(u"\\Temp");
    ASSERT_TRUE(Dev().Files().PutFile(host, u"\\Temp\\lxtheme.ini", false).Ok());
    OnDeviceVoid([] {
        DescriptorTable table;
        ASSERT_EQ(ReadDescriptor(u"\\Temp\\lxtheme.ini", table), kDescriptorOk);
        ASSERT_EQ(table.entries.size(), 1u);
        EXPECT_EQ(table.entries[0].section, u"Head");
        EXPECT_EQ(table.entries[0].key, u"Name");
        EXPECT_EQ(table.entries[0].value, u"Night");
        EXPECT_EQ(table.path, u"\\Temp\\lxtheme.ini");

        // The table still holds the entry of the read above, so this also shows that a failed open
        // clears it.
        EXPECT_EQ(ReadDescriptor(u"\\Temp\\missing.ini", table), kDescriptorCannotOpen);
        EXPECT_TRUE(table.entries.empty());
    });
}

TEST_F(DescriptorFile, ADeviceFileOverALimitIsRefused) {
    std::filesystem::path host = temp_.Path() / "lxtheme.ini";
    {
        // The enclosing block closes the stream, so the file is complete before PutFile copies it.
        std::ofstream out(host, std::ios::binary);
        out << "[Head]\r\n";
        // The <= writes one entry more than kMaxDescriptorEntries. The header line above is
        // needed, because keys before a header are ignored and would not count as entries.
        for (int i = 0; i <= kMaxDescriptorEntries; ++i) out << "k=v\r\n";
    }
    (void)Dev().Files().CreateFolder(u"\\Temp");
    ASSERT_TRUE(Dev().Files().PutFile(host, u"\\Temp\\lxtheme.ini", false).Ok());
    OnDeviceVoid([] {
        DescriptorTable table;
        EXPECT_EQ(ReadDescriptor(u"\\Temp\\lxtheme.ini", table), kDescriptorTooManyEntries);
        EXPECT_TRUE(table.entries.empty());
        // Unlike after a successful read, the path is not kept when the descriptor is refused.
        EXPECT_TRUE(table.path.empty());
    });
}

}  // namespace
}  // namespace lx::thm
