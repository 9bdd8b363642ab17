// Text helpers used inside the device layer: UTF-8/UTF-16 conversion and case folding.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lx {

std::string ToUtf8(std::u16string_view s);
// One code point as UTF-8 at the end of out.
void AppendUtf8(std::string& out, char32_t c);
std::u16string FromUtf8(std::string_view s);
// Simple (one-to-one) case folding, the comparison key of file and registry names.
std::u16string FoldCase(std::u16string_view s);
char16_t FoldChar(char16_t c);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
// Three-way case-insensitive comparison by folded code units.
int CompareNoCase(std::u16string_view a, std::u16string_view b);
std::u16string ToUpper(std::u16string_view s);
std::u16string ToLower(std::u16string_view s);
// One-to-one case mapping in place (a surrogate pair maps as one character), as the platform's in-place
// calls need: the length never changes, so letters whose full mapping grows (U+00DF) stay as they are.
void UpperInPlace(std::span<char16_t> s);
void LowerInPlace(std::span<char16_t> s);
char16_t UpperChar(char16_t c);
char16_t LowerChar(char16_t c);

// ---- Code pages

// The code page that CP_ACP names on this device, and the one CP_OEMCP names.
uint32_t AnsiCodePage();
uint32_t OemCodePage();
// Resolves the platform's pseudo code pages (CP_ACP, CP_OEMCP, CP_MACCP, CP_THREAD_ACP) to real ones.
uint32_t ResolveCodePage(uint32_t codePage);
// Whether bytes in this code page can be converted (after resolving pseudo code pages).
bool IsKnownCodePage(uint32_t codePage);

// Bytes in a code page to UTF-16. An invalid or unmapped sequence becomes U+FFFD, or fails the whole
// conversion when strict is set. Nullopt also for a code page the device does not know.
std::optional<std::u16string> DecodeCodePage(uint32_t codePage, std::string_view bytes, bool strict = false);

struct EncodeOptions {
    // Bytes written for a character the code page lacks; null means the code page's own ('?').
    const char* defaultChar = nullptr;
    // Letters the code page lacks become their unaccented base letter when it is ASCII (A for U+0100).
    bool bestFit = true;
    // A character that cannot be written (or a lone surrogate) fails the whole conversion.
    bool strict = false;
};
struct Encoded {
    std::string bytes;
    bool usedDefault = false;  // some character was replaced by the default character
};
std::optional<Encoded> EncodeCodePage(uint32_t codePage, std::u16string_view text,
                                      const EncodeOptions& options = {});

// ---- The printf-style formatter behind wsprintfW, swprintf and friends

// Where the formatter takes its arguments from: the C variadic list, or a caller's own values (fuzzing).
class FormatArgs {
  public:
    virtual ~FormatArgs() = default;
    virtual int32_t NextInt() = 0;  // int and everything promoted to it
    virtual int64_t NextInt64() = 0;
    virtual const void* NextPointer() = 0;  // strings and %p
    virtual double NextDouble() = 0;
};

enum class FormatFlavor {
    Window,  // the window manager's wsprintf: no floating point, an unknown conversion prints its letter
    Crt,     // the C runtime's swprintf: adds %e %f %g %a
};

// Appends fmt filled from args to out, at most maxUnits code units. Returns false when the output was cut
// at maxUnits (formatting stops there, later arguments are not read). Conversions: %s %S %c %C %d %i %u
// %o %x %X %p %% with flags - + space # 0, width and precision (also *), size prefixes h hh l ll L I I32
// I64 w z j t. In a wide format %s is a wide string and %S a narrow one in the ANSI code page; null prints
// "(null)".
bool FormatW(std::u16string& out, const char16_t* fmt, FormatArgs& args,
             FormatFlavor flavor = FormatFlavor::Crt, size_t maxUnits = SIZE_MAX);
bool FormatW(std::u16string& out, const char16_t* fmt, va_list args, FormatFlavor flavor = FormatFlavor::Crt,
             size_t maxUnits = SIZE_MAX);
// Convenience for device code: the whole formatted text.
std::u16string FormatW(const char16_t* fmt, ...);

// Hash and equality functors for containers keyed case-insensitively.
struct NoCaseHash {
    size_t operator()(std::u16string_view s) const noexcept;
};
struct NoCaseEqual {
    bool operator()(std::u16string_view a, std::u16string_view b) const noexcept {
        return EqualsNoCase(a, b);
    }
};
struct NoCaseLess {
    bool operator()(std::u16string_view a, std::u16string_view b) const noexcept {
        return CompareNoCase(a, b) < 0;
    }
};

}  // namespace lx
