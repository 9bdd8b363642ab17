// The locale calls at the api edge: GetLocaleInfoW, the date, time and number formatters, the list of
// locales.
#include <unicode/uloc.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "kernel/device.h"
#include "kernel/locale.h"
#include "kernel/registry.h"
#include "kernel/regutil.h"
#include "kernel/system.h"
#include "lx/nls.h"

using namespace lx;

namespace {

// The text and its terminator into the caller's buffer; with cch 0 only the size it needs.
int Deliver(std::u16string_view s, LPWSTR out, int cch) {
    // The count includes the terminator, so an empty text still needs 1. A negative size, or a
    // size without a buffer, is refused first; the size query below accepts a null buffer.
    const int need = int(s.size() + 1);
    if (cch < 0 || (cch > 0 && !out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (cch == 0) return need;
    // Nothing is written unless the whole text fits, so a buffer that is too short keeps its
    // contents.
    if (cch < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, s.data(), s.size() * sizeof(WCHAR));
    out[s.size()] = 0;
    return need;
}

// The 0 serves as the count of the int calls and as FALSE in the BOOL calls, so both kinds can
// return this directly.
int Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

// Only year, month and day go into the zeroed copy, so whatever the caller left in the time fields
// or in wDayOfWeek cannot fail the check.
bool ValidDate(const SYSTEMTIME& t) {
    SYSTEMTIME d{};
    d.wYear = t.wYear, d.wMonth = t.wMonth, d.wDay = t.wDay;
    return IsValidSystemTime(d);
}

// The date fields are not looked at, so a caller may leave them zero. A leap second written as 60
// is refused.
bool ValidTime(const SYSTEMTIME& t) {
    return t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 && t.wMilliseconds < 1000;
}

}  // namespace

LX_API int GetDateFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCWSTR lpFormat,
                          LPWSTR lpDateStr, int cchDate) {
    constexpr DWORD kKnown = DATE_SHORTDATE | DATE_LONGDATE | DATE_USE_ALT_CALENDAR | DATE_YEARMONTH |
                             DATE_LTRREADING | DATE_RTLREADING | LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP;
    const DWORD kinds = dwFlags & (DATE_SHORTDATE | DATE_LONGDATE | DATE_YEARMONTH);
    const DWORD reading = dwFlags & (DATE_LTRREADING | DATE_RTLREADING);
    // kinds & (kinds - 1) clears the lowest set bit, so it is nonzero just when two or more
    // picture kinds are asked for: 3 & 2 leaves 2, while 2 & 1 leaves 0. A caller's own picture
    // excludes the kind flags and LOCALE_NOUSEROVERRIDE.
    if ((dwFlags & ~kKnown) || (kinds & (kinds - 1)) || reading == (DATE_LTRREADING | DATE_RTLREADING) ||
        (lpFormat && (kinds || (dwFlags & LOCALE_NOUSEROVERRIDE))))
        return Fail(ERROR_INVALID_FLAGS);
    SYSTEMTIME t{};
    if (lpDate) {
        if (!ValidDate(*lpDate)) return Fail(ERROR_INVALID_PARAMETER);
        t = *lpDate;
    } else {
        GetLocalTime(&t);
    }
    auto data = LocaleSettings(Locale, dwFlags & LOCALE_NOUSEROVERRIDE);
    // The view points into data or into the caller's string, so data has to stay alive until
    // FormatPicture returns. Without a kind flag the short date is used.
    std::u16string_view picture = lpFormat                     ? std::u16string_view(lpFormat)
                                  : (dwFlags & DATE_LONGDATE)  ? std::u16string_view(data->longDate)
                                  : (dwFlags & DATE_YEARMONTH) ? std::u16string_view(data->yearMonth)
                                                               : std::u16string_view(data->shortDate);
    std::u16string text = FormatPicture(*data, picture, t, PictureKind::Date);
    // A reading-order mark ahead of the date keeps it whole inside text of the other direction.
    if (reading) text.insert(text.begin(), reading == DATE_RTLREADING ? u'\u200F' : u'\u200E');
    return Deliver(text, lpDateStr, cchDate);
}

LX_API int GetTimeFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpTime, LPCWSTR lpFormat,
                          LPWSTR lpTimeStr, int cchTime) {
    constexpr DWORD kKnown = TIME_NOMINUTESORSECONDS | TIME_NOSECONDS | TIME_NOTIMEMARKER |
                             TIME_FORCE24HOURFORMAT | LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP;
    if ((dwFlags & ~kKnown) || (lpFormat && (dwFlags & LOCALE_NOUSEROVERRIDE)))
        return Fail(ERROR_INVALID_FLAGS);
    SYSTEMTIME t{};
    if (lpTime) {
        if (!ValidTime(*lpTime)) return Fail(ERROR_INVALID_PARAMETER);
        t = *lpTime;
    } else {
        GetLocalTime(&t);
    }
    auto data = LocaleSettings(Locale, dwFlags & LOCALE_NOUSEROVERRIDE);
    std::u16string_view picture =
        lpFormat ? std::u16string_view(lpFormat) : std::u16string_view(data->timeFormat);
    return Deliver(FormatPicture(*data, picture, t, PictureKind::Time, dwFlags), lpTimeStr, cchTime);
}

