// The Full Screen Keyboard page's pieces that are worth checking on their own: the icon reference of a
// hardware button and the editor command the page assigns to a button.
#pragma once

#include <string>
#include <string_view>

namespace lxcpl {

// The command a button starts the full-screen editor with; the quotes belong to the stored text.
inline constexpr const char16_t* kEditorCommand =
    u"\"\\Program Files\\Talvero\\Lexora\\LXFull\\Lexora Fullscreen.exe\"";
// The first and last key codes of the device's hardware buttons the page offers.
inline constexpr unsigned kFirstButton = 0x40C1;
inline constexpr unsigned kLastButton = 0x40D0;

// A button's Icon value split at its last comma: the path and the icon number (0 without a comma). The
// number is read as a decimal integer clamped so that its magnitude is a resource number (at most 0xFFFF),
// since abs() of the most negative integer cannot be taken.
struct IconRef {
    std::u16string path;
    int number = 0;
    // Whether the icon is a resource of the path loaded as a resource-only file (a path that does not end
    // in .exe, or a number that is not 0); otherwise the shell's icon of the program is wanted.
    bool FromResource() const;
    // The icon resource's number: the magnitude of the icon number.
    unsigned ResourceId() const { return unsigned(number < 0 ? -number : number); }
};
IconRef ParseIconRef(std::u16string_view value);

// The button key of a key code: SOFTWARE\Microsoft\Shell\Keys\ and the code in upper-case hexadecimal.
std::u16string ButtonKey(unsigned code);

}  // namespace lxcpl
