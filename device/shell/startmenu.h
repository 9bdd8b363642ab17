// The Start menu: the popup that a tap on the taskbar's start icon opens, listing the shortcuts and folders
// of \Windows\Start Menu by their names, and the shell's fixed texts from its resource library.
#pragma once

#include <string>
#include <vector>

#include "lx/base.h"

namespace lx::shell {

// One entry of a Start-menu folder as the menu shows it: a shortcut (by its file name without ".lnk") or a
// folder (a submenu).
struct StartEntry {
    std::u16string name;
    std::u16string path;  // the shortcut file or the folder
    bool folder = false;
    bool rom = false;  // a file of the factory image
};

// The entries of a folder of the Start menu: its folders first, then its shortcuts, each group in the order
// of their names ignoring letter case. Hidden and system files and files that are not shortcuts are left
// out. Thread of a device process.
std::vector<StartEntry> StartFolderEntries(const std::u16string& folder);

// Opens the Start menu below the start icon, runs it until an entry is chosen or it closes, and opens what
// was chosen: the Today screen, or a shortcut through the shell. `owner` is the taskbar; `below` is the
// taskbar's rectangle on the screen, which the menu does not cover. Taskbar thread.
void RunStartMenu(HWND owner, const RECT& below);

// A text of the shell's resource library (shellres.dll, translated by the platform's MUI when it is on), or
// `fallback` when the library or the string is missing. Thread of a device process.
std::u16string ShellText(UINT id, const char16_t* fallback);

}  // namespace lx::shell
