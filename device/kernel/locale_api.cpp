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
    const int need = int(s.size() + 1);
    if (cch < 0 || (cch > 0 && !out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (cch == 0) return need;
    if (cch < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, s.data(), s.size() * sizeof(WCHAR));
    out[s.size()] = 0;
    return need;
}

int Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

bool ValidDate(const SYSTEMTIME& t) {
    SYSTEMTIME d{};
    d.wYear = t.wYear, d.wMonth = t.wMonth, d.wDay = t.wDay;
    return IsValidSystemTime(d);
}

bool ValidTime(const SYSTEMTIME& t) {
    return t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 && t.wMilliseconds < 1000;
}

}  // namespace

LX_API int GetDateFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCWSTR lpFormat,
                          LPWSTR lpDateStr, int cchDate) {
    constexpr DWORD kKnown = DATE_SHORTDATE | DATE_LONGDATE | DATE_USE_ALT_CALENDAR | DATE_YEARMONTH |
                             DATE_LTRREADING | DATE_RTLREADING | LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP;
    const DWORD kinds = dwFlags & (DATE_SHORTDATE | DATE_LONGDATE | DATE_YEARMONTH);
    if ((dwFlags & ~kKnown) || (kinds & (kinds - 1)) ||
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
    std::u16string_view picture = lpFormat                     ? std::u16string_view(lpFormat)
                                  : (dwFlags & DATE_LONGDATE)  ? std::u16string_view(data->longDate)
                                  : (dwFlags & DATE_YEARMONTH) ? std::u16string_view(data->yearMonth)
                                                               : std::u16string_view(data->shortDate);
    return Deliver(FormatPicture(*data, picture, t, PictureKind::Date), lpDateStr, cchDate);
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
