// The standard controls: button, static, list box and combo box styles, messages and notices.
// Declarations here are written for this project from what its code needs of the platform.
#pragma once

#include "lx/user.h"
