// The dialog manager's entry points for the shell (device side): the scroll bar that SHInitDialog's
// SHIDIF_WANTSCROLLBAR asks for.
#pragma once

#include "lx/base.h"

namespace lx::user {

// With `want`, the dialog shows a vertical scroll bar whenever its controls reach below its client area
// (checked again whenever it is resized) and scrolls them by it; false for a window that is no dialog.
bool SetDialogScrollBar(HWND dlg, bool want);

}  // namespace lx::user
