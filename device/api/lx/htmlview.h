// The HTML view control (htmlview): DISPLAYCLASS, InitHTMLControl and its messages and notices.
// Declarations here are written for this project from what its code needs of the platform.
#pragma once

#include "lx/user.h"
