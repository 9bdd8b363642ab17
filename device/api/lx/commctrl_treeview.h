// Common controls: the treeview part of commctrl.h (declarations written for this project).
#pragma once

#include "lx/user.h"
