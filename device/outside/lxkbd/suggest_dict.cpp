// Suggestion dictionary body reader of the panel keyboard.
#include "suggest_dict.h"

#include <algorithm>
#include <cstring>

#include "lx/crt.h"

namespace lxkbd {

namespace {

constexpr size_t kHeaderMax = 1024;  // a header line is short; a longer first line is no header
constexpr size_t kFixed = 20;        // magic, version, N, B, T

// Turns the typed UTF-16 into lower-cased code points, the form Compare gets from a word.
// Surrogate pairs are joined first, or one character would count as two: D83D DE00 becomes 1F600.
std::u32string PrefixKey(std::u16string_view prefix) {
    std::u32string key;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char32_t cp = prefix[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < prefix.size() && prefix[i + 1] >= 0xDC00 &&
            prefix[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (prefix[i + 1] - 0xDC00);
            ++i;
        }
        key.push_back(DictLower(cp));
    }
    return key;
}

}  // namespace

char32_t DictLower(char32_t cp) {
    // lx_towlower takes a single WCHAR, so code points above FFFF are passed through unchanged
    // rather than cut to 16 bits.
    return cp < 0x10000 ? char32_t(lx_towlower(WCHAR(cp))) : cp;
}

// Needs `at` below text.size(). Every path moves `at` forward, so loops over a text come to an
// end.
char32_t DecodeUtf8(std::string_view text, size_t& at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    const size_t extra = (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : 0;
    // Keeps the continuation reads below inside the text; a sequence cut off by the end counts as
    // broken.
    if (extra == 0 || at + extra >= text.size()) {
        ++at;
        return 0xFFFD;
    }
    // The mask keeps the lead byte's payload, five bits for one extra byte, four for two, three
    // for three. C4 9B gives 4, then 4 << 6 | 1B = 11B.
    char32_t cp = char32_t(lead & (0x3F >> extra));
    for (size_t k = 1; k <= extra; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80) {
            ++at;
            return 0xFFFD;
        }
        cp = (cp << 6) | (byte(at + k) & 0x3F);
    }
    at += extra + 1;
    return cp;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    for (size_t at = 0; at < text.size();) {
        char32_t cp = DecodeUtf8(text, at);
        // DecodeUtf8 can return surrogates and values above 10FFFF; neither has a UTF-16 form, so
        // they are replaced before the pair arithmetic.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) cp = 0xFFFD;
        if (cp >= 0x10000) {
            out.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

void SuggestDict::Clear() {
    bytes_.clear();
    body_ = index_ = offsets_ = text_ = 0;
    count_ = entries_ = 0;
}

// Little-endian read, byte by byte because the header line's length leaves the body at any
// alignment. There is no bounds check: Load's size test has to cover the position.
uint32_t SuggestDict::U32(size_t at) const {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + at);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Replaces the earlier dictionary even when it fails. The counts are set only after all checks
// pass, so a refused file leaves no words.
bool SuggestDict::Load(std::string file) {
    Clear();
    bytes_ = std::move(file);
    const std::string_view all(bytes_);
    const size_t lf = all.substr(0, kHeaderMax).find('\n');
    if (all.substr(0, 11) != "suggdict;1;" || lf == std::string_view::npos) {
        Clear();
        return false;
    }
    body_ = lf + 1;
    const uint64_t size = all.size() - body_;
    if (size < kFixed || all.substr(body_, 4) != "LXSW" || U32(body_ + 4) != 1) {
        Clear();
        return false;
    }
    const uint64_t n = U32(body_ + 8), b = U32(body_ + 12), t = U32(body_ + 16);
    // Sizes in 64 bits: a body that claims four thousand million words must not wrap round to fit.
    const uint64_t need = kFixed + 8 * b + 4 * (n + 1) + t;
    if ((n == 0) != (b == 0) || b > n || need > size) {
        Clear();
        return false;
    }
    index_ = body_ + kFixed;
    offsets_ = index_ + size_t(8 * b);
    text_ = offsets_ + size_t(4 * (n + 1));
    uint32_t previous = 0;
    // Offsets must start at 0, never fall and end at the text size; Word relies on this when it
    // subtracts neighbours.
    for (uint64_t i = 0; i <= n; ++i) {
        const uint32_t offset = U32(offsets_ + size_t(4 * i));
        if ((i == 0 && offset != 0) || offset < previous || (i == n && offset != t)) {
            Clear();
            return false;
        }
        previous = offset;
    }
    // Characters and first-word numbers must both rise strictly from word 0, so each entry owns a
    // non-empty run of words that ends where the next begins.
    for (uint64_t e = 0; e < b; ++e) {
        const uint32_t ch = U32(index_ + size_t(8 * e)), first = U32(index_ + size_t(8 * e) + 4);
        const bool rises = e == 0 ? first == 0
                                  : ch > U32(index_ + size_t(8 * (e - 1))) &&
                                        first > U32(index_ + size_t(8 * (e - 1)) + 4);
        if (!rises || first >= n) {
            Clear();
            return false;
        }
    }
    count_ = uint32_t(n);
    entries_ = uint32_t(b);
    return true;
}

std::string_view SuggestDict::Word(uint32_t index) const {
    if (index >= count_) return {};
    // The extra offset after the last word gives it an end too. The returned view points into
    // bytes_ and lasts only until the next Load.
    const uint32_t from = U32(offsets_ + 4 * size_t(index)), to = U32(offsets_ + 4 * size_t(index) + 4);
    return std::string_view(bytes_).substr(text_ + from, to - from);
}

int SuggestDict::Compare(uint32_t index, const std::u32string& prefix) const {
    const std::string_view word = Word(index);
    size_t at = 0;
    for (char32_t want : prefix) {
        if (at >= word.size()) return -1;  // a shorter word sorts below every longer key it begins
        const char32_t have = DictLower(DecodeUtf8(word, at));
        if (have != want) return have < want ? -1 : 1;
    }
    return 0;
}

// The searches rely on words being sorted by lower-cased code points within an entry. A prefix
// without matches gives an empty range.
std::pair<uint32_t, uint32_t> SuggestDict::Range(std::u16string_view prefix) const {
    const std::u32string key = PrefixKey(prefix);
    if (count_ == 0) return {0, 0};
    if (key.empty()) return {0, count_};
    // The entry of the first character, by binary search over the index.
    uint32_t lo = 0, hi = entries_;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (U32(index_ + 8 * size_t(mid)) < uint32_t(key[0]))
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == entries_ || U32(index_ + 8 * size_t(lo)) != uint32_t(key[0])) return {0, 0};
    uint32_t from = U32(index_ + 8 * size_t(lo) + 4);
    // The last entry has no successor, so its run ends at the word count.
    uint32_t to = lo + 1 < entries_ ? U32(index_ + 8 * size_t(lo + 1) + 4) : count_;
    // First word not below the prefix, then the first after it that does not begin with it.
    uint32_t a = from, z = to;
    while (a < z) {
        const uint32_t mid = a + (z - a) / 2;
        if (Compare(mid, key) < 0)
            a = mid + 1;
        else
            z = mid;
    }
    const uint32_t first = a;
    // Words beginning with the prefix are contiguous from `first`, so the second search can start
    // there. With car, cat, cow and the prefix "ca", the first search ends at 0 and this one at 2,
    // giving [0, 2).
    z = to;
    while (a < z) {
        const uint32_t mid = a + (z - a) / 2;
        if (Compare(mid, key) == 0)
            a = mid + 1;
        else
            z = mid;
    }
    return {first, a};
}

std::vector<std::u16string> SuggestDict::Suggest(std::u16string_view prefix, size_t limit) const {
    std::vector<std::u16string> out;
    const auto [from, to] = Range(prefix);
    // Only words within the limit are converted, and they keep the dictionary's own capitals,
    // since lower-casing is used for comparing alone.
    for (uint32_t i = from; i < to && out.size() < limit; ++i) out.push_back(Utf8ToUtf16(Word(i)));
    return out;
}

}  // namespace lxkbd
