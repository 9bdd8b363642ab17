// Code pages: conversions between the platform's 8-bit code pages and UTF-16 through ICU converters, and
// MultiByteToWideChar / WideCharToMultiByte at the api edge.
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "kernel/device.h"
#include "kernel/system.h"
#include "kernel/text.h"
#include "lx/errors.h"
#include "lx/strings.h"

namespace lx {

// The ANSI code page of a locale; the device's follows its system locale, as on the platform.
uint32_t AnsiCodePageFor(LCID lcid) {
    // The low ten bits hold the primary language, so all regions of a language share a case:
    // 0x0415 gives 0x15 and so 1250.
    switch (lcid & 0x3FF) {
        case 0x05: case 0x0E: case 0x15: case 0x18: case 0x1A: case 0x1B: case 0x1C: case 0x24:
            return 1250;  // Czech, Hungarian, Polish, Romanian, Croatian, Slovak, Albanian, Slovenian
        case 0x02: case 0x19: case 0x22: case 0x23: case 0x2F:
            return 1251;  // Bulgarian, Russian, Ukrainian, Belarusian, Macedonian
        case 0x08: return 1253;
        case 0x1F: return 1254;
        case 0x0D: return 1255;
        case 0x01: return 1256;
        case 0x25: case 0x26: case 0x27: return 1257;
        case 0x2A: return 1258;
        case 0x1E: return 874;
        case 0x11: return 932;
        case 0x12: return 949;
        // The primary language is not enough for Chinese, so the whole language id decides: 0x0404
        // gives 950, while 0x0804 gives 936.
        case 0x04: return (lcid & 0xFFFF) == 0x0404 ? 950 : 936;
        default: return 1252;
    }
}
uint32_t AnsiCodePage() {
    Device* dev = DevOrNull();
    // Without a device there is no system locale to ask, so 1252 stands in.
    return dev ? AnsiCodePageFor(dev->System().SystemLcid()) : 1252;
}
uint32_t OemCodePage() {
    return 437;
}

// Turns the symbolic page numbers into real ones and passes other numbers through. Resolving twice
// is harmless, because a resolved number maps to itself; ToWide and ToBytes rely on this when they
// hand their resolved page to functions that resolve again.
uint32_t ResolveCodePage(uint32_t codePage) {
    switch (codePage) {
        case CP_ACP:
        case CP_THREAD_ACP:
            return AnsiCodePage();
        case CP_OEMCP:
            return OemCodePage();
        case CP_MACCP:
            return 10000;
        default:
            return codePage;
    }
}

namespace {

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Tells the pages that can write every Unicode character from the rest. The answer decides which
// flags ToWide and ToBytes accept and how FromUCallback replaces what it cannot convert.
bool IsUnicodePage(uint32_t cp) {
    return cp == CP_UTF8 || cp == CP_UTF7;
}

ConverterPtr OpenConverter(uint32_t cp) {
    // The UTF-16 and UTF-32 pages have ICU names too, but they are not byte code pages to these calls.
    if (cp == 1200 || cp == 1201 || cp == 12000 || cp == 12001) return nullptr;
    std::string names[3];
    if (cp == CP_UTF8) {
        names[0] = "UTF-8";
    } else if (cp == CP_UTF7) {
        names[0] = "UTF-7";
    } else {
        std::string n = std::to_string(cp);
        // A numbered page is tried under three ICU spellings in order, so 437 is looked up as
        // "windows-437", "ibm-437" and then "cp437".
        names[0] = "windows-" + n;
        names[1] = "ibm-" + n;
        names[2] = "cp" + n;
    }
    for (const auto& name : names) {
        if (name.empty()) continue;
        UErrorCode err = U_ZERO_ERROR;
        ConverterPtr c(ucnv_open(name.c_str(), &err));
        if (U_FAILURE(err) || !c) continue;
        // The number check above cannot tell what a name opens to, so the converter's own type is
        // tested as well. A UTF-16 or UTF-32 converter is dropped and the next name tried.
        switch (ucnv_getType(c.get())) {
            case UCNV_UTF16_BigEndian:
            case UCNV_UTF16_LittleEndian:
            case UCNV_UTF32_BigEndian:
            case UCNV_UTF32_LittleEndian:
            case UCNV_UTF16:
            case UCNV_UTF32:
                continue;
            default:
                return c;
        }
    }
    return nullptr;
}

// Opening a converter costs far more than a conversion, so each thread keeps the ones it used. The cache
// is bounded so that a caller trying every number cannot grow it without end.
UConverter* Converter(uint32_t cp) {
    // A UConverter keeps state between calls and must not be used by two threads at once; one
    // cache per thread avoids a lock.
    thread_local std::unordered_map<uint32_t, ConverterPtr> cache;
    auto it = cache.find(cp);
    if (it == cache.end()) {
        // Clearing closes every converter of this thread. A returned pointer therefore holds only
        // until the next call of Converter, and callers must fetch it anew for each conversion.
        if (cache.size() >= 64) cache.clear();
        // A failed open is stored as null too, so asking again for an unknown page does not repeat
        // the name search.
        it = cache.emplace(cp, OpenConverter(cp)).first;
    }
    // The last conversion may have stopped in the middle of a sequence, and its leftover state
    // would spoil the next one.
    if (it->second) ucnv_reset(it->second.get());
    return it->second.get();
}

// Carries one decode's settings into ToUCallback and its verdict back out. It lives on
// DecodeCodePage's stack, so it is valid for that call alone.
struct ToUContext {
    bool strict;
    bool failed = false;
};

void ToUCallback(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t,
                 UConverterCallbackReason reason, UErrorCode* err) {
    // This test must stay ahead of any use of the context. The cached converter still points at
    // the context of an earlier call, which is gone by the time a reset or close calls back.
    if (reason > UCNV_IRREGULAR) return;  // reset, close and clone need nothing
    auto* ctx = static_cast<ToUContext*>(const_cast<void*>(context));
    if (ctx->strict) {
        ctx->failed = true;
        return;  // the error stays set and ends the conversion
    }
    *err = U_ZERO_ERROR;
    const UChar replacement = 0xFFFD;
    // Clearing the error and writing U+FFFD lets the conversion go on after the bad bytes: in
    // UTF-8, a stray 0xFF between two letters gives letter, U+FFFD, letter.
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, err);
}

// State of one encode, shared with FromUCallback. The options and the default bytes are borrowed,
// so both must outlive the conversion; usedDefault and failed are the callback's answers.
struct FromUContext {
    const EncodeOptions* options;
    std::string_view defaultBytes;
    bool unicodePage;
    bool usedDefault = false;
    bool failed = false;
};

// The unaccented ASCII letter a precomposed letter is built on, or 0.
char BestFitBase(UChar32 c) {
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&err);
    if (U_FAILURE(err)) return 0;
    UChar buf[8];
    // ICU gives a negative length for a character without a decomposition, which the next check
    // turns into 0. For U+00E9 the result is 'e' followed by U+0301, so the base is 'e'.
    int32_t n = unorm2_getDecomposition(nfd, c, buf, 8, &err);
    if (U_FAILURE(err) || n <= 0 || buf[0] >= 0x80) return 0;
    char base = char(buf[0]);
    // Only letters and digits count as a base. U+2260 decomposes to '=' and a combining stroke,
    // and writing '=' would reverse its meaning.
    bool alnum = (base >= 'A' && base <= 'Z') || (base >= 'a' && base <= 'z') || (base >= '0' && base <= '9');
    return alnum ? base : 0;
}

