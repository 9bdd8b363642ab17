/*
 * Converts text between UTF-16 and UTF-8 and handles letter case through ICU. Damaged input is not
 * an error: the converters put U+FFFD in place of what they cannot decode. Case work comes in two
 * kinds, whole-string mapping that may change the length and unit-by-unit mapping that keeps it.
 * Comparison and hashing without case share FoldChar, so strings that compare equal also hash
 * equal.
 */
#include "kernel/text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace lx {

// Expects a valid code point and does not check it; ToUtf8 replaces lone surrogates before
// calling. U+00E9 takes two bytes, 0xC0 | 3 and 0x80 | 0x29, which are C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::string ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is
            // 0x1F600. The extra increment skips the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate has no UTF-8 form
        }
        AppendUtf8(out, char32_t(c));
    }
    return out;
}

std::u16string FromUtf8(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = s[i];
        uint32_t c;
        size_t n;
        if (b < 0x80) {
            c = b, n = 1;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F, n = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F, n = 3;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07, n = 4;
        } else {
            out += u'\xFFFD';
            ++i;
            continue;
        }
        // A sequence cut off by the end of the input becomes one replacement, and decoding stops
        // there.
        if (i + n > s.size()) {
            out += u'\xFFFD';
            break;
        }
        bool ok = true;
        for (size_t k = 1; k < n; ++k) {
            unsigned char t = s[i + k];
            if ((t & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (t & 0x3F);
        }
        if (!ok) {
            out += u'\xFFFD';
            // Moves on by a single byte, so a valid character that starts inside the broken
            // sequence is still decoded.
            ++i;
            continue;
        }
        i += n;
        // Overlong forms, encoded surrogates and values past U+10FFFF are no characters: one replacement
        // each, so that the result is always valid UTF-16.
        static constexpr uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
        // C0 80 shows the case: it decodes to 0, below the least value of 0x80 for two bytes, and
        // is replaced as a whole because i has already passed it.
        if (c < kLeast[n] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            out += u'\xFFFD';
            continue;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

// Maps one unit to one unit, so folded text keeps its length. Surrogates stay as they are, which
// means letters outside the basic plane are compared exactly. ASCII is handled without calling
// ICU.
char16_t FoldChar(char16_t c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    return f <= 0xFFFF ? char16_t(f) : c;
}

std::u16string FoldCase(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out) c = FoldChar(c);
    return out;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    // Folding keeps lengths, so strings of different length cannot be equal.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && FoldChar(a[i]) != FoldChar(b[i])) return false;
    return true;
}

// Orders by folded unit value, not by the rules of a language. When one string is the start of the
// other, the shorter comes first.
int CompareNoCase(std::u16string_view a, std::u16string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char16_t x = FoldChar(a[i]), y = FoldChar(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

static std::u16string MapCase(std::u16string_view s, bool upper) {
    // Full mapping can lengthen text, as the German sharp s becomes SS in upper case. The spare 8
    // units cover the usual case; nine such letters need 18 units, exceed the 17 given here and
    // take the second pass.
    std::u16string out(s.size() + 8, u'\0');
    UErrorCode err = U_ZERO_ERROR;
    auto fn = upper ? u_strToUpper : u_strToLower;
    int32_t n = fn(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                   reinterpret_cast<const UChar*>(s.data()), int32_t(s.size()), "", &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(size_t(n), u'\0');
        // ICU functions return at once when passed a failed status, so it must be reset before the
        // retry. The first call has already reported the length needed in n.
        err = U_ZERO_ERROR;
        n = fn(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
               reinterpret_cast<const UChar*>(s.data()), int32_t(s.size()), "", &err);
    }
    // If mapping fails for another reason, the text comes back unchanged.
    if (U_FAILURE(err)) return std::u16string(s);
    out.resize(size_t(n));
    return out;
}

std::u16string ToUpper(std::u16string_view s) {
    return MapCase(s, true);
}
std::u16string ToLower(std::u16string_view s) {
    return MapCase(s, false);
}

static UChar32 MapOne(UChar32 c, bool upper) {
    if (c < 0x80) {
        if (upper) return (c >= 'a' && c <= 'z') ? c - 32 : c;
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    }
    return upper ? u_toupper(c) : u_tolower(c);
}

// Uses the simple one-to-one mappings, so the length is fixed and a sharp s stays as it is, unlike
// in ToUpper. Lone surrogates are left alone.
static void MapInPlace(std::span<char16_t> s, bool upper) {
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        if (U16_IS_LEAD(c) && i + 1 < s.size() && U16_IS_TRAIL(s[i + 1])) {
            UChar32 m = MapOne(U16_GET_SUPPLEMENTARY(c, s[i + 1]), upper);
            // Simple mappings keep supplementary letters supplementary, but check rather than trust.
            if (m > 0xFFFF) {
                s[i] = U16_LEAD(m);
                s[i + 1] = U16_TRAIL(m);
            }
            ++i;
        } else if (!U16_IS_SURROGATE(c)) {
            UChar32 m = MapOne(c, upper);
            if (m <= 0xFFFF) s[i] = char16_t(m);
        }
    }
}

void UpperInPlace(std::span<char16_t> s) {
    MapInPlace(s, true);
}
void LowerInPlace(std::span<char16_t> s) {
    MapInPlace(s, false);
}

char16_t UpperChar(char16_t c) {
    if (U16_IS_SURROGATE(c)) return c;
    UChar32 m = MapOne(c, true);
    // A result that does not fit in one unit is discarded in favour of the original character.
    return m <= 0xFFFF ? char16_t(m) : c;
}

char16_t LowerChar(char16_t c) {
    if (U16_IS_SURROGATE(c)) return c;
    UChar32 m = MapOne(c, false);
    return m <= 0xFFFF ? char16_t(m) : c;
}

// Hashes folded units, since a hash table needs equal keys to have equal hashes. A change to
// FoldChar therefore affects this and EqualsNoCase together.
size_t NoCaseHash::operator()(std::u16string_view s) const noexcept {
    size_t h = 1469598103934665603ull;
    for (char16_t c : s) {
        h ^= FoldChar(c);
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace lx
