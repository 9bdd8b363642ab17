// The demo's keyboard scene (demo_keyboard.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "image/profile.h"
#include "kernel/text.h"

namespace lxdev {

// The class of the note's text window, whose text the scene prints at its end.
inline constexpr const char* kNotesClass = "Edit";

// The gesture the scene uses: a stroke up (direction 6) writes a capital.
inline constexpr const char16_t* kGestureUpName = u"Gesture6";
inline constexpr uint32_t kGestureUpCapital = 0x10003;

struct KeyboardScene {
    std::u16string loader;  // the loader's device path
    std::string script;     // session script lines
    std::u16string typed;   // what the taps type into the note
};

// The scene for a device of this profile with the product installed in installDir.
KeyboardScene MakeKeyboardScene(const lx::Profile& prof, const std::u16string& installDir);

}  // namespace lxdev
