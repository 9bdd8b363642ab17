// The device C runtime's string and number functions, over the device's own text helpers.
#include <unicode/uchar.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/text.h"

#define LX_CRT_NO_MACROS
#include "lx/crt.h"

namespace {

size_t Length(const WCHAR* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// What the platform runtime's comparisons return for a null argument.
constexpr int kNlsCompareError = INT_MAX;

// A character that is no ASCII digit or letter, the terminator included, gets 99, which is above
// the largest base of 36 and so ends the digit loop.
int DigitValue(WCHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'z') return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
    return 99;
}

struct ParsedNumber {
    uint64_t magnitude = 0;
    bool negative = false;
    bool overflow = false;  // the magnitude passed 64 bits
    // Just past the last digit used, or the start of the string when there was no number.
    const WCHAR* end;
};

// The number syntax shared by wcstol, wcstoul and the _wto* family.
ParsedNumber ParseNumber(const WCHAR* s, int base) {
    ParsedNumber r;
    r.end = s;
    if (base != 0 && (base < 2 || base > 36)) return r;
    const WCHAR* p = s;
    while (lx_iswspace(*p)) ++p;
    if (*p == u'-' || *p == u'+') r.negative = *p++ == u'-';
    // The prefix counts only when a hex digit follows it: "0x1F" in base 0 or 16 gives 31, while
    // "0xg" gives 0 with the end at the x. The short-circuit tests keep the look-ahead from
    // reading past the terminator.
    if ((base == 0 || base == 16) && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') &&
        DigitValue(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == u'0' ? 8 : 10;
    }
    const WCHAR* digits = p;
    for (int d; (d = DigitValue(*p)) < base; ++p) {
        // Tests before multiplying, so the magnitude never wraps. After an overflow the loop still
        // consumes digits, leaving the end past the whole number; the magnitude then means
        // nothing, so callers look at the overflow flag first.
        if (r.magnitude > (UINT64_MAX - uint64_t(d)) / uint64_t(base))
            r.overflow = true;
        else
            r.magnitude = r.magnitude * uint64_t(base) + uint64_t(d);
    }
    // Without a digit the end stays at the very start, even if spaces or a sign were skipped.
    if (p != digits) r.end = p;
    return r;
}

// Clamps a parsed number to the signed type's range. The negative side reaches one further: for 32
// bits, 2147483648 is accepted after a minus sign but becomes 2147483647 without one.
template <class Out>
Out Signed(const ParsedNumber& n, Out minValue, Out maxValue) {
    uint64_t limit = n.negative ? uint64_t(maxValue) + 1 : uint64_t(maxValue);
    if (n.overflow || n.magnitude > limit) return n.negative ? minValue : maxValue;
    // Negating in the unsigned type avoids signed overflow for the minimum value.
    return n.negative ? Out(uint64_t(0) - n.magnitude) : Out(n.magnitude);
}

void SetEnd(WCHAR** end, const WCHAR* p) {
    if (end != nullptr) *end = const_cast<WCHAR*>(p);
}

// Digits come out lowest first and are then copied in reverse. The caller's buffer must hold the
// sign, the digits and the terminator: a 32-bit value in radix 2 can take 33 units.
WCHAR* FormatUnsigned(uint64_t value, bool negative, WCHAR* buf, int radix) {
    if (buf == nullptr) return nullptr;
    if (radix < 2 || radix > 36) {
        buf[0] = 0;
        return buf;
    }
    WCHAR digits[72];
    size_t n = 0;
    // The body runs at least once, so zero yields "0".
    do {
        uint64_t d = value % uint64_t(radix);
        digits[n++] = WCHAR(d < 10 ? u'0' + d : u'a' + d - 10);
        value /= uint64_t(radix);
    } while (value != 0);
    size_t i = 0;
    if (negative) buf[i++] = u'-';
    while (n > 0) buf[i++] = digits[--n];
    buf[i] = 0;
    return buf;
}

// Only radix 10 shows a minus sign; other radixes print the 32-bit pattern, so -1 in radix 16 is
// "ffffffff". The value is widened before negation because the negated INT32_MIN does not fit in
// 32 bits.
WCHAR* FormatSigned(int32_t value, WCHAR* buf, int radix) {
    if (radix == 10 && value < 0)
        return FormatUnsigned(uint64_t(0) - uint64_t(int64_t(value)), true, buf, radix);
    return FormatUnsigned(uint32_t(value), false, buf, radix);
}

// Each thread has its own sequence, so seeding one thread leaves the others as they were.
thread_local uint32_t randState = 1;

}  // namespace

LX_API size_t lx_wcslen(const WCHAR* s) {
    return Length(s);
}

LX_API WCHAR* lx_wcscpy(WCHAR* dst, const WCHAR* src) {
    std::memmove(dst, src, (Length(src) + 1) * sizeof(WCHAR));
    return dst;
}

LX_API WCHAR* lx_wcsncpy(WCHAR* dst, const WCHAR* src, size_t n) {
    size_t i = 0;
    for (; i < n && src[i]; ++i) dst[i] = src[i];
    // Zero-fills the rest up to n; a source of n or more units leaves no terminator.
    for (; i < n; ++i) dst[i] = 0;
    return dst;
}

LX_API WCHAR* lx_wcscat(WCHAR* dst, const WCHAR* src) {
    lx_wcscpy(dst + Length(dst), src);
    return dst;
}

LX_API WCHAR* lx_wcsncat(WCHAR* dst, const WCHAR* src, size_t n) {
    WCHAR* p = dst + Length(dst);
    size_t i = 0;
    for (; i < n && src[i]; ++i) p[i] = src[i];
    // The terminator comes on top of the n units, so up to n + 1 are written after the old text.
    p[i] = 0;
    return dst;
}

LX_API int lx_wcscmp(const WCHAR* a, const WCHAR* b) {
    return lx_wcsncmp(a, b, SIZE_MAX);
}

LX_API int lx_wcsncmp(const WCHAR* a, const WCHAR* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        if (a[i] == 0) break;
    }
    return 0;
}

