// The name readers against layout files built byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/layout/layout_names.h"
#include "device/tests/device_fixture.h"
#include "lx/files.h"
#include "lx/kernel.h"

namespace {

using lxlayout::ReadLayoutName;

// A layout file assembled a field at a time, little-endian.
struct FileBytes {
    std::vector<uint8_t> bytes;

    // Appends the lowest byte first, so Word(20) gives 14 00 00 00 in hex, the order LoadLe32
    // expects.
    FileBytes& Word(uint32_t w) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
        return *this;
    }
    // A record of n words: the kind-and-flags word and n - 1 entries.
    FileBytes& Record(uint32_t n, uint16_t kind = 20) {
        // n counts the words after itself. Record(3) writes 3, the kind, then entries 0x00410001
        // and 0x00410002, 16 bytes in all; Record(1) has a kind word and no entries.
        Word(n);
        Word(kind);
        for (uint32_t i = 1; i < n; ++i) Word(0x00410000u | i);
        return *this;
    }
    // The length byte counts UTF-16 units, not bytes, so u"id" becomes 02 69 00 64 00. One byte
    // holds it, so callers must stay within 255 characters.
    FileBytes& String(std::u16string_view s) {
        bytes.push_back(static_cast<uint8_t>(s.size()));
        for (char16_t c : s) {
            bytes.push_back(static_cast<uint8_t>(c));
            bytes.push_back(static_cast<uint8_t>(c >> 8));
        }
        return *this;
    }
    FileBytes& Raw(std::initializer_list<uint8_t> raw) {
        bytes.insert(bytes.end(), raw);
        return *this;
    }
};

// Record sizes run through 1 to 63 words and then start again, so each record is within the word
// limit and only the number of records can make the file unusable.
FileBytes WithRecords(size_t count) {
    FileBytes f;
    for (size_t i = 0; i < count; ++i) f.Record(static_cast<uint32_t>(1 + i % 63));
    return f;
}

TEST(LayoutNames, FileOfOnlyTheEndWordAndTwoStrings) {
    FileBytes f;
    f.Word(0).String(u"Czech").String(u"Cestina");
    EXPECT_EQ(ReadLayoutName(f.bytes, 0), u"Czech");
    EXPECT_EQ(ReadLayoutName(f.bytes, 1), u"Cestina");
}

// A length byte of 0 is a successful read. The expected value is an empty string, which differs
// from the nullopt of an unusable file.
TEST(LayoutNames, EmptyStringsAreReadAsEmpty) {
    FileBytes f;
    f.Word(0).String(u"").String(u"");
    EXPECT_EQ(ReadLayoutName(f.bytes, 0), u"");
    EXPECT_EQ(ReadLayoutName(f.bytes, 1), u"");
}

// file holds only the start of a layout file; the test body appends the end word and both strings.
// name becomes part of the test's name, so it must be unique and free of spaces.
struct RecordRunCase {
    const char* name;
    FileBytes file;
    bool usable;
};

class LayoutNamesRecordRun : public ::testing::TestWithParam<RecordRunCase> {};

TEST_P(LayoutNamesRecordRun, SkipsRecordsWithinTheLimits) {
    // The parameter is const and shared, so the end word and strings are appended to a copy.
    FileBytes f = GetParam().file;
    f.Word(0).String(u"id").String(u"text");
    if (GetParam().usable) {
        EXPECT_EQ(ReadLayoutName(f.bytes, 0), u"id");
        EXPECT_EQ(ReadLayoutName(f.bytes, 1), u"text");
    } else {
        // Both strings fail together because the record run is skipped before either one is
        // reached.
        EXPECT_EQ(ReadLayoutName(f.bytes, 0), std::nullopt);
        EXPECT_EQ(ReadLayoutName(f.bytes, 1), std::nullopt);
    }
}

