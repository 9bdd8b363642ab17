// Skin packages for the settings pages: the skin lists (each package by the name its descriptor gives it,
// only the variant of the screen's resolution) and the installation of a package as the input panel
// keyboard's current skin in thmcur\, which ThemeProvide offers to other components.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lx/user.h"

namespace lxcpl {

// A list entry is the display name, this many spaces, '#' and the package's file name; the spaces push the
// file name out of the visible part of the list.
inline constexpr size_t kSkinEntrySpaces = 66;
// The longest entry, without its terminator; a longer display name is cut to fit.
inline constexpr size_t kSkinEntryChars = 511;

struct SkinPackage {
    std::u16string file;  // file name within the skin folder
    std::u16string name;  // the descriptor's Head/Name
};

// The entry of a package, the display name cut so that the entry fits kSkinEntryChars; nothing when even an
// empty name would not fit or the file name holds a '#', which could not be read back.
std::optional<std::u16string> MakeSkinEntry(std::u16string_view name, std::u16string_view file);
// The file name of an entry: the text after its last '#'; empty when there is none.
std::u16string SkinFileOfEntry(std::u16string_view entry);

// The packages of a skin folder (given with or without its trailing backslash) for the resolution, in the
// order of the file search, each with the Name of its descriptor's Head section; packages that cannot be
// read or name nothing are left out.
std::vector<SkinPackage> ListSkins(const std::u16string& folder, bool hiRes);
// The Name of a package's descriptor (first Head/Name entry, letter case counts); nothing when the package
// or its descriptor cannot be read. The package's central directory is read once.
std::optional<std::u16string> ReadSkinName(const char16_t* package);

// Fills a drop-down list (combo box) with the entries of a skin folder and selects the entry whose file name
// equals `current`. Returns the number of entries added.
int FillSkinList(HWND list, const std::u16string& folder, bool hiRes, const std::u16string& current);
// Selects the entry of a file name; false when the list has none.
bool SelectSkinFile(HWND list, const std::u16string& file);
// The file name of the list's selected entry; empty when nothing with a '#' is selected.
std::u16string SelectedSkinFile(HWND list);

enum class SkinMode { Install, Remove };
// Empties the current-skin folder (the install directory's thmcur\); in install mode creates it and
// unpacks the package's top-level entries into it, in remove mode removes the folder. Returns 0, or the
// first entry's error (UNZ_ERRNO when the package cannot be opened).
int InstallSkin(const char16_t* package, SkinMode mode);

}  // namespace lxcpl
