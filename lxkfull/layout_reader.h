// Layouts applied to the key grid: the composition tables, reading a layout file's record run into the
// grid's character slots, and the rule that picks a key's character for the modifier state and dead key.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "keygrid.h"
#include "layout_format.h"
#include "layout_names.h"

namespace lxkfull {

using lxlayout::ByteReader;

// A dead key's compositions, in file order: (base character, result).
struct CompositionTable {
    uint16_t deadKey = 0;
    std::vector<std::pair<uint16_t, uint16_t>> pairs;
};

// The grid's characters and the composition tables of the loaded layout.
struct LayoutState {
    KeyGrid grid = MakeKeyGrid();
    std::vector<CompositionTable> tables;  // in load order, at most 23

    // Refills every non-function key's slots from its labels and frees the composition tables.
    void ResetCharacters();
};

enum class LayoutReadStatus {
    kOk,             // the word 0 ended the record run
    kCannotOpen,     // the file could not be opened
    kShortRead,      // the file ended inside the record run
    kRecordTooLong,  // a record of 64 words or more
    kTooManyTables,  // a 24th composition table
    kNoMemory,
};

struct LayoutReadResult {
    LayoutReadStatus status = LayoutReadStatus::kOk;
    size_t records = 0;  // records applied before the reading ended
    bool Ok() const { return status == LayoutReadStatus::kOk; }
};

const char* LayoutReadStatusName(LayoutReadStatus status);

// Resets the characters, then applies the record run; on failure what was read so far stays in force.
LayoutReadResult ReadLayoutFile(LayoutState& state, const ByteReader& read);
LayoutReadResult ReadLayoutFile(LayoutState& state, std::span<const uint8_t> file);
// The same from a device file opened for reading, shared for reading; runs inside a device process.
LayoutReadResult ReadLayoutFileFromPath(LayoutState& state, const char16_t* devicePath);

// The text a key sends or shows (one character, or a function key's label) for the modifier state,
// updating the pending dead key. A position beyond the grid gives an empty text and leaves it alone.
std::u16string CharacterOfKey(const LayoutState& state, int row, int key, uint32_t modifierState,
                              uint16_t& pendingDeadKey, bool capital);

}  // namespace lxkfull
