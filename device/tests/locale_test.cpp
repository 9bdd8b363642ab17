// Locale services: dates and times per locale against ICU's own formatting, explicit pictures, the user's
// overrides, unknown locales, buffer sizes and bad pictures.
#include <gtest/gtest.h>
#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/dtfmtsym.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "device_fixture.h"
#include "kernel/locale.h"
#include "kernel/regutil.h"
#include "kernel/text.h"
#include "lx/nls.h"
#include "lx/registry.h"

namespace lx {
// LocaleFieldsComeFromIcu calls this for the wanted value of LOCALE_IDEFAULTANSICODEPAGE, so that
// one field is held to agree with this function and not with ICU. The declaration is written out
// here, so it must keep matching the definition.
uint32_t AnsiCodePageFor(LCID lcid);
}

namespace lx::test {
namespace {

// Each test runs its body in a lambda given to OnDeviceVoid, and an ASSERT that fails there
// returns from the lambda only. Most wanted texts are worked out by ICU at run time rather than
// written down, so they move with the ICU data in use. Literal texts are kept for what explicit
// pictures, flags and number formats must produce.
class LocaleTest : public DeviceTest {};

// ICU puts the narrow no-break space U+202F in some texts, such as before AM or PM in English,
// where the calls under test give an ordinary space. Only that character is replaced: a plain
// no-break space U+00A0 stays and has to match exactly.
std::u16string PlainSpaces(std::u16string s) {
    for (auto& c : s)
        if (c == u'\u202F') c = u' ';
    return s;
}

// ICU's formatting of a moment in the locale ICU gives for the LCID, read on a UTC calendar.
std::u16string IcuFormat(LCID lcid, icu::DateFormat::EStyle dateStyle, icu::DateFormat::EStyle timeStyle,
                         const SYSTEMTIME& t) {
    char name[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLocaleForLCID(lcid, name, sizeof name, &status);
    icu::Locale loc(name);
    std::unique_ptr<icu::DateFormat> fmt(icu::DateFormat::createDateTimeInstance(dateStyle, timeStyle, loc));
    // The formatter and the calendar below must share one zone. With the default zone on either
    // side the hour, and near midnight the date, would shift between setting the fields and
    // printing them.
    fmt->setTimeZone(*icu::TimeZone::getGMT());
    icu::GregorianCalendar cal(*icu::TimeZone::getGMT(), status);
    // A new calendar holds the current time. The set call below gives nothing smaller than
    // seconds, so without clearing, the milliseconds of now would stay in the moment.
    cal.clear();
    // ICU counts months from 0, so wMonth 1 is passed as 0 for January. wDayOfWeek is not passed:
    // ICU works the weekday out from the date.
    cal.set(t.wYear, t.wMonth - 1, t.wDay, t.wHour, t.wMinute, t.wSecond);
    icu::UnicodeString out;
    fmt->format(cal.getTime(status), out);
    // ICU calls do nothing once the status holds a failure, so one check at the end covers the
    // steps that took it. Warnings, such as falling back to a parent locale's data, still count as
    // success.
    EXPECT_TRUE(U_SUCCESS(status));
    return PlainSpaces(std::u16string(out.getBuffer(), size_t(out.length())));
}

// ICU's best pattern for a skeleton, formatted.
std::u16string IcuSkeleton(LCID lcid, const char16_t* skeleton, const SYSTEMTIME& t) {
    char name[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLocaleForLCID(lcid, name, sizeof name, &status);
    // A skeleton says which fields are wanted, not their order or punctuation; ICU picks those for
    // the locale. With yMMMM, English gives the month name and then the year.
    std::unique_ptr<icu::DateFormat> fmt(
        icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString(skeleton), icu::Locale(name), status));
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    // EXPECT above records the failure but does not stop, so a null formatter has to be caught
    // before it is used. The empty text returned then fails the caller's comparison as well.
    if (!fmt) return {};
    fmt->setTimeZone(*icu::TimeZone::getGMT());
    icu::GregorianCalendar cal(*icu::TimeZone::getGMT(), status);
    cal.clear();
    cal.set(t.wYear, t.wMonth - 1, t.wDay, t.wHour, t.wMinute, t.wSecond);
    icu::UnicodeString out;
    fmt->format(cal.getTime(status), out);
    return PlainSpaces(std::u16string(out.getBuffer(), size_t(out.length())));
}

// The call's count includes the closing null, so the text is one shorter: 5/1/26 comes back as 7
// and gives 6 characters. An empty picture gives 1 and an empty text, which is how a valid empty
// result differs from a failure, where the count is 0 and the EXPECT reports it.
std::u16string DateText(LCID lcid, DWORD flags, const SYSTEMTIME& t, const char16_t* picture = nullptr) {
    WCHAR buf[128] = {};
    int n = GetDateFormatW(lcid, flags, &t, picture, buf, 128);
    EXPECT_GT(n, 0) << "error " << GetLastError();
    return n > 0 ? std::u16string(buf, size_t(n - 1)) : std::u16string();
}

// Works as DateText does, for times. A null picture asks for the locale's own time format, shaped
// by the flags, while an empty picture is a picture in its own right and gives empty text.
std::u16string TimeText(LCID lcid, DWORD flags, const SYSTEMTIME& t, const char16_t* picture = nullptr) {
    WCHAR buf[128] = {};
    int n = GetTimeFormatW(lcid, flags, &t, picture, buf, 128);
    EXPECT_GT(n, 0) << "error " << GetLastError();
    return n > 0 ? std::u16string(buf, size_t(n - 1)) : std::u16string();
}

TEST_F(LocaleTest, DatesAndTimesOfEachLocaleReadAsIcuFormatsThem) {
    OnDeviceVoid([] {
        // A morning with one-digit fields and an evening with two-digit ones.
        const SYSTEMTIME moments[] = {{2026, 1, 0, 5, 9, 7, 3, 0}, {2026, 11, 0, 28, 21, 45, 30, 0}};
        // English (US), Czech, German, French, Polish, Russian and Greek. Between them they differ
        // in field order, separators, 12 or 24 hours, alphabet and whether month names change form
        // next to a day.
        for (LCID lcid : {0x0409u, 0x0405u, 0x0407u, 0x040Cu, 0x0415u, 0x0419u, 0x0408u}) {
            for (const SYSTEMTIME& t : moments) {
                SCOPED_TRACE(testing::Message()
                             << std::hex << lcid << std::dec << " " << t.wMonth << "/" << t.wDay);
                using F = icu::DateFormat;
                EXPECT_EQ(DateText(lcid, DATE_SHORTDATE, t), IcuFormat(lcid, F::kShort, F::kNone, t));
                // The long date pairs with ICU's full style, which includes the weekday. Both
                // moments carry wDayOfWeek 0, a Sunday, though 5 January 2026 is a Monday and 28
                // November a Saturday, so the texts match only if the weekday is derived from the
                // date.
                EXPECT_EQ(DateText(lcid, DATE_LONGDATE, t), IcuFormat(lcid, F::kFull, F::kNone, t));
                // With no flags the time shows seconds, as ICU's medium style does. TIME_NOSECONDS
                // below must land on the short style.
                EXPECT_EQ(TimeText(lcid, 0, t), IcuFormat(lcid, F::kNone, F::kMedium, t));
                EXPECT_EQ(TimeText(lcid, TIME_NOSECONDS, t), IcuFormat(lcid, F::kNone, F::kShort, t));
                // ICU has no ready style for a year and month alone, so the wanted text comes from
                // a skeleton.
                EXPECT_EQ(DateText(lcid, DATE_YEARMONTH, t), IcuSkeleton(lcid, u"yMMMM", t));
            }
        }
    });
}

// ICU's own formatting of an ICU pattern, to check names and their grammatical forms.
std::u16string IcuPattern(LCID lcid, const char16_t* pattern, const SYSTEMTIME& t) {
    char name[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLocaleForLCID(lcid, name, sizeof name, &status);
    // Here the pattern is used exactly as given, so the caller chooses between the M and L month
    // letters. The result is not passed through PlainSpaces, as the patterns used hold ordinary
    // spaces only.
    icu::SimpleDateFormat fmt(icu::UnicodeString(pattern), icu::Locale(name), status);
    fmt.setTimeZone(*icu::TimeZone::getGMT());
    icu::GregorianCalendar cal(*icu::TimeZone::getGMT(), status);
    cal.clear();
    cal.set(t.wYear, t.wMonth - 1, t.wDay, t.wHour, t.wMinute, t.wSecond);
    icu::UnicodeString out;
    fmt.format(cal.getTime(status), out);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    return std::u16string(out.getBuffer(), size_t(out.length()));
}

// The third field is the weekday, and 4 would be Thursday, while 5 January 2026 is a Monday. The
// time 21:07:03 tells 12-hour from 24-hour output (9 or 21), and its one-digit minute and second
// show whether zeros are padded.
const SYSTEMTIME kMonday{2026, 1, 4 /* wrong on purpose: the date decides */, 5, 21, 7, 3, 0};

TEST_F(LocaleTest, ExplicitPicturesFollowThePictureLanguage) {
    OnDeviceVoid([] {
        struct Case {
            const char16_t* picture;
            const char16_t* date;  // GetDateFormatW's text
            const char16_t* time;  // GetTimeFormatW's text
        };
        // Each picture goes through both calls, and letters that belong to the other call are
        // copied as text: "d h" reads "5 h" as a date and "d 9" as a time. A run longer than the
        // longest form acts as the longest, so yyyyy gives 2026. A doubled quote makes one quote,
        // inside quoted text or outside it, and a quote left open runs to the end.
        const Case cases[] = {
            {u"d/M/y", u"5/1/26", u"d/M/y"},
            {u"dd.MM.yy", u"05.01.26", u"dd.MM.yy"},
            {u"yyyy yyyyy", u"2026 2026", u"yyyy yyyyy"},
            {u"ddd, MMM d", u"Mon, Jan 5", u"ddd, MMM d"},
            {u"dddddddd MMMMMM", u"Monday January", u"dddddddd MMMMMM"},
            {u"gg yyyy", u"AD 2026", u"gg yyyy"},
            {u"'day' d", u"day 5", u"day d"},
            {u"'It''s' d''M", u"It's 5'1", u"It's d'M"},
            {u"'open d", u"open d", u"open d"},
            {u"h:mm:ss tt", u"h:mm:ss tt", u"9:07:03 PM"},
            {u"hh:mm t", u"hh:mm t", u"09:07 P"},
            {u"HH:mm H 'h' m", u"HH:mm H h m", u"21:07 21 h 7"},
            {u"d h", u"5 h", u"d 9"},
            {u"", u"", u""},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(ToUtf8(c.picture));
            EXPECT_EQ(DateText(0x409, 0, kMonday, c.picture), c.date);
            EXPECT_EQ(TimeText(0x409, 0, kMonday, c.picture), c.time);
        }
        // A reading order puts its mark first.
        EXPECT_EQ(DateText(0x40D, DATE_RTLREADING | DATE_SHORTDATE, kMonday),
                  u"\u200F" + DateText(0x40D, DATE_SHORTDATE, kMonday));
        // Without a kind flag the default date follows the mark, so the rest of the text must
        // equal a call with no flags at all.
        EXPECT_EQ(DateText(0x409, DATE_LTRREADING, kMonday), u"\u200E" + DateText(0x409, 0, kMonday));
        // Names come from the locale, month names in the form that goes with a day number when one is shown.
        struct Named {
            LCID lcid;
            const char16_t* picture;
            const char16_t* icu;
        };
        // A month beside a day number takes ICU's format form, letter M, and a month without a day
        // takes the standalone form, letter L. In Czech that is "5 ledna" against "leden 2026".
        // Weekday pictures dddd and ddd correspond to EEEE and EEE.
        for (Named n : {Named{0x405, u"d MMMM", u"d MMMM"}, Named{0x405, u"MMMM yyyy", u"LLLL y"},
                        Named{0x419, u"d MMM", u"d MMM"}, Named{0x419, u"MMM", u"LLL"},
                        Named{0x415, u"dddd ddd", u"EEEE EEE"}, Named{0x408, u"dd MMMM", u"dd MMMM"},
                        Named{0x408, u"MMMM", u"LLLL"}}) {
            SCOPED_TRACE(ToUtf8(n.picture));
            EXPECT_EQ(DateText(n.lcid, 0, kMonday, n.picture), IcuPattern(n.lcid, n.icu, kMonday));
        }
    });
}

TEST_F(LocaleTest, TimeFlagsLeaveOutFieldsWithTheirSeparators) {
    OnDeviceVoid([] {
        struct Case {
            const char16_t* picture;
            DWORD flags;
            const char16_t* text;
        };
        // A dropped field takes the separator that tied it to its neighbour: without seconds,
        // "h:mm:ss tt" loses ":ss" and reads "9:07 PM". A marker at the front takes the space
        // after it. Forcing 24 hours turns 9 into 21 and drops the marker too, while quoted text
        // such as Uhr stays.
        const Case cases[] = {
            {u"h:mm:ss tt", TIME_NOSECONDS, u"9:07 PM"},
            {u"h:mm:ss tt", TIME_NOMINUTESORSECONDS, u"9 PM"},
            {u"h:mm:ss tt", TIME_NOTIMEMARKER, u"9:07:03"},
            {u"h:mm:ss tt", TIME_FORCE24HOURFORMAT, u"21:07:03"},
            {u"h:mm:ss tt", TIME_FORCE24HOURFORMAT | TIME_NOSECONDS, u"21:07"},
            {u"tt h:mm", TIME_NOTIMEMARKER, u"9:07"},
            {u"H:mm:ss 'Uhr'", TIME_NOSECONDS, u"21:07 Uhr"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(ToUtf8(c.picture));
            EXPECT_EQ(TimeText(0x409, c.flags, kMonday, c.picture), c.text);
        }
        // The locale's own picture with a flag is its short time.
        EXPECT_EQ(TimeText(0x409, TIME_NOSECONDS, kMonday),
                  PlainSpaces(IcuFormat(0x409, icu::DateFormat::kNone, icu::DateFormat::kShort, kMonday)));
    });
}

TEST_F(LocaleTest, UserOverridesApplyToTheUserLocaleUntilTheyChange) {
    OnDeviceVoid([] {
        // Taken from ICU, so the check with LOCALE_NOUSEROVERRIDE further down has a value that no
        // registry write can affect.
        const std::u16string icuShort =
            IcuFormat(0x409, icu::DateFormat::kShort, icu::DateFormat::kNone, kMonday);
        // Written straight to the registry and not through SetLocaleInfoW, as another program
        // might do it, so the formatting calls have to notice the change by themselves.
        ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kInternationalKey, u"sShortDate", u"yyyy-MM-dd"));
        EXPECT_EQ(DateText(LOCALE_USER_DEFAULT, DATE_SHORTDATE, kMonday), u"2026-01-05");
        // Overrides belong to the user's locale, which is 0409 at this point, so naming that
        // locale outright gives the same result as LOCALE_USER_DEFAULT.
        EXPECT_EQ(DateText(0x409, DATE_SHORTDATE, kMonday), u"2026-01-05");
        EXPECT_EQ(DateText(LOCALE_USER_DEFAULT, DATE_SHORTDATE | LOCALE_NOUSEROVERRIDE, kMonday), icuShort);
        WCHAR buf[64];
        ASSERT_GT(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, buf, 64), 0);
        EXPECT_EQ(std::u16string(buf), u"yyyy-MM-dd");
        // A second write is seen at once, though the first was cached.
        ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kInternationalKey, u"sShortDate", u"dd|MM"));
        // The bar is not a picture letter and is copied as it stands, so this text can only have
        // come from the second write.
        EXPECT_EQ(DateText(LOCALE_USER_DEFAULT, DATE_SHORTDATE, kMonday), u"05|01");

        // Through the call: the override is kept for its locale and goes when another locale sets one.
        ASSERT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, u"HH.mm"));
        EXPECT_EQ(TimeText(LOCALE_USER_DEFAULT, 0, kMonday), u"21.07");
        ASSERT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IFIRSTDAYOFWEEK, u"0"));
        DWORD first = 99;
        // LOCALE_RETURN_NUMBER stores a DWORD in the buffer instead of text, and the size is still
        // counted in 16-bit characters, hence 2. The variable starts at 99 so that a call which
        // writes nothing can't pass for the wanted 0, which means Monday.
        ASSERT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IFIRSTDAYOFWEEK | LOCALE_RETURN_NUMBER,
                                 reinterpret_cast<LPWSTR>(&first), 2),
                  2);
        EXPECT_EQ(first, 0u);
        // German is not the user's locale here, so the HH.mm override set above must not show.
        EXPECT_EQ(TimeText(0x407, 0, kMonday),
                  PlainSpaces(IcuFormat(0x407, icu::DateFormat::kNone, icu::DateFormat::kMedium, kMonday)));
        // Only the user's own locale can be given overrides. Naming another one fails and leaves
        // an error to read.
        EXPECT_FALSE(SetLocaleInfoW(0x407, LOCALE_STIMEFORMAT, u"HH"));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

        ASSERT_TRUE(SetUserDefaultLCID(0x405));
        EXPECT_EQ(TimeText(LOCALE_USER_DEFAULT, 0, kMonday),
                  PlainSpaces(IcuFormat(0x405, icu::DateFormat::kNone, icu::DateFormat::kMedium, kMonday)))
            << "overrides of 0409 must not reach 0405";
        // This is the first override set under 0405. It must clear what was stored for 0409, so
        // sTimeFormat is gone, and record the new owner in the Locale value as eight hex digits.
        ASSERT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDATE, u"-"));
        EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kInternationalKey, u"sTimeFormat"), std::nullopt);
        EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kInternationalKey, u"Locale"), u"00000405");
    });
}