// The limits are probed from both sides: 24 records against 25, and 63 words against 64. The
// 64-word record is written with its full body, so its refusal comes from the limit and not from a
// file that ends early. For 0xFFFFFFFF the count must be refused before it is multiplied by 4,
// which would wrap in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutNamesRecordRun,
    ::testing::Values(RecordRunCase{"OneRecord", WithRecords(1), true},
                      RecordRunCase{"TwentyFourRecords", WithRecords(24), true},
                      RecordRunCase{"TwentyFiveRecords", WithRecords(25), false},
                      RecordRunCase{"RecordOf63Words", FileBytes{}.Record(63), true},
                      RecordRunCase{"RecordOf64Words", FileBytes{}.Record(64), false},
                      RecordRunCase{"HugeWordCount", FileBytes{}.Word(0xFFFFFFFFu), false},
                      RecordRunCase{"WordCount64AfterGoodRecords", WithRecords(3).Word(64), false}),
    [](const auto& info) { return std::string(info.param.name); });

// 63 characters plus the terminator fill the 64-element buffer exactly, so 63 is the last length
// that is read and 64 the first that is refused.
TEST(LayoutNames, WantedStringMustBeShorterThan64) {
    const std::u16string s63(63, u'a');
    const std::u16string s64(64, u'b');
    FileBytes ok;
    ok.Word(0).String(s63).String(s63);
    EXPECT_EQ(ReadLayoutName(ok.bytes, 0), s63);
    EXPECT_EQ(ReadLayoutName(ok.bytes, 1), s63);

    FileBytes longFirst;
    longFirst.Word(0).String(s64).String(u"text");
    EXPECT_EQ(ReadLayoutName(longFirst.bytes, 0), std::nullopt);
    // Only the wanted string is limited; a long one before it is skipped.
    EXPECT_EQ(ReadLayoutName(longFirst.bytes, 1), u"text");

    FileBytes longSecond;
    longSecond.Word(0).String(u"id").String(s64);
    EXPECT_EQ(ReadLayoutName(longSecond.bytes, 0), u"id");
    EXPECT_EQ(ReadLayoutName(longSecond.bytes, 1), std::nullopt);
}

// String 0 of length L is skipped by (2L) mod 256 bytes; whatever stands there is read as string 1.
class LayoutNamesLongSkip : public ::testing::TestWithParam<unsigned> {};

TEST_P(LayoutNamesLongSkip, PrecedingStringIsSkippedModulo256) {
    const unsigned length = GetParam();
    std::vector<uint8_t> text(2 * length, 'x');
    // For length 200 the text is 400 bytes and the skip is 400 - 256 = 144, so the fake string
    // starts at text[144]. For 128 the skip is 0 and the fake string starts right after the length
    // byte.
    const size_t landing = (2 * length) % 256;
    const uint8_t fake[] = {2, 'A', 0, 'B', 0};  // a string "AB" where the short skip lands
    std::copy(std::begin(fake), std::end(fake), text.begin() + static_cast<ptrdiff_t>(landing));
    FileBytes f;
    f.Word(0).Raw({static_cast<uint8_t>(length)});
    f.bytes.insert(f.bytes.end(), text.begin(), text.end());
    f.String(u"real");
    EXPECT_EQ(ReadLayoutName(f.bytes, 1), u"AB") << "length " << length;
}

INSTANTIATE_TEST_SUITE_P(Lengths, LayoutNamesLongSkip, ::testing::Values(128u, 129u, 200u, 255u));

// 127 characters are 254 bytes, the largest skip that still fits a byte. Every byte of the text is
// 2, so a skip that ended early would land on a plausible length byte and return a wrong string.
TEST(LayoutNames, StringJustBelow128IsSkippedWhole) {
    FileBytes f;
    f.Word(0).String(std::u16string(127, u'\x0202')).String(u"real");
    EXPECT_EQ(ReadLayoutName(f.bytes, 1), u"real");
}

