// The registry's text form: "Windows Registry Editor Version 5.00" files, read and written.
// The hives on disk, factory registries, exports and `lxdev reg` all go through this one reader and writer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lx/registry.h"

namespace lx {

// The roots that hold keys; the numbers are the predefined HKEY values.
enum class RegRoot : uint32_t {
    ClassesRoot = 0x80000000u,
    CurrentUser = 0x80000001u,
    LocalMachine = 0x80000002u,
};
inline constexpr RegRoot kRegRoots[] = {RegRoot::ClassesRoot, RegRoot::CurrentUser, RegRoot::LocalMachine};
inline constexpr size_t RootIndex(RegRoot r) {
    return size_t(uint32_t(r) - 0x80000000u);
}

// Key names are limited in length and nesting, as on the platform; deeper trees are refused.
inline constexpr size_t kRegMaxKeyNameChars = 255;
inline constexpr size_t kRegMaxDepth = 512;

// "HKEY_LOCAL_MACHINE" and friends.
std::string_view RootName(RegRoot root);
// Full names and the short forms HKLM, HKCU, HKCR, case-insensitively.
std::optional<RegRoot> ParseRootName(std::u16string_view name);
// Splits "HKLM\Software\X" (or "HKEY_LOCAL_MACHINE\...") into its root and the path below it.
std::optional<std::pair<RegRoot, std::u16string>> SplitRootPath(std::u16string_view fullPath);

// Whether a key or value name can be written to and read back from a .reg file unchanged: no line breaks,
// no unpaired surrogates.
bool IsWritableName(std::u16string_view name);

struct RegValueLine {
    std::u16string name;  // empty for the default value (`@`)
    bool remove = false;  // `"Name"=-`
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data;
    size_t line = 0;
};

struct RegSection {
    RegRoot root = RegRoot::LocalMachine;
    std::vector<std::u16string> path;  // components below the root; empty for the root itself
    bool remove = false;               // `[-...]`
    std::optional<std::u16string> keyClass;
    std::vector<RegValueLine> values;
    size_t line = 0;
};

struct RegDocument {
    std::vector<RegSection> sections;
};

// Where and why a file was refused; line 0 when the fault is not on one line (encoding, I/O).
struct RegTextError {
    size_t line = 0;
    std::string message;
};

struct RegParseResult {
    RegDocument document;
    std::optional<RegTextError> error;  // set: the document is empty and must not be applied
    bool Ok() const { return !error; }
};

// Parses a whole file: UTF-8 (with or without a BOM) or UTF-16 with its BOM. Nothing is returned but the
// error when any line is malformed.
RegParseResult ParseRegText(std::string_view bytes);

// Builds .reg text in UTF-8 with CR LF line ends, starting with the version line.
class RegWriter {
  public:
    RegWriter();
    // Room for a text of about this many bytes, so a large hive is not copied as it grows.
    void Reserve(size_t bytes) { text_.reserve(bytes); }
    // `[ROOT\a\b]`, then `;Class="..."` when the key has a class (a comment to other tools).
    void BeginKey(RegRoot root, std::span<const std::u16string_view> path, std::u16string_view keyClass);
    void BeginKey(RegRoot root, std::u16string_view path, std::u16string_view keyClass);
    void Value(std::u16string_view name, uint32_t type, std::span<const uint8_t> data);
    const std::string& Text() const { return text_; }
    std::string Take() { return std::move(text_); }

  private:
    std::string text_;
    bool inKey_ = false;
};

// `"Name"=data` or `@=data`, without the line end; long hex data is wrapped with `\` continuations.
std::string FormatValueLine(std::u16string_view name, uint32_t type, std::span<const uint8_t> data);
// The part after `=`: `"text"`, `dword:0000000a` or `hex(N):..`. A string that would not read back byte
// for byte (no terminator, embedded zeros, line breaks) is written as hex(1):.
std::string FormatValueData(uint32_t type, std::span<const uint8_t> data);

// The UTF-16LE form with its BOM, as the platform's own tools write it.
std::string ToUtf16File(std::string_view utf8);

// "sz", "expand_sz", "multi_sz", "dword", "binary", "none" (also "REG_SZ" etc.) or a type number.
std::optional<uint32_t> ParseTypeName(std::string_view name);
std::string TypeName(uint32_t type);
// Data typed on a command line: text for the string types (multi_sz items separated by '\n'), a decimal
// or 0x number for dword, hex bytes ("01,02,ff", "01 02 ff" or "0102ff") for every other type.
std::optional<std::vector<uint8_t>> ParseTypedData(uint32_t type, std::string_view text);

}  // namespace lx
