// The platform's string calls: UTF-16 string helpers, case mapping, the window manager's printf-style
// formatter and the code-page conversions.
#pragma once

#include <cstdarg>

#include "lx/base.h"

// ---- Code pages
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_UTF7 65000
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008

#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_COMPOSITECHECK 0x00000200
#define WC_NO_BEST_FIT_CHARS 0x00000400

// Bytes in CodePage to UTF-16. cbMultiByte -1 converts through the terminator (which is counted); a zero
// cchWideChar asks for the size needed. Returns the units written (or needed), 0 on failure.
// The code pages in effect: ANSI follows the system locale.
LX_API UINT GetACP(void);
LX_API UINT GetOEMCP(void);
LX_API BOOL IsValidCodePage(UINT CodePage);
LX_API int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar);
// UTF-16 to bytes in CodePage; characters the page lacks become lpDefaultChar (or '?') and set
// *lpUsedDefaultChar. Both must be null for CP_UTF7 and CP_UTF8.
LX_API int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                               LPBOOL lpUsedDefaultChar);

// ---- Strings
LX_API int lstrlenW(LPCWSTR lpString);
LX_API LPWSTR lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2);
// Copies at most iMaxLength - 1 units and always terminates (when iMaxLength > 0).
LX_API LPWSTR lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength);
LX_API LPWSTR lstrcatW(LPWSTR lpString1, LPCWSTR lpString2);
// -1, 0 or 1 by code units; a null string sorts before every other string.
LX_API int lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2);
// -1, 0 or 1 by case-folded code units.
LX_API int lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2);

// A pointer maps the string in place and returns it; a value below 0x10000 is one character and the mapped
// character comes back in the low word.
LX_API LPWSTR CharUpperW(LPWSTR lpsz);
LX_API LPWSTR CharLowerW(LPWSTR lpsz);
LX_API DWORD CharUpperBuffW(LPWSTR lpsz, DWORD cchLength);
LX_API DWORD CharLowerBuffW(LPWSTR lpsz, DWORD cchLength);
LX_API LPWSTR CharNextW(LPCWSTR lpsz);
LX_API LPWSTR CharPrevW(LPCWSTR lpszStart, LPCWSTR lpszCurrent);
LX_API BOOL IsCharAlphaW(WCHAR ch);
LX_API BOOL IsCharAlphaNumericW(WCHAR ch);
LX_API BOOL IsCharUpperW(WCHAR ch);
LX_API BOOL IsCharLowerW(WCHAR ch);

// ---- Formatting
// The output is cut at 1024 units including the terminator and always terminated; returns the units
// written without the terminator.
LX_API int wsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, ...);
LX_API int wvsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, va_list arglist);
// The same, cut at cchMax units including the terminator.
LX_API int wnsprintfW(LPWSTR lpOut, int cchMax, LPCWSTR lpFmt, ...);
LX_API int wvnsprintfW(LPWSTR lpOut, int cchMax, LPCWSTR lpFmt, va_list arglist);

// The generic names that the platform's code uses in its UTF-16 build.
#define lstrlen lstrlenW
#define lstrcpy lstrcpyW
#define lstrcpyn lstrcpynW
#define lstrcat lstrcatW
#define lstrcmp lstrcmpW
#define lstrcmpi lstrcmpiW
#define CharUpper CharUpperW
#define CharLower CharLowerW
#define CharUpperBuff CharUpperBuffW
#define CharLowerBuff CharLowerBuffW
#define CharNext CharNextW
#define CharPrev CharPrevW
#define IsCharAlpha IsCharAlphaW
#define IsCharAlphaNumeric IsCharAlphaNumericW
#define IsCharUpper IsCharUpperW
#define IsCharLower IsCharLowerW
#define wsprintf wsprintfW
#define wvsprintf wvsprintfW
#define wnsprintf wnsprintfW
#define wvnsprintf wvnsprintfW
