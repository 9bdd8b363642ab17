// Dialogs and the dialog manager: templates, DialogBoxParamW, CreateDialogParamW, the Dlg* calls.
// Declarations here are written for this project from what its code needs of the platform.
#pragma once

#include "lx/user.h"