LX_API int GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData) {
    const bool asNumber = LCType & LOCALE_RETURN_NUMBER;
    auto data = LocaleSettings(Locale, LCType & LOCALE_NOUSEROVERRIDE);
    // LocaleFieldOf expects the bare type, so the option bits are read first and stripped here.
    auto field =
        LocaleFieldOf(*data, LCType & ~(LOCALE_NOUSEROVERRIDE | LOCALE_RETURN_NUMBER | LOCALE_USE_CP_ACP));
    if (!field || (asNumber && !field->numeric)) return Fail(ERROR_INVALID_FLAGS);
    if (!asNumber) return Deliver(field->text, lpLCData, cchData);
    // The number travels in the buffer as a DWORD: two characters' room.
    constexpr int kNeed = int(sizeof(DWORD) / sizeof(WCHAR));
    // The same checks in the same order as in Deliver, but the size is fixed at 4 / 2 = 2
    // characters and no terminator is written.
    if (cchData < 0 || (cchData > 0 && !lpLCData)) return Fail(ERROR_INVALID_PARAMETER);
    if (cchData == 0) return kNeed;
    if (cchData < kNeed) return Fail(ERROR_INSUFFICIENT_BUFFER);
    // Copied bytewise because a buffer of WCHAR need not be aligned for a DWORD.
    std::memcpy(lpLCData, &field->number, sizeof(DWORD));
    return kNeed;
}

LX_API BOOL SetLocaleInfoW(LCID Locale, LCTYPE LCType, LPCWSTR lpLCData) {
    if (!lpLCData) return Fail(ERROR_INVALID_PARAMETER);
    // Overrides belong to the user's locale only.
    if (ResolveLocale(Locale) != ResolveLocale(LOCALE_USER_DEFAULT)) return Fail(ERROR_INVALID_PARAMETER);
    std::u16string_view value(lpLCData);
    // SetUserOverride returns 0 when the value is stored, so a nonzero result is the error to pass
    // on. Only LOCALE_USE_CP_ACP is stripped; other option bits reach it as part of the type.
    if (DWORD err = SetUserOverride(LCType & ~LOCALE_USE_CP_ACP, value)) return Fail(err);
    return TRUE;
}

