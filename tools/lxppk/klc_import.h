// `lxppk import-klc`: a layout source made from a Windows keyboard layout source (.klc): its LAYOUT rows by
// scan code onto the grid, its shift-state columns onto the slots, its DEADKEY tables onto compositions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "source.h"

namespace lxppk {

// Limits of the reader; a file past one is refused with the limit named. Real files are tens of
// kilobytes with about a hundred rows, so these leave a wide margin.
inline constexpr size_t kMaxKlcBytes = 1u << 20;
inline constexpr size_t kMaxKlcLineChars = 4096;
inline constexpr size_t kMaxKlcLayoutRows = 512;
inline constexpr size_t kMaxKlcDeadKeyTables = 256;
inline constexpr size_t kMaxKlcPairsPerTable = 2048;
inline constexpr size_t kMaxKlcLigatures = 1024;
inline constexpr size_t kMaxKlcNames = 1024;

struct KlcImportOptions {
    std::optional<std::string> id;        // default: the KBD line's description
    std::optional<std::string> text;      // default: the language's two letters and the description
    std::string fileName = "layout.klc";  // named in the source's header comment
};

struct KlcImportResult {
    std::optional<std::string> source;  // the layout source, when the import worked
    std::vector<std::string> warnings;  // what was left out and why
    // Why the file was refused; line 0 when the fault is the whole file's (size, encoding, end).
    std::optional<Diagnostic> error;
};

// Reads a .klc file (UTF-16 with a byte-order mark, or UTF-8 with or without one) and writes a layout
// source. Malformed input is refused with its line; what our layout files cannot carry is left out and
// listed in warnings.
KlcImportResult ImportKlc(std::span<const uint8_t> bytes, const KlcImportOptions& options);

}  // namespace lxppk
