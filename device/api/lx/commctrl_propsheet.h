// Common controls: the propsheet part of commctrl.h (declarations written for this project).
#pragma once

#include "lx/user.h"
