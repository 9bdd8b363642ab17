// The version info dialog's pieces that other code shares: version texts and the translation libraries.
#pragma once

#include <string>
#include <vector>

#include "lx/base.h"

namespace lxcpl {

// The file version of a module as "%i.%i.%i.%i", or empty when it cannot be read.
std::u16string FileVersionText(const std::u16string& file);

struct TranslationRow {
    std::u16string module;  // the module's file name
    bool active = false;    // .mui (active) or .mu_ (switched off)
};
// The translation libraries of \Windows for a language.
std::vector<TranslationRow> TranslationLibraries(DWORD lcid);
// Renames a module's translation library to its active (.mui) or inactive (.mu_) name; false when the
// file is missing, already in that state, or the name would be too long for a path.
bool SwitchTranslation(const std::u16string& module, DWORD lcid, bool activate);

}  // namespace lxcpl
