// Menus: LoadMenuW, popup menus and their items.
// Declarations here are written for this project from what its code needs of the platform.
#pragma once

#include "lx/user.h"
