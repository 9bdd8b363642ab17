// The applet's file and folder chooser: a tree of the device's folders (and the files a filter lets
// through) in a dialog built in memory, with the chosen path shortened to fit a line below the tree.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "lx/commctrl_treeview.h"
#include "lx/dialogs.h"
#include "lx/gdi.h"

namespace lxcpl {

// What the caller hands the chooser and what it hands back. The texts are zero-terminated and fixed in size
// so that the block can be filled the way the caller's own buffers are.
struct ChooserParams {
    HINSTANCE instance = nullptr;
    char16_t title[50] = {};          // drawn in the chooser's header
    char16_t filter[50] = {};         // extensions with their dots, by commas (".exe,.lnk"); empty: folders only
    char16_t path[260] = {};          // the chosen file or folder
    char16_t internalName[50] = {};   // kept for callers that save; the pages only pick
    DWORD chooseMode = 1;             // 1: pick an existing item
    DWORD shortTree = 0;              // non-zero makes the tree shorter
};

// Fills a fixed text field, cutting what does not fit.
void SetField(char16_t* field, size_t size, std::u16string_view text);
template <size_t N>
void SetField(char16_t (&field)[N], std::u16string_view text) {
    SetField(field, N, text);
}

// Runs the chooser modally over `owner`: 1 when Ok or Done took the chosen path, 0 when cancelled (the
// fields are then of no meaning to the caller).
int RunChooser(HINSTANCE instance, HWND owner, ChooserParams* params);

// The extension of a path from its last dot (empty without a dot), and whether it is one of the filter's
// comma-separated entries, compared without regard to case.
std::u16string_view ExtensionOf(std::u16string_view path);
bool ExtensionListed(std::u16string_view filter, std::u16string_view extension);

// Shortens a path to fit `width` pixels as `measure` counts them: a name too wide by itself is kept alone and
// cut from its front; otherwise the folders before the name are cut from their end, each cut marked "...".
std::u16string ShortenPath(std::u16string_view path, int width,
                           const std::function<int(std::u16string_view)>& measure);

// Adds the children of one tree item from `folder` (a path without the trailing backslash; empty for the
// root): every folder with a leading space and a child button, every file whose extension the filter lists,
// each with the system's small icon of the file, sorted by text. Returns the number of items added.
int FillChooserFolder(HWND tree, HTREEITEM parent, const std::u16string& folder, std::u16string_view filter);

// The path of a tree item: "\" and each name from the root down; the root alone is "\".
std::u16string ChooserItemPath(HWND tree, HTREEITEM item);

}  // namespace lxcpl