TEST_F(LocaleTest, DefaultsResolveAndUnknownLocalesFallBackToTheSystemDefault) {
    OnDeviceVoid([] {
        ASSERT_TRUE(SetSystemDefaultLCID(0x407));
        // Setting the system locale changes the user's too, so the user's is set after it to make
        // the two defaults differ.
        EXPECT_EQ(GetUserDefaultLCID(), 0x407u) << "the system locale is the user's as well";
        ASSERT_TRUE(SetUserDefaultLCID(0x40C));
        const std::u16string german = DateText(0x407, DATE_LONGDATE, kMonday);
        const std::u16string french = DateText(0x40C, DATE_LONGDATE, kMonday);
        // The table below tells which default was used only by the language of the text, so the
        // two texts have to differ for its rows to mean anything.
        ASSERT_NE(german, french);
        struct Case {
            LCID lcid;
            const std::u16string& text;
        };
        // LOCALE_NEUTRAL reads as the user's default, while the unknown 0x4242 and 0x05FE take the
        // system's. 0x0007 is German with no country, and 0x10407 is German with a sort order in
        // the bits above the low 16.
        for (Case c : {Case{LOCALE_SYSTEM_DEFAULT, german}, Case{LOCALE_USER_DEFAULT, french},
                       Case{LOCALE_NEUTRAL, french}, Case{0x4242, german}, Case{0x05FE, german},
                       Case{0x0007, german}, Case{0x10407, german}}) {
            SCOPED_TRACE(testing::Message() << std::hex << c.lcid);
            EXPECT_EQ(DateText(c.lcid, DATE_LONGDATE, kMonday), c.text);
        }
        EXPECT_EQ(ConvertDefaultLocale(LOCALE_USER_DEFAULT), 0x40Cu);
        EXPECT_EQ(ConvertDefaultLocale(LOCALE_SYSTEM_DEFAULT), 0x407u);
        // A language without a country becomes that language's default locale: 0x0005 turns into
        // 0x405, Czech.
        EXPECT_EQ(ConvertDefaultLocale(0x0005), 0x405u);
        EXPECT_TRUE(IsValidLocale(0x405, LCID_SUPPORTED));
        EXPECT_FALSE(IsValidLocale(0x4242, LCID_SUPPORTED));

        // The callback is a plain function pointer with no context argument, so its lambda can't
        // capture and the list has to be static. It is cleared before use because a static
        // outlives one run of the test.
        static std::vector<std::u16string> seen;
        seen.clear();
        ASSERT_TRUE(EnumSystemLocalesW(
            [](LPWSTR name) -> BOOL {
                seen.emplace_back(name);
                return TRUE;
            },
            LCID_SUPPORTED));
        for (const char16_t* want :
             {u"00000405", u"00000407", u"00000408", u"00000409", u"0000040C", u"00000415", u"00000419"})
            EXPECT_NE(std::find(seen.begin(), seen.end(), want), seen.end()) << ToUtf8(want);
        // The names are eight hex digits with capital letters, so sorting them as text also sorts
        // them by number.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        for (const auto& name : seen) {
            LCID lcid = LCID(std::stoul(ToUtf8(name), nullptr, 16));
            EXPECT_TRUE(IsValidLocale(lcid, LCID_SUPPORTED)) << ToUtf8(name);
        }
        // Kept before the list is cleared for the second pass, for the check at the end.
        const size_t all = seen.size();
        seen.clear();
        EXPECT_TRUE(EnumSystemLocalesW(
            [](LPWSTR name) -> BOOL {
                seen.emplace_back(name);
                // The callback asks to go on at sizes 1 and 2 and to stop at 3, so exactly three
                // names arrive. Stopping early is not a failure: the call still returns TRUE.
                return seen.size() < 3;
            },
            LCID_INSTALLED));
        EXPECT_EQ(seen.size(), 3u);
        EXPECT_GT(all, 50u);
    });
}

