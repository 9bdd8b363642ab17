// System information, regional settings, the clock and power of the device.
#pragma once

#include "lx/base.h"
#include "lx/errors.h"

// Under the Win32 contract the caller puts sizeof(OSVERSIONINFOW) into dwOSVersionInfoSize before
// calling GetVersionEx, so that the callee knows how much it may fill.
typedef struct _OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *LPOSVERSIONINFOW, OSVERSIONINFO, *LPOSVERSIONINFO;
#define VER_PLATFORM_WIN32_CE 3

LX_API BOOL GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);
#define GetVersionEx GetVersionExW

#define SPI_GETPLATFORMTYPE 257
#define SPI_GETOEMINFO 258
LX_API BOOL SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);
#define SystemParametersInfo SystemParametersInfoW

// Locales
#define LOCALE_SYSTEM_DEFAULT 0x0800
// Locale identifiers keep the sublanguage from bit 10 up: 0x0400 is the neutral language with
// sublanguage 1, the user's default, and 0x0800 has 2, the system's.
#define LOCALE_USER_DEFAULT 0x0400
LX_API LCID GetSystemDefaultLCID(void);
LX_API BOOL SetSystemDefaultLCID(LCID Locale);
LX_API LCID GetUserDefaultLCID(void);
LX_API BOOL SetUserDefaultLCID(LCID Locale);
LX_API LANGID GetSystemDefaultLangID(void);
LX_API LANGID GetUserDefaultLangID(void);

// Time
typedef struct _TIME_ZONE_INFORMATION {
    // Minutes to add to local time to get UTC, so zones east of Greenwich are negative. With Bias
    // -60 and DaylightBias -60 the summer total is -120, two hours ahead of UTC.
    LONG Bias;
    WCHAR StandardName[32];
    // A zero wMonth means the zone has no change-over. With wYear zero the date is a yearly rule,
    // where wDay 1 to 5 picks the occurrence of wDayOfWeek and 5 means the last.
    SYSTEMTIME StandardDate;
    LONG StandardBias;
    WCHAR DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
} TIME_ZONE_INFORMATION, *LPTIME_ZONE_INFORMATION, *PTIME_ZONE_INFORMATION;
#define TIME_ZONE_ID_UNKNOWN 0
#define TIME_ZONE_ID_STANDARD 1
#define TIME_ZONE_ID_DAYLIGHT 2
// Failure must be tested against this value, since zero is TIME_ZONE_ID_UNKNOWN, a valid answer.
#define TIME_ZONE_ID_INVALID 0xFFFFFFFFu

LX_API void GetSystemTime(LPSYSTEMTIME lpSystemTime);
LX_API BOOL SetSystemTime(const SYSTEMTIME* lpSystemTime);
LX_API void GetLocalTime(LPSYSTEMTIME lpSystemTime);
LX_API BOOL SetLocalTime(const SYSTEMTIME* lpSystemTime);
LX_API DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION lpTimeZoneInformation);
LX_API BOOL SetTimeZoneInformation(const TIME_ZONE_INFORMATION* lpTimeZoneInformation);
LX_API BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
LX_API BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
LX_API BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime);
LX_API BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime);

// Power and reset
#define IOCTL_HAL_REBOOT 0x0101003C
#define POWER_STATE_ON 0x00010000
#define POWER_STATE_OFF 0x00020000
#define POWER_STATE_SUSPEND 0x00200000
#define POWER_STATE_RESET 0x00800000
// Zero has no bit to test with &, so a log-off is the absence of the others; EWX_REBOOT |
// EWX_FORCE is 6.
#define EWX_LOGOFF 0
#define EWX_SHUTDOWN 1
#define EWX_REBOOT 2
#define EWX_FORCE 4
#define EWX_POWEROFF 8
LX_API BOOL KernelIoControl(DWORD dwIoControlCode, LPVOID lpInBuf, DWORD nInBufSize, LPVOID lpOutBuf,
                            DWORD nOutBufSize, LPDWORD lpBytesReturned);
LX_API DWORD SetSystemPowerState(LPCWSTR pwsSystemState, DWORD StateFlags, DWORD Options);
LX_API BOOL ExitWindowsEx(UINT uFlags, DWORD dwReserved);

// Stream drivers: the device manager calls <Prefix>_Init with the driver's active key.
typedef DWORD_PTR (*PFN_DRIVER_INIT)(DWORD_PTR dwContext, LPCVOID lpvBusContext);
