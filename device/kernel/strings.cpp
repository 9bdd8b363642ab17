// The platform's UTF-16 string calls, case mapping and the window manager's formatter.
#include "lx/strings.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "kernel/text.h"

namespace {

// Counts UTF-16 units up to the terminator, so a surrogate pair counts as two. The pointer must be
// non-null and terminated; the callers here rule out null first.
size_t Length(const WCHAR* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// The window manager's formatter writes at most this many units including the terminator.
constexpr int kWsprintfLimit = 1024;

// Formats into a caller's buffer of cchMax units, cut and terminated; returns the units written.
int FormatInto(LPWSTR out, int cchMax, LPCWSTR fmt, va_list args) {
    // With no room even for the terminator nothing is written, so a caller passing size 0 gets 0
    // and an untouched buffer.
    if (out == nullptr || cchMax <= 0) return 0;
    try {
        std::u16string text;
        // The limit is one unit short of the buffer to leave room for the terminator. The copy
        // below has no check of its own and relies on this limit: cchMax 1024 allows 1023 units of
        // text.
        lx::FormatW(text, fmt, args, lx::FormatFlavor::Window, size_t(cchMax - 1));
        std::memcpy(out, text.data(), text.size() * sizeof(WCHAR));
        out[text.size()] = 0;
        return int(text.size());
    } catch (...) {
        // An exception must not leave the api, so a failed format becomes an empty string. Writing
        // out[0] is valid because cchMax is at least 1 here.
        out[0] = 0;
        return 0;
    }
}

int Sign(int v) {
    return (v > 0) - (v < 0);
}

}  // namespace

LX_API int lstrlenW(LPCWSTR lpString) {
    return lpString ? int(Length(lpString)) : 0;
}

LX_API LPWSTR lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2) {
    if (lpString1 == nullptr || lpString2 == nullptr) return nullptr;
    // The extra unit carries the terminator along. No size is passed in, so the caller must
    // provide room for the whole source; memmove allows the two to overlap.
    std::memmove(lpString1, lpString2, (Length(lpString2) + 1) * sizeof(WCHAR));
    return lpString1;
}

LX_API LPWSTR lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength) {
    if (lpString1 == nullptr || lpString2 == nullptr) return nullptr;
    // A size of zero or less leaves the destination as it was, without a terminator, yet still
    // returns it.
    if (iMaxLength <= 0) return lpString1;
    size_t n = 0;
    // The source need not be terminated within iMaxLength units, so it is never read past them.
    while (n + 1 < size_t(iMaxLength) && lpString2[n]) ++n;
    std::memmove(lpString1, lpString2, n * sizeof(WCHAR));
    // With iMaxLength 4 and "abcdef" the scan stops at n = 3, three units are copied and the
    // terminator lands at index 3.
    lpString1[n] = 0;
    return lpString1;
}

LX_API LPWSTR lstrcatW(LPWSTR lpString1, LPCWSTR lpString2) {
    if (lpString1 == nullptr || lpString2 == nullptr) return nullptr;
    // The copy starts on the first string's terminator and overwrites it, so that string must
    // already be terminated.
    std::memmove(lpString1 + Length(lpString1), lpString2, (Length(lpString2) + 1) * sizeof(WCHAR));
    return lpString1;
}

LX_API int lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2) {
    // Null sorts before any string and equals another null: a null first argument gives 0 - 1 =
    // -1.
    if (lpString1 == nullptr || lpString2 == nullptr)
        return Sign(int(lpString1 != nullptr) - int(lpString2 != nullptr));
    std::u16string_view a(lpString1), b(lpString2);
    // The order is by unit value, not by language, so "B" (0x42) comes before "a" (0x61).
    return Sign(a.compare(b));
}

LX_API int lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2) {
    if (lpString1 == nullptr || lpString2 == nullptr)
        return Sign(int(lpString1 != nullptr) - int(lpString2 != nullptr));
    return Sign(lx::CompareNoCase(lpString1, lpString2));
}

