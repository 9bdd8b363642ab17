/*
 * Keeps the device's locale ids, time zone and clock, and offers them through Windows CE style
 * calls. Times travel as FILETIME ticks in UTC; the calendar helpers turn them into date fields
 * and back, and local time is derived on demand from the zone's bias and daylight rule. The clock
 * is a base plus the scheduler's elapsed milliseconds, so setting the time moves the base alone.
 * Load reads the saved settings from the registry once, and the setters write each change back.
 * The exported functions check their arguments, set the last error on failure and pass the work to
 * the device's SystemState.
 */
#include "kernel/system.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "image/profile.h"
#include "kernel/kernel.h"
#include "kernel/regutil.h"
#include "kernel/scheduler.h"
#include "lx/registry.h"

namespace lx {

namespace {
constexpr uint64_t kTicksPerMs = 10000;
constexpr uint64_t kTicksPerMinute = 60 * 1000 * kTicksPerMs;
constexpr uint64_t kTicksPerDay = 24 * 60 * kTicksPerMinute;
constexpr int64_t kDaysFrom1601To1970 = 134774;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Rounds down for negative years as well, where plain division would round toward zero and
    // leave yoe out of its range of 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

// The inverse of DaysFromCivil, using the same March-based year and 400-year eras of 146097 days.
void CivilFromDays(int64_t z, int& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes out the leap days counted so far, so that dividing by 365 gives the year within the
    // era. For doe 135080 this is (135080 - 92 + 3 - 0) / 365, which is 369.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts from March as 0. Values 10 and 11 are January and February, which belong to the
    // next calendar year, so the line below adds one for them.
    m = mp < 10 ? mp + 3 : mp - 9;
    y = int(yy + (m <= 2));
}

// The month must be 1 to 12, because it indexes the table directly. IsValidSystemTime tests the
// month before it calls this.
unsigned DaysInMonth(int y, unsigned m) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// The moment a daylight rule switches in a year, as a FILETIME of local time. The rule's wDay is the week
// (1-5, 5 = the last such weekday of the month) when wYear is 0, and a plain date otherwise.
uint64_t TransitionInYear(const SYSTEMTIME& rule, int year) {
    unsigned day;
    if (rule.wYear != 0) {
        day = rule.wDay;
    } else {
        int64_t first = DaysFromCivil(year, rule.wMonth, 1);
        unsigned firstDow = unsigned((first + 4) % 7);  // 1970-01-01 was a Thursday
        // Finds the first matching weekday, then adds whole weeks. The second Sunday of March
        // 2026: the 1st is a Sunday, so 1 + 0 + 7 gives the 8th. The last Sunday of October 2026:
        // the 1st is a Thursday, so 1 + 3 + 28 gives 32, and the loop steps back to the 25th. A
        // week of 0 is treated as 1.
        day = 1 + (rule.wDayOfWeek + 7 - firstDow) % 7 + 7 * (unsigned(rule.wDay ? rule.wDay : 1) - 1);
        while (day > DaysInMonth(year, rule.wMonth)) day -= 7;
    }
    SYSTEMTIME st{};
    st.wYear = WORD(year);
    st.wMonth = rule.wMonth;
    st.wDay = WORD(day);
    st.wHour = rule.wHour;
    st.wMinute = rule.wMinute;
    st.wSecond = rule.wSecond;
    st.wMilliseconds = rule.wMilliseconds;
    return SystemTimeToTicks(st);
}

// Subtracts the minutes, matching the sign of a Windows bias, where UTC is local time plus bias. A
// bias of 480 turns 12:00 UTC into 04:00 local; a negated bias goes the other way.
uint64_t Shift(uint64_t t, int64_t minutes) { return uint64_t(int64_t(t) - minutes * int64_t(kTicksPerMinute)); }

uint64_t ParseIsoUtc(const std::string& s) {
    unsigned y = 2026, mo = 1, d = 1, h = 0, mi = 0, sec = 0;
    // Fields that the text does not supply keep the defaults set above, so a bare date means
    // midnight.
    std::sscanf(s.c_str(), "%u-%u-%uT%u:%u:%u", &y, &mo, &d, &h, &mi, &sec);
    SYSTEMTIME st{};
    st.wYear = WORD(y), st.wMonth = WORD(mo), st.wDay = WORD(d), st.wHour = WORD(h), st.wMinute = WORD(mi);
    st.wSecond = WORD(sec);
    // Fields that form no real date fall back to the start of 2026 rather than giving a
    // meaningless clock.
    return IsValidSystemTime(st) ? SystemTimeToTicks(st) : SystemTimeToTicks(SYSTEMTIME{2026, 1, 1, 1, 0, 0, 0, 0});
}

uint64_t HostUtcNow() {
    // The system clock counts from 1970, so the days back to 1601 are added. Precision stops at
    // the millisecond.
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    return uint64_t(kDaysFrom1601To1970) * kTicksPerDay + ms * kTicksPerMs;
}
}  // namespace

// Does no checking, so callers test the fields with IsValidSystemTime first where they come from
// outside. The day of the week is ignored.
uint64_t SystemTimeToTicks(const SYSTEMTIME& st) {
    int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) + kDaysFrom1601To1970;
    return uint64_t(days) * kTicksPerDay +
           ((uint64_t(st.wHour) * 60 + st.wMinute) * 60 + st.wSecond) * 1000 * kTicksPerMs +
           uint64_t(st.wMilliseconds) * kTicksPerMs;
}

