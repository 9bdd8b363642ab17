// The platform's string calls: the window manager's formatter, code pages, case mapping and comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kernel/text.h"
#include "lx/errors.h"
#include "lx/strings.h"

namespace {

// Checks the string calls by feeding them literal input and comparing results with literal text,
// return counts and last-error values. Formatting goes through one variadic helper into a fixed
// buffer, or through a pre-filled buffer when the cut itself is under test. Code page tests share
// a pair of helpers that measure first and convert second, so a wrong size shows up as well as
// wrong text. Error tests plant this sentinel before a call, which tells an error set by that call
// from one left over and shows that success leaves the value alone.
constexpr DWORD kSentinelError = 0xDEADBEEF;

// The 1024 units match the formatter's own limit, terminator included, so output cut at that limit
// still fits. The returned string ends at the first null unit, so a format that prints a null
// character would fail the count check.
std::u16string Fmt(const char16_t* fmt, ...) {
    WCHAR buf[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = wvsprintfW(buf, fmt, ap);
    va_end(ap);
    // A negative count turns into a huge size_t here and so fails the comparison too.
    EXPECT_EQ(size_t(n), std::u16string(buf).size()) << "the count must match what was written";
    return buf;
}

// `got` is filled while the table is being built, so the formatting calls have finished before the
// first comparison; `name` identifies the row in a failure message.
struct FormatCase {
    const char* name;
    std::u16string got;
    std::u16string want;
};

TEST(StringsFormat, ConversionsFlagsWidthsAndSizes) {
    const char narrowLatin[] = "caf\xE9 \x80";  // é and the euro sign in code page 1252
    // There is no terminator on purpose: with %.2s the formatter must stop after two units without
    // looking for a null behind them.
    const char16_t unterminated[2] = {u'a', u'b'};
    // Less obvious rows: %hd keeps 16 bits, so 65535 prints as -1, and %hu of 70000 gives 70000 -
    // 65536 = 4464. A precision switches off the zero flag, so %05.3d of 42 is "042" padded with
    // spaces to five. Precision 0 prints nothing for the value 0, and a star width of -6 means
    // left-aligned in six.
    const FormatCase cases[] = {
        {"decimal", Fmt(u"%d %i %d", 42, -7, INT_MIN), u"42 -7 -2147483648"},
        {"unsigned of negative", Fmt(u"%u", -1), u"4294967295"},
        {"hex", Fmt(u"%x %X %#x %#X %#x", 0xbeef, 0xbeef, 42, 42, 0), u"beef BEEF 0x2a 0X2A 0"},
        {"octal", Fmt(u"%o %#o", 8, 8), u"10 010"},
        {"pointer", Fmt(u"%p", reinterpret_cast<void*>(0x2c)), u"0000002C"},
        {"width", Fmt(u"[%5d][%-5d][%05d]", 42, 42, 42), u"[   42][42   ][00042]"},
        {"sign flags", Fmt(u"[%+d][% d][%+05d][%+d]", 42, 42, 42, -42), u"[+42][ 42][+0042][-42]"},
        {"minus beats zero", Fmt(u"[%-05d]", 42), u"[42   ]"},
        {"precision", Fmt(u"[%.3d][%8.3d][%05.3d][%.0d]", 42, 42, 42, 0), u"[042][     042][  042][]"},
        {"star width and precision", Fmt(u"[%*d][%*d][%.*s]", 6, 1, -6, 1, 3, u"abcdef"),
         u"[     1][1     ][abc]"},
        {"negative star precision is none", Fmt(u"[%.*s]", -1, u"abc"), u"[abc]"},
        {"long is 32 bits", Fmt(u"%ld %lu %lx", 0x7fffffffL, 0xffffffffUL, 0xffffffffUL),
         u"2147483647 4294967295 ffffffff"},
        {"short", Fmt(u"%hd %hu", 65535, 70000), u"-1 4464"},
        {"64 bits", Fmt(u"%I64d %lld %I64x %I64u", INT64_MIN, 5LL, 0x123456789abcdef0LL, UINT64_MAX),
         u"-9223372036854775808 5 123456789abcdef0 18446744073709551615"},
        {"wide string", Fmt(u"%s|%ls|%ws", u"P\u0159\u00edli\u0161", u"x", u"y"),
         u"P\u0159\u00edli\u0161|x|y"},
        {"narrow string in the ANSI page", Fmt(u"%S|%hs", narrowLatin, "ok"), u"caf\u00e9 \u20ac|ok"},
        {"string width", Fmt(u"[%6s][%-6s][%.2s]", u"abc", u"abc", u"abc"), u"[   abc][abc   ][ab]"},
        {"precision bounds an unterminated string", Fmt(u"%.2s", unterminated), u"ab"},
        {"null strings", Fmt(u"%s %S [%8s] [%.3s]", nullptr, nullptr, nullptr, nullptr),
         u"(null) (null) [  (null)] [(nu]"},
        {"chars", Fmt(u"%c%c|%C|%hc|%lc|%3c", u'\u017d', u'a', 0x80, 'b', u'\u0159', u'x'),
         u"\u017da|\u20ac|b|\u0159|  x"},
        {"percent and unknown", Fmt(u"100%% %y %"), u"100% y "},
        // The window manager's formatter has no floating point: %f is printed, not read.
        {"no floats", Fmt(u"%f|%d", 7), u"f|7"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// The buffer is longer than the 1024-unit limit, so a write just past the limit lands in owned
// memory and shows up as a changed fill value.
class StringsFormatLimit : public ::testing::Test {
  protected:
    static constexpr WCHAR kFill = 0x5A5A;
    // Runs before each test, and the tests call it again between formatter calls. Without the
    // refill, a terminator or text left by the previous call could satisfy the next check.
    void SetUp() override { buf.assign(1100, kFill); }
    std::vector<WCHAR> buf;
};

TEST_F(StringsFormatLimit, WsprintfCutsAt1024UnitsWithTheTerminator) {
    std::u16string big(2000, u'x');
    // The return value counts the units written without the terminator, not the 2000 that the full
    // text needs.
    EXPECT_EQ(wsprintfW(buf.data(), u"%s", big.c_str()), 1023);
    EXPECT_EQ(buf[1022], u'x');
    EXPECT_EQ(buf[1023], 0);
    EXPECT_EQ(buf[1024], kFill);

    // Padding is bounded by the same limit.
    SetUp();
    // One digit in a width of 5000 asks for 4999 spaces, so the cut falls inside the padding and
    // the digit is not reached.
    EXPECT_EQ(wsprintfW(buf.data(), u"%5000d", 1), 1023);
    EXPECT_EQ(buf[1023], 0);
    EXPECT_EQ(buf[1024], kFill);

    // Exactly 1023 units still fit whole.
    SetUp();
    // 1022 letters plus the "!" make 1023 units, which puts the "!" at index 1022 and the
    // terminator at 1023, the last slot within the limit.
    std::u16string fits(1022, u'y');
    EXPECT_EQ(wsprintfW(buf.data(), u"%s!", fits.c_str()), 1023);
    EXPECT_EQ(buf[1022], u'!');
    EXPECT_EQ(buf[1023], 0);
}

TEST_F(StringsFormatLimit, BoundedVariantCutsAtItsCount) {
    // The count includes the terminator: of the seven units in "abc-123" four are kept, index 4
    // takes the null and index 5 stays untouched.
    EXPECT_EQ(wnsprintfW(buf.data(), 5, u"%s-%d", u"abc", 123), 4);
    EXPECT_EQ(std::u16string(buf.data()), u"abc-");
    EXPECT_EQ(buf[5], kFill);

    SetUp();
    // A count of 1 leaves room for the terminator alone, so the result is an empty string of
    // length 0.
    EXPECT_EQ(wnsprintfW(buf.data(), 1, u"abc"), 0);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], kFill);

    SetUp();
    // With a count of 0 not even the terminator may be written, so the fill value must survive at
    // index 0.
    EXPECT_EQ(wnsprintfW(buf.data(), 0, u"abc"), 0);
    EXPECT_EQ(buf[0], kFill);
}

TEST(StringsFormat, EngineStopsReadingArgumentsOnceCut) {
    // A source that counts its reads shows that nothing after the cut is consumed.
    struct CountingArgs : lx::FormatArgs {
        int reads = 0;
        // Returning the running count makes the printed digits show the order of the reads as well
        // as their number.
        int32_t NextInt() override { return ++reads; }
        int64_t NextInt64() override { return ++reads; }
        const void* NextPointer() override { return ++reads, nullptr; }
        double NextDouble() override { return ++reads; }
    } args;
    std::u16string out;
    // With a limit of two units, the first two reads print "1" and "2". The third value is fetched
    // before it is found not to fit, the call returns false, and the fourth %d is not reached.
    EXPECT_FALSE(lx::FormatW(out, u"%d%d%d%d", args, lx::FormatFlavor::Crt, 2));
    EXPECT_EQ(out, u"12");
    EXPECT_EQ(args.reads, 3);  // the conversion that did not fit is the last one read
    EXPECT_EQ(lx::FormatW(u"%s=%d", u"n", 5), u"n=5");
}

// ---- Code pages

std::u16string ToWide(UINT cp, const std::string& bytes, DWORD flags = 0) {
    // The first call has no buffer and just reports the size. The length is passed explicitly, so
    // no terminator is counted; a failed call gives 0 and thus an empty string.
    int n = MultiByteToWideChar(cp, flags, bytes.data(), int(bytes.size()), nullptr, 0);
    std::u16string out(size_t(n), u'\0');
    if (n > 0) {
        EXPECT_EQ(MultiByteToWideChar(cp, flags, bytes.data(), int(bytes.size()), out.data(), n), n);
    }
    return out;
}

// `usedDefault` goes to both the measuring and the converting call, so after a non-empty
// conversion it holds what the second one reported.
std::string ToBytes(UINT cp, const std::u16string& text, DWORD flags = 0, const char* defaultChar = nullptr,
                    BOOL* usedDefault = nullptr) {
    int n =
        WideCharToMultiByte(cp, flags, text.data(), int(text.size()), nullptr, 0, defaultChar, usedDefault);
    std::string out(size_t(n), '\0');
    if (n > 0) {
        EXPECT_EQ(WideCharToMultiByte(cp, flags, text.data(), int(text.size()), out.data(), n, defaultChar,
                                      usedDefault),
                  n);
    }
    return out;
}

TEST(StringsCodePage, SingleByteAndDoubleBytePagesRoundTrip) {
    // Some byte strings are split into adjacent literals because a hex escape takes in as many hex
    // digits as follow: "\xC8" directly before "esk" would swallow the "e".
    struct Case {
        UINT cp;
        std::string bytes;
        std::u16string text;
    } const cases[] = {
        {1250,
         "\x8A\x9E\xE8\xF8\xEC\xF9 \xC8"
         "esk\xFD",
         u"\u0160\u017e\u010d\u0159\u011b\u016f \u010cesk\u00fd"},
        {1252, "\x80 caf\xE9 \x9F", u"\u20ac caf\u00e9 \u0178"},
        {CP_ACP, "\x80\xE9", u"\u20ac\u00e9"},  // the ANSI page is 1252 here
        {1251, "\xC6\xE8\xE2", u"\u0416\u0438\u0432"},
        {932,
         "\x82\xA0\x82\xA2"
         "A",
         u"\u3042\u3044A"},
        {65001, "a\xC5\xBE\xF0\x9F\x98\x80", u"a\u017e\U0001F600"},
    };
    // Both directions are checked, so the rows may hold only text that the page maps one to one.
    for (const auto& c : cases) {
        EXPECT_EQ(ToWide(c.cp, c.bytes), c.text) << c.cp;
        EXPECT_EQ(ToBytes(c.cp, c.text), c.bytes) << c.cp;
    }
    // Bytes 1252 leaves unassigned keep their value, as on the platform.
    EXPECT_EQ(ToWide(1252, "\x81\x8D"), u"\u0081\u008d");
}

TEST(StringsCodePage, TerminatedInputCountsTheTerminator) {
    WCHAR wide[8];
    // A length of -1 means the source ends at its null, which is converted and counted too: "ab"
    // gives 3, and the two-byte UTF-8 form of one letter also gives 3.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, nullptr, 0), 3);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, wide, 8), 3);
    // The explicit length of 3 brings the terminator into the comparison; without it both strings
    // would end before the null.
    EXPECT_EQ(std::u16string(wide, 3), std::u16string(u"ab\0", 3));
    char bytes[8];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00e9", -1, nullptr, 0, nullptr, nullptr), 3);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00e9", -1, bytes, 8, nullptr, nullptr), 3);
    EXPECT_EQ(std::string(bytes, 3), std::string("\xC3\xA9\0", 3));
}

TEST(StringsCodePage, ErrorsSetTheLastError) {
    // The rows share these marked buffers, so the check on `bytes` after the loop covers what the
    // failing calls before it did to that buffer.
    WCHAR wide[4] = {u'#', u'#', u'#', u'#'};
    char bytes[4] = {'#', '#', '#', '#'};
    BOOL used;
    // The call is wrapped in a function so that it runs inside the loop, right after the sentinel
    // is set, and not while the table is built.
    struct Case {
        const char* name;
        std::function<int()> call;
        DWORD error;
    } const cases[] = {
        {"wide buffer too small", [&] { return MultiByteToWideChar(1252, 0, "abcdef", 6, wide, 4); },
         ERROR_INSUFFICIENT_BUFFER},
        {"byte buffer too small", [&] { return WideCharToMultiByte(1252, 0, u"abcdef", 6, bytes, 4, 0, 0); },
         ERROR_INSUFFICIENT_BUFFER},
        {"double-byte char not split",
         [&] { return WideCharToMultiByte(932, 0, u"\u3042\u3044", 2, bytes, 3, 0, 0); },
         ERROR_INSUFFICIENT_BUFFER},
        {"unknown page", [&] { return MultiByteToWideChar(12345, 0, "a", 1, wide, 4); },
         ERROR_INVALID_PARAMETER},
        {"unknown page back", [&] { return WideCharToMultiByte(12345, 0, u"a", 1, bytes, 4, 0, 0); },
         ERROR_INVALID_PARAMETER},
        {"UTF-16 is no byte page", [&] { return MultiByteToWideChar(1200, 0, "a", 1, wide, 4); },
         ERROR_INVALID_PARAMETER},
        {"zero length", [&] { return MultiByteToWideChar(1252, 0, "a", 0, wide, 4); },
         ERROR_INVALID_PARAMETER},
        {"null source", [&] { return MultiByteToWideChar(1252, 0, nullptr, 1, wide, 4); },
         ERROR_INVALID_PARAMETER},
        {"strict invalid UTF-8",
         [&] { return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC3(", 3, wide, 4); },
         ERROR_NO_UNICODE_TRANSLATION},
        {"default char with UTF-8",
         [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, bytes, 4, nullptr, &used); },
         ERROR_INVALID_PARAMETER},
        {"bad flag for UTF-8", [&] { return MultiByteToWideChar(CP_UTF8, MB_COMPOSITE, "a", 1, wide, 4); },
         ERROR_INVALID_FLAGS},
    };
    for (const auto& c : cases) {
        SetLastError(kSentinelError);
        EXPECT_EQ(c.call(), 0) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    // A double-byte character is never half written.
    EXPECT_EQ(bytes[2], '#');
    // Success leaves the last error alone.
    SetLastError(kSentinelError);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "ab", 2, wide, 4), 2);
    EXPECT_EQ(GetLastError(), kSentinelError);
}

TEST(StringsCodePage, InvalidInputWithoutTheStrictFlagBecomesReplacement) {
    // The lead byte C3 needs a continuation byte, and "(" is not one. C3 alone becomes a
    // replacement character, "(" is kept, and FF, which cannot occur in UTF-8, becomes a second
    // one.
    EXPECT_EQ(ToWide(CP_UTF8, "a\xC3(\xFF"), u"a\ufffd(\ufffd");
    // A lone surrogate has no UTF-8 form of its own.
    EXPECT_EQ(ToBytes(CP_UTF8, u"a\xD800z"), "a\xEF\xBF\xBDz");
    SetLastError(kSentinelError);
    char bytes[8];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"a\xD800", 2, bytes, 8, nullptr, nullptr),
              0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(StringsCodePage, DefaultCharAndBestFit) {
    // The starting value is neither TRUE nor FALSE, so the check for FALSE proves that the call
    // stored a result.
    BOOL used = 2;
    EXPECT_EQ(ToBytes(1252, u"ab", 0, nullptr, &used), "ab");
    EXPECT_EQ(used, FALSE);
    EXPECT_EQ(ToBytes(1252, u"a\u0416b", 0, nullptr, &used), "a?b");
    EXPECT_EQ(used, TRUE);
    EXPECT_EQ(ToBytes(1252, u"a\u0416b", 0, "*", &used), "a*b");
    EXPECT_EQ(used, TRUE);
    // A letter the page lacks falls back to its base letter, which is no use of the default char...
    EXPECT_EQ(ToBytes(1252, u"\u0100\u010d", 0, nullptr, &used), "Ac");
    EXPECT_EQ(used, FALSE);
    // ...unless best fit is refused.
    EXPECT_EQ(ToBytes(1252, u"\u0100", WC_NO_BEST_FIT_CHARS, nullptr, &used), "?");
    EXPECT_EQ(used, TRUE);
    // A letter the page has is never replaced.
    EXPECT_EQ(ToBytes(1250, u"\u010d", WC_NO_BEST_FIT_CHARS, nullptr, &used), "\xE8");
    EXPECT_EQ(used, FALSE);
}

TEST(StringsCodePage, CompositionFlags) {
    // MB_COMPOSITE splits the letter into a base "e" and a combining accent; WC_COMPOSITECHECK
    // joins the pair again so that it fits the single byte.
    EXPECT_EQ(ToWide(1252, "\xE9", MB_COMPOSITE), u"e\u0301");
    EXPECT_EQ(ToBytes(1252, u"e\u0301", WC_COMPOSITECHECK), "\xE9");
}

TEST(StringsCodePage, Utf7WhenAvailable) {
    if (!lx::IsKnownCodePage(CP_UTF7)) GTEST_SKIP() << "no UTF-7 converter";
    // "+Jjo-" holds the bits of 263A in base64. The "-" that closes the run is consumed, so just
    // one of the two hyphens before "!" remains.
    EXPECT_EQ(ToWide(CP_UTF7, "Hi Mom -+Jjo--!"), u"Hi Mom -\u263a-!");
    // The decoded text is compared, not the bytes, because UTF-7 allows more than one encoding of
    // the same text.
    EXPECT_EQ(ToWide(CP_UTF7, ToBytes(CP_UTF7, u"\u263a\U0001F600 ok")), u"\u263a\U0001F600 ok");
}

// ---- Comparison and case

TEST(StringsCase, CompareIgnoresCaseOfNonAsciiLetters) {
    EXPECT_EQ(lstrcmpiW(u"\u017dLU\u0164OU\u010cK\u00dd K\u016e\u0147",
                        u"\u017elu\u0165ou\u010dk\u00fd k\u016f\u0148"),
              0);
    EXPECT_EQ(lstrcmpiW(u"\u039f\u0394\u039f\u03a3", u"\u03bf\u03b4\u03bf\u03c2"),
              0);  // final sigma folds to sigma
    EXPECT_EQ(lstrcmpiW(u"\u0416", u"\u0436"), 0);
    // Folding removes case but not accents, so a z with a caron stays different from a plain z.
    EXPECT_NE(lstrcmpiW(u"\u017e", u"z"), 0);
    // Case-insensitive order differs from the code-unit order of lstrcmpW.
    EXPECT_EQ(lstrcmpiW(u"a", u"B"), -1);
    // By code unit "a" (0x61) comes after "B" (0x42), while the case-insensitive call compares
    // them as letters and puts "a" first.
    EXPECT_EQ(lstrcmpW(u"a", u"B"), 1);
    EXPECT_EQ(lstrcmpiW(u"abc", u"AB"), 1);
    EXPECT_EQ(lstrcmpW(u"ab", u"ab"), 0);
    // A null pointer sorts before even an empty string, so the two are not equal.
    EXPECT_EQ(lstrcmpW(nullptr, u""), -1);
    EXPECT_EQ(lstrcmpiW(u"", nullptr), 1);
}

TEST(StringsCase, CharUpperAndLowerTakeAPointerOrOneChar) {
    // A pointer argument whose high part is zero is taken as one character, and the converted
    // character comes back in the low word of the returned pointer.
    auto single = [](LPWSTR (*f)(LPWSTR), WCHAR c) {
        return WCHAR(LOWORD(f(reinterpret_cast<LPWSTR>(uintptr_t(c)))));
    };
    EXPECT_EQ(single(CharUpperW, u'\u017e'), u'\u017d');
    EXPECT_EQ(single(CharLowerW, u'\u0158'), u'\u0159');
    EXPECT_EQ(single(CharUpperW, u'1'), u'1');

    // In place the length never changes, so sharp s stays.
    WCHAR text[] = u"stra\u00dfe \u0159\u00edp \U00010428";
    // The string is changed in place, hence a writable array, and the same pointer comes back. The
    // last letter is a surrogate pair, D801 DC28, which becomes D801 DC00 and keeps its two units.
    EXPECT_EQ(CharUpperW(text), text);
    EXPECT_EQ(std::u16string(text), u"STRA\u00dfE \u0158\u00cdP \U00010400");
    EXPECT_EQ(std::u16string(CharLowerW(text)), u"stra\u00dfe \u0159\u00edp \U00010428");

    WCHAR part[] = u"abcd";
    // The count, not a terminator, ends the work: two units are converted, 2 is returned and "cd"
    // keeps its case.
    EXPECT_EQ(CharUpperBuffW(part, 2), 2u);
    EXPECT_EQ(std::u16string(part), u"ABcd");
}

TEST(StringsCopy, CopiesStayInsideTheirBounds) {
    WCHAR dst[8];
    std::fill(std::begin(dst), std::end(dst), u'#');
    const WCHAR unterminated[4] = {u'a', u'b', u'c', u'd'};
    // A count of 4 copies three units and a terminator, so the source needs no null of its own and
    // dst[4] keeps its mark.
    EXPECT_EQ(lstrcpynW(dst, unterminated, 4), dst);
    EXPECT_EQ(std::u16string(dst), u"abc");
    EXPECT_EQ(dst[4], u'#');
    // A count of 0 still returns the destination but writes nothing, so the "a" from the previous
    // copy remains.
    EXPECT_EQ(lstrcpynW(dst, u"xyz", 0), dst);
    EXPECT_EQ(dst[0], u'a');
    EXPECT_EQ(std::u16string(lstrcatW(lstrcpyW(dst, u"ab"), u"cd")), u"abcd");
    EXPECT_EQ(lstrlenW(dst), 4);
    EXPECT_EQ(lstrlenW(nullptr), 0);
    EXPECT_EQ(lstrcpyW(nullptr, u"a"), nullptr);
    // dst + 3 is the "d" and dst + 4 the terminator: stepping forward stops at the terminator, and
    // stepping back stops at the start of the string.
    EXPECT_EQ(CharNextW(dst + 3), dst + 4);
    EXPECT_EQ(CharNextW(dst + 4), dst + 4);
    EXPECT_EQ(CharPrevW(dst, dst), dst);
}

}  // namespace
