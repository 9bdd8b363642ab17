// The printf-style engine behind wsprintfW, swprintf and the device's own formatted text.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kernel/text.h"

namespace lx {
namespace {

// Widths and precisions beyond this are clamped, so a hostile format cannot ask for gigabytes of padding.
constexpr int kMaxField = 1 << 16;

// Output with a hard bound: everything past maxUnits is dropped and remembered as a cut.
class Sink {
  public:
    // The string is held by reference and appended to, so text already in it stays, and the bound
    // counts just the units added here.
    Sink(std::u16string& out, size_t maxUnits) : out_(out), room_(maxUnits) {}
    // Set once something has been dropped, not when the room is merely used up. With room for 3
    // units, "abc" leaves it false and the next unit turns it true.
    bool Cut() const { return cut_; }
    void Put(char16_t c) {
        if (room_ == 0) {
            cut_ = true;
            return;
        }
        out_ += c;
        --room_;
    }
    void Put(std::u16string_view s) {
        // The part that fits is still written, so a cut text ends exactly at the bound rather than
        // at the last whole piece.
        size_t n = std::min(s.size(), room_);
        out_.append(s.data(), n);
        room_ -= n;
        if (n < s.size()) cut_ = true;
    }
    void Fill(char16_t c, size_t count) {
        size_t n = std::min(count, room_);
        out_.append(n, c);
        room_ -= n;
        if (n < count) cut_ = true;
    }

  private:
    std::u16string& out_;
    size_t room_;
    bool cut_ = false;
};

// Default and Long both read a 32-bit integer. They differ for text, where Long forces wide
// characters and Default leaves the choice to the conversion letter.
enum class Size { Default, Char, Short, Long, LongLong, Wide };

// One parsed conversion. ParseSpec fills it and the Put functions read it; those that adjust it
// take it by value. Width is never negative, since a negative one becomes the left flag and its
// absolute value.
struct Spec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    int width = 0;
    int precision = -1;  // -1: none given
    Size size = Size::Default;
    char16_t conv = 0;
};

class VaFormatArgs final : public FormatArgs {
  public:
    // Works on its own copy of the list, so the caller's va_list does not advance and the caller
    // must still end it. Copying this object is disabled because the destructor ends that copy
    // exactly once.
    explicit VaFormatArgs(va_list ap) { va_copy(ap_, ap); }
    ~VaFormatArgs() override { va_end(ap_); }
    VaFormatArgs(const VaFormatArgs&) = delete;
    VaFormatArgs& operator=(const VaFormatArgs&) = delete;
    int32_t NextInt() override { return va_arg(ap_, int); }
    int64_t NextInt64() override { return va_arg(ap_, long long); }
    const void* NextPointer() override { return va_arg(ap_, const void*); }
    double NextDouble() override { return va_arg(ap_, double); }

