// The Gestures page's table of actions and how a stored gesture value maps to a row of it and back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace lxcpl {

// One action a stroke direction can be bound to: its name (a string of the library), its kind (0 a key,
// 2 an accent) and code, and the sample character shown beside the list (0 for none).
struct GestureAction {
    unsigned text;
    uint16_t kind;
    uint16_t code;
    char16_t sample;
};

inline constexpr int kGestureDirections = 8;
inline constexpr uint32_t kGestureEnabledBit = 0x10000;

// Every list holds all 25 actions in this order.
extern const std::array<GestureAction, 25> kGestureActions;

// The row data of an action: kind x 65536 + code.
constexpr uint32_t GestureRowData(const GestureAction& a) { return uint32_t(a.kind) * 65536u + a.code; }

// The row of the action a stored value names (code in bits 0..15, kind in bits 16..31 with the enabled bit
// cleared), or none when the value names no action.
std::optional<int> GestureRow(uint32_t value);

// The value stored for a row: its code, its kind and the enabled bit.
uint32_t GestureValue(int row, bool enabled);

}  // namespace lxcpl