LX_API LPWSTR CharUpperW(LPWSTR lpsz) {
    // A value with nothing above its low 16 bits is a single character, not an address, and the
    // mapped character goes back the same way. Null takes this branch too, so it is never read as
    // a string.
    if (IS_INTRESOURCE(lpsz)) return reinterpret_cast<LPWSTR>(uintptr_t(lx::UpperChar(WCHAR(LOWORD(lpsz)))));
    lx::UpperInPlace(std::span<char16_t>(lpsz, Length(lpsz)));
    return lpsz;
}

LX_API LPWSTR CharLowerW(LPWSTR lpsz) {
    if (IS_INTRESOURCE(lpsz)) return reinterpret_cast<LPWSTR>(uintptr_t(lx::LowerChar(WCHAR(LOWORD(lpsz)))));
    lx::LowerInPlace(std::span<char16_t>(lpsz, Length(lpsz)));
    return lpsz;
}

LX_API DWORD CharUpperBuffW(LPWSTR lpsz, DWORD cchLength) {
    if (lpsz == nullptr) return 0;
    // The caller's length alone sets the span, so the text needs no terminator.
    lx::UpperInPlace(std::span<char16_t>(lpsz, cchLength));
    return cchLength;
}

LX_API DWORD CharLowerBuffW(LPWSTR lpsz, DWORD cchLength) {
    if (lpsz == nullptr) return 0;
    lx::LowerInPlace(std::span<char16_t>(lpsz, cchLength));
    return cchLength;
}

LX_API LPWSTR CharNextW(LPCWSTR lpsz) {
    if (lpsz == nullptr) return nullptr;
    // At the terminator the pointer stays put, so a loop cannot step past the end. A step is one
    // unit, which makes a surrogate pair two steps.
    return const_cast<LPWSTR>(*lpsz ? lpsz + 1 : lpsz);
}

LX_API LPWSTR CharPrevW(LPCWSTR lpszStart, LPCWSTR lpszCurrent) {
    if (lpszCurrent == nullptr) return nullptr;
    return const_cast<LPWSTR>(lpszCurrent > lpszStart ? lpszCurrent - 1 : lpszCurrent);
}

LX_API BOOL IsCharAlphaW(WCHAR ch) {
    // The test sees one UTF-16 unit, so half of a surrogate pair is no letter.
    return u_isalpha(ch) ? TRUE : FALSE;
}
LX_API BOOL IsCharAlphaNumericW(WCHAR ch) {
    return u_isalnum(ch) ? TRUE : FALSE;
}
LX_API BOOL IsCharUpperW(WCHAR ch) {
    return u_isupper(ch) ? TRUE : FALSE;
}
LX_API BOOL IsCharLowerW(WCHAR ch) {
    return u_islower(ch) ? TRUE : FALSE;
}

LX_API int wvsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, va_list arglist) {
    // The caller passes no size, so the buffer must be ready for up to 1023 units and a
    // terminator.
    return FormatInto(lpOut, kWsprintfLimit, lpFmt, arglist);
}

LX_API int wsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, ...) {
    va_list ap;
    va_start(ap, lpFmt);
    int n = FormatInto(lpOut, kWsprintfLimit, lpFmt, ap);
    // This is reached even when formatting fails, since FormatInto catches every exception.
    va_end(ap);
    return n;
}

LX_API int wvnsprintfW(LPWSTR lpOut, int cchMax, LPCWSTR lpFmt, va_list arglist) {
    return FormatInto(lpOut, cchMax, lpFmt, arglist);
}

LX_API int wnsprintfW(LPWSTR lpOut, int cchMax, LPCWSTR lpFmt, ...) {
    va_list ap;
    va_start(ap, lpFmt);
    int n = FormatInto(lpOut, cchMax, lpFmt, ap);
    va_end(ap);
    return n;
}
