// Dialog templates as resource compilers write them (the DIALOG and the DIALOGEX form), read into a copy
// that owns its strings, so that a dialog does not depend on the memory or the module its template came from.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lx/base.h"

namespace lx::user {

// A name or an ordinal as templates hold them (0xFFFF followed by the number); ordinal 0 with an empty name
// means none.
struct NameOrOrdinal {
    std::u16string name;
    WORD ordinal = 0;
    bool IsOrdinal() const { return ordinal != 0; }
    bool Empty() const { return ordinal == 0 && name.empty(); }
};

struct DialogItemTemplate {
    DWORD helpId = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD id = 0;
    NameOrOrdinal cls;   // ordinals 0x80..0x85 are the standard controls
    NameOrOrdinal text;  // an ordinal names a picture (statics) by number
    // The creation data with its leading size word, as a control's WM_CREATE receives it; empty for none.
    std::vector<uint8_t> data;
};

struct DialogTemplate {
    bool extended = false;
    DWORD helpId = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    NameOrOrdinal menu;
    NameOrOrdinal cls;
    std::u16string title;
    bool hasFont = false;  // DS_SETFONT: the fields below are set
    WORD pointSize = 0;
    WORD weight = 0;
    BYTE italic = 0;
    BYTE charset = 0;
    std::u16string face;
    std::vector<DialogItemTemplate> items;
    size_t size = 0;  // bytes read, to the end of the last item
};

// Reads a template of at most bytes.size() bytes. Nullopt for one cut short, whose item count or strings
// run past its end, or whose creation data claims more bytes than there are; nothing is read out of range.
std::optional<DialogTemplate> ParseDialogTemplate(std::span<const uint8_t> bytes);

// The class name of a standard control's ordinal (0x80 "BUTTON" .. 0x85 "COMBOBOX"), empty for others.
std::u16string ClassOfOrdinal(WORD ordinal);

}  // namespace lx::user