LX_API int _wcsicmp(const WCHAR* a, const WCHAR* b) {
    return _wcsnicmp(a, b, SIZE_MAX);
}

LX_API int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t n) {
    if (a == nullptr || b == nullptr) return kNlsCompareError;
    for (size_t i = 0; i < n; ++i) {
        int x = lx::FoldChar(a[i]), y = lx::FoldChar(b[i]);
        if (x != y) return x - y;
        if (x == 0) break;
    }
    return 0;
}

LX_API WCHAR* lx_wcschr(const WCHAR* s, WCHAR c) {
    for (;; ++s) {
        // The match is tested before the end, so searching for 0 finds the terminator.
        if (*s == c) return const_cast<WCHAR*>(s);
        if (*s == 0) return nullptr;
    }
}

LX_API WCHAR* lx_wcsrchr(const WCHAR* s, WCHAR c) {
    const WCHAR* found = nullptr;
    for (;; ++s) {
        if (*s == c) found = s;
        if (*s == 0) return const_cast<WCHAR*>(found);
    }
}

LX_API WCHAR* lx_wcsstr(const WCHAR* s, const WCHAR* find) {
    std::u16string_view hay(s);
    size_t at = hay.find(std::u16string_view(find));
    return at == std::u16string_view::npos ? nullptr : const_cast<WCHAR*>(s + at);
}

LX_API WCHAR* _wcsupr(WCHAR* s) {
    if (s != nullptr) lx::UpperInPlace(std::span<char16_t>(s, Length(s)));
    return s;
}

LX_API WCHAR* _wcslwr(WCHAR* s) {
    if (s != nullptr) lx::LowerInPlace(std::span<char16_t>(s, Length(s)));
    return s;
}

LX_API WCHAR* _wcsdup(const WCHAR* s) {
    if (s == nullptr) return nullptr;
    size_t bytes = (Length(s) + 1) * sizeof(WCHAR);
    // The copy comes from malloc and belongs to the caller.
    auto* copy = static_cast<WCHAR*>(std::malloc(bytes));
    if (copy != nullptr) std::memcpy(copy, s, bytes);
    return copy;
}

LX_API WCHAR lx_towupper(WCHAR c) {
    return lx::UpperChar(c);
}
LX_API WCHAR lx_towlower(WCHAR c) {
    return lx::LowerChar(c);
}

