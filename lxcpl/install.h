// The installation entry points of the applet: Install (after the installer copied the product's files),
// Deinstall (before it removes them) and FinalClean (after), with the path rules they share: a folder is
// removed only when it lies inside the product's own folders.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lx/user.h"

namespace lxcpl {

// An absolute device path with '/' folded to '\', repeated separators folded, "." dropped and ".." taken
// back one folder; no trailing separator (the root is "\"). Nothing for a relative path, a drive or stream
// colon, a wildcard, or a ".." that would climb above the root.
std::optional<std::u16string> NormalisePath(std::u16string_view path);
// Whether `path` is `folder` or lies below it; both normalised first, letter case ignored.
bool PathWithin(std::u16string_view path, std::u16string_view folder);
// Whether a path lies inside a product folder: after normalising, two of its folders in a row are
// "Talvero" and "Lexora" (letter case ignored), so "...\Talvero\LexoraOld" and paths that climb out with
// ".." do not qualify.
bool InProductFolder(std::u16string_view path);

// Removes `folder` (joined with `sub` when given) with all its files and subfolders, when the result lies
// inside a product folder; false when the path does not qualify. Read-only files are made normal first.
bool RemoveProductFolder(const std::u16string& folder, const std::u16string& sub = {});

// The number of layout slots the Active key names: its values "1", "2", ... in a row, each a non-empty
// string; other values (the default input method's name among them) do not count.
int CountActiveSlots();
// Deletes the sixteen slot classes of the product's input method under HKEY_CLASSES_ROOT CLSID.
void DeleteSlotClasses();
// Deletes a key with everything below it, subkeys depth-first from the highest index down; creates
// nothing. False when the key is not there.
bool DeleteKeyTree(HKEY root, const std::u16string& path);

// The exports' work. Install returns 1 when the user asked for an immediate soft reset.
int Install(HWND owner);
// Deinstall remembers the install directory it worked on, for a FinalClean without one.
int Deinstall();
// `installDir`: the folder the installer named to the setup hook; null for the one Deinstall used, else
// the product key's (read without creating it), else the standard folder.
int FinalClean(const char16_t* installDir);

// The saved Today theme and colours (kept below the product key between install and removal).
inline constexpr const char16_t* kSavedThemeKey = u"SOFTWARE\\Talvero\\Lexora\\SavedTheme";
inline constexpr const char16_t* kProviderTheme = u"\\windows\\providerth.tsk";

}  // namespace lxcpl
