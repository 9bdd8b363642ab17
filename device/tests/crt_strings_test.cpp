// The device C runtime's string and number side, called by the platform names that device code uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "lx/errors.h"
// After every standard header, as device code includes it.
#include "lx/crt.h"

namespace {

// A marker put in the last error before each conversion; finding it unchanged afterwards shows
// that the call stored no error of its own.
constexpr DWORD kSentinelError = 0xDEADBEEF;

// Each row checks two results of one call: the number and how far the scan got, counted in UTF-16
// units from the start of the text. For "  -42xyz" the scan takes two blanks, the sign and two
// digits, so the end is 5.
TEST(CrtStringsNumbers, WcstolTable) {
    struct Case {
        const char16_t* text;
        int base;
        // A LONG has 32 bits on the device, so the limits in the rows are those of INT32 whatever
        // the host's own long can hold.
        LONG value;
        size_t end;  // units consumed
    } const cases[] = {
        {u"  -42xyz", 10, -42, 5},
        {u"+7", 10, 7, 2},
        {u"\t\n 12", 0, 12, 5},
        {u"0x1A", 0, 26, 4},
        {u"0X1a", 16, 26, 4},
        {u"1a", 16, 26, 2},
        {u"0x", 16, 0, 1},    // the 0 is the number; the x is left
        {u"0xg", 0, 0, 1},    // likewise when no hex digit follows
        {u"012", 0, 10, 3},   // a leading 0 means octal
        {u"089", 0, 0, 1},    // 8 is no octal digit
        {u"0x10", 10, 0, 1},  // no prefix in base 10
        {u"zZ", 36, 35 * 36 + 35, 2},
        {u"", 10, 0, 0},
        {u"   ", 10, 0, 0},  // no digits: the end is the start, not after the blanks
        {u"-", 10, 0, 0},
        {u"12", 1, 0, 0},  // bad bases convert nothing
        {u"12", 37, 0, 0},
        {u"2147483647", 10, INT32_MAX, 10},
        {u"2147483648", 10, INT32_MAX, 10},
        {u"-2147483648", 10, INT32_MIN, 11},
        {u"-2147483649", 10, INT32_MIN, 11},
        {u"99999999999999999999999x", 10, INT32_MAX, 23},
        {u"-0x80000001", 16, INT32_MIN, 11},
    };
    for (const auto& c : cases) {
        SetLastError(kSentinelError);
        errno = 0;
        WCHAR* end = nullptr;
        EXPECT_EQ(wcstol(c.text, &end, c.base), c.value) << "'" << testing::PrintToString(c.text) << "'";
        // Rows with nothing to convert expect 0 here, so the call has to store the start of the
        // text in end even when it fails.
        EXPECT_EQ(size_t(end - c.text), c.end) << testing::PrintToString(c.text);
        // Overflow saturates and sets nothing else.
        EXPECT_EQ(GetLastError(), kSentinelError);
        // Standard C sets errno to ERANGE on overflow; this runtime leaves it alone, so device
        // code can't tell a saturated result from a real limit.
        EXPECT_EQ(errno, 0);
    }
    // A null end pointer is accepted. In base 8 the text 77 is 7 * 8 + 7 = 63.
    EXPECT_EQ(wcstol(u"77", nullptr, 8), 63);
}

TEST(CrtStringsNumbers, UnsignedAndShortForms) {
    WCHAR* end = nullptr;
    // A minus sign is allowed and the value is negated modulo 2^32, which turns 1 into 0xFFFFFFFF.
    EXPECT_EQ(wcstoul(u"-1", &end, 10), 0xFFFFFFFFu);
    EXPECT_EQ(wcstoul(u"0xFFFFFFFF", &end, 0), 0xFFFFFFFFu);
    EXPECT_EQ(wcstoul(u"4294967296", &end, 10), 0xFFFFFFFFu);
    // The magnitude overflows before the sign counts: the result stays at the maximum and is not
    // negated to 1.
    EXPECT_EQ(wcstoul(u"-4294967296", &end, 10), 0xFFFFFFFFu);
    // Digits past the overflow are still consumed, so the end is the terminator.
    EXPECT_EQ(*end, 0);
    EXPECT_EQ(_wtoi(u" 12abc"), 12);
    // Saturates at the lower limit; keeping just the low 32 bits would give 1294967296.
    EXPECT_EQ(_wtoi(u"-3000000000"), INT32_MIN);
    EXPECT_EQ(_wtol(u"x"), 0);
    EXPECT_EQ(_wtoi(nullptr), 0);
    EXPECT_EQ(_wtoi64(u"-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(_wtoi64(u"9223372036854775808"), INT64_MAX);
}

// The rows all convert into the same buffer. That works because each result is copied into a
// std::u16string before the next initializer runs; holding the returned pointers instead would
// leave every row showing the last text.
TEST(CrtStringsNumbers, IntegersToText) {
    WCHAR buf[40];
    struct Case {
        std::u16string got;
        std::u16string want;
    } const cases[] = {
        {_itow(-5, buf, 10), u"-5"},
        {_itow(INT_MIN, buf, 10), u"-2147483648"},
        {_itow(-1, buf, 16), u"ffffffff"},  // only radix 10 is signed
        {_itow(255, buf, 2), u"11111111"},
        {_ltow(1295, buf, 36), u"zz"},
        {_ultow(0xFFFFFFFFu, buf, 10), u"4294967295"},
        {_itow(0, buf, 8), u"0"},
        {_itow(12, buf, 1), u""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(CrtStringsRand, PlatformSequencePerThread) {
    EXPECT_EQ(RAND_MAX, 0x7FFF);
    srand(1);
    // These are the platform's well-known first values for seed 1. Device programs may depend on
    // the exact sequence, so another generator would not do even if its range were right.
    EXPECT_EQ(rand(), 41);
    EXPECT_EQ(rand(), 18467);
    EXPECT_EQ(rand(), 6334);
    srand(1);
    EXPECT_EQ(rand(), 41);

    // A new thread starts from seed 1 and its own seeding leaves this thread's state alone.
    srand(12345);
    int first = rand();
    std::vector<int> other;
    // The join completes before the vector is read, so the two threads never touch it at once.
    std::thread([&] {
        other.push_back(rand());
        other.push_back(rand());
        srand(999);
        rand();
    }).join();
    // The new thread never seeded before these two calls, and the parent's seed 12345 did not
    // reach it.
    EXPECT_EQ(other, (std::vector<int>{41, 18467}));
    srand(12345);
    EXPECT_EQ(rand(), first);
    for (int i = 0; i < 1000; ++i) {
        int r = rand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, RAND_MAX);
    }
}

class CrtStringsPrintf : public ::testing::Test {
  protected:
    // A non-zero filler, so a unit that was never written can be told from a terminator.
    static constexpr WCHAR kFill = 0x5A5A;
    // Tests also call this between calls, to wipe what the one before left in the buffer.
    void SetUp() override { std::fill(std::begin(buf), std::end(buf), kFill); }
    WCHAR buf[32];
};

TEST_F(CrtStringsPrintf, SwprintfIsUnboundedAndHasFloatingPoint) {
    // In the wide functions %s takes a wide string. The count leaves out the terminator: 8 + 1 + 2
    // + 1 + 4 = 16. No size is passed, so the buffer has to be large enough.
    EXPECT_EQ(swprintf(buf, u"LX%06i|%s|%.2f", 1234, u"ab", 3.14159), 16);
    EXPECT_EQ(std::u16string(buf), u"LX001234|ab|3.14");
    EXPECT_EQ(swprintf(buf, u"%e", 1500.0), 12);
    EXPECT_EQ(std::u16string(buf), u"1.500000e+03");
}

TEST_F(CrtStringsPrintf, SnwprintfTerminatesOnlyWithRoomAndReportsACut) {
    EXPECT_EQ(_snwprintf(buf, 8, u"%d", 123), 3);
    EXPECT_EQ(std::u16string(buf), u"123");

    // The call above ended its text with a zero in buf[3]; without a refill the check for an
    // untouched unit there would fail.
    SetUp();
    EXPECT_EQ(_snwprintf(buf, 3, u"%d", 123), 3);  // exactly fits: no terminator
    EXPECT_EQ(std::u16string(buf, 3), u"123");
    EXPECT_EQ(buf[3], kFill);

    SetUp();
    // The return value is -1 although four units were written, so a caller that needs the full
    // length has to measure first, as below.
    EXPECT_EQ(_snwprintf(buf, 4, u"%s", u"abcdefg"), -1);
    EXPECT_EQ(std::u16string(buf, 4), u"abcd");
    EXPECT_EQ(buf[4], kFill);

    EXPECT_EQ(_snwprintf(nullptr, 0, u"%d-%d", 10, 20), 5);  // measuring only
}

TEST(CrtStrings, CopyAndConcatenateBounds) {
    WCHAR dst[8];
    std::fill(std::begin(dst), std::end(dst), u'#');
    EXPECT_EQ(wcsncpy(dst, u"ab", 5), dst);
    // The length is given because the expected text contains zeros, at which a plain construction
    // would stop.
    EXPECT_EQ(std::u16string(dst, 6), std::u16string(u"ab\0\0\0#", 6));  // padded with zeros
    std::fill(std::begin(dst), std::end(dst), u'#');
    wcsncpy(dst, u"abcdef", 3);
    EXPECT_EQ(std::u16string(dst, 4), u"abc#");  // no terminator when the source is longer
    // Puts a terminator back, which the cut copy above did not leave and wcsncat needs to find the
    // end.
    wcscpy(dst, u"ab");
    // The count limits the units taken from the source, and the terminator comes on top: 2 + 2 + 1
    // = 5 of the 8 units.
    wcsncat(dst, u"cdef", 2);
    EXPECT_EQ(std::u16string(dst), u"abcd");
    EXPECT_EQ(std::u16string(wcscat(dst, u"e")), u"abcde");
    EXPECT_EQ(wcslen(dst), 5u);

    WCHAR* copy = _wcsdup(dst);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::u16string(copy), u"abcde");
    std::free(copy);  // the copy comes from malloc
    EXPECT_EQ(_wcsdup(nullptr), nullptr);
}

TEST(CrtStrings, CompareAndSearch) {
    EXPECT_LT(wcscmp(u"a", u"b"), 0);
    // Order goes by code unit, not by alphabet: U+00E9 is 233 and z is 122.
    EXPECT_GT(wcscmp(u"\u00e9", u"z"), 0);
    EXPECT_EQ(wcscmp(u"ab", u"ab"), 0);
    EXPECT_EQ(wcsncmp(u"abX", u"abY", 2), 0);
    EXPECT_NE(wcsncmp(u"abX", u"abY", 3), 0);
    EXPECT_EQ(_wcsicmp(u"\u010cESK\u00dd", u"\u010desk\u00fd"), 0);
    // Case is folded before ordering; by plain code units the a (97) would come after the B (66).
    EXPECT_LT(_wcsicmp(u"apple", u"BANANA"), 0);
    EXPECT_EQ(_wcsnicmp(u"HELLOx", u"helloY", 5), 0);
    EXPECT_NE(_wcsnicmp(u"HELLOx", u"helloY", 6), 0);

    const WCHAR* s = u"a\\b\\c";
    EXPECT_EQ(wcschr(s, u'\\'), s + 1);
    EXPECT_EQ(wcsrchr(s, u'\\'), s + 3);
    // Offsets in s: a is 0, the backslashes are 1 and 3, c is 4 and the terminator is 5.
    EXPECT_EQ(wcschr(s, 0), s + 5);  // the terminator is part of the string
    EXPECT_EQ(wcschr(s, u'z'), nullptr);
    EXPECT_EQ(wcsstr(s, u"b\\c"), s + 2);
    EXPECT_EQ(wcsstr(s, u""), s);
    EXPECT_EQ(wcsstr(s, u"cc"), nullptr);
}

TEST(CrtStrings, CaseAndClasses) {
    // An array rather than a pointer to a literal, because both conversions change the text in
    // place. The second starts from the first one's result and has to bring back the original.
    WCHAR text[] = u"P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd";
    EXPECT_EQ(std::u16string(_wcsupr(text)), u"P\u0158\u00cdLI\u0160 \u017dLU\u0164OU\u010cK\u00dd");
    EXPECT_EQ(std::u16string(_wcslwr(text)), u"p\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd");
    EXPECT_EQ(towupper(u'\u00e9'), u'\u00c9');
    EXPECT_EQ(towlower(u'\u0416'), u'\u0436');
    EXPECT_EQ(towupper(u'1'), u'1');
    EXPECT_TRUE(iswspace(u'\t'));
    EXPECT_TRUE(iswspace(u'\u3000'));
    EXPECT_FALSE(iswspace(u'x'));
    EXPECT_TRUE(iswdigit(u'7'));
    // U+0660 is a decimal digit of another script and is still refused.
    EXPECT_FALSE(iswdigit(u'\u0660'));
    EXPECT_TRUE(iswalpha(u'\u0416'));
    EXPECT_FALSE(iswalpha(u'1'));
}

}  // namespace