void FromUCallback(const void* context, UConverterFromUnicodeArgs* args, const UChar*, int32_t,
                   UChar32 codePoint, UConverterCallbackReason reason, UErrorCode* err) {
    // As in ToUCallback, reset and close must return before the context is read, since it may
    // belong to a finished call.
    if (reason > UCNV_IRREGULAR) return;
    auto* ctx = static_cast<FromUContext*>(const_cast<void*>(context));
    if (ctx->options->strict) {
        ctx->failed = true;
        return;
    }
    *err = U_ZERO_ERROR;
    if (ctx->unicodePage) {
        // Only a lone surrogate gets here; it becomes U+FFFD in the page's own form.
        const UChar replacement[] = {0xFFFD};
        const UChar* source = replacement;
        // The replacement goes back through the converter, so it comes out in the page's own
        // encoding, for UTF-8 the three bytes EF BF BD.
        ucnv_cbFromUWriteUChars(args, &source, replacement + 1, 0, err);
        return;
    }
    // Best fit applies to valid characters the page lacks. A malformed surrogate has no base
    // letter and goes on to the default character.
    if (reason == UCNV_UNASSIGNED && ctx->options->bestFit) {
        if (char base = BestFitBase(codePoint)) {
            // A best-fit letter does not count as the default character, so usedDefault stays
            // false.
            ucnv_cbFromUWriteBytes(args, &base, 1, 0, err);
            return;
        }
    }
    ctx->usedDefault = true;
    ucnv_cbFromUWriteBytes(args, ctx->defaultBytes.data(), int32_t(ctx->defaultBytes.size()), 0, err);
}

}  // namespace

