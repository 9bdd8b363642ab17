// Suggestion dictionaries: header reader, size text and the word body (product/FORMATS.md).

#include "dicts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "lx/crt.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/strings.h"

namespace lxcpl {

namespace {

bool LineEnd(char c) {
    return c == '\r' || c == '\n';
}

// Copies the field that starts at pos, resolving '#' escapes, up to the next unescaped ';', the end of the
// line or the end of the bytes.
std::string CopyField(std::string_view bytes, size_t pos) {
    std::string out;
    while (pos < bytes.size()) {
        const char c = bytes[pos];
        if (c == ';' || LineEnd(c)) break;
        if (c == '#') {
            // An escape with nothing after it on the line ends the field and is itself dropped.
            // Elsewhere the escaped character is taken literally: "a#;b;c" gives "a;b".
            if (pos + 1 >= bytes.size() || LineEnd(bytes[pos + 1])) break;
            out += bytes[pos + 1];
            pos += 2;
            continue;
        }
        out += c;
        ++pos;
    }
    return out;
}

// Moves pos past the field it is in to the start of the next one; false at the end of the bytes, at the
// end of the line, or when the separator is followed by a line end.
bool NextField(std::string_view bytes, size_t& pos) {
    while (pos < bytes.size()) {
        const char c = bytes[pos];
        if (LineEnd(c)) return false;
        if (c == '#') {
            // Steps over the escaped character as well, so an escaped ';' does not count as a
            // separator. This may carry pos past the end, which the loop condition catches.
            pos += 2;
            continue;
        }
        ++pos;
        if (c == ';') return pos < bytes.size() && !LineEnd(bytes[pos]);
    }
    return false;
}

// Decodes one UTF-8 sequence at i and moves past it; a malformed one gives U+FFFD and moves by one byte.
char32_t DecodeUtf8(std::string_view s, size_t& i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    size_t extra = 0;
    char32_t cp = 0;
    // C0 and C1 could only begin overlong forms, and F5 upwards would lie beyond U+10FFFF, so
    // these fall through to the malformed case, as does a stray continuation byte.
    if (c >= 0xC2 && c < 0xE0) {
        extra = 1;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c < 0xF0) {
        extra = 2;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c < 0xF5) {
        extra = 3;
        cp = c & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    // The lead byte and its extra bytes must all be there: a three-byte lead with two bytes left
    // gives 2 <= 2 and counts as malformed.
    if (s.size() - i <= extra) {
        ++i;
        return 0xFFFD;
    }
    for (size_t k = 1; k <= extra; ++k) {
        const unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (t & 0x3F);
    }
    i += extra + 1;
    return cp;
}

// Splits the code point into groups of six bits, lowest last: U+20AC falls in the three-byte case
// and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// towlower takes one 16-bit unit, so characters above U+FFFF are left as they are. The file's
// words must be sorted by this same mapping, or the searches in PrefixRange miss.
char32_t Lower(char32_t cp) {
    return cp < 0x10000 ? static_cast<char32_t>(towlower(static_cast<WCHAR>(cp))) : cp;
}

constexpr char kMagic[4] = {'L', 'X', 'S', 'W'};
constexpr uint32_t kVersion = 1;
constexpr size_t kFixed = 20;  // magic, version, word count, bucket count, text size

}  // namespace

// Walks the first line with NextField and copies only fields 0, 2 and 4, so
// "suggdict;x;1252;y;English" gives code page 1252 and the name "English". An empty name is
// accepted, an empty code page is not.
std::optional<DictHeader> ParseDictHeader(std::string_view bytes) {
    if (CopyField(bytes, 0) != "suggdict") return std::nullopt;
    size_t pos = 0;
    if (!NextField(bytes, pos) || !NextField(bytes, pos)) return std::nullopt;
    const std::string page = CopyField(bytes, pos);
    if (page.empty() || page.size() > kDictCodePageDigits) return std::nullopt;
    UINT codePage = 0;
    for (char c : page) {
        if (c < '0' || c > '9') return std::nullopt;
        // Seven digits at most were let through, so the value stays below ten million and cannot
        // overflow.
        codePage = codePage * 10 + static_cast<UINT>(c - '0');
    }
    if (!NextField(bytes, pos) || !NextField(bytes, pos)) return std::nullopt;
    const std::string raw = CopyField(bytes, pos);
    DictHeader header;
    header.codePage = codePage;
    // MultiByteToWideChar fails on a length of zero, so an empty name must skip the conversion.
    // Otherwise the first call measures and the second converts.
    if (!raw.empty()) {
        const int n = MultiByteToWideChar(codePage, 0, raw.data(), static_cast<int>(raw.size()), nullptr, 0);
        if (n <= 0) return std::nullopt;
        std::u16string wide(static_cast<size_t>(n), u'\0');
        if (MultiByteToWideChar(codePage, 0, raw.data(), static_cast<int>(raw.size()), wide.data(), n) != n)
            return std::nullopt;
        size_t keep = std::min(wide.size(), kDictNameChars);
        // A pair of surrogates is kept whole or not at all.
        if (keep < wide.size() && keep > 0 && wide[keep - 1] >= 0xD800 && wide[keep - 1] < 0xDC00) --keep;
        wide.resize(keep);
        header.name = std::move(wide);
    }
    return header;
}

std::optional<DictHeader> ReadDictHeader(const char16_t* path) {
    HANDLE file = CreateFileForMappingW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    std::optional<DictHeader> header;
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping) {
        const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
        if (view) {
            const uint64_t size = (static_cast<uint64_t>(high) << 32) | low;
            // The name is converted into a string of its own, so the header may outlive the view
            // that is unmapped next.
            header =
                ParseDictHeader(std::string_view(static_cast<const char*>(view), static_cast<size_t>(size)));
            UnmapViewOfFile(view);
        }
        CloseHandle(mapping);
    }
    CloseHandle(file);
    return header;
}

// Hundredths are cut off, not rounded: 1536 gives "1,50 kB", and 1048575 still gives "1023,99 kB".
std::u16string FormatDictSize(uint64_t size) {
    char text[64];
    if (size < 1024) {
        std::snprintf(text, sizeof text, "%llu byte", static_cast<unsigned long long>(size));
    } else if (size < 1048576) {
        std::snprintf(text, sizeof text, "%llu,%02llu kB", static_cast<unsigned long long>(size / 1024),
                      static_cast<unsigned long long>(size * 100 / 1024 % 100));
    } else {
        // size * 100 stays far below 2^64 for any file a device holds; the quotient avoids it altogether.
        const uint64_t whole = size / 1048576;
        const uint64_t hundredths = (size % 1048576) * 100 / 1048576;
        std::snprintf(text, sizeof text, "%llu,%02llu MB", static_cast<unsigned long long>(whole),
                      static_cast<unsigned long long>(hundredths));
    }
    return std::u16string(text, text + std::strlen(text));
}

// Each malformed byte becomes the three bytes of U+FFFD, so the key can be longer than the word;
// the reserved size is only a first guess.
std::string DictKeyUtf8(std::string_view word) {
    std::string out;
    out.reserve(word.size());
    size_t i = 0;
    while (i < word.size()) AppendUtf8(out, Lower(DecodeUtf8(word, i)));
    return out;
}

std::string DictKey(std::u16string_view word) {
    std::string out;
    for (size_t i = 0; i < word.size(); ++i) {
        char32_t cp = word[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < word.size() && word[i + 1] >= 0xDC00 &&
            word[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (word[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, Lower(cp));
    }
    return out;
}

// Copies the bytes because the tables follow a text line of any length and may be unaligned. It
// does no range check: the caller must know that four bytes lie at this offset.
uint32_t DictWords::U32(size_t at) const {
    uint32_t v = 0;
    std::memcpy(&v, data_.data() + at, 4);
    return v;
}

// After the header line come the fixed part, the bucket table, count + 1 text offsets and the
// text. All of it is checked here once, so that Word and PrefixRange can read without checks. The
// words' sort order is not examined; PrefixRange takes it as given.
bool DictWords::Load(std::string_view file) {
    *this = DictWords();
    const size_t lineEnd = file.find('\n');
    if (lineEnd == std::string_view::npos) return false;
    const size_t body = lineEnd + 1;
    if (file.size() - body < kFixed || std::memcmp(file.data() + body, kMagic, 4) != 0) return false;
    // Must be set before the first U32, which reads through it.
    data_ = file;
    const uint32_t version = U32(body + 4);
    const uint32_t count = U32(body + 8);
    const uint32_t buckets = U32(body + 12);
    const uint64_t textSize = U32(body + 16);
    // Computed in 64 bits so that large counts cannot wrap round. Three words in two buckets with
    // 10 bytes of text need 20 + 16 + 16 + 10 = 62 bytes.
    const uint64_t need = kFixed + 8ull * buckets + 4ull * (static_cast<uint64_t>(count) + 1) + textSize;
    if (version != kVersion || need > file.size() - body || (count > 0) != (buckets > 0)) {
        *this = DictWords();
        return false;
    }
    buckets_ = body + kFixed;
    offsets_ = buckets_ + 8ull * buckets;
    text_ = offsets_ + 4ull * (static_cast<uint64_t>(count) + 1);
    // Offsets rise to the text size and the buckets rise in both columns, so no look-up can leave the
    // text or loop.
    uint32_t previous = 0;
    for (uint32_t i = 0; i <= count; ++i) {
        const uint32_t off = U32(offsets_ + 4ull * i);
        if (off < previous || off > textSize || (i == 0 && off != 0) || (i == count && off != textSize)) {
            *this = DictWords();
            return false;
        }
        previous = off;
    }
    // A bucket is a first character and the index of its first word. The first must start at word
    // 0 and each later one strictly further on, so no bucket is empty and together they cover all
    // words.
    for (uint32_t b = 0; b < buckets; ++b) {
        const uint32_t first = U32(buckets_ + 8ull * b + 4);
        const bool ordered = b == 0 ? first == 0
                                    : first > U32(buckets_ + 8ull * (b - 1) + 4) &&
                                          U32(buckets_ + 8ull * b) > U32(buckets_ + 8ull * (b - 1));
        if (!ordered || first >= count) {
            *this = DictWords();
            return false;
        }
    }
    count_ = count;
    bucketCount_ = buckets;
    return true;
}

std::string_view DictWords::Word(uint32_t index) const {
    if (index >= count_) return {};
    const uint32_t from = U32(offsets_ + 4ull * index);
    // The table has one entry more than there are words, so this also works for the last word,
    // whose end is the text size.
    const uint32_t to = U32(offsets_ + 4ull * (index + 1));
    return data_.substr(text_ + from, to - from);
}

// Narrows the words to the bucket of the prefix's first character, then searches twice inside it.
// For ant, apple, apply, bat and the prefix "app", the bucket of "a" is [0, 3), and the result is
// [1, 3).
std::pair<uint32_t, uint32_t> DictWords::PrefixRange(std::u16string_view prefix) const {
    const std::string key = DictKey(prefix);
    if (key.empty() || count_ == 0) return {0, count_};
    size_t i = 0;
    const char32_t first = DecodeUtf8(key, i);
    // The bucket of the first character, by binary search over the bucket table.
    uint32_t lo = 0;
    uint32_t hi = bucketCount_;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (U32(buckets_ + 8ull * mid) < first)
            lo = mid + 1;
        else
            hi = mid;
    }
    // No word begins with this character: an empty range at the end.
    if (lo == bucketCount_ || U32(buckets_ + 8ull * lo) != first) return {count_, count_};
    uint32_t begin = U32(buckets_ + 8ull * lo + 4);
    uint32_t end = lo + 1 < bucketCount_ ? U32(buckets_ + 8ull * (lo + 1) + 4) : count_;
    // Within the bucket: the first word not below the prefix, then the first word past every word that
    // begins with it.
    const auto partition = [&](uint32_t a, uint32_t b, auto before) {
        while (a < b) {
            const uint32_t mid = a + (b - a) / 2;
            if (before(DictKeyUtf8(Word(mid))))
                a = mid + 1;
            else
                b = mid;
        }
        return a;
    };
    const uint32_t from = partition(begin, end, [&](const std::string& k) { return k < key; });
    // Starting at from, the matching words stand together at the front, so a yes-or-no test on the
    // prefix is enough to find where they stop.
    const uint32_t to =
        partition(from, end, [&](const std::string& k) { return k.compare(0, key.size(), key) == 0; });
    return {from, to};
}

}  // namespace lxcpl
