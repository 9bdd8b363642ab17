// The registry's text form: "Windows Registry Editor Version 5.00" files, read and written, and the older
// "REGEDIT4" files read.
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

// The code page that ParseRegText reads 8-bit text in when it is not UTF-8: the device's ANSI code page as
// GetACP answers it (1252 on a thread outside any device). kRegUtf8Only refuses such text instead, for
// files that this system wrote itself.
inline constexpr uint32_t kRegDeviceCodePage = 0;  // CP_ACP
inline constexpr uint32_t kRegUtf8Only = 65001;    // CP_UTF8

// Parses a whole file, "Windows Registry Editor Version 5.00" or "REGEDIT4". Its encoding is decided for the
// whole file: UTF-16 when it starts with a UTF-16 BOM, UTF-8 when it is well-formed UTF-8 (with or without
// a BOM), and otherwise 8-bit text in `ansiCodePage`. In a REGEDIT4 file that is not UTF-16, string data
// in hex (hex(1), hex(2), hex(7)) is 8-bit text too and is stored as UTF-16 with a terminator. Text that
// is none of these, or a UTF-16 file with an unpaired surrogate, is refused rather than replaced. Nothing
// is returned but the error when any line is malformed.
RegParseResult ParseRegText(std::string_view bytes, uint32_t ansiCodePage = kRegDeviceCodePage);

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
