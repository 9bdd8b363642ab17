// How the reader judges stored entry names: what it extracts, skips, and refuses as unsafe.

#include <gtest/gtest.h>

#include <string>

#include "thm.h"

namespace lx::thm {
namespace {

// Table-driven checks of how an entry name is classified, followed by direct checks of how its
// bytes become UTF-16. Each row pairs a raw name with the kind expected for it, and one
// parameterised test runs them all.
struct NameCase {
    std::string name;
    EntryKind kind;
};

class EntryNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(EntryNames, AreClassifiedAsTheReaderTreatsThem) {
    EXPECT_EQ(ClassifyEntryName(GetParam().name), GetParam().kind) << GetParam().name;
}

// The length limit lies between 255 and 256 bytes. A trailing slash makes even ../ a Folder, while
// ../evil.png is Unsafe. Cases are named by index, as test names cannot hold characters such as
// slashes or dots.
INSTANTIATE_TEST_SUITE_P(
    Table, EntryNames,
    ::testing::Values(
        NameCase{"key.png", EntryKind::File}, NameCase{"lxtheme.ini", EntryKind::File},
        NameCase{"na\xC3\xAFve.png", EntryKind::File}, NameCase{std::string(255, 'a'), EntryKind::File},
        NameCase{std::string(256, 'a'), EntryKind::BadName}, NameCase{"", EntryKind::BadName},
        NameCase{"a*b.png", EntryKind::BadName}, NameCase{"tab\there", EntryKind::BadName},
        NameCase{"pics/", EntryKind::Folder}, NameCase{"../", EntryKind::Folder},
        NameCase{"pics/key.png", EntryKind::Subfolder}, NameCase{"pics\\key.png", EntryKind::Subfolder},
        NameCase{"..", EntryKind::Unsafe}, NameCase{".", EntryKind::Unsafe},
        NameCase{"...", EntryKind::Unsafe}, NameCase{"../evil.png", EntryKind::Unsafe},
        NameCase{"a/../../evil.png", EntryKind::Unsafe}, NameCase{"..\\evil.png", EntryKind::Unsafe},
        NameCase{"/evil.png", EntryKind::Unsafe}, NameCase{"\\Windows\\evil.dll", EntryKind::Unsafe},
        NameCase{"C:evil.png", EntryKind::Unsafe}, NameCase{"C:/evil.png", EntryKind::Unsafe}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(EntryNameWidening, ValidUtf8IsDecodedAndOtherBytesAreOneCharacterEach) {
    EXPECT_EQ(WidenEntryName("na\xC3\xAFve"), u"na\u00EFve");
    // Four bytes become one code point above U+FFFF, which takes two char16_t units.
    EXPECT_EQ(WidenEntryName("\xF0\x9F\x98\x80.png"), u"\U0001F600.png");
    // Not UTF-8 (a lone lead byte, an overlong form): Latin-1.
    EXPECT_EQ(WidenEntryName("caf\xE9"), u"caf\u00E9");
    // A lenient decoder would turn this overlong pair into a slash; here each byte stays a
    // character of its own.
    EXPECT_EQ(WidenEntryName("\xC0\xAF"), u"\u00C0\u00AF");
    // A three-byte sequence cut after two bytes also falls back to Latin-1.
    EXPECT_EQ(WidenEntryName("\xE2\x82"), u"\u00E2\u0082");
}

}  // namespace
}  // namespace lx::thm