  private:
    va_list ap_;
};

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Reads decimal digits, saturating at kMaxField.
int ParseNumber(const char16_t*& p) {
    // Stays 0 when no digit follows. "%.d" relies on this to mean an explicit precision of zero.
    int n = 0;
    while (IsDigit(*p)) {
        // Before this step n is at most 65536, so n * 10 + 9 stays within 655369 and cannot
        // overflow an int. Surplus digits are still consumed, which leaves p on the character
        // after the number.
        n = std::min(n * 10 + (*p - u'0'), kMaxField);
        ++p;
    }
    return n;
}

// Pads text and characters. The left flag beats the zero flag, because zeros on the right would
// change what is read; without it, "%05s" of "ab" gives "000ab".
void PutPadded(Sink& sink, const Spec& spec, std::u16string_view body) {
    size_t width = size_t(spec.width);
    size_t pad = width > body.size() ? width - body.size() : 0;
    if (!spec.left) sink.Fill(spec.zero ? u'0' : u' ', pad);
    sink.Put(body);
    if (spec.left) sink.Fill(u' ', pad);
}

// Lays out a number as space padding, prefix, zeros, digits, then padding again if left-aligned.
// The caller passes the sign apart from the magnitude, so the digit loop works on unsigned values
// throughout. The plus and space flags count just for signed conversions.
void PutInteger(Sink& sink, const Spec& spec, uint64_t magnitude, bool negative, bool isSigned) {
    unsigned base = 10;
    bool upper = false;
    switch (spec.conv) {
        case u'o':
            base = 8;
            break;
        case u'x':
            base = 16;
            break;
        case u'X':
        case u'p':
            base = 16;
            upper = true;
            break;
        default:
            break;
    }
    const char* digitSet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char16_t digits[24];  // 64 bits in octal take 22 digits
    size_t nDigits = 0;
    // An explicit zero precision prints no digits for zero, as C does.
    if (!(magnitude == 0 && spec.precision == 0)) {
        // Digits come out lowest first and are reversed below. The do loop runs once even for
        // zero, so a plain 0 prints as "0".
        do {
            digits[nDigits++] = char16_t(digitSet[magnitude % base]);
            magnitude /= base;
        } while (magnitude != 0);
    }
    std::reverse(digits, digits + nDigits);

    char16_t prefix[2];
    size_t nPrefix = 0;
    if (isSigned) {
        if (negative)
            prefix[nPrefix++] = u'-';
        else if (spec.plus)
            prefix[nPrefix++] = u'+';
        else if (spec.space)
            prefix[nPrefix++] = u' ';
    }
    // A zero value gets no 0x prefix under the # flag, whether it printed as "0" or as no digits
    // at all.
    bool nonZero = nDigits > 0 && !(nDigits == 1 && digits[0] == u'0');
    if (spec.alt && base == 16 && nonZero) {
        prefix[nPrefix++] = u'0';
        prefix[nPrefix++] = upper ? u'X' : u'x';
    }

    // Precision is a minimum digit count. "%6.4d" of 42 has 2 digits, so 2 zeros are added, the
    // total is 4, and 2 spaces go in front.
    size_t zeros = spec.precision > int(nDigits) ? size_t(spec.precision) - nDigits : 0;
    // The # flag in octal promises a leading 0. It is added just when neither the precision zeros
    // nor the first digit supplies one, so 8 prints as "010" and 0 stays "0".
    if (spec.alt && base == 8 && zeros == 0 && (nDigits == 0 || digits[0] != u'0')) zeros = 1;
    size_t width = size_t(spec.width);
    // Zero padding is turned into extra zeros between prefix and digits, so that the sign stays in
    // front: "%+06d" of 42 has 1 prefix unit and 2 digits, gets 3 zeros and prints "+00042". An
    // explicit precision or the left flag switches this off, and spaces are used instead.
    if (spec.zero && !spec.left && spec.precision < 0 && width > nPrefix + nDigits + zeros)
        zeros = width - nPrefix - nDigits;
    size_t total = nPrefix + zeros + nDigits;
    size_t pad = width > total ? width - total : 0;

    if (!spec.left) sink.Fill(u' ', pad);
    sink.Put(std::u16string_view(prefix, nPrefix));
    sink.Fill(u'0', zeros);
    sink.Put(std::u16string_view(digits, nDigits));
    if (spec.left) sink.Fill(u' ', pad);
}

// With a precision the scan stops at that many units before looking at the next one, so a buffer
// without a terminator can be printed as long as the precision covers no more than its length.
size_t BoundedLength(const char16_t* s, int precision) {
    size_t n = 0;
    if (precision < 0) {
        while (s[n]) ++n;
    } else {
        while (n < size_t(precision) && s[n]) ++n;
    }
    return n;
}

// Narrow text in a wide format is in the ANSI code page; should that ever fail, bytes widen one to one.
std::u16string WidenAnsi(std::string_view bytes) {
    if (auto wide = DecodeCodePage(AnsiCodePage(), bytes)) return *std::move(wide);
    std::u16string out;
    for (unsigned char b : bytes) out += char16_t(b);
    return out;
}

void PutString(Sink& sink, Spec spec, FormatArgs& args) {
    // The letter sets the default, wide for s and narrow for S. An h then forces narrow, and l or
    // w forces wide. Other sizes, such as hh or ll, leave the default alone.
    bool wide = spec.conv == u's';
    if (spec.size == Size::Short) wide = false;
    if (spec.size == Size::Long || spec.size == Size::Wide) wide = true;
    const void* p = args.NextPointer();
    // A null argument prints as text, still cut to the precision and padded to the width: "%.3s"
    // gives "(nu".
    if (p == nullptr) {
        std::u16string_view null = u"(null)";
        if (spec.precision >= 0) null = null.substr(0, size_t(spec.precision));
        PutPadded(sink, spec, null);
        return;
    }
    if (wide) {
        auto* s = static_cast<const char16_t*>(p);
        PutPadded(sink, spec, std::u16string_view(s, BoundedLength(s, spec.precision)));
        return;
    }
    auto* s = static_cast<const char*>(p);
    // For narrow text the precision limits the bytes read, so here too an unterminated buffer is
    // fine within that limit.
    size_t n = spec.precision < 0 ? strlen(s) : strnlen(s, size_t(spec.precision));
    std::u16string text = WidenAnsi(std::string_view(s, n));
    // Precision also limits the units printed, which matters if decoding yields more units than
    // there were bytes.
    if (spec.precision >= 0 && text.size() > size_t(spec.precision)) text.resize(size_t(spec.precision));
    PutPadded(sink, spec, text);
}

void PutChar(Sink& sink, Spec spec, FormatArgs& args) {
    bool wide = spec.conv == u'c';
    if (spec.size == Size::Short) wide = false;
    if (spec.size == Size::Long || spec.size == Size::Wide) wide = true;
    // A character arrives promoted to int by the variadic call, so it is read as an int and
    // narrowed afterwards.
    int32_t value = args.NextInt();
    spec.precision = -1;
    if (wide) {
        char16_t c = char16_t(value);
        // The view has a length of 1 whatever the value is, so a zero character is written to the
        // output as a unit of its own instead of ending the text.
        PutPadded(sink, spec, std::u16string_view(&c, 1));
        return;
    }
    char b = char(value);
    std::u16string text = WidenAnsi(std::string_view(&b, 1));
    PutPadded(sink, spec, text);
}

// Rebuilds the conversion as a narrow format and leaves the digits to the C library. Width and
// precision travel as star arguments; a precision of -1 counts as not given in C, so the library's
// default applies. The longest format built here takes 11 chars with its terminator.
void PutFloat(Sink& sink, const Spec& spec, FormatArgs& args) {
    double value = args.NextDouble();
    char fmt[16];
    size_t n = 0;
    fmt[n++] = '%';
    if (spec.left) fmt[n++] = '-';
    if (spec.plus) fmt[n++] = '+';
    if (spec.space) fmt[n++] = ' ';
    if (spec.alt) fmt[n++] = '#';
    if (spec.zero) fmt[n++] = '0';
    fmt[n++] = '*';
    fmt[n++] = '.';
    fmt[n++] = '*';
    fmt[n++] = char(spec.conv);
    fmt[n] = '\0';
    // The first call just measures. The result may be far longer than the width, as a large value
    // under f prints hundreds of digits, so the buffer is sized from it. An error or an empty
    // result prints nothing.
    int len = std::snprintf(nullptr, 0, fmt, spec.width, spec.precision, value);
    if (len <= 0) return;
    std::vector<char> text(size_t(len) + 1);
    std::snprintf(text.data(), text.size(), fmt, spec.width, spec.precision, value);
    // Stops as soon as the sink reports a cut, since nothing more can be stored.
    for (int i = 0; i < len && !sink.Cut(); ++i)
        sink.Put(char16_t(static_cast<unsigned char>(text[size_t(i)])));
}

void PutSignedArg(Sink& sink, const Spec& spec, FormatArgs& args) {
    int64_t v;
    switch (spec.size) {
        case Size::Char:
            // The argument was promoted to int, so the short sizes cut it back: "%hhd" of 300
            // keeps the low byte and prints 44.
            v = int8_t(args.NextInt());
            break;
        case Size::Short:
            v = int16_t(args.NextInt());
            break;
        case Size::LongLong:
            v = args.NextInt64();
            break;
        default:  // the platform's long is 32 bits
            v = args.NextInt();
            break;
    }
    // Negation is done in unsigned arithmetic because the smallest int64_t has no positive
    // counterpart and negating it would overflow. For -5 this computes 0 - (2^64 - 5), which is 5.
    uint64_t magnitude = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    PutInteger(sink, spec, magnitude, v < 0, true);
}

void PutUnsignedArg(Sink& sink, const Spec& spec, FormatArgs& args) {
    uint64_t v;
    switch (spec.size) {
        case Size::Char:
            v = uint8_t(args.NextInt());
            break;
        case Size::Short:
            v = uint16_t(args.NextInt());
            break;
        case Size::LongLong:
            v = uint64_t(args.NextInt64());
            break;
        default:
            // Goes through uint32_t before widening. Without that, -1 would be sign-extended to 64
            // bits, and "%x" would print sixteen f digits instead of eight.
            v = uint32_t(args.NextInt());
            break;
    }
    PutInteger(sink, spec, v, false, false);
}

void PutPointer(Sink& sink, Spec spec, FormatArgs& args) {
    auto v = reinterpret_cast<uintptr_t>(args.NextPointer());
    // Eight digits as on the 32-bit device; a host address that needs more gets them.
    spec.precision = std::max(spec.precision, 8);
    // Pointers print as bare upper-case digits, with 0x1234 giving "00001234". The prefix is
    // dropped, and the width is filled with spaces.
    spec.alt = false;
    spec.zero = false;
    PutInteger(sink, spec, v, false, false);
}

// Parses one conversion after its '%'; returns the position after it, or null at a format that ends
// inside a conversion.
const char16_t* ParseSpec(const char16_t* p, Spec& spec, FormatArgs& args) {
    // Flags may come in any order and may repeat. A 0 is taken here as a flag, so a width begins
    // at its first nonzero digit.
    for (;; ++p) {
        if (*p == u'-')
            spec.left = true;
        else if (*p == u'+')
            spec.plus = true;
        else if (*p == u' ')
            spec.space = true;
        else if (*p == u'#')
            spec.alt = true;
        else if (*p == u'0')
            spec.zero = true;
        else
            break;
    }
    if (*p == u'*') {
        // Star arguments are taken as they are met, width before precision and both before the
        // value, which is the order in which the caller passes them.
        int w = args.NextInt();
        if (w < 0) {
            spec.left = true;
            // The smallest int cannot be negated, so it is replaced by the largest one; the clamp
            // below then brings both down to kMaxField.
            w = w == INT_MIN ? INT_MAX : -w;
        }
        spec.width = std::min(w, kMaxField);
        ++p;
    } else {
        spec.width = ParseNumber(p);
    }
    if (*p == u'.') {
        ++p;
        if (*p == u'*') {
            int prec = args.NextInt();
            // A negative star precision counts as none given. It is not the same as zero, which
            // would suppress the digits of a zero value.
            spec.precision = prec < 0 ? -1 : std::min(prec, kMaxField);
            ++p;
        } else {
            spec.precision = ParseNumber(p);
        }
    }
    switch (*p) {
        case u'h':
            ++p;
            spec.size = Size::Short;
            if (*p == u'h') {
                spec.size = Size::Char;
                ++p;
            }
            break;
        case u'l':
            ++p;
            spec.size = Size::Long;
            if (*p == u'l') {
                spec.size = Size::LongLong;
                ++p;
            }
            break;
        case u'L':
        case u'q':
        case u'j':
        case u'z':
        case u't':
            ++p;
            spec.size = Size::LongLong;
            break;
        case u'w':
            ++p;
            spec.size = Size::Wide;
            break;
        case u'I':
            ++p;
            if (p[0] == u'6' && p[1] == u'4') {
                spec.size = Size::LongLong;
                p += 2;
            } else if (p[0] == u'3' && p[1] == u'2') {
                spec.size = Size::Default;
                p += 2;
            } else {
                spec.size = sizeof(void*) == 8 ? Size::LongLong : Size::Default;
            }
            break;
        default:
            break;
    }
    if (*p == 0) return nullptr;
    spec.conv = *p;
    return p + 1;
}

// Alternates between copying plain text and handling one conversion, and returns false just when
// output was cut. A null format adds nothing and succeeds.
bool Run(std::u16string& out, const char16_t* fmt, FormatArgs& args, FormatFlavor flavor, size_t maxUnits) {
    Sink sink(out, maxUnits);
    if (fmt == nullptr) return true;
    const char16_t* p = fmt;
    while (*p && !sink.Cut()) {
        if (*p != u'%') {
            // A run of plain text goes out as one piece, up to the next percent sign or the end.
            const char16_t* start = p;
            while (*p && *p != u'%') ++p;
            sink.Put(std::u16string_view(start, size_t(p - start)));
            continue;
        }
        ++p;
        Spec spec;
        p = ParseSpec(p, spec, args);
        // A format that ends inside a conversion stops quietly. The text before it stays in the
        // output, and this alone does not make the result false.
        if (p == nullptr) break;
        switch (spec.conv) {
            case u'd':
            case u'i':
                PutSignedArg(sink, spec, args);
                break;
            case u'u':
            case u'o':
            case u'x':
            case u'X':
                PutUnsignedArg(sink, spec, args);
                break;
            case u'p':
                PutPointer(sink, spec, args);
                break;
            case u's':
            case u'S':
                PutString(sink, spec, args);
                break;
            case u'c':
            case u'C':
                PutChar(sink, spec, args);
                break;
            case u'e':
            case u'E':
            case u'f':
            case u'F':
            case u'g':
            case u'G':
            case u'a':
            case u'A':
                // The other flavor has no floating point: the letter is printed as text and no
                // double is taken from the arguments.
                if (flavor == FormatFlavor::Crt) {
                    PutFloat(sink, spec, args);
                    break;
                }
                [[fallthrough]];
            default:
                // %% and every unknown conversion (%n included: nothing is ever written through an
                // argument) print the letter itself.
                sink.Put(spec.conv);
                break;
        }
    }
    return !sink.Cut();
}

}  // namespace

bool FormatW(std::u16string& out, const char16_t* fmt, FormatArgs& args, FormatFlavor flavor,
             size_t maxUnits) {
    return Run(out, fmt, args, flavor, maxUnits);
}

bool FormatW(std::u16string& out, const char16_t* fmt, va_list args, FormatFlavor flavor, size_t maxUnits) {
    VaFormatArgs source(args);
    return Run(out, fmt, source, flavor, maxUnits);
}

std::u16string FormatW(const char16_t* fmt, ...) {
    std::u16string out;
    va_list ap;
    va_start(ap, fmt);
    try {
        // Appending can throw when memory runs out, and va_end must run on that path too, hence
        // the catch and rethrow.
        FormatW(out, fmt, ap);
    } catch (...) {
        va_end(ap);
        throw;
    }
    va_end(ap);
    return out;
}

}  // namespace lx