// Splits the ticks into whole days and the rest of the day. Anything finer than a millisecond is
// dropped, so a round trip through SYSTEMTIME can lose up to 9999 ticks.
SYSTEMTIME TicksToSystemTime(uint64_t t) {
    int64_t days = int64_t(t / kTicksPerDay);
    uint64_t rest = t % kTicksPerDay;
    int y;
    unsigned m, d;
    CivilFromDays(days - kDaysFrom1601To1970, y, m, d);
    SYSTEMTIME st{};
    st.wYear = WORD(y);
    st.wMonth = WORD(m);
    st.wDay = WORD(d);
    st.wDayOfWeek = WORD((days + 1) % 7);  // 1601-01-01 was a Monday
    uint64_t ms = rest / kTicksPerMs;
    st.wMilliseconds = WORD(ms % 1000);
    st.wSecond = WORD(ms / 1000 % 60);
    st.wMinute = WORD(ms / 60000 % 60);
    st.wHour = WORD(ms / 3600000);
    return st;
}

// The order of the tests matters: the month is known to be 1 to 12 before DaysInMonth uses it. The
// day of the week is not tested, since the conversion to ticks does not read it.
bool IsValidSystemTime(const SYSTEMTIME& st) {
    return st.wYear >= 1601 && st.wYear <= 30827 && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
           st.wDay <= DaysInMonth(st.wYear, st.wMonth) && st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 &&
           st.wMilliseconds < 1000;
}

// Gives the clock a base from the profile, so it has a value before Load runs. Load falls back on
// this base when no saved time is found.
SystemState::SystemState(Device& device) : device_(device) {
    clockBase_ = int64_t(ParseIsoUtc(device.Prof().clock));
}

