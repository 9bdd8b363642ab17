// The Numeric Keyboard page's pieces that others name: the calculator shown while none is chosen.
#pragma once

#include <string>

namespace lxcpl {

// "calc.exe" when the device has \windows\calc.exe, else "MobileCalculator.exe"; only shown, never stored.
std::u16string DefaultCalculator();

}  // namespace lxcpl