namespace {

// One form for two notations whose final 0 means opposite things. Empty sizes mean no separators
// at all, whatever repeatLast says.
struct Grouping {
    std::vector<int> sizes;  // from the decimal point leftwards
    bool repeatLast = false;
};

// "3;2;0": groups of three then of two, the 0 repeating the last; without the 0 the rest stays whole.
Grouping GroupingFromText(std::u16string_view text) {
    Grouping g;
    for (char16_t c : text)
        if (c >= u'0' && c <= u'9') g.sizes.push_back(c - u'0');
    // "3;0" becomes {3} with repeatLast, giving 1,234,567; plain "3" gives 1234,567. A lone "0"
    // leaves sizes empty, which FormatNumber takes as no grouping.
    if (!g.sizes.empty() && g.sizes.back() == 0) {
        g.sizes.pop_back();
        g.repeatLast = true;
    }
    while (!g.sizes.empty() && g.sizes.front() == 0) g.sizes.erase(g.sizes.begin());
    return g;
}

// NUMBERFMTW's Grouping: 3 or 32 repeat their last group, a final 0 (30) does not.
Grouping GroupingFromNumber(UINT value) {
    std::u16string digits;
    // Digits come off the low end and go in at the front, so 32 reads as three, then two, and
    // gives 12,34,56,789. A value of 0 yields no digits and so no grouping.
    for (; value; value /= 10) digits.insert(digits.begin(), char16_t(u'0' + value % 10));
    Grouping g;
    for (char16_t c : digits) g.sizes.push_back(c - u'0');
    if (!g.sizes.empty() && g.sizes.back() == 0)
        g.sizes.pop_back();
    else
        g.repeatLast = !g.sizes.empty();
    return g;
}

// The separators and the sign are views into the locale data or the caller's NUMBERFMTW, which
// must outlive the style.
struct NumberStyle {
    UINT digits, leadingZero, negativeOrder;
    Grouping grouping;
    std::u16string_view decimal, thousand, minus;
};

// A plain decimal number ("-1234.5") laid out in the style; nullopt when the value is not one.
std::optional<std::u16string> FormatNumber(std::u16string_view value, const NumberStyle& st) {
    bool negative = !value.empty() && value[0] == u'-';
    if (negative) value.remove_prefix(1);
    // Without a point the whole value is the integer part. A second point lands in frac and fails
    // the digit test, as do spaces and a plus sign. "5." and ".5" pass; "-" and "." do not.
    size_t dot = value.find(u'.');
    std::u16string intPart(value.substr(0, dot)),
        frac(dot == std::u16string_view::npos ? u"" : value.substr(dot + 1));
    if (intPart.empty() && frac.empty()) return std::nullopt;
    for (char16_t c : intPart + frac)
        if (c < u'0' || c > u'9') return std::nullopt;
    // Round half up at the digits shown.
    if (frac.size() > st.digits) {
        // Only the first dropped digit decides, and it must be read before the resize cuts it off.
        // The sign is already gone, so halves round away from zero.
        bool up = frac[st.digits] >= u'5';
        frac.resize(st.digits);
        // Both parts are joined so that a carry can cross the point: 9.96 at one digit becomes
        // "99", then "00", then "100", and is split again as 10.0.
        std::u16string all = intPart + frac;
        for (size_t i = all.size(); up && i-- > 0;) {
            if (all[i] == u'9') {
                all[i] = u'0';
            } else {
                ++all[i];
                up = false;
            }
        }
        // A carry still pending means that there was no digit below 9 to take it, or no digit at
        // all, as for ".5" shown without decimals.
        if (up) all.insert(all.begin(), u'1');
        intPart = all.substr(0, all.size() - frac.size());
        frac = all.substr(all.size() - frac.size());
    }
    // A short fraction is padded, so 1.5 at three digits shows 500 after the separator.
    frac.resize(st.digits, u'0');
    size_t lead = intPart.find_first_not_of(u'0');
    intPart = lead == std::u16string::npos ? u"" : intPart.substr(lead);
    // With leadingZero off, 0.5 shows as .5, but a number without decimals keeps its 0 rather than
    // coming out empty.
    if (intPart.empty() && (st.leadingZero || frac.empty())) intPart = u"0";
    // Tested after rounding, since -0.004 at two digits only now has become zero.
    if (intPart.find_first_not_of(u'0') == std::u16string::npos &&
        frac.find_first_not_of(u'0') == std::u16string::npos)
        negative = false;  // no "-0.00"
    std::u16string grouped;
    {
        // Built from the last digit leftwards and reversed at the end, so a separator of several
        // characters is appended backwards to come out right.
        std::u16string rev;
        size_t group = 0, inGroup = 0;
        for (size_t i = intPart.size(); i-- > 0;) {
            int size = group < st.grouping.sizes.size()                       ? st.grouping.sizes[group]
                       : st.grouping.repeatLast && !st.grouping.sizes.empty() ? st.grouping.sizes.back()
                                                                              : 0;
            // The separator waits until another digit follows, so 123 gets none in front. Size 0
            // leaves the remaining digits whole.
            if (size > 0 && inGroup == size_t(size)) {
                for (size_t k = st.thousand.size(); k-- > 0;) rev += st.thousand[k];
                ++group;
                inGroup = 0;
            }
            rev += intPart[i];
            ++inGroup;
        }
        grouped.assign(rev.rbegin(), rev.rend());
    }
    std::u16string number = grouped;
    if (st.digits > 0) {
        number += st.decimal;
        number += frac;
    }
    if (!negative) return number;
    std::u16string minus(st.minus.empty() ? u"-" : st.minus);
    // Order 1 and values outside 0 to 4 from the locale's settings share the default, the sign
    // directly in front.
    switch (st.negativeOrder) {
        case 0:
            return u"(" + number + u")";
        case 2:
            return minus + u" " + number;
        case 3:
            return number + minus;
        case 4:
            return number + u" " + minus;
        default:
            return minus + number;
    }
}

}  // namespace

