// The script checker behind `lxdev loc lint`: walks a script with the engine's own reader and reports the
// lines that the engine would skip or read in a way its author would not expect.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lxloc {

enum class LintKind {
    UnknownSection,     // a header keyword that matches no table row
    TrailingBlank,      // a header keyword that would match but for trailing blanks
    TooFewFields,       // a line with fewer fields than its section needs
    MissingDirection,   // a copyfiles line whose second field has no #> or #< marker
    UnescapedAt,        // an `@` inside a line that starts a section there
    FieldTooLong,       // a raw field over 1024 code units
    SectionEndedEarly,  // a renamepaths/renameitems line that ends its section
};

struct LintFinding {
    size_t line;  // 1-based line number in the script
    LintKind kind;
    std::string message;  // one line, UTF-8, without line end
};

// Checks a script given as UTF-16 code units (no terminator needed); findings in line order.
std::vector<LintFinding> LintScript(const char16_t* text, size_t units);

// "unknown-section", "trailing-blank", ... for listings and tests.
const char* LintKindName(LintKind kind);

}  // namespace lxloc