// Every truncation of a good file: a string is usable exactly when the file holds it to its last byte.
TEST(LayoutNames, TruncatedFileNeverReadsPastItsEnd) {
    // The three records take 36 bytes and the end word 4. "ident" then ends at byte 51 and
    // "Display" at byte 66, so cuts of 51 to 65 bytes still give string 0 but not string 1.
    FileBytes f = WithRecords(3);
    f.Word(0).String(u"ident").String(u"Display");
    const size_t endOfString1 = f.bytes.size();
    // Takes off string 1 whole: its length byte and the seven two-byte characters of "Display".
    const size_t endOfString0 = endOfString1 - (1 + 2 * 7);
    for (size_t size = 0; size <= endOfString1; ++size) {
        // A copy of exactly `size` bytes, so that ASan sees any read beyond it.
        const std::vector<uint8_t> cut(f.bytes.begin(), f.bytes.begin() + static_cast<ptrdiff_t>(size));
        EXPECT_EQ(ReadLayoutName(cut, 0).has_value(), size >= endOfString0) << size;
        EXPECT_EQ(ReadLayoutName(cut, 1).has_value(), size >= endOfString1) << size;
    }
}

TEST(LayoutNames, FixedBufferIsZeroTerminatedAndClearedOnFailure) {
    FileBytes f;
    f.Word(0).String(std::u16string(63, u'z')).String(u"t");
    char16_t out[lxlayout::kMaxNameChars];
    // The buffer starts full of a nonzero pattern, so a zero found later must have been written by
    // the reader.
    std::fill(std::begin(out), std::end(out), u'\xAAAA');
    ASSERT_TRUE(ReadLayoutName(lxlayout::SpanReader(f.bytes), 0, out));
    EXPECT_EQ(std::u16string(out), std::u16string(63, u'z'));
    EXPECT_EQ(out[63], 0);

    std::fill(std::begin(out), std::end(out), u'\xAAAA');
    // The chain returns a reference into a temporary; bytes is copied here, before that temporary
    // goes away.
    const std::vector<uint8_t> broken = WithRecords(25).Word(0).String(u"id").bytes;
    EXPECT_FALSE(ReadLayoutName(lxlayout::SpanReader(broken), 0, out));
    EXPECT_EQ(out[0], 0);
}

TEST(LayoutNames, ReaderReturningShortCountsMakesTheFileUnusable) {
    FileBytes f;
    f.Record(2).Word(0).String(u"id").String(u"text");
    // A source that hands out at most 3 bytes per call: the readers take a short count as an error.
    size_t offset = 0;
    // The very first request, for the 4 bytes of a word count, gets 3 and already fails, although
    // the file itself is good.
    lxlayout::ByteReader dribble = [&](void* buffer, size_t size) {
        const size_t n = std::min({size, size_t{3}, f.bytes.size() - offset});
        std::memcpy(buffer, f.bytes.data() + offset, n);
        offset += n;
        return n;
    };
    EXPECT_EQ(ReadLayoutName(dribble, 0), std::nullopt);
}

class LayoutNamesOnDevice : public lx::test::DeviceTest {};

TEST_F(LayoutNamesOnDevice, ReadsBothStringsOfADeviceFileSharedForReading) {
    FileBytes f = WithRecords(2);
    f.Word(0).String(u"German").String(u"Deutsch");
    const std::vector<uint8_t> bytes = f.bytes;
    // An ASSERT that fails inside the lambda leaves only the lambda, not the test body.
    OnDeviceVoid([&] {
        HANDLE w = CreateFileW(u"\\de.ppk", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(w, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(w, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        // The writing handle was opened with share mode 0, so it must be closed before the file is
        // opened again.
        CloseHandle(w);

        // Another reader holds the file open; a reader that did not share reading would fail here.
        HANDLE other =
            CreateFileW(u"\\de.ppk", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        EXPECT_EQ(lxlayout::ReadLayoutNameFromFile(u"\\de.ppk", 0), u"German");
        char16_t text[lxlayout::kMaxNameChars];
        EXPECT_TRUE(lxlayout::ReadLayoutNameFromFile(u"\\de.ppk", 1, text));
        EXPECT_EQ(std::u16string(text), u"Deutsch");
        CloseHandle(other);

        // A file that cannot be opened gives nullopt, the same result as an unusable one.
        EXPECT_EQ(lxlayout::ReadLayoutNameFromFile(u"\\missing.ppk", 0), std::nullopt);
    });
}

}  // namespace
