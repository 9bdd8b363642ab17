// Texts filled from formats that translators may change: the fill is counted (it never writes past its
// limit) and takes only string arguments, and a translated format whose directives differ from the
// original's is not used, so that a translation cannot make the applet read arguments it never passed.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "lx/base.h"

namespace lxcpl {

// The conversion directives of a format in order ("%s" -> "s"; "%%" is text, not a directive); a format
// with an unfinished or unknown directive gives "?".
std::string FormatDirectives(std::u16string_view format);

// `format` with each %s (or %i/%d, which take a string here too) replaced by the next argument and %% by %,
// cut to `maxChars` characters. Directives beyond the arguments are left as they stand.
std::u16string FormatText(std::u16string_view format, std::initializer_list<std::u16string_view> args,
                          size_t maxChars);
inline std::u16string FormatOne(std::u16string_view format, std::u16string_view arg, size_t maxChars) {
    return FormatText(format, {arg}, maxChars);
}

// String `id` of the applet's library used as a format when its directives are those of `original`
// (the text the applet ships with), else `original`; then filled as FormatText does.
std::u16string FormatResource(UINT id, std::u16string_view original,
                              std::initializer_list<std::u16string_view> args, size_t maxChars);

// The decimal number a text begins with (after blanks), 0 when it begins with none; at most 9 digits count.
long ParseDecimal(std::u16string_view text);

}  // namespace lxcpl
