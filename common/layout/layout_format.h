// The constants of the binary layout file (.ppk): a run of records ended by a word 0, then the name strings.
// Every reader of layout files and the layout compiler share these, so a file satisfies all of them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lxlayout {

// Record kinds that assign characters to the keys' slots; every other kind is a composition table whose
// kind is the dead-key id it composes.
inline constexpr uint16_t kKindNormal = 20;
inline constexpr uint16_t kKindShift = 21;
inline constexpr uint16_t kKindCaps = 22;
inline constexpr uint16_t kKindAltGr = 23;

// Flags value of an assignment record whose entries match keys by their virtual key.
inline constexpr uint16_t kFlagMatchVirtualKey = 2;

// A record's word count n (the words after it) must stay below this for every reader.
inline constexpr uint32_t kMaxRecordWords = 64;
// The keyboard module keeps at most this many composition tables; one more ends its reading.
inline constexpr size_t kMaxCompositionTables = 23;
// The name readers accept at most this many records before the word 0.
inline constexpr size_t kMaxNameRecords = 24;
// A name string read by the name readers must be shorter than this (the callers' buffers hold 64 WCHARs).
inline constexpr size_t kMaxNameChars = 64;

// Index of the name strings that follow the record run.
inline constexpr unsigned kNameIdentifier = 0;
inline constexpr unsigned kNameDisplayText = 1;

inline constexpr bool IsAssignmentKind(uint16_t kind) {
    return kind >= kKindNormal && kind <= kKindAltGr;
}

// A record's first word after the count: kind in the low half, flags in the high half.
inline constexpr uint16_t RecordKind(uint32_t word) {
    return static_cast<uint16_t>(word & 0xFFFFu);
}
inline constexpr uint16_t RecordFlags(uint32_t word) {
    return static_cast<uint16_t>(word >> 16);
}
// An entry: match value or base character in the low half, new character or result in the high half.
inline constexpr uint16_t EntryFirst(uint32_t word) {
    return static_cast<uint16_t>(word & 0xFFFFu);
}
inline constexpr uint16_t EntrySecond(uint32_t word) {
    return static_cast<uint16_t>(word >> 16);
}

inline constexpr uint32_t LoadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace lxlayout