void SystemState::Load() {
    if (loaded_) return;
    // Set before the reads, so a later call returns at once and cannot overwrite settings changed
    // since.
    loaded_ = true;
    if (auto v = RegReadDword(HKEY_LOCAL_MACHINE, u"nls", u"DefaultLCID")) systemLcid_ = *v;
    if (auto v = RegReadDword(HKEY_LOCAL_MACHINE, u"nls", u"UserLCID")) userLcid_ = *v;
    // A saved zone is accepted just when its size matches the structure exactly; otherwise the
    // present value stays.
    if (auto v = RegReadBinary(HKEY_LOCAL_MACHINE, u"Time", u"TimeZoneInformation"); v && v->size() == sizeof(tz_))
        std::memcpy(&tz_, v->data(), sizeof(tz_));
    uint64_t now;
    // In real mode the host clock wins over a saved time. In other modes the device resumes from
    // the time last set, not from the time it had reached when it stopped.
    if (device_.Sched().Mode() == ClockMode::Real) {
        now = HostUtcNow();
    } else if (auto v = RegReadBinary(HKEY_LOCAL_MACHINE, u"Time", u"SystemTime"); v && v->size() == 8) {
        std::memcpy(&now, v->data(), 8);
    } else {
        now = uint64_t(clockBase_);
    }
    // Going through the setter allows for ticks already elapsed and writes the chosen time back to
    // the registry.
    SetNowUtc(now);
}

void SystemState::SetSystemLcid(LCID lcid) {
    systemLcid_ = lcid;
    RegWriteDword(HKEY_LOCAL_MACHINE, u"nls", u"DefaultLCID", lcid);
    // The handheld has one regional locale: the system default is the user's as well, so that dates and
    // numbers follow a switch made through either call.
    SetUserLcid(lcid);
}

void SystemState::SetUserLcid(LCID lcid) {
    userLcid_ = lcid;
    RegWriteDword(HKEY_LOCAL_MACHINE, u"nls", u"UserLCID", lcid);
}

void SystemState::SetTimeZone(const TIME_ZONE_INFORMATION& tz) {
    tz_ = tz;
    RegWriteBinary(HKEY_LOCAL_MACHINE, u"Time", u"TimeZoneInformation", &tz_, sizeof(tz_));
}

uint64_t SystemState::NowUtc() const {
    // The scheduler counts milliseconds and a FILETIME counts 100 ns units, hence the factor of
    // 10000.
    return uint64_t(clockBase_ + int64_t(device_.Sched().Now() * kTicksPerMs));
}

void SystemState::SetNowUtc(uint64_t fileTime) {
    // Removes the time already elapsed, so that NowUtc returns the new value at once. If 5000 ms
    // have passed, the base lies 50,000,000 ticks before the time set.
    clockBase_ = int64_t(fileTime) - int64_t(device_.Sched().Now() * kTicksPerMs);
    RegWriteBinary(HKEY_LOCAL_MACHINE, u"Time", u"SystemTime", &fileTime, 8);
}

uint64_t SystemState::ToLocal(uint64_t utc, DWORD* zoneId) const {
    uint64_t standard = Shift(utc, tz_.Bias + tz_.StandardBias);
    // A zero month in either date means the zone has no daylight rule, so standard time holds all
    // year. Leaving here also keeps month 0 away from TransitionInYear.
    if (tz_.DaylightDate.wMonth == 0 || tz_.StandardDate.wMonth == 0) {
        if (zoneId) *zoneId = TIME_ZONE_ID_UNKNOWN;
        return standard;
    }
    uint64_t daylight = Shift(utc, tz_.Bias + tz_.DaylightBias);
    // The year comes from local standard time, because near New Year the UTC year can differ from
    // the local one.
    int year = TicksToSystemTime(standard).wYear;
    uint64_t start = TransitionInYear(tz_.DaylightDate, year);  // in local standard time
    uint64_t end = TransitionInYear(tz_.StandardDate, year);    // in local daylight time
    // Each limit is compared in the kind of time its rule is written in. When the start comes
    // before the end, daylight time is the span between them. South of the equator it runs over
    // New Year, for example from October to April, so either condition is enough.
    bool dst = start < end ? (standard >= start && daylight < end) : (standard >= start || daylight < end);
    if (zoneId) *zoneId = dst ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
    return dst ? daylight : standard;
}

