// Dictionary headers, the size text of the dictionary dialog, and the product's dictionaries with their
// sorted word bodies and prefix index.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "dicts.h"
#include "kernel/text.h"
#include "lx/files.h"
#include "lx/kernel.h"

namespace {

using lxcpl::DictWords;
using lxcpl::ParseDictHeader;

// A file that can't be opened gives an empty string rather than an error, so callers have to check
// the size, as the product test does before it parses.
std::string ReadHost(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The build folder this test binary belongs to (it lives in <build>/out/bin).
std::filesystem::path BuildFolder() {
    // readlink writes no terminator, so one byte is held back and the string is built from the
    // returned length. Going up three levels from <build>/out/bin/<binary> drops the binary, bin
    // and out. If the link can't be read the result is an empty path, and folders joined to it
    // become relative ones.
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    return std::filesystem::path(std::string(self, size_t(n))).parent_path().parent_path().parent_path();
}

// For rows with usable false, codePage and name are placeholders: the loop compares them only when
// a header came back.
struct HeaderCase {
    const char* what;
    std::string bytes;
    bool usable;
    UINT codePage;
    std::u16string name;
};

// Adds nothing to DeviceTest; it gives the tests that run code through OnDeviceVoid their own
// suite name. The size test needs no device and is a plain TEST.
class DictHeaderTest : public lx::test::DeviceTest {};

TEST_F(DictHeaderTest, FieldsEscapesAndLines) {
    // Some literals are split after a hex escape because \x takes every hex digit that follows:
    // "\xC8e" would be read as one oversized escape instead of the byte C8 and the letter e. The
    // rows come in near pairs that mark a limit: 0001252 passes with seven digits while 00001252
    // fails with eight, and an empty name closed by a separator passes while a file ending where
    // the name should start fails.
    const HeaderCase cases[] = {
        {"escaped separator in the name", "suggdict;x;1250;y;Cesk#;y", true, 1250, u"Cesk;y"},
        {"product form with a closing separator", "suggdict;1;1252;3;English (US);\r\nLXSW", true, 1252,
         u"English (US)"},
        {"name in code page 1250",
         "suggdict;1;1250;0;\xC8"
         "e\x9Atina;\r\n",
         true, 1250, u"\u010Ce\u0161tina"},
        {"UTF-8 name",
         "suggdict;1;65001;0;\xC4\x8C"
         "e;",
         true, 65001, u"\u010Ce"},
        {"the name ends at the line end", "suggdict;1;1252;0;Deutsch\r\nbody;more", true, 1252, u"Deutsch"},
        {"an escaped hash", "suggdict;1;1252;0;A##B;", true, 1252, u"A#B"},
        {"empty name", "suggdict;1;1252;0;;", true, 1252, u""},
        {"seven digits of code page", "suggdict;1;0001252;0;N;", true, 1252, u"N"},
        {"wrong magic", "suggdicts;1;1252;0;N;", false, 0, u""},
        {"magic in other case", "SUGGDICT;1;1252;0;N;", false, 0, u""},
        {"eight digits of code page", "suggdict;1;00001252;0;N;", false, 0, u""},
        {"code page not a number", "suggdict;1;12a2;0;N;", false, 0, u""},
        {"empty code page", "suggdict;1;;0;N;", false, 0, u""},
        {"code page the device lacks", "suggdict;1;4242;0;N;", false, 0, u""},
        {"fields on the second line", "suggdict;1;\r\n1252;0;N;", false, 0, u""},
        {"fields after a bare line feed", "suggdict;1;1252\n;0;N;", false, 0, u""},
        {"end of the file before the name", "suggdict;1;1252;0;", false, 0, u""},
        {"too few fields", "suggdict;1;1252", false, 0, u""},
        {"empty file", "", false, 0, u""},
    };
    OnDeviceVoid([&] {
        for (const HeaderCase& c : cases) {
            SCOPED_TRACE(c.what);
            const auto header = ParseDictHeader(c.bytes);
            // A mismatch leaves the lambda at once, so the remaining rows don't run; the trace
            // names the row that stopped it.
            ASSERT_EQ(header.has_value(), c.usable);
            if (!header) continue;
            EXPECT_EQ(header->codePage, c.codePage);
            EXPECT_EQ(header->name, c.name);
        }
    });
}

// An overlong name is shortened, not refused: 300 letters still give a usable header.
TEST_F(DictHeaderTest, LongNameIsCutTo64Characters) {
    OnDeviceVoid([&] {
        const auto header = ParseDictHeader("suggdict;1;1252;0;" + std::string(300, 'w') + ";");
        ASSERT_TRUE(header);
        EXPECT_EQ(header->name, std::u16string(64, u'w'));
    });
}

TEST_F(DictHeaderTest, ReadsDeviceFilesAndRefusesMissingAndEmptyOnes) {
    OnDeviceVoid([&] {
        CreateDirectoryW(u"\\Suggest", nullptr);
        // Byte 8A is U+0160 in code page 1250, so the expected name proves that the header's own
        // code page was used for decoding. The literal is split to keep the letter a out of the
        // hex escape.
        const std::string text =
            "suggdict;1;1250;0;\x8A"
            "a;\r\n";
        HANDLE f = CreateFileW(u"\\Suggest\\a.dict", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD wrote = 0;
        WriteFile(f, text.data(), DWORD(text.size()), &wrote, nullptr);
        // The file was opened with no sharing, so it must be closed before ReadDictHeader can open
        // it.
        CloseHandle(f);
        // Creating the file and closing it straight away leaves it with a length of zero.
        CloseHandle(
            CreateFileW(u"\\Suggest\\empty.dict", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));

        const auto header = lxcpl::ReadDictHeader(u"\\Suggest\\a.dict");
        ASSERT_TRUE(header);
        EXPECT_EQ(header->name, u"\u0160a");
        EXPECT_FALSE(lxcpl::ReadDictHeader(u"\\Suggest\\missing.dict"));
        EXPECT_FALSE(lxcpl::ReadDictHeader(u"\\Suggest\\empty.dict"));
    });
}

// Fractions are cut, not rounded: 1048575 / 1024 is 1023.999 and shows as 1023,99, so a size just
// under a megabyte never reads as 1024,00 kB. The decimal sign is a comma.
TEST(DictSizeTest, BytesKilobytesAndMegabytesIn64Bits) {
    const std::pair<uint64_t, std::u16string> cases[] = {
        {0, u"0 byte"},
        {1023, u"1023 byte"},
        {1024, u"1,00 kB"},
        {1536, u"1,50 kB"},
        {1048575, u"1023,99 kB"},
        {3 * 1048576ull, u"3,00 MB"},
        // Beyond 41 MB s x 100 no longer fits 32 bits.
        {45000000, u"42,91 MB"},
        {0xFFFFFFFFull, u"4095,99 MB"},
        {5ull << 30, u"5120,00 MB"},
    };
    for (const auto& [size, text] : cases) EXPECT_EQ(lxcpl::FormatDictSize(size), text) << size;
}

// ---- the word body ----

// A body made by hand in the format's layout, for the checks of the loader.
std::string Body(const std::vector<std::string>& words, std::vector<std::pair<uint32_t, uint32_t>> buckets) {
    // The header's count field stays 0 whatever words are passed, and the good body below still
    // loads, so Load doesn't compare that field with the body.
    std::string out = "suggdict;1;65001;0;T;\r\nLXSW";
    const auto add = [&](uint32_t v) {
        // Numbers are stored as four bytes, lowest first, whatever the host's byte order: 5
        // becomes 05 00 00 00.
        for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
    };
    uint32_t text = 0;
    for (const auto& w : words) text += uint32_t(w.size());
    add(1), add(uint32_t(words.size())), add(uint32_t(buckets.size())), add(text);
    for (auto [cp, first] : buckets) add(cp), add(first);
    uint32_t at = 0;
    // One more offset than there are words: ab, ac, b gives 0, 2, 4 and the closing 5. A word ends
    // where the next offset begins, so the text needs no separators.
    for (const auto& w : words) add(at), at += uint32_t(w.size());
    add(at);
    for (const auto& w : words) out += w;
    return out;
}

TEST_F(DictHeaderTest, BodyChecksRefuseWhatCouldMisleadALookUp) {
    OnDeviceVoid([&] {
        const std::string good = Body({"ab", "ac", "b"}, {{'a', 0}, {'b', 2}});
        DictWords words;
        ASSERT_TRUE(words.Load(good));
        EXPECT_EQ(words.Count(), 3u);
        EXPECT_EQ(words.Word(2), "b");
        // An index equal to the count is out of range and gives an empty word.
        EXPECT_EQ(words.Word(3), "");
        // Ranges are half open, so (0, 2) means words 0 and 1. The capital A finds the lower-case
        // words because the prefix is folded first.
        EXPECT_EQ(words.PrefixRange(u"A"), std::make_pair(0u, 2u));
        EXPECT_EQ(words.PrefixRange(u"ac"), std::make_pair(1u, 2u));
        // Without a match both ends are equal; the test leaves their position open.
        EXPECT_EQ(words.PrefixRange(u"c").first, words.PrefixRange(u"c").second);

        struct Bad {
            const char* what;
            std::string bytes;
        };
        std::string falling = good;
        // The second word's offset (2) made larger than the third's (4).
        const size_t offsets = good.find("LXSW") + 20 + 16;
        // The offsets start 36 bytes after the LXSW mark: 4 for the mark, 16 for four numbers and
        // 16 for two index entries. Changing the low byte of the second offset is enough, as its
        // other bytes are zero.
        falling[offsets + 4] = 9;
        std::string bigText = good;
        // The text size is the fourth number after the mark, at byte 16; its low byte goes from 5
        // to 100, far more than the bytes that follow.
        bigText[good.find("LXSW") + 16] = 100;
        const Bad bad[] = {
            {"cut short", good.substr(0, good.size() - 1)},
            {"no body", "suggdict;1;1252;0;T;\r\n"},
            {"no line end", "suggdict;1;1252;0;T;"},
            {"wrong magic", Body({"a"}, {{'a', 0}}).replace(23, 4, "LXSX")},
            {"falling offsets", falling},
            {"text size beyond the file", bigText},
            {"index not rising", Body({"ab", "b"}, {{'b', 0}, {'a', 1}})},
            {"index past the words", Body({"ab", "b"}, {{'a', 0}, {'b', 2}})},
            {"index not from word 0", Body({"ab", "b"}, {{'a', 1}})},
            {"words without an index", Body({"ab"}, {})},
        };
        for (const Bad& b : bad) {
            SCOPED_TRACE(b.what);
            DictWords w;
            EXPECT_FALSE(w.Load(b.bytes));
            // A refused body must leave the object empty, so that a look-up after a failed Load
            // finds nothing.
            EXPECT_EQ(w.Count(), 0u);
            EXPECT_EQ(w.PrefixRange(u"a").second, 0u);
        }
    });
}

// ---- the product's dictionaries ----

struct ProductDict {
    // Each prefix must match at least one word of its dictionary, or the test stops there.
    const char* file;
    UINT codePage;
    std::u16string name;
    std::vector<std::u16string> prefixes;
};

TEST_F(DictHeaderTest, ProductDictionariesHaveRealHeadersAndSortedWords) {
    const ProductDict dicts[] = {
        {"English.dict", 1252, u"English (US)", {u"hel", u"Th", u"qu", u"zebra", u"x"}},
        {"German.dict", 1252, u"Deutsch", {u"stra", u"\u00DC", u"sch", u"Haus"}},
        {"Czech.dict", 1250, u"\u010Ce\u0161tina", {u"\u010Des", u"\u010C", u"p\u0159", u"\u017E"}},
    };
    const std::filesystem::path folder = BuildFolder() / "product" / "suggest";
    for (const ProductDict& d : dicts) {
        SCOPED_TRACE(d.file);
        const std::string bytes = ReadHost(folder / d.file);
        ASSERT_GT(bytes.size(), 1000u) << "build the lxdicts target";
        OnDeviceVoid([&] {
            const auto header = ParseDictHeader(bytes);
            ASSERT_TRUE(header);
            EXPECT_EQ(header->codePage, d.codePage);
            EXPECT_EQ(header->name, d.name);
            DictWords words;
            ASSERT_TRUE(words.Load(bytes));
            // Field 3 of the header counts the words.
            const size_t count = std::stoul(bytes.substr(bytes.find(';', bytes.find(';', 9) + 1) + 1));
            EXPECT_EQ(words.Count(), count);
            EXPECT_GT(words.Count(), 50000u);
            EXPECT_LE(words.Count(), 100000u);
            for (uint32_t i = 1; i < words.Count(); ++i) {
                // Words are ordered by folded key, and words with the same key by their own bytes.
                // Both comparisons are strict, so a repeated word fails too.
                const std::string a = lxcpl::DictKeyUtf8(words.Word(i - 1)),
                                  b = lxcpl::DictKeyUtf8(words.Word(i));
                ASSERT_TRUE(a < b || (a == b && words.Word(i - 1) < words.Word(i))) << i;
            }
            // Each look-up gives exactly the words a scan of all of them finds.
            for (const std::u16string& prefix : d.prefixes) {
                const std::string key = lxcpl::DictKey(prefix);
                // Because the words are sorted by key, the matches are neighbours, and the first
                // and last are enough to check the range: matches 5, 6 and 7 must give (5, 8).
                std::vector<uint32_t> scan;
                for (uint32_t i = 0; i < words.Count(); ++i)
                    if (lxcpl::DictKeyUtf8(words.Word(i)).compare(0, key.size(), key) == 0) scan.push_back(i);
                const auto [from, to] = words.PrefixRange(prefix);
                // Must come before front() and back(), which are undefined on an empty vector.
                ASSERT_FALSE(scan.empty()) << lx::ToUtf8(prefix);
                EXPECT_EQ(from, scan.front()) << lx::ToUtf8(prefix);
                EXPECT_EQ(to, scan.back() + 1) << lx::ToUtf8(prefix);
            }
        });
    }
}

}  // namespace
