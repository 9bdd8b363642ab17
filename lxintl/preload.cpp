#include "preload.h"

namespace lx::intl {
namespace {

bool StartsWith(std::string_view s, size_t at, std::string_view prefix) {
    return s.size() - at >= prefix.size() && s.compare(at, prefix.size(), prefix) == 0;
}

// After the line feed that ends the line holding `at`, or the end of the file.
size_t NextLine(std::string_view s, size_t at) {
    size_t lf = s.find('\n', at);
    return lf == std::string_view::npos ? s.size() : lf + 1;
}

// Reads a field from `at` up to its unescaped ';' ("#" makes the next byte literal). On success `at` is
// the index of that ';'. A field without its ';' before the end of the file fails; so does one that is too
// long or holds a zero byte, but `at` still moves to its ';' so the entry can be skipped as a whole.
enum class Field { Ok, Refused, Unended };
Field ReadField(std::string_view s, size_t& at, std::u16string& out) {
    out.clear();
    bool refused = false;
    while (at < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[at]);
        if (c == ';') return refused ? Field::Refused : Field::Ok;
        if (c == '#') {
            if (++at >= s.size()) break;
            c = static_cast<unsigned char>(s[at]);
        }
        if (c == 0 || out.size() >= kMaxPreloadField)
            refused = true;
        else
            out.push_back(char16_t(c));
        ++at;
    }
    return Field::Unended;
}

// A resource path format holds exactly one "%s" and no other '%'.
bool ValidFormat(std::u16string_view format) {
    size_t first = format.find(u'%');
    if (first == std::u16string_view::npos || first + 1 >= format.size() || format[first + 1] != u's') return false;
    return format.find(u'%', first + 2) == std::u16string_view::npos;
}

}  // namespace

std::vector<PreloadEntry> ReadPreload(std::string_view s) {
    std::vector<PreloadEntry> entries;
    // The section header: "@preload;" at the start of the file or of a line.
    size_t at = 0;
    for (;;) {
        if (at >= s.size()) return entries;
        if (s[at] == '@' && StartsWith(s, at, "@preload;")) break;
        at = NextLine(s, at);
    }
    at = NextLine(s, at);
    while (at < s.size()) {
        if (s[at] == '@') break;  // the next section
        if (StartsWith(s, at, "\r\n") || s[at] == '\n' || StartsWith(s, at, "//")) {
            at = NextLine(s, at);
            continue;
        }
        PreloadEntry entry;
        size_t pos = at;
        Field first = ReadField(s, pos, entry.library);
        if (first == Field::Unended) break;
        bool ok = first == Field::Ok && !entry.library.empty();
        size_t last = pos;  // the ';' that ends the entry's last field
        if (!StartsWith(s, pos + 1, "\r")) {
            std::u16string format;
            size_t fpos = pos + 1;
            Field second = ReadField(s, fpos, format);
            if (second == Field::Unended) break;
            ok = ok && second == Field::Ok && ValidFormat(format);
            entry.resourceFormat = std::move(format);
            last = fpos;
        }
        if (ok) entries.push_back(std::move(entry));
        // The next entry starts after ";" CR LF; a line without that ending runs on into the next lines.
        size_t end = s.find(";\r\n", last);
        if (end == std::string_view::npos) break;
        at = end + 3;
    }
    return entries;
}

std::optional<std::u16string> FormatResourcePath(std::u16string_view format, std::u16string_view locale) {
    if (!ValidFormat(format)) return std::nullopt;
    size_t pct = format.find(u'%');
    std::u16string path;
    path.reserve(format.size() + locale.size());
    path.append(format.substr(0, pct)).append(locale).append(format.substr(pct + 2));
    if (path.size() > kMaxPreloadField) return std::nullopt;
    return path;
}

}  // namespace lx::intl
