// LXFullLoader.exe's logic: which window the full-screen keyboard will write into (the target), the
// target's selection on the clipboard, and the keyboard host started with the target's handle.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lx/base.h"

namespace lx::fullloader {

// Buffer sizes of the loader's contract, in UTF-16 units with the terminator.
inline constexpr size_t kHostPathUnits = 260;
inline constexpr size_t kWindowTextUnits = 200;
inline constexpr size_t kClassNameUnits = 10;
inline constexpr size_t kChildClassUnits = 260;
// "-2147483648" and its terminator.
inline constexpr size_t kCommandLineUnits = 12;

inline constexpr const char16_t* kFocusQueryMessageName = u"SpecialGetFocusMessage";
inline constexpr const char16_t* kProductKey = u"\\Software\\Talvero\\Lexora";
inline constexpr const char16_t* kHostRelativePath = u"LXFull\\LXFullKbd.exe";
// The window class of the keyboard host's window (LXFullKbd.exe), which holds the keyboard and its box.
inline constexpr const char16_t* kKeyboardHostClass = u"TALVERO_FULLKBD";
// The install directory the product's readers fall back to when its registry value is missing.
inline constexpr const char16_t* kDefaultInstallDir = u"\\Program Files\\Talvero\\Lexora";

// The host path for an install directory: exactly one backslash before LXFull\LXFullKbd.exe (an empty
// directory gives "\LXFull\LXFullKbd.exe"). Nothing when the path would not fit the 260-unit buffer: a
// path cut short could start some other program.
std::optional<std::u16string> HostPathFor(std::u16string_view installDir);

// The install directory from the registry (default value of HKCU\Software\Talvero\Lexora, read with room
// for 520 bytes). A missing key or value, or one that is not a string, gives the default directory; a
// value too long for the buffer gives nothing.
std::optional<std::u16string> ReadInstallDir();

// The host's command line for a target: its handle as a signed decimal ("%i"). Only a handle that the
// host's wide-string-to-long conversion reads back unchanged is written; any other gives nothing.
std::optional<std::u16string> CommandLineFor(HWND target);

// The focus window of the foreground application, found by a synchronous query through a temporary
// subclass of the foreground window; null when there is no foreground window or no focus window.
HWND QueryFocus(UINT queryMessage);

// The n-th (from 1) direct child of `parent`, in child order, whose class is `className` and, when `text`
// is given, whose window text is `text` (both case-insensitive); null when there are fewer.
HWND FindChild(HWND parent, const WCHAR* className, const WCHAR* text, int n);

// The refinements of a focus window: an "HTMLWorker" first child, then an "HTMLWorker" parent, then the
// second Edit of the first FBAR of a BOOKWIN window (which gets a tap and a select-all).
HWND RefineTarget(HWND target);

// The whole run; returns the program's exit code (always 0).
int RunLoader() noexcept;

}  // namespace lx::fullloader
