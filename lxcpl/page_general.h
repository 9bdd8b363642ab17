// The General page's language list, shared with the benchmarks.
#pragma once

#include <string>
#include <vector>

#include "lx/base.h"

namespace lxcpl {

// The languages of the scripts in a folder: the identifier each file name's last extension gives, non-zero
// and each once, at most 20, in the order the search finds them.
std::vector<DWORD> LanguagesOfFolder(const std::u16string& folder);
// A language list entry: the language's name, spaces that push the rest out of sight, "#0x" and the
// identifier in four hexadecimal digits.
std::u16string LanguageEntry(DWORD id);

}  // namespace lxcpl
