// The applet's process-wide state and the install-directory paths every page builds.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "lx/user.h"

namespace lxcpl {

// The kinds of page, in the order of the page table; a page's kind is its property-sheet lParam and the
// index of its page-object slot.
enum PageKind : int {
    kPageGeneral = 0,
    kPageKeyboard = 1,
    kPageFullScreen = 2,
    kPageNumeric = 3,
    kPageSuggest = 4,
    kPageOptions = 5,
    kPageGestures = 6,
    kPageFunctions = 7,
    kPageKinds = 8,
};

struct PageObject;

// One row of the page table.
struct PageRow {
    int dialog = 0;
    int title = 0;
    DLGPROC proc = nullptr;
    PageKind kind = kPageGeneral;
};

struct CplState {
    CplState() = default;
    // A process that ends with a sheet still open (a soft reset, the device shut down) frees the pages it
    // never released; the device runs that clean-up as its own, so the pages may still call the platform.
    ~CplState();
    CplState(const CplState&) = delete;
    CplState& operator=(const CplState&) = delete;

    HINSTANCE instance = nullptr;
    int edition = 0;
    std::u16string title;
    bool hiRes = false;
    HWND cplWindow = nullptr;
    int openCount = 0;
    std::vector<PageRow> pageTable;
    std::array<PageObject*, kPageKinds> pages{};
    // Set by a page whose saved change needs a soft reset; read at the final clean-up, never cleared.
    bool resetNeeded = false;
};

CplState& State();

// The edition from the local machine's Mode2 (1..4), else 3.
int ReadEdition();
// The product title for an edition, from the library's strings.
std::u16string ProductTitle(HINSTANCE instance, int edition);
// The screen's horizontal logical resolution is 192 or more.
bool ScreenIsHiRes();
// Library load: instance, edition, title and high-resolution mode.
void InitState(HINSTANCE instance);

// The install directory: the default value of the product key, or the standard folder when it is empty.
std::u16string InstallDir();
// `left` and `right` joined with exactly one backslash at the seam.
std::u16string JoinPath(const std::u16string& left, const std::u16string& right);
// A path below the install directory, read afresh.
std::u16string InstallPath(const std::u16string& sub);

// A string of the library (empty when missing), cut to `max` characters.
std::u16string LoadText(UINT id, int max = 1024);

}  // namespace lxcpl
