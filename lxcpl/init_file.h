// The init file that ships with the installation (init\init.txt below the install directory): a UTF-16LE
// text of sections, each `@name;` followed by lines whose fields are closed by ';' and whose last field is
// followed by CR LF. The install applies its regional sections, copies files out of init\ and imports key
// dumps; the removal sets the old locale back and deletes the files its `delete` lines name.
//
// The file is outside input: lines that would reach outside the install directory's init\ folder, climb
// with .., or build a path over the platform's 260 characters are skipped, and nothing is ever cut to fit.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lx/base.h"

namespace lxcpl {

// The longest path the platform takes, without its terminator.
inline constexpr size_t kMaxPathChars = 259;
// The longest init file read; a larger one is not an init file the product ships.
inline constexpr size_t kMaxInitFileBytes = 1u << 20;
// Time-zone names hold at most this many characters.
inline constexpr size_t kMaxZoneNameChars = 31;
// One dialing location's strings, their zeros and the final zero.
inline constexpr size_t kMaxDialingChars = 260;

struct InitLine {
    std::vector<std::u16string> fields;
};
using InitSection = std::vector<InitLine>;

// The reader over the file's text. `#x` reads as x in fields, a header is `@`, the exact name and ';' at the
// first character or at any '@' not escaped, blank lines and lines that begin with // are skipped, and a
// line that begins with '@' ends the section. A line whose last field has no closing ';' runs on into the
// next line: its CR LF separates two fields of the same line.
class InitFile {
  public:
    explicit InitFile(std::u16string_view text) : text_(text) {}
    // The lines of the first section of that name; nothing when no header names it.
    std::optional<InitSection> Section(std::u16string_view name) const;

  private:
    std::u16string_view text_;
};

// The text of little-endian UTF-16 bytes (an odd last byte is dropped).
std::u16string InitTextOfBytes(const void* bytes, size_t size);

// Numbers of the init file: hexadecimal with an optional 0x (any other character a 0 digit), and decimal
// as the standard conversion reads them (leading blanks, a sign, digits up to the first other character).
DWORD ParseInitHex(std::u16string_view text);
long ParseInitDecimal(std::u16string_view text);

// A dialing line's multi-string (each further field with its zero, then one more zero); nothing when the
// location name is empty or the strings do not fit kMaxDialingChars.
std::optional<std::u16string> DialingList(const InitLine& line);

// What the install's sections left for the steps after them.
struct InitOutcome {
    bool found = false;                 // an init file was read
    std::optional<DWORD> muiLanguage;  // the `mui` section's language, when it has one
};

// Applies the install-time sections (lcid, mui, abook, pie, tzone, clock, dialing, copy, registry) of the
// init file of `installDir`: init\init.txt, else init.txt.
InitOutcome ApplyInstallSections(const std::u16string& installDir);
// Applies the removal sections (lcid_def, then delete). False when there is no init file.
bool ApplyRemovalSections(const std::u16string& installDir);

// The applying of an already read file, for the reader's tests and the fuzz target.
InitOutcome ApplyInstallSections(const InitFile& file, const std::u16string& installDir);
void ApplyRemovalSections(const InitFile& file);

}  // namespace lxcpl