LX_API int lx_iswspace(WCHAR c) {
    return (c >= 9 && c <= 13) || c == u' ' || (c >= 0x80 && u_isUWhiteSpace(c));
}
LX_API int lx_iswdigit(WCHAR c) {
    return c >= u'0' && c <= u'9';
}
LX_API int lx_iswalpha(WCHAR c) {
    return u_isalpha(c) ? 1 : 0;
}

LX_API LONG lx_wcstol(const WCHAR* s, WCHAR** end, int base) {
    ParsedNumber n = ParseNumber(s, base);
    SetEnd(end, n.end);
    return Signed<LONG>(n, INT32_MIN, INT32_MAX);
}

LX_API ULONG lx_wcstoul(const WCHAR* s, WCHAR** end, int base) {
    ParsedNumber n = ParseNumber(s, base);
    SetEnd(end, n.end);
    // The range is checked before the sign is applied: "-1" becomes 4294967295, and so does
    // "-4294967296", by clamping.
    if (n.overflow || n.magnitude > UINT32_MAX) return UINT32_MAX;
    // As in C, a minus sign negates the value in the unsigned type.
    return n.negative ? ULONG(uint32_t(0) - uint32_t(n.magnitude)) : ULONG(n.magnitude);
}

LX_API int _wtoi(const WCHAR* s) {
    return s ? lx_wcstol(s, nullptr, 10) : 0;
}
LX_API LONG _wtol(const WCHAR* s) {
    return s ? lx_wcstol(s, nullptr, 10) : 0;
}
LX_API __int64 _wtoi64(const WCHAR* s) {
    // Parses directly, because lx_wcstol would clamp to 32 bits.
    return s ? Signed<int64_t>(ParseNumber(s, 10), INT64_MIN, INT64_MAX) : 0;
}

LX_API WCHAR* _itow(int value, WCHAR* buf, int radix) {
    return FormatSigned(value, buf, radix);
}
LX_API WCHAR* _ltow(LONG value, WCHAR* buf, int radix) {
    return FormatSigned(value, buf, radix);
}
LX_API WCHAR* _ultow(ULONG value, WCHAR* buf, int radix) {
    return FormatUnsigned(value, false, buf, radix);
}

LX_API int lx_vswprintf(WCHAR* buf, const WCHAR* fmt, va_list args) {
    if (buf == nullptr || fmt == nullptr) return -1;
    try {
        // The text is complete before buf is written, so an argument may point into buf itself.
        std::u16string text;
        lx::FormatW(text, fmt, args, lx::FormatFlavor::Crt);
        std::memcpy(buf, text.data(), text.size() * sizeof(WCHAR));
        buf[text.size()] = 0;
        return int(text.size());
    } catch (...) {
        buf[0] = 0;
        return -1;
    }
}

LX_API int lx_swprintf(WCHAR* buf, const WCHAR* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = lx_vswprintf(buf, fmt, ap);
    va_end(ap);
    return n;
}

LX_API int _vsnwprintf(WCHAR* buf, size_t count, const WCHAR* fmt, va_list args) {
    if (fmt == nullptr || (buf == nullptr && count != 0)) return -1;
    try {
        std::u16string text;
        // Without a buffer the call only measures.
        bool whole = lx::FormatW(text, fmt, args, lx::FormatFlavor::Crt, buf ? count : SIZE_MAX);
        if (buf == nullptr) return int(text.size());
        std::memcpy(buf, text.data(), text.size() * sizeof(WCHAR));
        if (!whole) return -1;
        // Text that exactly fills count gets no terminator but still returns its length; longer
        // text returns -1 after its cut part was stored, also unterminated.
        if (text.size() < count) buf[text.size()] = 0;
        return int(text.size());
    } catch (...) {
        return -1;
    }
}

LX_API int _snwprintf(WCHAR* buf, size_t count, const WCHAR* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = _vsnwprintf(buf, count, fmt, ap);
    va_end(ap);
    return n;
}

LX_API void lx_srand(unsigned int seed) {
    randState = seed;
}

LX_API int lx_rand(void) {
    // Unsigned arithmetic wraps modulo 2^32. From state 1 the next state is 2745024, and its bits
    // 16 to 30 give 41; results lie in 0 to 32767.
    randState = randState * 214013u + 2531011u;
    return int((randState >> 16) & 0x7FFF);
}
