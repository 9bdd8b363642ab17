// Icons, cursors and pictures from resources: LoadIconW, LoadImageW, DrawIconEx, SHGetFileInfo.
// Declarations here are written for this project from what its code needs of the platform.
#pragma once

#include "lx/user.h"