uint64_t SystemState::ToUtc(uint64_t local) const {
    // Try the standard offset first; if that UTC maps back in daylight time, use the daylight offset.
    uint64_t guess = Shift(local, -(tz_.Bias + tz_.StandardBias));
    DWORD zone = 0;
    ToLocal(guess, &zone);
    // The zone is judged for the converted moment, not for now. When clocks go back an hour and a
    // local time occurs twice, the first guess already maps to standard time, so the later of the
    // two moments is returned.
    if (zone == TIME_ZONE_ID_DAYLIGHT) guess = Shift(local, -(tz_.Bias + tz_.DaylightBias));
    return guess;
}

}  // namespace lx

using namespace lx;

namespace {
// cap counts units with room for the terminator and must be at least 1, since cap - 1 would wrap
// around at 0.
void CopyTruncated(WCHAR* dst, size_t cap, std::u16string_view src) {
    size_t n = std::min(src.size(), cap - 1);
    std::memcpy(dst, src.data(), n * sizeof(WCHAR));
    dst[n] = 0;
}
// A FILETIME holds its 64 bits as two 32-bit halves. These two helpers split and join them so that
// the arithmetic elsewhere can use one integer.
FILETIME ToFileTime(uint64_t t) { return FILETIME{DWORD(t), DWORD(t >> 32)}; }
uint64_t FromFileTime(const FILETIME& f) { return uint64_t(f.dwHighDateTime) << 32 | f.dwLowDateTime; }
}  // namespace

LX_API BOOL GetVersionExW(LPOSVERSIONINFOW info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const Profile& p = Dev().Prof();
    info->dwMajorVersion = p.osMajor;
    info->dwMinorVersion = p.osMinor;
    info->dwBuildNumber = p.osBuild;
    info->dwPlatformId = VER_PLATFORM_WIN32_CE;
    info->szCSDVersion[0] = 0;
    return TRUE;
}