TEST_F(LocaleTest, BufferSizesAreCountedAndShortBuffersRefused) {
    OnDeviceVoid([] {
        using Call = std::function<int(LPWSTR, int)>;
        // In order: two decimals, a leading zero, groups of three, the two separators and the
        // minus in front. The value -1234.567 in the table becomes -1,234.57.
        NUMBERFMTW fmt{2, 1, 3, const_cast<LPWSTR>(u"."), const_cast<LPWSTR>(u","), 1};
        struct Case {
            const char* name;
            Call call;
        };
        // The rows share one function type, and std::function is needed because the number row
        // captures fmt. These calls return text counts under the same rules, so one loop checks
        // them all.
        const Case cases[] = {
            {"date",
             [](LPWSTR b, int n) { return GetDateFormatW(0x409, DATE_LONGDATE, &kMonday, nullptr, b, n); }},
            {"time", [](LPWSTR b, int n) { return GetTimeFormatW(0x405, 0, &kMonday, nullptr, b, n); }},
            {"info", [](LPWSTR b, int n) { return GetLocaleInfoW(0x419, LOCALE_SNATIVELANGNAME, b, n); }},
            {"number", [&](LPWSTR b, int n) { return GetNumberFormatW(0x409, 0, u"-1234.567", &fmt, b, n); }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // A size of 0 asks for the room needed, closing null included. For the number row that
            // is 10: nine characters of -1,234.57 and the null.
            const int need = c.call(nullptr, 0);
            // More than 1 is required because need - 1 is tried next, and a size of 0 would be
            // another question about room rather than a short buffer.
            ASSERT_GT(need, 1);
            // The four extra characters filled with # lie past the size passed in, so a write
            // beyond it shows up below.
            std::u16string buf(size_t(need) + 4, u'#');
            SetLastError(0);
            EXPECT_EQ(c.call(buf.data(), need - 1), 0);
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
            EXPECT_EQ(c.call(buf.data(), need), need);
            EXPECT_EQ(buf[size_t(need) - 1], u'\0');
            // The first null must be the last character counted. An earlier one would mean the
            // count is larger than the text.
            EXPECT_EQ(std::char_traits<char16_t>::length(buf.data()), size_t(need - 1));
            EXPECT_EQ(buf[size_t(need)], u'#') << "wrote past the size given";
            EXPECT_EQ(c.call(buf.data(), -1), 0);
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        }
        // A number asked for as a number takes two characters' room.
        DWORD cp = 0;
        // A DWORD fills two 16-bit characters, so the room asked for is 2 and a size of 1 is
        // refused as too short.
        EXPECT_EQ(GetLocaleInfoW(0x405, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER, nullptr, 0), 2);
        EXPECT_EQ(GetLocaleInfoW(0x405, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                                 reinterpret_cast<LPWSTR>(&cp), 1),
                  0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    });
}

TEST_F(LocaleTest, BadArgumentsAreRefusedWithTheirErrors) {
    OnDeviceVoid([] {
        // These are static because the rows below are plain function pointers: their lambdas
        // capture nothing, and statics can be used without capture.
        static WCHAR buf[256];
        static const SYSTEMTIME feb30{2026, 2, 0, 30, 0, 0, 0, 0}, month13{2026, 13, 0, 1, 0, 0, 0, 0};
        static const SYSTEMTIME hour24{2026, 1, 0, 5, 24, 0, 0, 0};
        static const std::u16string longPicture(1000, u'd');
        struct Case {
            const char* name;
            // BOOL is an int, so the SetLocaleInfoW rows fit the same pointer type and their FALSE
            // is checked as 0 like a failed count.
            int (*call)();
            DWORD error;
        };
        const Case cases[] = {
            {"two kinds",
             [] {
                 return GetDateFormatW(0x409, DATE_SHORTDATE | DATE_LONGDATE, &kMonday, nullptr, buf, 256);
             },
             ERROR_INVALID_FLAGS},
            {"kind and picture",
             [] { return GetDateFormatW(0x409, DATE_LONGDATE, &kMonday, u"d", buf, 256); },
             ERROR_INVALID_FLAGS},
            {"both reading orders",
             [] {
                 return GetDateFormatW(0x409, DATE_LTRREADING | DATE_RTLREADING, &kMonday, nullptr, buf, 256);
             },
             ERROR_INVALID_FLAGS},
            {"unknown date flag", [] { return GetDateFormatW(0x409, 0x100, &kMonday, nullptr, buf, 256); },
             ERROR_INVALID_FLAGS},
            {"February 30", [] { return GetDateFormatW(0x409, 0, &feb30, nullptr, buf, 256); },
             ERROR_INVALID_PARAMETER},
            {"month 13", [] { return GetDateFormatW(0x409, 0, &month13, nullptr, buf, 256); },
             ERROR_INVALID_PARAMETER},
            {"hour 24", [] { return GetTimeFormatW(0x409, 0, &hour24, nullptr, buf, 256); },
             ERROR_INVALID_PARAMETER},
            {"unknown field", [] { return GetLocaleInfoW(0x409, 0x7777, buf, 256); }, ERROR_INVALID_FLAGS},
            {"name as a number",
             [] { return GetLocaleInfoW(0x409, LOCALE_SENGLANGUAGE | LOCALE_RETURN_NUMBER, buf, 256); },
             ERROR_INVALID_FLAGS},
            {"override of a name",
             [] { return SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SENGLANGUAGE, u"x"); },
             ERROR_INVALID_FLAGS},
            {"first day 9", [] { return SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IFIRSTDAYOFWEEK, u"9"); },
             ERROR_INVALID_PARAMETER},
            {"long separator", [] { return SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDATE, u"----"); },
             ERROR_INVALID_PARAMETER},
            {"1 000 characters",
             [] { return SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SLONGDATE, longPicture.c_str()); },
             ERROR_INVALID_PARAMETER},
            {"not a number", [] { return GetNumberFormatW(0x409, 0, u"12a", nullptr, buf, 256); },
             ERROR_INVALID_PARAMETER},
            {"two points", [] { return GetNumberFormatW(0x409, 0, u"1.2.3", nullptr, buf, 256); },
             ERROR_INVALID_PARAMETER},
            {"a sign alone", [] { return GetNumberFormatW(0x409, 0, u"-", nullptr, buf, 256); },
             ERROR_INVALID_PARAMETER},
            {"format and flag",
             [] {
                 // A format given by the caller already settles every detail, so the flag about
                 // user overrides can't go with it. The flag is the only thing wrong here: this
                 // same format is accepted elsewhere with flags of 0.
                 NUMBERFMTW f{2, 1, 3, const_cast<LPWSTR>(u"."), const_cast<LPWSTR>(u","), 1};
                 return GetNumberFormatW(0x409, LOCALE_NOUSEROVERRIDE, u"1", &f, buf, 256);
             },
             ERROR_INVALID_FLAGS},
            {"no separator",
             [] {
                 NUMBERFMTW f{2, 1, 3, nullptr, const_cast<LPWSTR>(u","), 1};
                 return GetNumberFormatW(0x409, 0, u"1", &f, buf, 256);
             },
             ERROR_INVALID_PARAMETER},
        };
        for (const Case& c : cases) {
            // Cleared before each row so that an error left by the row before can't pass as this
            // one's.
            SetLastError(0);
            EXPECT_EQ(c.call(), 0) << c.name;
            EXPECT_EQ(GetLastError(), c.error) << c.name;
        }
    });
}