LX_API int GetNumberFormatW(LCID Locale, DWORD dwFlags, LPCWSTR lpValue, const NUMBERFMTW* lpFormat,
                            LPWSTR lpNumberStr, int cchNumber) {
    if ((dwFlags & ~(LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP)) ||
        (lpFormat && (dwFlags & LOCALE_NOUSEROVERRIDE)))
        return Fail(ERROR_INVALID_FLAGS);
    if (!lpValue) return Fail(ERROR_INVALID_PARAMETER);
    // Needed even with a caller's format, because NUMBERFMTW has no field for the negative sign.
    auto data = LocaleSettings(Locale, dwFlags & LOCALE_NOUSEROVERRIDE);
    NumberStyle st;
    if (lpFormat) {
        // Null separators must be refused here, as turning a null pointer into a string_view is
        // undefined.
        if (lpFormat->NumDigits > 9 || lpFormat->LeadingZero > 1 || lpFormat->NegativeOrder > 4 ||
            !lpFormat->lpDecimalSep || !lpFormat->lpThousandSep)
            return Fail(ERROR_INVALID_PARAMETER);
        st = NumberStyle{lpFormat->NumDigits,     lpFormat->LeadingZero,
                         lpFormat->NegativeOrder, GroupingFromNumber(lpFormat->Grouping),
                         lpFormat->lpDecimalSep,  lpFormat->lpThousandSep,
                         data->negativeSign};
    } else {
        st = NumberStyle{UINT(data->digits),
                         UINT(data->leadingZero),
                         UINT(data->negativeNumber),
                         GroupingFromText(data->grouping),
                         data->decimal,
                         data->thousand,
                         data->negativeSign};
    }
    auto text = FormatNumber(lpValue, st);
    if (!text) return Fail(ERROR_INVALID_PARAMETER);
    return Deliver(*text, lpNumberStr, cchNumber);
}

LX_API BOOL EnumSystemLocalesW(LOCALE_ENUMPROCW lpLocaleEnumProc, DWORD dwFlags) {
    if (!lpLocaleEnumProc) return Fail(ERROR_INVALID_PARAMETER);
    if (dwFlags & ~(LCID_INSTALLED | LCID_SUPPORTED | LCID_ALTERNATE_SORTS)) return Fail(ERROR_INVALID_FLAGS);
    static const char16_t digits[] = u"0123456789ABCDEF";
    for (LCID lcid : KnownLocales()) {
        WCHAR name[9];
        // Eight uppercase hex digits, highest first: 0x0405 becomes "00000405". The buffer is
        // reused for the next locale, so the callback must copy a name it wants to keep.
        for (int i = 0; i < 8; ++i) name[i] = digits[(lcid >> (28 - 4 * i)) & 0xF];
        name[8] = 0;
        // The callback ending the list early still counts as success.
        if (!lpLocaleEnumProc(name)) break;
    }
    return TRUE;
}

LX_API BOOL IsValidLocale(LCID Locale, DWORD dwFlags) {
    if (dwFlags & ~(LCID_INSTALLED | LCID_SUPPORTED)) return FALSE;
    // The id is checked as given, without ResolveLocale, which would replace an unknown locale by
    // a known one.
    return IcuKnowsLocale(Locale) ? TRUE : FALSE;
}

LX_API LCID ConvertDefaultLocale(LCID Locale) {
    // The sort bits are dropped for these comparisons only. The default ids have to be caught
    // first, because 0x0400 and 0x0800 carry sublanguage bits and would otherwise be returned
    // unchanged below.
    LCID r = Locale & 0xFFFF;
    if (r == LOCALE_USER_DEFAULT || r == LOCALE_NEUTRAL) return GetUserDefaultLCID();
    if (r == LOCALE_SYSTEM_DEFAULT) return GetSystemDefaultLCID();
    // A bare language becomes the language in its most likely country.
    return (Locale & 0xFC00) == 0 ? ResolveLocale(Locale) : Locale;
}
