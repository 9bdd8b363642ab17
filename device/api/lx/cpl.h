// Control panel applets: the CPL_* messages and NEWCPLINFOW.
// Declarations here are written for this project from what its code needs of the platform.
#pragma once

#include "lx/user.h"
