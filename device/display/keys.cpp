/*
 * Translates between three ways of naming a key: a virtual-key code, a written name or number, and
 * a character to be typed. Names and characters both resolve to a virtual-key code, which StrokeOf
 * can then pair with its scan code. The functions keep no state and work from constant tables, so
 * they can be called in any order. Input that matches nothing comes back as an empty optional,
 * while an unmapped virtual key still gives a stroke, with scan code 0.
 */
#include "display/keys.h"

#include <cctype>
#include <charconv>
#include <string>

#include "lx/user.h"

namespace lx::display {
namespace {

// An entry's name has to be in upper case and without VK_, because the lookup uppercases its
// input, strips that prefix and then compares exactly; an entry written otherwise would never
// match.
struct NamedKey {
    const char* name;
    BYTE vk;
};

// Names without their VK_ prefix; several names may stand for one key.
constexpr NamedKey kNames[] = {
    {"LBUTTON", VK_LBUTTON}, {"RBUTTON", VK_RBUTTON}, {"CANCEL", VK_CANCEL}, {"BACK", VK_BACK},
    {"BACKSPACE", VK_BACK}, {"TAB", VK_TAB}, {"CLEAR", VK_CLEAR}, {"RETURN", VK_RETURN}, {"ENTER", VK_RETURN},
    {"SHIFT", VK_SHIFT}, {"CONTROL", VK_CONTROL}, {"CTRL", VK_CONTROL}, {"MENU", VK_MENU}, {"ALT", VK_MENU},
    {"PAUSE", VK_PAUSE}, {"CAPITAL", VK_CAPITAL}, {"CAPSLOCK", VK_CAPITAL}, {"ESCAPE", VK_ESCAPE},
    {"ESC", VK_ESCAPE}, {"SPACE", VK_SPACE}, {"PRIOR", VK_PRIOR}, {"PAGEUP", VK_PRIOR}, {"NEXT", VK_NEXT},
    {"PAGEDOWN", VK_NEXT}, {"END", VK_END}, {"HOME", VK_HOME}, {"LEFT", VK_LEFT}, {"UP", VK_UP},
    {"RIGHT", VK_RIGHT}, {"DOWN", VK_DOWN}, {"SELECT", VK_SELECT}, {"PRINT", VK_PRINT},
    {"EXECUTE", VK_EXECUTE}, {"SNAPSHOT", VK_SNAPSHOT}, {"INSERT", VK_INSERT}, {"DELETE", VK_DELETE},
    {"HELP", VK_HELP}, {"LWIN", VK_LWIN}, {"RWIN", VK_RWIN}, {"APPS", VK_APPS}, {"NUMPAD0", VK_NUMPAD0},
    {"NUMPAD1", VK_NUMPAD1}, {"NUMPAD2", VK_NUMPAD2}, {"NUMPAD3", VK_NUMPAD3}, {"NUMPAD4", VK_NUMPAD4},
    {"NUMPAD5", VK_NUMPAD5}, {"NUMPAD6", VK_NUMPAD6}, {"NUMPAD7", VK_NUMPAD7}, {"NUMPAD8", VK_NUMPAD8},
    {"NUMPAD9", VK_NUMPAD9}, {"MULTIPLY", VK_MULTIPLY}, {"ADD", VK_ADD}, {"SEPARATOR", VK_SEPARATOR},
    {"SUBTRACT", VK_SUBTRACT}, {"DECIMAL", VK_DECIMAL}, {"DIVIDE", VK_DIVIDE}, {"F1", VK_F1}, {"F2", VK_F2},
    {"F3", VK_F3}, {"F4", VK_F4}, {"F5", VK_F5}, {"F6", VK_F6}, {"F7", VK_F7}, {"F8", VK_F8}, {"F9", VK_F9},
    {"F10", VK_F10}, {"F11", VK_F11}, {"F12", VK_F12}, {"NUMLOCK", VK_NUMLOCK}, {"SCROLL", VK_SCROLL},
    {"LSHIFT", VK_LSHIFT}, {"RSHIFT", VK_RSHIFT}, {"LCONTROL", VK_LCONTROL}, {"RCONTROL", VK_RCONTROL},
    {"LMENU", VK_LMENU}, {"RMENU", VK_RMENU}, {"ALTGR", VK_RMENU}, {"OEM_1", VK_OEM_1},
    {"SEMICOLON", VK_OEM_1}, {"OEM_PLUS", VK_OEM_PLUS}, {"EQUAL", VK_OEM_PLUS}, {"OEM_COMMA", VK_OEM_COMMA},
    {"COMMA", VK_OEM_COMMA}, {"OEM_MINUS", VK_OEM_MINUS}, {"HYPHEN", VK_OEM_MINUS},
    {"OEM_PERIOD", VK_OEM_PERIOD}, {"PERIOD", VK_OEM_PERIOD}, {"OEM_2", VK_OEM_2}, {"SLASH", VK_OEM_2},
    {"OEM_3", VK_OEM_3}, {"BACKQUOTE", VK_OEM_3}, {"OEM_4", VK_OEM_4}, {"LBRACKET", VK_OEM_4},
    {"OEM_5", VK_OEM_5}, {"BACKSLASH", VK_OEM_5}, {"OEM_6", VK_OEM_6}, {"RBRACKET", VK_OEM_6},
    {"OEM_7", VK_OEM_7}, {"APOSTROPHE", VK_OEM_7}, {"OEM_8", VK_OEM_8},
};

// Set 1 scan codes of the main block, in virtual-key order for letters and digits.
constexpr BYTE kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                  0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
// Indexed by the digit itself, so 0 comes first although its key sits after 9 on the row: '0'
// gives 0x0B and '7' gives 0x08.
constexpr BYTE kDigitScan[10] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};

std::string Upper(std::string_view s) {
    std::string out(s);
    // toupper is only defined for unsigned char values and EOF, so a char that is negative must be
    // cast first.
    for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// The last value is true for keys whose set 1 code carries the E0 prefix. It is what tells apart
// keys that share a scan code, such as the left and right Control keys, both 0x1D.
KeyStroke StrokeOf(BYTE vk) {
    if (vk >= 'A' && vk <= 'Z') return {vk, kLetterScan[vk - 'A'], false};
    if (vk >= '0' && vk <= '9') return {vk, kDigitScan[vk - '0'], false};
    // F1 to F10 have consecutive scan codes, so F5 gives 0x3B + 4 = 0x3F. F11 and F12 lie outside
    // that run and have their own cases below.
    if (vk >= VK_F1 && vk <= VK_F10) return {vk, BYTE(0x3B + (vk - VK_F1)), false};
    switch (vk) {
        case VK_BACK: return {vk, 0x0E, false};
        case VK_TAB: return {vk, 0x0F, false};
        case VK_RETURN: return {vk, 0x1C, false};
        case VK_SHIFT:
        case VK_LSHIFT: return {vk, 0x2A, false};
        case VK_RSHIFT: return {vk, 0x36, false};
        case VK_CONTROL:
        case VK_LCONTROL: return {vk, 0x1D, false};
        case VK_RCONTROL: return {vk, 0x1D, true};
        case VK_MENU:
        case VK_LMENU: return {vk, 0x38, false};
        case VK_RMENU: return {vk, 0x38, true};
        case VK_CAPITAL: return {vk, 0x3A, false};
        case VK_ESCAPE: return {vk, 0x01, false};
        case VK_SPACE: return {vk, 0x39, false};
        case VK_PRIOR: return {vk, 0x49, true};
        case VK_NEXT: return {vk, 0x51, true};
        case VK_END: return {vk, 0x4F, true};
        case VK_HOME: return {vk, 0x47, true};
        case VK_LEFT: return {vk, 0x4B, true};
        case VK_UP: return {vk, 0x48, true};
        case VK_RIGHT: return {vk, 0x4D, true};
        case VK_DOWN: return {vk, 0x50, true};
        case VK_INSERT: return {vk, 0x52, true};
        case VK_DELETE: return {vk, 0x53, true};
        case VK_LWIN: return {vk, 0x5B, true};
        case VK_RWIN: return {vk, 0x5C, true};
        case VK_APPS: return {vk, 0x5D, true};
        case VK_F11: return {vk, 0x57, false};
        case VK_F12: return {vk, 0x58, false};
        case VK_NUMLOCK: return {vk, 0x45, false};
        case VK_SCROLL: return {vk, 0x46, false};
        case VK_MULTIPLY: return {vk, 0x37, false};
        case VK_SUBTRACT: return {vk, 0x4A, false};
        case VK_ADD: return {vk, 0x4E, false};
        case VK_DIVIDE: return {vk, 0x35, true};
        // Shares 0x53 with VK_DELETE and differs from it only in the flag, as the keypad digits do
        // from the navigation keys.
        case VK_DECIMAL: return {vk, 0x53, false};
        case VK_OEM_1: return {vk, 0x27, false};
        case VK_OEM_PLUS: return {vk, 0x0D, false};
        case VK_OEM_COMMA: return {vk, 0x33, false};
        case VK_OEM_MINUS: return {vk, 0x0C, false};
        case VK_OEM_PERIOD: return {vk, 0x34, false};
        case VK_OEM_2: return {vk, 0x35, false};
        case VK_OEM_3: return {vk, 0x29, false};
        case VK_OEM_4: return {vk, 0x1A, false};
        case VK_OEM_5: return {vk, 0x2B, false};
        case VK_OEM_6: return {vk, 0x1B, false};
        case VK_OEM_7: return {vk, 0x28, false};
        default: break;
    }
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
        // The keypad's codes run along its rows from 7-8-9 at the top, not in digit order, so a
        // table is needed: VK_NUMPAD7 gives 0x47, the code VK_HOME has with the flag set.
        static constexpr BYTE pad[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
        return {vk, pad[vk - VK_NUMPAD0], false};
    }
    // Keys without a case above, such as VK_PAUSE and VK_SNAPSHOT, keep their virtual key but get
    // scan code 0.
    return {vk, 0, false};
}

// Tries a single letter or digit, then a number, then a name with or without VK_, ignoring case
// throughout.
std::optional<BYTE> VirtualKeyByName(std::string_view name) {
    if (name.empty()) return std::nullopt;
    std::string up = Upper(name);
    // Has to come before the number branch: "5" means the 5 key, code 0x35, and not virtual key 5,
    // which can be written "05" or "0x5".
    if (up.size() == 1 && (std::isalnum(static_cast<unsigned char>(up[0])))) return BYTE(up[0]);
    if (std::isdigit(static_cast<unsigned char>(up[0]))) {
        int base = 10;
        std::string_view digits = up;
        // from_chars does not accept a 0x prefix, so it is removed here. The X is upper case
        // because the text already is. A bare "0x" stays decimal and is rejected below, as parsing
        // stops at the X.
        if (up.size() > 2 && up[0] == '0' && up[1] == 'X') {
            base = 16;
            digits.remove_prefix(2);
        }
        unsigned value = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
        // The whole text must be consumed and the value lie in 1 to 0xFE, so "13" and "0x0D" both
        // give VK_RETURN, while "13A", "0" and "255" give nothing. Overflow is reported through
        // ec.
        if (ec != std::errc() || end != digits.data() + digits.size() || value == 0 || value > 0xFE)
            return std::nullopt;
        return BYTE(value);
    }
    std::string_view bare = up;
    if (bare.starts_with("VK_")) bare.remove_prefix(3);
    // Letters and digits have no table entries, so "VK_A" is resolved here. "VK_" alone leaves an
    // empty string, which matches no name.
    if (bare.size() == 1 && std::isalnum(static_cast<unsigned char>(bare[0]))) return BYTE(bare[0]);
    for (const NamedKey& k : kNames)
        if (bare == k.name) return k.vk;
    return std::nullopt;
}

// The flag in the result says whether Shift must be held: 'a' and 'A' give the same key, with
// false and true.
std::optional<TypedKey> KeyForChar(char c) {
    if (c >= 'a' && c <= 'z') return TypedKey{BYTE(c - 'a' + 'A'), false};
    if (c >= 'A' && c <= 'Z') return TypedKey{BYTE(c), true};
    if (c >= '0' && c <= '9') return TypedKey{BYTE(c), false};
    // The US layout's punctuation: the unshifted and the shifted character of each key.
    struct Punct {
        char plain, shifted;
        BYTE vk;
    };
    static constexpr Punct kPunct[] = {
        {'`', '~', VK_OEM_3},     {'-', '_', VK_OEM_MINUS}, {'=', '+', VK_OEM_PLUS},   {'[', '{', VK_OEM_4},
        {']', '}', VK_OEM_6},     {'\\', '|', VK_OEM_5},    {';', ':', VK_OEM_1},      {'\'', '"', VK_OEM_7},
        {',', '<', VK_OEM_COMMA}, {'.', '>', VK_OEM_PERIOD}, {'/', '?', VK_OEM_2},
    };
    for (const Punct& p : kPunct) {
        if (c == p.plain) return TypedKey{p.vk, false};
        if (c == p.shifted) return TypedKey{p.vk, true};
    }
    // The position in the string is the digit whose key carries the character, so '!' at index 1
    // gives the 1 key with Shift. The loop stops at 10 to keep the terminating NUL from matching
    // '\0'.
    static constexpr char kShiftedDigits[] = ")!@#$%^&*(";
    for (int d = 0; d < 10; ++d)
        if (c == kShiftedDigits[d]) return TypedKey{BYTE('0' + d), true};
    switch (c) {
        case ' ': return TypedKey{VK_SPACE, false};
        case '\t': return TypedKey{VK_TAB, false};
        // Only the line feed maps to Return; a carriage return falls to the default and gives
        // nothing.
        case '\n': return TypedKey{VK_RETURN, false};
        default: return std::nullopt;
    }
}

}  // namespace lx::display