TEST_F(LocaleTest, NonsenseOverridesFormatSafelyAndWithinBounds) {
    OnDeviceVoid([] {
        // SetLocaleInfoW refuses a picture of this length. Writing it to the registry goes round
        // that check, so the reading side has to cope with it alone.
        const std::u16string thousand(1000, u'd');
        const std::u16string icuLong =
            IcuFormat(0x409, icu::DateFormat::kFull, icu::DateFormat::kNone, kMonday);
        struct Case {
            std::u16string picture;
            std::u16string text;  // what the long date reads
        };
        // A picture of 80 letters is still used and gives the longest form of the month, while the
        // one of 1000 is ignored and the locale's own long date returns. In yyyy'''' the four
        // quotes are two doubled pairs outside quoted text, so two quotes are printed.
        const Case cases[] = {
            {u"ddddddddd", u"Monday"},
            {u"'d MMMM yyyy", u"d MMMM yyyy"},  // an unterminated quote runs to the end
            {u"yyyy''''", u"2026''"},
            {thousand, icuLong},  // longer than any picture: not used
            {std::u16string(80, u'M'), u"January"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(ToUtf8(c.picture.substr(0, 20)));
            ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kInternationalKey, u"sLongDate", c.picture));
            EXPECT_EQ(DateText(LOCALE_USER_DEFAULT, DATE_LONGDATE, kMonday), c.text);
        }
        // Numbers out of range are not used either.
        ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kInternationalKey, u"iFirstDayOfWeek", u"77"));
        WCHAR buf[8];
        ASSERT_GT(GetLocaleInfoW(0x409, LOCALE_IFIRSTDAYOFWEEK, buf, 8), 0);
        // Days count from Monday as 0, so 6 is Sunday, the locale's own first day. The stored 77
        // is outside 0 to 6 and is passed over.
        EXPECT_EQ(std::u16string(buf), u"6");
    });
}

