// The device's C runtime, string and number side: the platform runtime's UTF-16 string functions,
// number conversions, swprintf and its 15-bit rand.
//
// Functions whose names the host C library also uses are exported as lx_<name> and mapped back to the
// platform's names by macros, so code written for the platform's runtime compiles unchanged. Include this
// header AFTER the standard headers: one read later may see the macros (wcslen, rand, RAND_MAX, ...) and
// break. Device-layer code that wants the lx_ names only defines LX_CRT_NO_MACROS.
#pragma once

// The standard headers the macros would break most often are read here first, so that their include
// guards make a later #include of them harmless.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <string>

#include "lx/base.h"

LX_API size_t lx_wcslen(const WCHAR* s);
LX_API WCHAR* lx_wcscpy(WCHAR* dst, const WCHAR* src);
// Copies at most n units and pads with zeros; no terminator when src has n units or more.
LX_API WCHAR* lx_wcsncpy(WCHAR* dst, const WCHAR* src, size_t n);
LX_API WCHAR* lx_wcscat(WCHAR* dst, const WCHAR* src);
// Appends at most n units of src, then a terminator.
LX_API WCHAR* lx_wcsncat(WCHAR* dst, const WCHAR* src, size_t n);
LX_API int lx_wcscmp(const WCHAR* a, const WCHAR* b);
LX_API int lx_wcsncmp(const WCHAR* a, const WCHAR* b, size_t n);
LX_API int _wcsicmp(const WCHAR* a, const WCHAR* b);
LX_API int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t n);
LX_API WCHAR* lx_wcschr(const WCHAR* s, WCHAR c);
LX_API WCHAR* lx_wcsrchr(const WCHAR* s, WCHAR c);
LX_API WCHAR* lx_wcsstr(const WCHAR* s, const WCHAR* find);
LX_API WCHAR* _wcsupr(WCHAR* s);
LX_API WCHAR* _wcslwr(WCHAR* s);
// A copy allocated with malloc (free it with free); null when out of memory.
LX_API WCHAR* _wcsdup(const WCHAR* s);

LX_API WCHAR lx_towupper(WCHAR c);
LX_API WCHAR lx_towlower(WCHAR c);
LX_API int lx_iswspace(WCHAR c);
// Only '0' to '9', so that code that subtracts '0' from a digit stays right.
LX_API int lx_iswdigit(WCHAR c);
LX_API int lx_iswalpha(WCHAR c);

// The platform's long is 32 bits. Leading white space, a sign and (base 0 or 16) a 0x prefix are
// accepted; base 0 also takes a leading 0 as octal. Overflow saturates and sets nothing else. *end
// points after the last digit used, or at s when there was no number.
LX_API LONG lx_wcstol(const WCHAR* s, WCHAR** end, int base);
LX_API ULONG lx_wcstoul(const WCHAR* s, WCHAR** end, int base);
LX_API int _wtoi(const WCHAR* s);
LX_API LONG _wtol(const WCHAR* s);
LX_API __int64 _wtoi64(const WCHAR* s);
// Digits in radix 2 to 36 (lower-case letters); only radix 10 shows a sign, other radixes print the bits.
LX_API WCHAR* _itow(int value, WCHAR* buf, int radix);
LX_API WCHAR* _ltow(LONG value, WCHAR* buf, int radix);
LX_API WCHAR* _ultow(ULONG value, WCHAR* buf, int radix);

// The platform runtime's swprintf has no count: the caller's buffer must be large enough.
LX_API int lx_swprintf(WCHAR* buf, const WCHAR* fmt, ...);
LX_API int lx_vswprintf(WCHAR* buf, const WCHAR* fmt, va_list args);
// At most count units. Returns the length when it fits (terminated only when there was room for the
// terminator), -1 when the output was cut.
LX_API int _snwprintf(WCHAR* buf, size_t count, const WCHAR* fmt, ...);
LX_API int _vsnwprintf(WCHAR* buf, size_t count, const WCHAR* fmt, va_list args);

// The platform's generator: state = state * 214013 + 2531011, a result is bits 16 to 30. Per thread,
// seeded with 1.
LX_API void lx_srand(unsigned int seed);
LX_API int lx_rand(void);

#ifndef LX_CRT_NO_MACROS
#undef wcslen
#undef wcscpy
#undef wcsncpy
#undef wcscat
#undef wcsncat
#undef wcscmp
#undef wcsncmp
#undef wcschr
#undef wcsrchr
#undef wcsstr
#undef towupper
#undef towlower
#undef iswspace
#undef iswdigit
#undef iswalpha
#undef wcstol
#undef wcstoul
#undef swprintf
#undef vswprintf
#undef srand
#undef rand
#undef RAND_MAX
#define wcslen lx_wcslen
#define wcscpy lx_wcscpy
#define wcsncpy lx_wcsncpy
#define wcscat lx_wcscat
#define wcsncat lx_wcsncat
#define wcscmp lx_wcscmp
#define wcsncmp lx_wcsncmp
#define wcschr lx_wcschr
#define wcsrchr lx_wcsrchr
#define wcsstr lx_wcsstr
#define towupper lx_towupper
#define towlower lx_towlower
#define iswspace lx_iswspace
#define iswdigit lx_iswdigit
#define iswalpha lx_iswalpha
#define wcstol lx_wcstol
#define wcstoul lx_wcstoul
#define swprintf lx_swprintf
#define vswprintf lx_vswprintf
#define srand lx_srand
#define rand lx_rand
#define RAND_MAX 0x7FFF
#endif

// The platform runtime's older spellings of the same calls.
#define wcsicmp _wcsicmp
#define wcsnicmp _wcsnicmp