bool IsKnownCodePage(uint32_t codePage) {
    // Opening the converter is the test itself. It stays in this thread's cache, so a conversion
    // that follows a successful check does not open it again.
    return Converter(ResolveCodePage(codePage)) != nullptr;
}

std::optional<std::u16string> DecodeCodePage(uint32_t codePage, std::string_view bytes, bool strict) {
    UConverter* cnv = Converter(ResolveCodePage(codePage));
    if (cnv == nullptr) return std::nullopt;
    ToUContext ctx{strict};
    UErrorCode err = U_ZERO_ERROR;
    // The callback is set for every call, because the cached converter still holds the context of
    // the call before.
    ucnv_setToUCallBack(cnv, ToUCallback, &ctx, nullptr, nullptr, &err);
    if (U_FAILURE(err)) return std::nullopt;

    // One unit per byte is a first guess that the loop can double. The 16 spare units keep the
    // buffer usable for empty input.
    std::u16string out(bytes.size() + 16, u'\0');
    const char* src = bytes.data();
    const char* srcEnd = src + bytes.size();
    size_t used = 0;
    for (;;) {
        // ICU does nothing when entered with an error set, so each round must clear it.
        err = U_ZERO_ERROR;
        auto* base = reinterpret_cast<UChar*>(out.data());
        // A resize may move the buffer, so the target is rebuilt from the offset. ICU advances src
        // itself and keeps pending output in the converter, which must not be reset between
        // rounds.
        UChar* target = base + used;
        // The true argument marks the end of the input, so a sequence cut off there is handled as
        // an error and not held back for more bytes.
        ucnv_toUnicode(cnv, &target, base + out.size(), &src, srcEnd, nullptr, true, &err);
        used = size_t(target - base);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(out.size() * 2);
            continue;
        }
        break;
    }
    // In strict mode one bad sequence discards the whole result; no partial text is returned.
    if (U_FAILURE(err) || ctx.failed) return std::nullopt;
    out.resize(used);
    return out;
}

std::optional<Encoded> EncodeCodePage(uint32_t codePage, std::u16string_view text,
                                      const EncodeOptions& options) {
    uint32_t cp = ResolveCodePage(codePage);
    UConverter* cnv = Converter(cp);
    if (cnv == nullptr) return std::nullopt;
    FromUContext ctx{&options, "?", IsUnicodePage(cp)};
    if (options.defaultChar != nullptr) {
        // A page with characters of two bytes or more may take a two-byte default character; a
        // single-byte page takes the first byte. The minimum of 1 below keeps a default of "\0" as
        // one zero byte instead of nothing.
        size_t n = ucnv_getMaxCharSize(cnv) >= 2 ? strnlen(options.defaultChar, 2) : 1;
        ctx.defaultBytes = std::string_view(options.defaultChar, std::max<size_t>(n, 1));
    }
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setFromUCallBack(cnv, FromUCallback, &ctx, nullptr, nullptr, &err);
    if (U_FAILURE(err)) return std::nullopt;
    // This governs ICU's own one-way fallback mappings, while BestFitBase covers characters ICU
    // leaves unassigned. It is set each time because the converter is shared by calls with
    // different options.
    ucnv_setFallback(cnv, options.bestFit);

    Encoded result;
    std::string& out = result.bytes;
    // Sized for the widest character at every unit: 10 units on a two-byte page give 10 * 2 + 16 =
    // 36 bytes. The loop below still grows the buffer if that falls short.
    out.assign(text.size() * size_t(ucnv_getMaxCharSize(cnv)) + 16, '\0');
    auto* src = reinterpret_cast<const UChar*>(text.data());
    const UChar* srcEnd = src + text.size();
    size_t used = 0;
    for (;;) {
        err = U_ZERO_ERROR;
        // Same resume scheme as in DecodeCodePage: the offset survives a resize, a pointer would
        // not.
        char* target = out.data() + used;
        ucnv_fromUnicode(cnv, &target, out.data() + out.size(), &src, srcEnd, nullptr, true, &err);
        used = size_t(target - out.data());
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(out.size() * 2);
            continue;
        }
        break;
    }
    if (U_FAILURE(err) || ctx.failed) return std::nullopt;
    out.resize(used);
    result.usedDefault = ctx.usedDefault;
    return result;
}

