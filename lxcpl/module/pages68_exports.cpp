// The strong references that make the linker take the Numeric Keyboard and Keyboard functions pages from the
// core library: the sheet names their procedures weakly, which alone pulls nothing in.
#include "page_functions.h"
#include "page_numeric.h"

[[gnu::used]] static std::u16string (*const kNumericPageObject)() = lxcpl::DefaultCalculator;
[[gnu::used]] static DWORD (*const kFunctionsPageObject)(bool, DWORD) = lxcpl::ShownTimeout;
