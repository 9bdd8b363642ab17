// The full-screen keyboard's key grid: one fixed arrangement of keys compiled into the module, its flag
// bits, the named keys that gestures use, the sticky modifiers, scaling to the screen and hit testing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lx/base.h"

namespace lxkfull {

// Key flag bits.
inline constexpr uint32_t kKeyVirtualKeyMask = 0x000000FFu;
inline constexpr uint32_t kKeyLayout = 0x00000800u;           // releasing it switches to the next layout
inline constexpr uint32_t kKeyModifierMask = 0x000FF000u;     // the modifier-state bits the key toggles
inline constexpr uint32_t kKeyVirtualKeyEvent = 0x01000000u;  // sent as a virtual-key event
inline constexpr uint32_t kKeyCodeCharacter = 0x02000000u;    // sent as a message whose character is its vk
inline constexpr uint32_t kKeyNoCharacter = 0x08000000u;      // the message carries the no-character flag
inline constexpr uint32_t kKeyLocked = 0x10000000u;           // a locking (not sticky) modifier
inline constexpr uint32_t kKeyModifier = 0x20000000u;         // changes the modifier state at pen-down
inline constexpr uint32_t kKeyFunction = 0x40000000u;         // character slots unused, label drawn as is

// Modifier-state bits (inside kKeyModifierMask).
inline constexpr uint32_t kModShift = 0x00080000u;
inline constexpr uint32_t kModCaps = 0x00004000u;
inline constexpr uint32_t kModCtrl = 0x00040000u;
inline constexpr uint32_t kModAlt = 0x00010000u;
inline constexpr uint32_t kModAltGr = 0x00008000u;

inline constexpr size_t kRowCount = 8;
inline constexpr size_t kMaxKeysPerRow = 12;
// The plane the grid's design units are given in.
inline constexpr int32_t kDesignLongSide = 320;
inline constexpr int32_t kDesignShortSide = 240;

// The character slots of a key, in the grid's order.
enum Slot : size_t { kSlotNormal = 0, kSlotShift = 1, kSlotCaps = 2, kSlotAltGr = 3, kSlotCount = 4 };

// A key's place in the grid.
struct KeyPos {
    int row = 0;
    int index = 0;
    friend bool operator==(const KeyPos&, const KeyPos&) = default;
};

// A rectangle in design units of the 320 x 240 plane.
struct DesignBox {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct Key {
    std::u16string label;                       // never absent; empty for keys that show an icon
    std::optional<std::u16string> secondLabel;  // none for most function keys
    uint32_t flags = 0;
    DesignBox design;       // as compiled in
    RECT rect{0, 0, 0, 0};  // left, top, right, bottom in pixels once ScaleGrid has run
    uint16_t pictureStyle = 0;
    uint16_t icon = 0;                         // 0 = none, else the 1-based cell of the skin's icon strip
    uint16_t unused = 0;                       // a word without effect
    std::array<uint16_t, kSlotCount> slots{};  // normal, Shift, Caps, AltGr

    uint8_t VirtualKey() const { return static_cast<uint8_t>(flags & kKeyVirtualKeyMask); }
    bool IsFunction() const { return (flags & kKeyFunction) != 0; }
    // The keys whose slots the layout sets and the character rule uses.
    bool IsCharacterKey() const { return !IsFunction() && !label.empty(); }
};

struct KeyGrid {
    std::array<std::vector<Key>, kRowCount> rows;

    // Bounded access: a row or key beyond the grid gives nullptr.
    Key* At(int row, int index);
    const Key* At(int row, int index) const;
    Key* At(KeyPos pos) { return At(pos.row, pos.index); }
    const Key* At(KeyPos pos) const { return At(pos.row, pos.index); }
    uint16_t KeyCount(int row) const;
};

// The compiled-in grid in design units, characters reset from the labels.
KeyGrid MakeKeyGrid();

// Places of the special keys.
inline constexpr KeyPos kLayoutKeyPos{7, 2};
inline constexpr KeyPos kShiftKeyPos{6, 0};
inline constexpr KeyPos kCapsKeyPos{6, 1};
inline constexpr KeyPos kDisplayKeyPos{0, 2};

// Named keys that gestures use: 0 Enter, 1 space, 2 backspace, 3 and 4 Shift, 5 Tab, 6 up, 7 down,
// 8 left, 9 right.
inline constexpr size_t kNamedKeyCount = 10;
inline constexpr std::array<KeyPos, kNamedKeyCount> kNamedKeys{
    {{4, 11}, {6, 2}, {0, 4}, {6, 0}, {6, 0}, {1, 0}, {1, 1}, {1, 2}, {0, 1}, {0, 3}}};
// std::nullopt for a name beyond the list.
std::optional<KeyPos> NamedKey(size_t name);

// The sticky modifiers: every key, in row and key order, with the modifier bit and without the locked
// bit; at most 10.
inline constexpr size_t kMaxStickyKeys = 10;
std::vector<KeyPos> BuildStickyList(const KeyGrid& grid);

// Fills every key's pixel rectangle from its design box for a screen with long side L and short side S:
// left = x*L/320, top = y*S/240, right = left + w*L/320, bottom = top + h*S/240, each product truncated.
void ScaleGrid(KeyGrid& grid, int32_t longSide, int32_t shortSide);

// The first key, in row and key order, whose scaled rectangle contains the point, edges included.
std::optional<KeyPos> KeyAtPoint(const KeyGrid& grid, int32_t x, int32_t y);

// Refills every non-function key's slots from its labels: normal = label's first character, Shift and
// Caps = second label's first character, AltGr = 0.
void ResetKeyCharacters(KeyGrid& grid);

// Look-ups for tools that name keys. Each gives the first key in row and key order.
std::optional<KeyPos> FindKeyByVirtualKey(const KeyGrid& grid, uint8_t virtualKey);
// Matches the label or the second label exactly.
std::optional<KeyPos> FindKeyByLabel(const KeyGrid& grid, std::u16string_view label);
// Every character key in row and key order.
std::vector<KeyPos> CharacterKeys(const KeyGrid& grid);

// Dead keys: slot values 1 to 18 are dead-key ids; 0 is "no character".
inline constexpr uint16_t kDeadKeyLimit = 19;  // values below this are dead keys (or 0)
inline constexpr bool IsDeadKey(uint16_t value) {
    return value < kDeadKeyLimit;
}
// The character sent and drawn in place of a dead key; a space for 0 and for id 18, which has no mark.
char16_t DeadKeyDisplayChar(uint16_t id);

}  // namespace lxkfull
