// The Keyboard functions page's pieces that others name: how a stored screenshot delay is shown.
#pragma once

#include "lx/base.h"

namespace lxcpl {

// The delay the page shows for a stored value: 1 to 10 seconds as stored; anything else (missing, out of
// range, or the error flag an empty number box leaves in the high word) the default of 3.
DWORD ShownTimeout(bool exists, DWORD stored);

}  // namespace lxcpl