namespace {

// Applies the platform's composition flags; false when the text cannot be normalized.
bool Normalize(std::u16string& s, bool compose) {
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2* norm = compose ? unorm2_getNFCInstance(&err) : unorm2_getNFDInstance(&err);
    if (U_FAILURE(err)) return false;
    std::u16string out(s.size() * 3 + 8, u'\0');
    int32_t n = unorm2_normalize(norm, reinterpret_cast<const UChar*>(s.data()), int32_t(s.size()),
                                 reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        // On overflow ICU still reports the full length in n, so the second pass gets a buffer of
        // exactly that size.
        out.assign(size_t(n), u'\0');
        err = U_ZERO_ERROR;
        n = unorm2_normalize(norm, reinterpret_cast<const UChar*>(s.data()), int32_t(s.size()),
                             reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), &err);
    }
    if (U_FAILURE(err)) return false;
    out.resize(size_t(n));
    // The input is replaced only after success, so a failure leaves s unchanged.
    s = std::move(out);
    return true;
}

// The result of a conversion call before the platform's int / last-error mapping.
struct Conversion {
    int count = 0;
    DWORD error = 0;
};

Conversion ToWide(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen) {
    // A destination size of 0 asks for the needed length, so a null destination is allowed then.
    // Equal source and destination are refused, as the units differ in size and the text cannot be
    // converted in place.
    if (src == nullptr || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && dst == nullptr) ||
        static_cast<const void*>(src) == static_cast<const void*>(dst))
        return {0, ERROR_INVALID_PARAMETER};
    uint32_t cp = ResolveCodePage(codePage);
    if (!IsKnownCodePage(cp)) return {0, ERROR_INVALID_PARAMETER};
    // UTF-8 accepts the strict flag alone and UTF-7 accepts no flags at all.
    const DWORD allowed = IsUnicodePage(cp)
                              ? (cp == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0)
                              : MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
    if ((flags & ~allowed) != 0 || ((flags & MB_PRECOMPOSED) && (flags & MB_COMPOSITE)))
        return {0, ERROR_INVALID_FLAGS};

    // A length of -1 includes the terminator in the conversion, so "abc" gives a count of 4. An
    // explicit length converts just those bytes and adds no terminator.
    size_t n = srcLen == -1 ? strlen(src) + 1 : size_t(srcLen);
    auto wide = DecodeCodePage(cp, std::string_view(src, n), (flags & MB_ERR_INVALID_CHARS) != 0);
    if (!wide) return {0, ERROR_NO_UNICODE_TRANSLATION};
    // Decomposing can lengthen the text, one unit for U+00E9 becoming two, so it must come before
    // the size is measured.
    if ((flags & MB_COMPOSITE) && !Normalize(*wide, false)) return {0, ERROR_NO_UNICODE_TRANSLATION};
    if (wide->size() > size_t(INT32_MAX)) return {0, ERROR_INVALID_PARAMETER};
    int need = int(wide->size());
    if (dstLen == 0) return {need, 0};
    // The part that fits is still written, though the call fails: with 6 units needed and room for
    // 4, four are copied and the count is 0.
    if (need > dstLen) {
        std::memcpy(dst, wide->data(), size_t(dstLen) * sizeof(WCHAR));
        return {0, ERROR_INSUFFICIENT_BUFFER};
    }
    std::memcpy(dst, wide->data(), size_t(need) * sizeof(WCHAR));
    return {need, 0};
}