LX_API BOOL SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT) {
    const Profile& p = Dev().Prof();
    // Stays null for actions other than the two below, which then fail as an invalid parameter.
    const std::u16string* text = nullptr;
    if (uiAction == SPI_GETOEMINFO) text = &p.oemInfo;
    if (uiAction == SPI_GETPLATFORMTYPE) text = &p.platform;
    if (!text) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // uiParam is the buffer size in bytes; the text and its terminator must fit.
    if (!pvParam || uiParam < (text->size() + 1) * sizeof(WCHAR)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Bytes become units, with an odd byte rounded away. The check above has made sure that the
    // whole text fits, so nothing is cut here.
    CopyTruncated(static_cast<WCHAR*>(pvParam), uiParam / sizeof(WCHAR), *text);
    return TRUE;
}

LX_API LCID GetSystemDefaultLCID(void) { return Dev().System().SystemLcid(); }
LX_API LCID GetUserDefaultLCID(void) { return Dev().System().UserLcid(); }
// The low 16 bits of a locale id are its language id and the bits above select the sort order, so
// 0x10407 gives 0x0407.
LX_API LANGID GetSystemDefaultLangID(void) { return LANGID(Dev().System().SystemLcid() & 0xFFFF); }
LX_API LANGID GetUserDefaultLangID(void) { return LANGID(Dev().System().UserLcid() & 0xFFFF); }

LX_API BOOL SetSystemDefaultLCID(LCID Locale) {
    // An id without a language part is refused before anything is stored or written to the
    // registry.
    if ((Locale & 0xFFFF) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Dev().System().SetSystemLcid(Locale);
    return TRUE;
}

LX_API BOOL SetUserDefaultLCID(LCID Locale) {
    if ((Locale & 0xFFFF) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Dev().System().SetUserLcid(Locale);
    return TRUE;
}

LX_API void GetSystemTime(LPSYSTEMTIME lpSystemTime) {
    if (lpSystemTime) *lpSystemTime = TicksToSystemTime(Dev().System().NowUtc());
}

LX_API void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
    if (lpSystemTime) *lpSystemTime = TicksToSystemTime(Dev().System().ToLocal(Dev().System().NowUtc()));
}

LX_API BOOL SetSystemTime(const SYSTEMTIME* st) {
    if (!st || !IsValidSystemTime(*st)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Dev().System().SetNowUtc(SystemTimeToTicks(*st));
    return TRUE;
}

LX_API BOOL SetLocalTime(const SYSTEMTIME* st) {
    if (!st || !IsValidSystemTime(*st)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The clock runs in UTC, so the local time is converted under the zone set at this moment.
    // Changing both calls for setting the zone first, as a later zone change would move the local
    // time again.
    Dev().System().SetNowUtc(Dev().System().ToUtc(SystemTimeToTicks(*st)));
    return TRUE;
}

LX_API DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION tz) {
    if (!tz) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    *tz = Dev().System().TimeZone();
    DWORD zone = TIME_ZONE_ID_UNKNOWN;
    // Called for the zone id alone: the return value tells whether standard or daylight time holds
    // now, or that the zone has no daylight rule.
    Dev().System().ToLocal(Dev().System().NowUtc(), &zone);
    return zone;
}

LX_API BOOL SetTimeZoneInformation(const TIME_ZONE_INFORMATION* tz) {
    if (!tz) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The UTC clock is left as it is, so what changes is the local time derived from it.
    Dev().System().SetTimeZone(*tz);
    return TRUE;
}

LX_API BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft) {
    if (!st || !ft || !IsValidSystemTime(*st)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *ft = ToFileTime(SystemTimeToTicks(*st));
    return TRUE;
}

LX_API BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st) {
    // Values with the top bit set are refused, as they would be negative when read as a signed
    // 64-bit count.
    if (!ft || !st || (ft->dwHighDateTime & 0x80000000u)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *st = TicksToSystemTime(FromFileTime(*ft));
    return TRUE;
}

LX_API BOOL FileTimeToLocalFileTime(const FILETIME* ft, LPFILETIME local) {
    if (!ft || !local) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *local = ToFileTime(Dev().System().ToLocal(FromFileTime(*ft)));
    return TRUE;
}

LX_API BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME ft) {
    if (!ft || !local) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *ft = ToFileTime(Dev().System().ToUtc(FromFileTime(*local)));
    return TRUE;
}

LX_API BOOL KernelIoControl(DWORD dwIoControlCode, LPVOID, DWORD, LPVOID, DWORD, LPDWORD lpBytesReturned) {
    // Cleared before anything else, so a caller that ignores the failure does not read a stale
    // count.
    if (lpBytesReturned) *lpBytesReturned = 0;
    if (dwIoControlCode == IOCTL_HAL_REBOOT) Dev().RequestSoftReset();
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

LX_API DWORD SetSystemPowerState(LPCWSTR pwsSystemState, DWORD StateFlags, DWORD) {
    const Profile& p = Dev().Prof();
    // The power manager's call exists from 4.20 on.
    if (p.osMajor < 4 || (p.osMajor == 4 && p.osMinor < 20)) return ERROR_CALL_NOT_IMPLEMENTED;
    // Errors come back as the return value here and not through SetLastError. Both requests need a
    // null state name; reset is tested as one bit among the flags, while the on state must match
    // exactly.
    if (!pwsSystemState && (StateFlags & POWER_STATE_RESET)) Dev().RequestSoftReset();
    if (!pwsSystemState && StateFlags == POWER_STATE_ON) return ERROR_SUCCESS;
    return ERROR_INVALID_PARAMETER;
}

LX_API BOOL ExitWindowsEx(UINT uFlags, DWORD) {
    const Profile& p = Dev().Prof();
    // The shell's reboot call is a 5.0 addition.
    if (p.osMajor < 5) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return FALSE;
    }
    // Drops the force bit and everything above the low byte, so a forced reboot compares equal to
    // a plain one.
    if ((uFlags & 0xFF & ~EWX_FORCE) == EWX_REBOOT) Dev().RequestSoftReset();
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}
