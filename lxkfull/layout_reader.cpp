/*
 * Turns a layout file's run of counted records into key characters and composition tables, and
 * picks a key's text from them. A read first resets LayoutState, then ReadRecords changes it in
 * place record by record, filling grid slots or adding tables. CharacterOfKey later uses both, and
 * the dead key waiting for its base character lives in a variable the caller keeps between
 * presses.
 */
#include "layout_reader.h"

#include <array>
#include <new>

#include "lx/files.h"
#include "lx/kernel.h"

namespace lxkfull {

namespace {

using lxlayout::EntryFirst;
using lxlayout::EntrySecond;

// Whether an assignment entry's match value names this key for the record's kind.
bool Matches(const Key& key, uint16_t kind, bool byVirtualKey, uint16_t match) {
    // AltGr entries match by virtual key whatever the flag says, because no label holds a key's
    // AltGr character.
    if (kind == lxlayout::kKindAltGr || byVirtualKey) return match == key.VirtualKey();
    if (kind == lxlayout::kKindShift)
        return key.secondLabel && !key.secondLabel->empty() && match == (*key.secondLabel)[0];
    // Indexing is in range because Assign passes only character keys, whose label is not empty.
    return match == key.label[0];
}

// Sets the slot of the record's kind on the first character key that matches; others are ignored.
void Assign(KeyGrid& grid, uint16_t kind, bool byVirtualKey, uint16_t match, uint16_t character) {
    // Relies on the assignment kinds being numbered in Slot order: the kind one above kKindNormal
    // writes slot 1, Shift.
    const size_t slot = kind - lxlayout::kKindNormal;
    for (auto& row : grid.rows) {
        for (Key& key : row) {
            if (!key.IsCharacterKey() || !Matches(key, kind, byVirtualKey, match)) continue;
            key.slots[slot] = character;
            // Stopping here means that of two keys with the same match value only the first in row
            // order is set.
            return;
        }
    }
}

// A record is a count n and then n words, one head and n - 1 entries: n = 3 reads 12 more bytes
// and yields two entries. A count of 0 ends the run.
LayoutReadResult ReadRecords(LayoutState& state, const ByteReader& read) {
    LayoutReadResult result;
    std::array<uint8_t, lxlayout::kMaxRecordWords * 4> body;
    for (;;) {
        uint8_t countBytes[4];
        if (read(countBytes, sizeof countBytes) != sizeof countBytes) {
            result.status = LayoutReadStatus::kShortRead;
            return result;
        }
        const uint32_t n = lxlayout::LoadLe32(countBytes);
        if (n == 0) return result;
        // Also keeps the read below inside body, since n * 4 stays under the array's size.
        if (n >= lxlayout::kMaxRecordWords) {
            result.status = LayoutReadStatus::kRecordTooLong;
            return result;
        }
        const size_t bytes = n * 4;
        if (read(body.data(), bytes) != bytes) {
            result.status = LayoutReadStatus::kShortRead;
            return result;
        }
        const uint32_t head = lxlayout::LoadLe32(body.data());
        const uint16_t kind = lxlayout::RecordKind(head);
        // Cannot wrap, as n is at least 1 here; n = 1 is a head without entries.
        const size_t entries = n - 1;
        if (lxlayout::IsAssignmentKind(kind)) {
            const bool byVirtualKey = lxlayout::RecordFlags(head) == lxlayout::kFlagMatchVirtualKey;
            for (size_t i = 0; i < entries; ++i) {
                const uint32_t entry = lxlayout::LoadLe32(body.data() + 4 * (i + 1));
                Assign(state.grid, kind, byVirtualKey, EntryFirst(entry), EntrySecond(entry));
            }
        } else {
            // Tested before the table is built, so a refused record leaves the list as it was.
            if (state.tables.size() >= lxlayout::kMaxCompositionTables) {
                result.status = LayoutReadStatus::kTooManyTables;
                return result;
            }
            CompositionTable table;
            // Outside the assignment kinds, the kind itself is the dead key's id.
            table.deadKey = kind;
            table.pairs.reserve(entries);
            for (size_t i = 0; i < entries; ++i) {
                const uint32_t entry = lxlayout::LoadLe32(body.data() + 4 * (i + 1));
                table.pairs.emplace_back(EntryFirst(entry), EntrySecond(entry));
            }
            state.tables.push_back(std::move(table));
        }
        ++result.records;
    }
}

}  // namespace

void LayoutState::ResetCharacters() {
    ResetKeyCharacters(grid);
    tables.clear();
    // clear() alone keeps the vector's capacity; this asks for it to be released.
    tables.shrink_to_fit();
}

const char* LayoutReadStatusName(LayoutReadStatus status) {
    switch (status) {
        case LayoutReadStatus::kOk:
            return "ok";
        case LayoutReadStatus::kCannotOpen:
            return "cannot open";
        case LayoutReadStatus::kShortRead:
            return "short read";
        case LayoutReadStatus::kRecordTooLong:
            return "record of 64 words or more";
        case LayoutReadStatus::kTooManyTables:
            return "more than 23 composition tables";
        case LayoutReadStatus::kNoMemory:
            return "no memory";
    }
    return "unknown";
}

LayoutReadResult ReadLayoutFile(LayoutState& state, const ByteReader& read) {
    state.ResetCharacters();
    try {
        return ReadRecords(state, read);
    } catch (const std::bad_alloc&) {
        return {LayoutReadStatus::kNoMemory, 0};
    } catch (...) {
        // A reader callback that throws counts as a failed read.
        return {LayoutReadStatus::kShortRead, 0};
    }
}

LayoutReadResult ReadLayoutFile(LayoutState& state, std::span<const uint8_t> file) {
    return ReadLayoutFile(state, lxlayout::SpanReader(file));
}

LayoutReadResult ReadLayoutFileFromPath(LayoutState& state, const char16_t* devicePath) {
    // Done before the file is tried, so a layout that cannot be opened leaves the label characters
    // and not the previous layout's.
    state.ResetCharacters();
    if (devicePath == nullptr) return {LayoutReadStatus::kCannotOpen, 0};
    HANDLE file = CreateFileW(devicePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {LayoutReadStatus::kCannotOpen, 0};
    const LayoutReadResult result = ReadLayoutFile(state, lxlayout::HandleReader(file));
    CloseHandle(file);
    return result;
}

std::u16string CharacterOfKey(const LayoutState& state, int row, int key, uint32_t modifierState,
                              uint16_t& pendingDeadKey, bool capital) {
    const Key* k = state.grid.At(row, key);
    if (k == nullptr) return {};
    if (k->IsFunction()) return k->label;

    // Shift wins over Caps, and Caps or capital wins over AltGr.
    size_t slot = kSlotNormal;
    if (modifierState & kModShift)
        slot = kSlotShift;
    else if ((modifierState & kModCaps) || capital)
        slot = kSlotCaps;
    else if (modifierState & kModAltGr)
        slot = kSlotAltGr;
    uint16_t value = k->slots[slot];
    // An unassigned slot falls back to the label: AltGr on a key labelled q gives q. With no label
    // the value stays 0, which IsDeadKey accepts, so a space comes back and nothing is pending.
    if (value == 0) value = k->label.empty() ? 0 : static_cast<uint16_t>(k->label[0]);

    if (IsDeadKey(value)) {
        // Replaces a dead key already waiting; the two are not composed.
        pendingDeadKey = value;
        return std::u16string(1, DeadKeyDisplayChar(value));
    }
    const uint16_t old = pendingDeadKey;
    // Cleared before the search, so a base character without a pair is returned alone and the dead
    // key is spent.
    pendingDeadKey = 0;
    if (old == 0) return std::u16string(1, static_cast<char16_t>(value));
    for (const CompositionTable& table : state.tables) {
        if (table.deadKey != old) continue;
        for (const auto& [base, result] : table.pairs) {
            if (base != value) continue;
            if (IsDeadKey(result)) {
                // A composition may itself give a dead key, which then waits for the next
                // character.
                pendingDeadKey = result;
                return std::u16string(1, DeadKeyDisplayChar(result));
            }
            return std::u16string(1, static_cast<char16_t>(result));
        }
    }
    return std::u16string(1, static_cast<char16_t>(value));
}

}  // namespace lxkfull
