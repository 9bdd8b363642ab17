// SHInitExtraControls: programs call it before creating the shell's extra controls in their dialogs. The
// device's shell has no control classes of its own beyond the common controls, which InitCommonControlsEx
// registers, so there is nothing to register and the call only says that the controls are ready.
#include "lx/aygshell.h"

LX_API BOOL SHInitExtraControls(void) {
    return TRUE;
}