// The reverse of ToWide, with the same order of checks: parameters, page, flags, then conversion
// and size. It differs on a short buffer, which it leaves untouched.
Conversion ToBytes(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                   LPCSTR defaultChar, LPBOOL usedDefault) {
    if (src == nullptr || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && dst == nullptr) ||
        static_cast<const void*>(src) == static_cast<const void*>(dst))
        return {0, ERROR_INVALID_PARAMETER};
    uint32_t cp = ResolveCodePage(codePage);
    if (!IsKnownCodePage(cp)) return {0, ERROR_INVALID_PARAMETER};
    bool unicodePage = IsUnicodePage(cp);
    // The Unicode pages can write every character, so a default character means nothing to them.
    if (unicodePage && (defaultChar != nullptr || usedDefault != nullptr))
        return {0, ERROR_INVALID_PARAMETER};
    const DWORD allowed =
        unicodePage ? (cp == CP_UTF8 ? WC_ERR_INVALID_CHARS : 0)
                    : WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS;
    if ((flags & ~allowed) != 0) return {0, ERROR_INVALID_FLAGS};

    size_t n = 0;
    if (srcLen == -1) {
        while (src[n]) ++n;
        ++n;
    } else {
        n = size_t(srcLen);
    }
    std::u16string text(src, n);
    // Composing first lets a letter and its accent reach the page as one character: 'e' and U+0301
    // become U+00E9, which 1252 has, while the loose accent would need a replacement.
    if ((flags & WC_COMPOSITECHECK) && !Normalize(text, true)) return {0, ERROR_NO_UNICODE_TRANSLATION};
    EncodeOptions options;
    options.defaultChar = defaultChar;
    // Best fit is on unless the caller turns it off.
    options.bestFit = (flags & WC_NO_BEST_FIT_CHARS) == 0;
    options.strict = (flags & WC_ERR_INVALID_CHARS) != 0;
    auto bytes = EncodeCodePage(cp, text, options);
    if (!bytes) return {0, ERROR_NO_UNICODE_TRANSLATION};
    // Reported before the size checks, so a length query or a short buffer also tells the caller
    // whether the default character was used.
    if (usedDefault != nullptr) *usedDefault = bytes->usedDefault ? TRUE : FALSE;
    if (bytes->bytes.size() > size_t(INT32_MAX)) return {0, ERROR_INVALID_PARAMETER};
    int need = int(bytes->bytes.size());
    if (dstLen == 0) return {need, 0};
    // Nothing is written to a buffer that is too small: a double-byte character must not be split.
    if (need > dstLen) return {0, ERROR_INSUFFICIENT_BUFFER};
    std::memcpy(dst, bytes->bytes.data(), size_t(need));
    return {need, 0};
}

// The last error is set on failure alone; a successful call leaves the thread's earlier value in
// place.
int Finish(Conversion c) {
    if (c.error != 0) SetLastError(c.error);
    return c.count;
}

}  // namespace
}  // namespace lx

LX_API int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar) {
    // Conversion allocates strings and may throw, and no exception may cross the api, so each one
    // becomes an out-of-memory error with a count of 0.
    try {
        return lx::Finish(
            lx::ToWide(CodePage, dwFlags, lpMultiByteStr, cbMultiByte, lpWideCharStr, cchWideChar));
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

LX_API int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                               LPBOOL lpUsedDefaultChar) {
    try {
        return lx::Finish(lx::ToBytes(CodePage, dwFlags, lpWideCharStr, cchWideChar, lpMultiByteStr,
                                      cbMultiByte, lpDefaultChar, lpUsedDefaultChar));
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

LX_API UINT GetACP(void) { return lx::AnsiCodePage(); }
LX_API UINT GetOEMCP(void) { return lx::OemCodePage(); }
// Symbolic numbers are resolved first, so CP_ACP is judged by the page it currently stands for.
LX_API BOOL IsValidCodePage(UINT CodePage) { return lx::IsKnownCodePage(CodePage) ? TRUE : FALSE; }
