// Virtual keys as the display backends and sessions send them: names, scan codes of a US keyboard (set 1)
// and the keys that type a plain ASCII character.
#pragma once

#include <optional>
#include <string_view>

#include "lx/base.h"

namespace lx::display {

struct KeyStroke {
    BYTE vk = 0;
    BYTE scan = 0;
    bool extended = false;  // the key sits in the extended block (arrows, right Ctrl and Alt, ...)
};

// The scan code and extended flag a US keyboard sends with vk.
KeyStroke StrokeOf(BYTE vk);
// A virtual key by name: "VK_RETURN", "RETURN", "A", "7", "0x0D", "13"; nullopt when unknown or out of range.
std::optional<BYTE> VirtualKeyByName(std::string_view name);

// The key (and whether Shift is held) that types c on a US keyboard; nullopt for characters outside
// printable ASCII, tab and newline.
struct TypedKey {
    BYTE vk = 0;
    bool shift = false;
};
std::optional<TypedKey> KeyForChar(char c);

}  // namespace lx::display
