// `lxppk import-xkb`: a layout source made from the XKB symbols of xkb-data and the Compose table of
// libx11-data, with keysym names mapped to Unicode through keysymdef.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lxppk {

// Keysym names and values with the Unicode character each stands for, read from keysymdef.h.
class KeysymTable {
  public:
    // Reads the header; false when it cannot be read.
    bool Load(const std::filesystem::path& header);
    // The character of a keysym written as a name, "Uxxxx" or a 0x number (0x100xxxx for Unicode);
    // nullopt for keysyms without one (dead keys, function keys, unknown names).
    std::optional<char32_t> Character(std::string_view keysym) const;
    size_t size() const { return byName_.size(); }

  private:
    std::map<std::string, uint32_t, std::less<>> byName_;
    std::map<uint32_t, char32_t> unicodeByValue_;
};

// The dead-key id of a dead keysym (dead_acute ...), with the Greek meaning of dead_acute and
// dead_diaeresis (Tonos, Dialytika) when greek is set; nullopt for any other keysym.
std::optional<uint16_t> DeadKeyOfKeysym(std::string_view keysym, bool greek);

// One key of the merged symbols: its group 1 keysyms by level (empty = none) and its explicit type.
struct XkbKey {
    std::vector<std::string> levels;
    std::string type;
};

struct XkbSymbols {
    std::map<std::string, XkbKey> keys;  // by key name without the angle brackets ("AE01")
    std::string name;                    // name[Group1]
};

// Reads section VARIANT (or the file's default section) of symbols file LAYOUT under dir, following its
// includes; an error text on failure.
std::optional<XkbSymbols> ReadXkbSymbols(const std::filesystem::path& dir, const std::string& layout,
                                         const std::string& variant, std::string& error);

struct ComposePair {
    std::string deadKeysym;
    std::string baseKeysym;
    std::u32string result;
};

// The two-key sequences of a Compose file that begin with a dead keysym.
std::optional<std::vector<ComposePair>> ReadDeadKeyCompose(const std::filesystem::path& file,
                                                           std::string& error);

struct ImportOptions {
    std::string layout;  // "cz" or "cz(qwerty)"
    std::filesystem::path symbolsDir = "/usr/share/X11/xkb/symbols";
    std::filesystem::path composeFile = "/usr/share/X11/locale/en_US.UTF-8/Compose";
    std::filesystem::path keysymHeader = "/usr/include/X11/keysymdef.h";
    std::optional<std::string> id;    // default: the symbols' name
    std::optional<std::string> text;  // default: the symbols' name
};

struct ImportResult {
    std::optional<std::string> source;  // the layout source, when the import worked
    std::vector<std::string> warnings;  // what was left out and why
    std::string error;
};

// Which xkb key feeds each grid character key, by (row, key) in the grid.
struct XkbKeyPlace {
    const char* xkbName;
    int row;
    int index;
};
const std::vector<XkbKeyPlace>& XkbKeyPlaces();

ImportResult ImportXkb(const ImportOptions& options);

}  // namespace lxppk
