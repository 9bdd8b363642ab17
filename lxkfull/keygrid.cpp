/*
 * Builds the on-screen keyboard as a fixed table of key rows and answers where a key is.
 * MakeKeyGrid lays the keys out in design units, and ScaleGrid turns those boxes into the
 * rectangles that KeyAtPoint tests, so scaling has to come before hit testing. A key is known by
 * its row and its index in that row, which is why inserting or moving a table entry changes what
 * stored positions refer to. Searches run row by row and return the first match, or nullopt.
 */
#include "keygrid.h"

namespace lxkfull {

namespace {

constexpr uint32_t kFn = kKeyFunction;

Key FunctionKey(std::u16string label, uint32_t flags, DesignBox box, uint16_t style, uint16_t icon) {
    Key key;
    // Keys that show an icon carry an empty second label; the others have none.
    if (label.empty()) key.secondLabel = u"";
    // Moved only after the emptiness test, because a moved-from string has no dependable content.
    key.label = std::move(label);
    // ProcessKey posts a character for a function key only if kKeyCodeCharacter is set as well.
    key.flags = kFn | flags;
    key.design = box;
    key.pictureStyle = style;
    key.icon = icon;
    return key;
}

// A row of character keys: label and second label of one character each, x = 4 + 26 * key.
std::vector<Key> CharacterRow(std::u16string_view labels, std::u16string_view secondLabels,
                              std::initializer_list<uint8_t> virtualKeys, int32_t y) {
    // Both label strings need at least as many characters as there are virtual keys, since the
    // loop counts the keys and indexes the labels unchecked.
    std::vector<Key> row;
    size_t i = 0;
    for (uint8_t vk : virtualKeys) {
        Key key;
        key.label = std::u16string(1, labels[i]);
        key.secondLabel = std::u16string(1, secondLabels[i]);
        // With no function or event flag set, ProcessKey takes the character path; the virtual key
        // only lets hardware keys find this one.
        key.flags = vk;
        key.design = {4 + 26 * static_cast<int32_t>(i), y, 26, 35};
        key.pictureStyle = 3;
        row.push_back(std::move(key));
        ++i;
    }
    return row;
}

}  // namespace

Key* KeyGrid::At(int row, int index) {
    if (row < 0 || static_cast<size_t>(row) >= kRowCount) return nullptr;
    auto& keys = rows[static_cast<size_t>(row)];
    if (index < 0 || static_cast<size_t>(index) >= keys.size()) return nullptr;
    // Points into the row's vector, so adding keys to that row can invalidate it.
    return &keys[static_cast<size_t>(index)];
}

const Key* KeyGrid::At(int row, int index) const {
    return const_cast<KeyGrid*>(this)->At(row, index);
}

uint16_t KeyGrid::KeyCount(int row) const {
    if (row < 0 || static_cast<size_t>(row) >= kRowCount) return 0;
    return static_cast<uint16_t>(rows[static_cast<size_t>(row)].size());
}

KeyGrid MakeKeyGrid() {
    // ProcessKey sends kVke keys as system key events, while kKcc keys post their virtual key
    // value as the character, so Tab posts 0x09. Arrows also carry the no-character flag.
    constexpr uint32_t kVke = kKeyVirtualKeyEvent;
    constexpr uint32_t kKcc = kKeyCodeCharacter;
    constexpr uint32_t kArrow = kKeyCodeCharacter | kKeyNoCharacter;
    KeyGrid grid;
    grid.rows[0] = {
        FunctionKey(u"Esc", 0x1B | kVke, {4, 4, 26, 20}, 1, 0),
        FunctionKey(u"", 0x25 | kArrow, {30, 4, 26, 20}, 2, 3),
        // The display key enlarges the edit box; it is a locking modifier without modifier-state bits.
        FunctionKey(u"", kKeyModifier | kKeyLocked, {254, 4, 10, 40}, 11, 0),
        FunctionKey(u"", 0x27 | kArrow, {264, 4, 26, 20}, 2, 4),
        FunctionKey(u"", 0x08 | kVke, {290, 4, 26, 40}, 8, 5),
    };
    grid.rows[1] = {
        FunctionKey(u"Tab", 0x09 | kKcc, {4, 24, 26, 20}, 1, 0),
        FunctionKey(u"", 0x26 | kArrow, {30, 24, 26, 20}, 2, 2),
        FunctionKey(u"", 0x28 | kArrow, {264, 24, 26, 20}, 2, 1),
    };
    grid.rows[2] = CharacterRow(u"1234567890-=", u"!@#$%^&*()_+",
                                {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30, 0xBD, 0xBB}, 50);
    grid.rows[2][11].pictureStyle = 4;
    grid.rows[3] = CharacterRow(u"qwertyuiop[]", u"QWERTYUIOP{}",
                                {'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', 0xDB, 0xDD}, 85);
    grid.rows[4] = CharacterRow(u"asdfghjkl;'", u"ASDFGHJKL:\"",
                                {'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', 0xBA, 0xDE}, 120);
    // The eleven character keys end at 4 + 26 * 11 = 290, exactly where Enter starts.
    grid.rows[4].push_back(FunctionKey(u"", 0x0D | kKcc, {290, 120, 26, 35}, 4, 6));
    grid.rows[5] = CharacterRow(u"zxcvbnm,./`\\", u"ZXCVBNM<>?~|",
                                {'Z', 'X', 'C', 'V', 'B', 'N', 'M', 0xBC, 0xBE, 0xBF, 0xC0, 0xDC}, 155);
    // Shift carries the left-hand code 0xA0, so MirrorHardwareKey maps 0x10 and 0xA1 to it before
    // searching. Send has virtual key 0, which SendKeyEvent drops.
    grid.rows[6] = {
        FunctionKey(u"Shift", 0xA0 | kVke | kKeyModifier | kModShift, {4, 196, 39, 20}, 5, 0),
        FunctionKey(u"Caps", 0x14 | kVke | kKeyModifier | kModCaps | kKeyLocked, {43, 196, 39, 20}, 5, 0),
        FunctionKey(u" ", 0x20 | kKcc, {82, 196, 156, 40}, 7, 0),
        FunctionKey(u"Send", kVke, {238, 196, 78, 20}, 6, 0),
    };
    grid.rows[7] = {
        FunctionKey(u"Ctrl", 0x11 | kVke | kKeyModifier | kModCtrl, {4, 216, 26, 20}, 1, 0),
        FunctionKey(u"Alt", 0xA4 | kVke | kKeyModifier | kModAlt, {30, 216, 26, 20}, 1, 0),
        // Shows the loaded layout's label in place of "Cs".
        FunctionKey(u"Cs", kVke | kKeyLayout, {56, 216, 26, 20}, 1, 0),
        FunctionKey(u"AltGr", 0xA5 | kVke | kKeyModifier | kModAltGr, {238, 216, 39, 20}, 5, 0),
        FunctionKey(u"Del", 0x2E | kVke, {277, 216, 39, 20}, 5, 0),
    };
    // Runs last because it derives the character slots from the labels filled in above.
    ResetKeyCharacters(grid);
    return grid;
}

std::optional<KeyPos> NamedKey(size_t name) {
    if (name >= kNamedKeys.size()) return std::nullopt;
    return kNamedKeys[name];
}

// Collects the modifiers that PenUp releases after an ordinary key. Caps and the display key are
// left out by kKeyLocked, leaving Shift, Ctrl, Alt and AltGr. DoubleTap sets the same flag on
// Shift, so a list built while Shift is locked would miss it.
std::vector<KeyPos> BuildStickyList(const KeyGrid& grid) {
    std::vector<KeyPos> sticky;
    for (size_t r = 0; r < kRowCount; ++r) {
        for (size_t k = 0; k < grid.rows[r].size(); ++k) {
            const uint32_t flags = grid.rows[r][k].flags;
            if ((flags & kKeyModifier) != 0 && (flags & kKeyLocked) == 0 && sticky.size() < kMaxStickyKeys)
                sticky.push_back({static_cast<int>(r), static_cast<int>(k)});
        }
    }
    return sticky;
}

void ScaleGrid(KeyGrid& grid, int32_t longSide, int32_t shortSide) {
    auto scale = [](int32_t value, int32_t side, int32_t design) {
        // The product is taken in 64 bits so it cannot overflow before the division, which
        // truncates.
        return static_cast<LONG>(static_cast<int64_t>(value) * side / design);
    };
    for (auto& row : grid.rows) {
        for (Key& key : row) {
            key.rect.left = scale(key.design.x, longSide, kDesignLongSide);
            key.rect.top = scale(key.design.y, shortSide, kDesignShortSide);
            // Position and size are truncated separately, so touching keys can end up one unit
            // apart. At a scale of 5/4, a key at 30 spans 37 to 37 + 32 = 69, and its neighbour at
            // 56 starts at 70.
            key.rect.right = key.rect.left + scale(key.design.width, longSide, kDesignLongSide);
            key.rect.bottom = key.rect.top + scale(key.design.height, shortSide, kDesignShortSide);
        }
    }
}

std::optional<KeyPos> KeyAtPoint(const KeyGrid& grid, int32_t x, int32_t y) {
    for (size_t r = 0; r < kRowCount; ++r) {
        for (size_t k = 0; k < grid.rows[r].size(); ++k) {
            const RECT& rc = grid.rows[r][k].rect;
            // All four edges count as inside, so a point on a shared edge goes to the earlier key:
            // at design size, x = 30, y = 60 gives "1", not "2".
            if (x >= rc.left && x <= rc.right && y >= rc.top && y <= rc.bottom)
                return KeyPos{static_cast<int>(r), static_cast<int>(k)};
        }
    }
    return std::nullopt;
}

// Overwrites the slots of character keys from their labels. The "a" key gets "a" for normal, "A"
// for both Shift and Caps, and 0 for AltGr; a missing label also gives 0.
void ResetKeyCharacters(KeyGrid& grid) {
    for (auto& row : grid.rows) {
        for (Key& key : row) {
            if (key.IsFunction()) continue;
            const uint16_t second = key.secondLabel && !key.secondLabel->empty()
                                        ? static_cast<uint16_t>((*key.secondLabel)[0])
                                        : 0;
            key.slots[kSlotNormal] = key.label.empty() ? 0 : static_cast<uint16_t>(key.label[0]);
            key.slots[kSlotShift] = second;
            key.slots[kSlotCaps] = second;
            key.slots[kSlotAltGr] = 0;
        }
    }
}

// Several keys carry virtual key 0, so searching for 0 would return the display key, the first of
// them. MirrorHardwareKey turns 0 away beforehand.
std::optional<KeyPos> FindKeyByVirtualKey(const KeyGrid& grid, uint8_t virtualKey) {
    for (size_t r = 0; r < kRowCount; ++r)
        for (size_t k = 0; k < grid.rows[r].size(); ++k)
            if (grid.rows[r][k].VirtualKey() == virtualKey)
                return KeyPos{static_cast<int>(r), static_cast<int>(k)};
    return std::nullopt;
}

// The comparison is exact and case-sensitive, but covers both labels, so "a" and "A" find the same
// key.
std::optional<KeyPos> FindKeyByLabel(const KeyGrid& grid, std::u16string_view label) {
    for (size_t r = 0; r < kRowCount; ++r) {
        for (size_t k = 0; k < grid.rows[r].size(); ++k) {
            const Key& key = grid.rows[r][k];
            if (key.label == label || (key.secondLabel && *key.secondLabel == label))
                return KeyPos{static_cast<int>(r), static_cast<int>(k)};
        }
    }
    return std::nullopt;
}

std::vector<KeyPos> CharacterKeys(const KeyGrid& grid) {
    std::vector<KeyPos> keys;
    for (size_t r = 0; r < kRowCount; ++r)
        for (size_t k = 0; k < grid.rows[r].size(); ++k)
            if (grid.rows[r][k].IsCharacterKey()) keys.push_back({static_cast<int>(r), static_cast<int>(k)});
    return keys;
}

// Gives the accent that ProcessKey posts when Space follows a dead key: id 2 yields U+00B4.
char16_t DeadKeyDisplayChar(uint16_t id) {
    static constexpr char16_t kDisplay[kDeadKeyLimit] = {
        u' ',       // 0: no character
        u'\u02C7',  // 1 caron
        u'\u00B4',  // 2 acute
        u'\u0060',  // 3 grave
        u'\u005E',  // 4 circumflex
        u'\u00A8',  // 5 diaeresis
        u'\u007E',  // 6 tilde
        u'\u00B0',  // 7 ring
        u'\u00B8',  // 8 cedilla
        u'\u02DD',  // 9 double acute
        u'\u02DB',  // 10 ogonek
        u'\u002D',  // 11 stroke
        u'\u02D8',  // 12 breve
        u'\u02D9',  // 13 dot above
        u'\u00A8',  // 14 dialytika
        u'\u0384',  // 15 tonos
        u'\u0385',  // 16 dialytika and tonos
        u'\u02C9',  // 17 macron
        u' ',       // 18: a dead key without a mark of its own shows blank, like "no character"
    };
    // An id past the table is returned as a character code itself.
    return id < kDeadKeyLimit ? kDisplay[id] : static_cast<char16_t>(id);
}

}  // namespace lxkfull
