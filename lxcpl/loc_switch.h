// The bridges to the localization engine: the static-localization switch, the language switch and the
// help-file move, which the General page and the installation share, and the exports built on them.
#pragma once

#include <string>

#include "lx/base.h"

namespace lxcpl {

// Moves the product's help files into \Windows (on) or back (off). Off moves back only files that the
// move itself put there and that have not been replaced since. An empty `installDir` is the product key's.
void MoveHelpFiles(bool on, const std::u16string& installDir = {});
// Schedules the language's scripts on or off for the next start: 1 when the engine was found, else 0
// (after the missing-engine message for editions 2 and 3).
int StaticLocalizationSwitch(const std::u16string& language, bool on);
// Asks the engine to switch the localization language: 1 when the engine was found, else 0.
int LanguageSwitch(DWORD lcid);

// The language identifier parser of the applet: an optional 0x, then hexadecimal digits; any other
// character counts as 0.
DWORD ParseLanguageId(std::u16string_view text);
// Four lower-case hexadecimal digits.
std::u16string LanguageText(DWORD lcid);

// The exports.
int DoStaticLoc(int on);
int GetStaticLocStatus();
int SetDefaultSip();

}  // namespace lxcpl
