// The layout source language: a readable text that names keys by their grid label and dead keys by name,
// compiled into the binary layout file, and printed back from one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ppk_file.h"

namespace lxppk {

// Dead-key ids 1 to 17 and the names the source uses for them.
inline constexpr uint16_t kFirstDeadKey = 1;
inline constexpr uint16_t kLastDeadKey = 17;
// "Caron", "Acute", ... for 1..17; nullptr for any other id.
const char* DeadKeyName(uint16_t id);
// The id of a name, ignoring case, '-' and '_' ("double-acute" is DoubleAcute); nullopt when unknown.
std::optional<uint16_t> DeadKeyByName(std::string_view name);

// The readers' pairs per record: n counts the kind word, and n must stay below 64.
inline constexpr size_t kMaxEntriesPerRecord = 62;

struct Diagnostic {
    size_t line = 0;  // 1-based
    std::string message;
};

// "file:line: message"
std::string FormatDiagnostic(std::string_view fileName, const Diagnostic& diagnostic);

struct CompileResult {
    std::optional<PpkFile> file;     // set when there are no errors
    std::vector<Diagnostic> errors;  // every problem found, in line order
};

// Compiles a source (UTF-8 text). Assignments become one record per slot (normal, Shift, Caps, AltGr)
// whose entries match keys by virtual key, and each dead key's pairs one table, in the order of their
// first line; a record that would reach 64 words is split. Anything a reader of the file would reject or
// silently drop is an error with its line.
CompileResult CompileSource(std::string_view text);

// The source form of a file: its names, then its records in file order. Records the source language
// cannot express are written as comments.
std::string PrintSource(const PpkFile& file);

// UTF-8 <-> UTF-16 for the tool's texts; invalid input gives nullopt.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// One UTF-16 unit as it appears in a source: a dead-key name (when allowed and 1..17), the character
// itself when it is printable and unambiguous, else U+XXXX.
std::string FormatUnit(uint16_t unit, bool deadKeyNames);
// A name string in double quotes, with \" \\ and \uXXXX escapes where needed.
std::string QuoteText(std::u16string_view text);

}  // namespace lxppk
