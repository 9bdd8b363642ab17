// Common controls: the updown part of commctrl.h (declarations written for this project).
#pragma once

#include "lx/user.h"
