// The character map: a full-screen window with a grid of Unicode ranges, whose chosen characters, date and
// time collect in an edit box that goes to the clipboard when the window is closed with OK.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "lx/user.h"

namespace lxcpl {

struct CharGroup {
    const char16_t* name;
    char16_t first;
    char16_t last;  // inclusive
};

inline constexpr int kCharGroups = 31;
inline constexpr int kGridCells = 8;  // columns and rows of the grid
inline constexpr const char16_t* kCharmapClass = u"CHARMAPCLS";

// Control ids of the window.
inline constexpr int kCharmapFontLabel = 17;
inline constexpr int kCharmapFontList = 12;
inline constexpr int kCharmapGroupLabel = 18;
inline constexpr int kCharmapGroupList = 19;
inline constexpr int kCharmapEdit = 14;
inline constexpr int kCharmapDate = 15;
inline constexpr int kCharmapTime = 16;
inline constexpr int kCharmapPreview = 20;

// The groups in the order of the group list.
const std::array<CharGroup, kCharGroups>& CharGroups();

// The last scroll position of a group, in rows of eight: (last - first) / 8 - 7, not below 0.
int GroupScrollMax(const CharGroup& group);

// The byte 128..255 that code page 1250 maps to `ch`, the code itself below 128, and the code itself when
// the code page has no byte for it.
unsigned AnsiCode(char16_t ch);

// A cell of the grid: column and row 0..7.
struct GridCell {
    int column = 0;
    int row = 0;
    bool operator==(const GridCell&) const = default;
};

// The cell under a point of the grid rectangle (edges included; the right and bottom edge count as the
// last column and row), or none when the point is outside.
std::optional<GridCell> CellAt(const RECT& grid, POINT pt);

// The code a cell shows at a scroll position, or none past the group's last code.
std::optional<char16_t> CellCode(const CharGroup& group, int scroll, GridCell cell);

// Where the preview box of a cell goes: two cells wide and high around the cell, kept inside the grid.
RECT PreviewRect(const RECT& grid, GridCell cell);

// The title while a character is touched: string 136 filled with the character, its code and its ANSI code
// (in hexadecimal), the English format when a translation's directives differ from it.
std::u16string CharTitle(char16_t ch);

// Runs the window until it closes and returns what unregistering its class gave; a second call while the
// window is open brings it to the front and returns 0.
int RunCharmap();

}  // namespace lxcpl
