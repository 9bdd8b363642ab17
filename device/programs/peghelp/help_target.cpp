/*
 * Splits a help link or command line into a page path and a topic by working on the text alone,
 * without touching the file system. Quotes and scheme are dealt with first, then the topic is cut
 * off, and what remains is made into a path under the base folder.
 */
#include "help_target.h"

namespace peghelp {

namespace {

// Only `s` is folded, and only its ASCII letters, so `prefix` must be given in lower case.
bool StartsNoCase(std::u16string_view s, std::u16string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t a = s[i], b = prefix[i];
        if (a >= u'A' && a <= u'Z') a = char16_t(a - u'A' + u'a');
        if (a != b) return false;
    }
    return true;
}

// A URL scheme: a letter, then letters, digits, '+', '-' or '.', then ':'.
bool HasScheme(std::u16string_view s) {
    size_t colon = s.find(u':');
    // At least two characters must precede the colon, so "C:" does not count as a scheme.
    if (colon == std::u16string_view::npos || colon < 2) return false;
    for (size_t i = 0; i < colon; ++i) {
        char16_t c = s[i];
        bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (!(letter || (i > 0 && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'))))
            return false;
    }
    return true;
}

}  // namespace

// Empty both for a bare name and for a file in the root, such as "\a.htm".
std::u16string FolderOf(std::u16string_view path) {
    size_t slash = path.find_last_of(u'\\');
    return slash == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, slash));
}

std::optional<HelpTarget> ParseHelpTarget(std::u16string_view text, std::u16string_view folder) {
    // The whole line is one argument; a caller may still have quoted it.
    while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
    if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"')
        text = text.substr(1, text.size() - 2);
    std::u16string base(folder);
    if (StartsNoCase(text, u"file:")) {
        text.remove_prefix(5);
        base = u"\\Windows";
    } else if (HasScheme(text)) {
        return std::nullopt;
    }
    HelpTarget t;
    // The topic is cut off before slashes are turned round, so it keeps its own.
    size_t hash = text.find(u'#');
    std::u16string_view name = text.substr(0, hash);
    if (hash != std::u16string_view::npos) t.topic = std::u16string(text.substr(hash + 1));
    std::u16string file(name);
    for (char16_t& c : file)
        if (c == u'/') c = u'\\';
    while (file.size() >= 2 && file[0] == u'\\' && file[1] == u'\\') file.erase(0, 1);
    if (file.empty()) {
        if (hash == std::u16string_view::npos) return std::nullopt;
        return t;  // "#topic": a place in the page that is open
    }
    // A leading backslash overrides the base: "file:a.htm" gives "\Windows\a.htm", but
    // "file:/Docs/a.htm" gives "\Docs\a.htm".
    t.path = file[0] == u'\\' ? file : base + u"\\" + file;
    return t;
}

}  // namespace peghelp
