// The preload list `loc\preload.txt`: libraries the manager keeps loaded, each with an optional format for
// the path of its translated resource file. The reader works on the file's bytes in place.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lx::intl {

// A field holds at most this many characters (a path with its terminator fits 260).
inline constexpr size_t kMaxPreloadField = 259;

struct PreloadEntry {
    std::u16string library;                       // field 1
    std::optional<std::u16string> resourceFormat;  // field 2: one %s, no other % directive
};

// The entries of the first "@preload;" section. An entry with a field longer than kMaxPreloadField, a zero
// byte in a field, an empty library or a field 2 that is not a format with exactly one %s is skipped.
std::vector<PreloadEntry> ReadPreload(std::string_view file);

// The translated resource path: format with its one %s replaced by locale; nullopt when the result would
// not fit 260 characters with its terminator or the format is not one ReadPreload accepts.
std::optional<std::u16string> FormatResourcePath(std::u16string_view format, std::u16string_view locale);

}  // namespace lx::intl
