// "Lexora Fullscreen.exe", the full-screen editor a hardware button starts: it opens the full-screen
// keyboard on the edit field in front by starting the loader that sits beside it.
#pragma once

#include <string>

namespace lx::fullscreen {

inline constexpr const char16_t* kLoaderName = u"LXFullLoader.exe";

// The loader beside a program path: its folder and kLoaderName; empty when the path has no folder.
std::u16string LoaderBeside(const std::u16string& program);
// Starts the loader beside this program; 0 when it started, 1 when it could not be started.
int RunEditor();

}  // namespace lx::fullscreen