// The length is passed along because the buffer of an ICU string need not end in a null.
std::u16string U16(const icu::UnicodeString& v) {
    return std::u16string(v.getBuffer(), size_t(v.length()));
}

TEST_F(LocaleTest, LocaleFieldsComeFromIcu) {
    OnDeviceVoid([] {
        for (LCID lcid : {0x0409u, 0x0405u, 0x0407u, 0x040Cu, 0x0415u, 0x0419u, 0x0408u}) {
            SCOPED_TRACE(testing::Message() << std::hex << lcid);
            char name[ULOC_FULLNAME_CAPACITY] = {};
            UErrorCode status = U_ZERO_ERROR;
            uloc_getLocaleForLCID(lcid, name, sizeof name, &status);
            icu::Locale loc(name);
            // The display name calls fill this one string and return a reference to it. That works
            // because U16 copies the text in each row of the table before the next row overwrites
            // it.
            icu::UnicodeString s;
            icu::DateFormatSymbols syms(loc, status);
            int32_t n = 0;
            // ICU's weekday array starts at index 1 with Sunday and leaves index 0 empty, so it is
            // indexed with the UCAL constants. The fields checked count from Monday instead: day 1
            // is Monday and day 7 is Sunday.
            const icu::UnicodeString* days =
                syms.getWeekdays(n, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
            // The standalone form is the name a month has by itself, without a day number. This
            // array counts from 0, so month 12 is index 11.
            const icu::UnicodeString* months =
                syms.getMonths(n, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::WIDE);
            icu::DecimalFormatSymbols num(loc, status);
            std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(loc, status));
            ASSERT_TRUE(U_SUCCESS(status));
            char hex[8];
            // Four digits in lower case, so French gives 040c, unlike the eight capital digits of
            // the enumerated locale names.
            std::snprintf(hex, sizeof hex, "%04x", unsigned(lcid));
            struct Field {
                LCTYPE type;
                std::u16string want;
            };
            // ICU numbers the first weekday from Sunday as 1, while the field counts from Monday
            // as 0. Adding 5 modulo 7 converts it: Sunday 1 becomes 6, Monday 2 becomes 0 and
            // Saturday 7 becomes 5.
            const Field fields[] = {
                {LOCALE_SENGLANGUAGE, U16(loc.getDisplayLanguage(icu::Locale("en"), s))},
                {LOCALE_SNATIVELANGNAME, U16(loc.getDisplayLanguage(loc, s))},
                {LOCALE_SENGCOUNTRY, U16(loc.getDisplayCountry(icu::Locale("en"), s))},
                {LOCALE_SNATIVECTRYNAME, U16(loc.getDisplayCountry(loc, s))},
                {LOCALE_SISO639LANGNAME, FromUtf8(loc.getLanguage())},
                {LOCALE_SISO3166CTRYNAME, FromUtf8(loc.getCountry())},
                {LOCALE_SABBREVLANGNAME, ToUpper(FromUtf8(loc.getISO3Language()))},
                {LOCALE_SDAYNAME1, U16(days[UCAL_MONDAY])},
                {LOCALE_SDAYNAME7, U16(days[UCAL_SUNDAY])},
                {LOCALE_SMONTHNAME1, U16(months[0])},
                {LOCALE_SMONTHNAME12, U16(months[11])},
                {LOCALE_SMONTHNAME13, u""},
                {LOCALE_SDECIMAL, U16(num.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol))},
                {LOCALE_SCURRENCY, U16(num.getSymbol(icu::DecimalFormatSymbols::kCurrencySymbol))},
                {LOCALE_SINTLSYMBOL, U16(num.getSymbol(icu::DecimalFormatSymbols::kIntlCurrencySymbol))},
                {LOCALE_IFIRSTDAYOFWEEK, FromUtf8(std::to_string((int(cal->getFirstDayOfWeek()) + 5) % 7))},
                {LOCALE_IDEFAULTANSICODEPAGE, FromUtf8(std::to_string(AnsiCodePageFor(lcid)))},
                {LOCALE_ILANGUAGE, FromUtf8(hex)},
            };
            for (const Field& f : fields) {
                WCHAR buf[128] = {};
                // The thirteenth month is empty but still returns 1 for its null, so a count above
                // 0 tells a field that is empty from one that failed.
                EXPECT_GT(GetLocaleInfoW(lcid, f.type, buf, 128), 0) << std::hex << f.type;
                EXPECT_EQ(std::u16string(buf), f.want) << std::hex << f.type;
            }
        }
        // Separators and pictures agree with each other.
        WCHAR sep[8], picture[80];
        ASSERT_GT(GetLocaleInfoW(0x407, LOCALE_SDATE, sep, 8), 0);
        ASSERT_GT(GetLocaleInfoW(0x407, LOCALE_SSHORTDATE, picture, 80), 0);
        // The separator and the picture are two separate fields, and a program that reads one must
        // find it in the other.
        EXPECT_NE(std::u16string(picture).find(sep), std::u16string::npos);
        DWORD order = 9;
        ASSERT_EQ(
            GetLocaleInfoW(0x407, LOCALE_IDATE | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&order), 2),
            2);
        EXPECT_EQ(order, 1u);  // day, month, year
        ASSERT_EQ(
            GetLocaleInfoW(0x409, LOCALE_IDATE | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&order), 2),
            2);
        // Month, day, year.
        EXPECT_EQ(order, 0u);
    });
}

