// The Keyboard page's registry work that the installation shares: the layout file scan.
#pragma once

#include <string>

namespace lxcpl {

inline constexpr const char16_t* kLayoutsKey = u"SOFTWARE\\Talvero\\Lexora\\Layouts";
// Layouts registered as input-panel input methods, one class per position.
inline constexpr int kMaxActiveLayouts = 16;

// The question "Remove" asks for n checked rows, the first of them named `first`: string 143 with the name
// for one row, string 144 with the count for more, each used only when its directives are the original's.
std::u16string RemoveQuestion(int checked, const std::u16string& first);

// Registers every *.ppk file of the install directory under Layouts\<its identifier> with Text = its
// display text and FName = its file name; files the name readers refuse are skipped. Returns the number
// registered.
int ScanLayoutFiles();

}  // namespace lxcpl
