/*
 * Turns format strings into finished texts and reads numbers from the start of strings. One
 * directive parser serves both the check and the fill, so the two agree on where a directive ends.
 * FormatResource compares the directive letters of the loaded string with those of the built-in
 * one, picks the format, then passes it to FormatText. Nothing is kept between calls.
 */
#include "text_format.h"

#include "cpl_state.h"

namespace lxcpl {

namespace {

// The length of the directive that starts at format[i] (a '%'), and its conversion letter; 0 when the
// directive is not one of the few the applet's texts use.
size_t Directive(std::u16string_view format, size_t i, char& conversion) {
    // For "%-5ls" at i = 0, j stops on the 's' at 4 and the length returned is 5.
    size_t j = i + 1;
    // Flags, width and precision are accepted and ignored; a length 'l' or 'h' too.
    while (j < format.size() && (format[j] == u'-' || format[j] == u'0' || format[j] == u'#' ||
                                 format[j] == u' ' || format[j] == u'+'))
        ++j;
    while (j < format.size() && ((format[j] >= u'0' && format[j] <= u'9') || format[j] == u'.')) ++j;
    while (j < format.size() && (format[j] == u'l' || format[j] == u'h')) ++j;
    if (j >= format.size()) return 0;
    char16_t c = format[j];
    if (c == u's' || c == u'S' || c == u'i' || c == u'd' || c == u'%') {
        // %S is reported as 's', so swapping it for %s still matches; %d and %i stay distinct.
        conversion = char(c == u'S' ? 's' : c);
        return j - i + 1;
    }
    return 0;
}

}  // namespace

std::string FormatDirectives(std::u16string_view format) {
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != u'%') continue;
        char conversion = 0;
        size_t n = Directive(format, i, conversion);
        if (!n) return "?";
        if (conversion != '%') out += conversion;
        // The loop's own ++i takes the last step past the directive.
        i += n - 1;
    }
    return out;
}

std::u16string FormatText(std::u16string_view format, std::initializer_list<std::u16string_view> args,
                          size_t maxChars) {
    std::u16string out;
    auto next = args.begin();
    auto put = [&](std::u16string_view text) {
        // With maxChars 5 and "ab" already written, the argument "wxyz" is cut to "wxy".
        size_t room = maxChars > out.size() ? maxChars - out.size() : 0;
        out.append(text.substr(0, room));
    };
    for (size_t i = 0; i < format.size() && out.size() < maxChars; ++i) {
        if (format[i] != u'%') {
            out += format[i];
            continue;
        }
        char conversion = 0;
        size_t n = Directive(format, i, conversion);
        if (!n) {
            // Only the '%' is copied here; the characters after it follow as plain text.
            out += format[i];
            continue;
        }
        if (conversion == '%') {
            out += u'%';
        } else if (next != args.end()) {
            put(*next++);
        } else {
            put(format.substr(i, n));
        }
        i += n - 1;
    }
    return out;
}

std::u16string FormatResource(UINT id, std::u16string_view original,
                              std::initializer_list<std::u16string_view> args, size_t maxChars) {
    std::u16string loaded = LoadText(id);
    std::u16string_view format = original;
    // Order counts: "ds" does not match "sd", because arguments are taken by position.
    if (!loaded.empty() && FormatDirectives(loaded) == FormatDirectives(original)) format = loaded;
    return FormatText(format, args, maxChars);
}

long ParseDecimal(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    long value = 0;
    // Nine digits give at most 999999999, which fits a 32-bit long. A sign stops the loop at once,
    // so "-5" gives 0.
    for (int digits = 0; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && digits < 9; ++i, ++digits)
        value = value * 10 + (text[i] - u'0');
    return value;
}

}  // namespace lxcpl