TEST_F(LocaleTest, NumbersInAGivenFormatAndInTheLocales) {
    OnDeviceVoid([] {
        // The separators are not copied: the structure keeps the pointers given, so they have to
        // outlive it. The string literals passed below do.
        auto f = [](UINT digits, UINT zero, UINT grouping, const char16_t* dec, const char16_t* th,
                    UINT neg) {
            return NUMBERFMTW{digits, zero, grouping, const_cast<LPWSTR>(dec), const_cast<LPWSTR>(th), neg};
        };
        struct Case {
            // The input is plain text with a point for decimals whatever the format uses. Leading
            // zeros are dropped, so 0012 gives 12, and the zero before the point depends on the
            // second format field: .5 gives .50 without it, and 0.5 gives 0.50 with it.
            const char16_t* value;
            NUMBERFMTW fmt;
            const char16_t* text;
        };
        // Halves round away from zero on the decimal digits: 999.995 carries through to 1,000.00,
        // and -1.25 gives 1.3-. The sign goes when the result rounds to zero, so -0.004 reads
        // 0.00.
        const Case cases[] = {
            {u"1234567.891", f(2, 1, 3, u".", u",", 1), u"1,234,567.89"},
            {u"999.995", f(2, 1, 3, u".", u",", 1), u"1,000.00"},
            {u"-12345678.5", f(1, 1, 32, u",", u".", 0), u"(1.23.45.678,5)"},
            {u"1234567", f(0, 1, 30, u".", u" ", 1), u"1234 567"},
            {u"1234567", f(0, 1, 0, u".", u",", 1), u"1234567"},
            {u".5", f(2, 0, 3, u".", u",", 1), u".50"},
            {u"0.5", f(2, 1, 3, u".", u",", 1), u"0.50"},
            {u"-0.004", f(2, 1, 3, u".", u",", 1), u"0.00"},
            {u"-1.5", f(0, 1, 3, u".", u",", 2), u"- 2"},
            {u"-1.25", f(1, 1, 3, u".", u",", 3), u"1.3-"},
            {u"-7", f(0, 1, 3, u".", u",", 4), u"7 -"},
            {u"0012", f(0, 1, 3, u".", u",", 1), u"12"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(ToUtf8(c.value));
            WCHAR buf[64] = {};
            ASSERT_GT(GetNumberFormatW(0x409, 0, c.value, &c.fmt, buf, 64), 0) << GetLastError();
            EXPECT_EQ(std::u16string(buf), c.text);
        }
        // Without a format each locale's separators and grouping, as ICU lays out two decimals.
        for (LCID lcid : {0x0409u, 0x0405u, 0x0407u, 0x040Cu, 0x0419u}) {
            SCOPED_TRACE(testing::Message() << std::hex << lcid);
            char name[ULOC_FULLNAME_CAPACITY] = {};
            UErrorCode status = U_ZERO_ERROR;
            uloc_getLocaleForLCID(lcid, name, sizeof name, &status);
            std::unique_ptr<icu::NumberFormat> nf(
                icu::NumberFormat::createInstance(icu::Locale(name), status));
            // Both limits are set so that ICU shows exactly two decimals, padding the single 5 to
            // 50.
            nf->setMinimumFractionDigits(2);
            nf->setMaximumFractionDigits(2);
            // This value is exact in binary, so the double given to ICU and the text given to
            // GetNumberFormatW are the same number.
            for (double v : {1234567.5, -1234567.5}) {
                icu::UnicodeString out;
                nf->format(v, out);
                WCHAR buf[64] = {};
                ASSERT_GT(GetNumberFormatW(lcid, 0, v > 0 ? u"1234567.5" : u"-1234567.5", nullptr, buf, 64),
                          0);
                // French groups digits with U+202F in ICU, which PlainSpaces turns into the
                // ordinary space the call returns.
                EXPECT_EQ(std::u16string(buf), PlainSpaces(U16(out)));
            }
        }
    });
}

TEST_F(LocaleTest, ANullTimeIsTheDeviceClockInLocalTime) {
    OnDeviceVoid([] {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        WCHAR buf[64];
        // Null is passed for both the time and the picture, so the call has to take the moment
        // from the clock and the layout from the locale.
        ASSERT_GT(GetDateFormatW(0x409, DATE_LONGDATE, nullptr, nullptr, buf, 64), 0);
        EXPECT_EQ(std::u16string(buf), DateText(0x409, DATE_LONGDATE, now));
        // The picture leaves seconds out, so seconds that pass after GetLocalTime don't show. The
        // zero padding of HH and mm matches %02u below: 9 gives 09.
        ASSERT_GT(GetTimeFormatW(0x409, 0, nullptr, u"HH:mm", buf, 64), 0);
        char want[16];
        std::snprintf(want, sizeof want, "%02u:%02u", unsigned(now.wHour), unsigned(now.wMinute));
        EXPECT_EQ(ToUtf8(buf), want);
    });
}

}  // namespace
}  // namespace lx::test
