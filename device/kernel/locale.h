// Locale data of the device: what ICU knows of a locale, turned into the platform's pictures and names,
// with the user's overrides from the registry, and the picture formatter of the date and time calls.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lx/nls.h"

namespace lx {

// One locale's settings as the formatting calls and GetLocaleInfoW read them. Day names are indexed like
// SYSTEMTIME's wDayOfWeek (0 = Sunday), months from 0 = January.
struct LocaleData {
    LCID lcid = 0;
    std::string icuName;  // ICU's locale id, e.g. "cs_CZ"
    std::u16string languageName, englishLanguage, nativeLanguage, abbrevLanguage;
    std::u16string countryName, englishCountry, nativeCountry, abbrevCountry;
    std::u16string iso639, iso3166;
    UINT ansiCodePage = 1252, oemCodePage = 1252;
    std::u16string shortDate, longDate, timeFormat, yearMonth;  // pictures in the platform's picture language
    std::u16string dateSeparator, timeSeparator;
    std::u16string decimal, thousand, grouping;  // grouping as "3;0"
    std::u16string monDecimal, monThousand, monGrouping;
    std::u16string currency, intlSymbol, positiveSign, negativeSign, list;
    std::u16string am, pm;
    std::u16string era;
    int firstDayOfWeek = 6;  // 0 = Monday ... 6 = Sunday, as LOCALE_IFIRSTDAYOFWEEK says it
    int firstWeekOfYear = 0;
    int measure = 0;  // 0 metric, 1 U.S.
    int digits = 2, currencyDigits = 2, leadingZero = 1, negativeNumber = 1;
    int currencyOrder = 0, negativeCurrency = 0;
    std::u16string dayName[7], abbrevDayName[7];
    std::u16string monthName[12], abbrevMonthName[12];          // stand-alone (nominative) forms
    std::u16string monthGenitive[12], abbrevMonthGenitive[12];  // forms used next to a day number
};

// The data of a locale ICU knows, built once and kept for the life of the process; null for a locale ICU
// does not know. Needs no device.
std::shared_ptr<const LocaleData> LocaleDataFor(LCID lcid);

// LOCALE_USER_DEFAULT, LOCALE_SYSTEM_DEFAULT and neutral locales made concrete on the calling device
// thread, and a locale ICU does not know replaced by the system default; 0x409 when nothing fits.
LCID ResolveLocale(LCID lcid);

// The settings the formatting calls use for a locale: ICU's data with the user's overrides unless
// noUserOverride is set. Cached per thread until the registry or the locale changes.
std::shared_ptr<const LocaleData> LocaleSettings(LCID lcid, bool noUserOverride);

// An ICU date or time pattern in the platform's picture language.
std::u16string PictureFromIcuPattern(std::u16string_view pattern);

enum class PictureKind { Date, Time };
// Formats the picture for the time; letters of the other kind are copied as they stand. flags are the
// TIME_* flags for a time picture. The result grows with the picture, never past a bound per letter.
std::u16string FormatPicture(const LocaleData& data, std::u16string_view picture, const SYSTEMTIME& t,
                             PictureKind kind, DWORD flags = 0);

// Where the user's overrides live: values named like sShortDate under this HKEY_CURRENT_USER key.
inline constexpr std::u16string_view kInternationalKey = u"ControlPanel\\International";
// Overrides longer than this are not used, nor accepted by SetLocaleInfoW.
inline constexpr size_t kMaxPicture = 80;

}  // namespace lx

namespace lx {

// One GetLocaleInfoW field: numeric fields carry their number as well as their text.
struct LocaleField {
    std::u16string text;
    bool numeric = false;
    DWORD number = 0;
};
// The field of the LCTYPE (flags masked off), or nullopt for a type the device does not know.
std::optional<LocaleField> LocaleFieldOf(const LocaleData& data, LCTYPE type);

// Stores a user override of the user locale. ERROR_INVALID_FLAGS for a type that takes none,
// ERROR_INVALID_PARAMETER for a value it refuses; 0 when stored.
DWORD SetUserOverride(LCTYPE type, std::u16string_view value);

// Whether ICU knows the locale (its LANGID maps to an ICU locale that maps back).
bool IcuKnowsLocale(LCID lcid);
// Every locale ICU knows, ascending.
const std::vector<LCID>& KnownLocales();

}  // namespace lx
